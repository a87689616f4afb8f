// The package entry: a host loads the three modules by name, and a missing build says how to
// make one.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { buildDir } from '../support/native-modules.mjs';

const require = createRequire(import.meta.url);
// By its own name, as a host in this checkout would.
const trellune = require('trellune-native-layer');

test('the three modules load by name from the build', () => {
  const plugin = trellune.load('libtrellune_native_plugin', { buildDir });
  const addon = trellune.load('trellune-native', { buildDir });
  const pty = trellune.load('libpty_host', { buildDir });
  assert.equal(Object.keys(plugin).length, 45);
  assert.equal(Object.keys(addon).length, 41);
  assert.deepEqual(Object.keys(pty),
    ['spawn', 'onData', 'write', 'stop', 'onExit', 'resize', 'getIFrameData']);
  assert.equal(plugin.getDisplayScaleFactorForWindow(), 100);
  assert.throws(() => trellune.load('plugin'), {
    name: 'TypeError',
    message: 'trellune: unknown module "plugin"; the modules are libtrellune_native_plugin, trellune-native, libpty_host',
  });
});

test('a build without the modules gives an error that names scripts/setup', () => {
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'trellune-empty-build-'));
  try {
    for (const name of trellune.moduleNames) {
      assert.throws(() => trellune.load(name, { buildDir: empty }), (error) => {
        assert.equal(error.code, 'TRELLUNE_NOT_BUILT');
        assert.ok(error.message.includes(path.join(empty, 'bin', `${name}.node`)), error.message);
        assert.match(error.message, /Run scripts\/setup/);
        return true;
      });
    }
    // The same through the environment, in a host of its own, as an ES module.
    const host = spawnSync(process.execPath, ['--input-type=module', '-e',
      "import { load } from 'trellune-native-layer'; load('libpty_host');"], {
      cwd: path.resolve(import.meta.dirname, '../..'),
      env: { ...process.env, TRELLUNE_BUILD_DIR: empty },
      encoding: 'utf8',
    });
    assert.notEqual(host.status, 0);
    assert.match(host.stderr, /libpty_host\.node is not built .* Run scripts\/setup/);
    assert.doesNotMatch(host.stderr, /Cannot find module/);
  } finally {
    fs.rmSync(empty, { recursive: true, force: true });
  }
});
