// capturerBooster and cleanupCapturerBoosterMap through the module (the ZeroMQ side is tested
// in C++ against real sockets).
import { test, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadTestingPlugin } from '../support/plugin.mjs';
import { createLogCollector } from '../support/logs.mjs';

const plugin = loadTestingPlugin();
const logs = createLogCollector();
process.env.TRELLUNE_CRASH_REPORT_URL = '';  // panics here are logged, not reported
plugin.initLogger(logs.callback);

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'booster-home-'));
const endpointDir = path.join(home, 'Library/Application Support/Trellune/ipc');

beforeEach(() => {
  process.env.HOME = home;
  plugin.cleanupCapturerBoosterMap(1);
});

after(() => {
  process.env.HOME = home;
  plugin.cleanupCapturerBoosterMap(1);
  fs.rmSync(home, { recursive: true, force: true });
});

test('ids are truncated, saturated, and NaN becomes 0', () => {
  const cases = [
    [3.9, '3'], [NaN, '0'], [-7, '-7'], [-7.9, '-7'], [1e300, '9223372036854775807'],
    [-Infinity, '-9223372036854775808'], [42, '42'],
  ];
  for (const [id, expected] of cases) {
    plugin.cleanupCapturerBoosterMap(1);
    assert.equal(plugin.capturerBooster(id), undefined);
    assert.deepEqual(plugin.testWinCapMapIds(), [expected], String(id));
  }
  assert.ok(fs.statSync(endpointDir).isDirectory());
});

test('a missing or non-number argument throws and does nothing', () => {
  const cases = [
    [() => plugin.capturerBooster(), 'not enough arguments'],
    [() => plugin.capturerBooster('42'), 'failed to downcast any to number'],
    [() => plugin.cleanupCapturerBoosterMap(), 'not enough arguments'],
    [() => plugin.cleanupCapturerBoosterMap(true), 'failed to downcast any to number'],
  ];
  plugin.capturerBooster(1);
  for (const [call, message] of cases) {
    assert.throws(call, { name: 'TypeError', message });
  }
  assert.deepEqual(plugin.testWinCapMapIds(), ['1']);
  assert.ok(fs.existsSync(endpointDir), 'a failed cleanup call removed the directory');
});

test('cleanup removes the directory every time and drops entries only for a non-zero flag', () => {
  for (const id of [1, 2, 3]) plugin.capturerBooster(id);
  for (const flag of [0, 0.5, -0.9, NaN]) {
    fs.mkdirSync(endpointDir, { recursive: true });
    plugin.cleanupCapturerBoosterMap(flag);
    assert.equal(fs.existsSync(endpointDir), false);
    assert.deepEqual(plugin.testWinCapMapIds(), ['1', '2', '3'], `flag ${flag}`);
  }
  plugin.cleanupCapturerBoosterMap(-1);
  assert.deepEqual(plugin.testWinCapMapIds(), []);
});

test('without HOME the endpoints lie under /tmp/ipc', () => {
  delete process.env.HOME;
  plugin.capturerBooster(12);
  assert.ok(fs.statSync('/tmp/ipc').isDirectory());
  plugin.cleanupCapturerBoosterMap(1);
  assert.equal(fs.existsSync('/tmp/ipc'), false);
});

test('failures reach the log bridge only', async () => {
  process.env.HOME = path.join(home, 'h'.repeat(120));  // too long for a socket path
  assert.equal(plugin.capturerBooster(5), undefined);
  const [record] = await logs.waitFor((r) => r.metadata.target === 'capturer_boost');
  assert.equal(record.metadata.level, 'ERROR');
  assert.equal(record.message, 'capturer_boost: IPC client connect failure');
  assert.deepEqual(plugin.testWinCapMapIds(), []);
});
