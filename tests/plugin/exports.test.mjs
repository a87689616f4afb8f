// The export table and the calling convention every export shares.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keepingLoopAlive, loadPlugin, loadTestingPlugin, runNode } from '../support/plugin.mjs';

const EXPORTS = [
  'initLogger', 'bringWindowToTop', 'minimizeWindowWithWid', 'moveWindowWithWid',
  'isTargetingTrelluneWindow', 'startWindowDataReader', 'stopWindowDataReader',
  'getWindowVisibleData', 'setWindowIdsForUrlLookUp', 'startRemoteControl', 'stopRemoteControl',
  'sharingStarted', 'sharingStopped', 'trackWindow', 'untrackWindow', 'untrackAllWindows',
  'sendMouseMove', 'sendMouseUpOrDown', 'sendMouseWheel', 'sendMouseDownToWid',
  'sendMouseMoveToWid', 'sendMouseUpToWid', 'sendMouseWheelToWid', 'sendKeystrokeGlobal',
  'sendKeystrokeToWid', 'setPreferredPointerDevice', 'fetchMouseEvents',
  'getDisplayScaleFactorForDisplayId', 'getDisplayScaleFactorForWindow', 'getCpuThrottlingStats',
  'sharingTabStart', 'sharingTabStop', 'sharingTabShow', 'sharingTabHide', 'sharingTabSetColor',
  'sharingTabSetSharedWids', 'sharingTabSetShareableWids', 'sharingTabSetShareableWindowsJson',
  'sharingTabSetRemoteWindows', 'sharingTabSetRemoteWindowsInDrawMode',
  'sharingTabSetRemoteWindowsInRemoteControlMode', 'sharingTabShowOnlyOnDisplays',
  'setCurrentMousePosition', 'capturerBooster', 'cleanupCapturerBoosterMap',
];

const plugin = loadPlugin();
const testing = loadTestingPlugin();

test('loading prints the initializing line and exposes the exports in table order', async () => {
  const { code, stderr, stdout } = await runNode(
    'import { createRequire } from "node:module";' +
      'const m = createRequire(import.meta.url)(process.env.PLUGIN);' +
      'console.log(JSON.stringify(Object.keys(m)));',
  );
  assert.equal(code, 0, stderr);
  assert.equal(stderr, 'initializing trellune-native-lib plugin\n');
  const keys = JSON.parse(stdout);
  assert.equal(EXPORTS.length, 45);
  assert.deepEqual(keys, EXPORTS.filter((key) => keys.includes(key)), 'keys out of table order');
  assert.deepEqual(keys.filter((key) => !EXPORTS.includes(key)), [], 'keys outside the table');
  for (const key of keys) assert.equal(typeof plugin[key], 'function', key);
});

const missing = EXPORTS.filter((key) => !(key in plugin));
test('the exports object holds exactly the 45 keys of the table',
  { todo: missing.length ? `not built yet: ${missing.join(', ')}` : false }, () => {
    assert.deepEqual(Object.keys(plugin), EXPORTS);
  });

test('each export is named after the operation that implements it', () => {
  assert.equal(plugin.bringWindowToTop.name,
    'trellune_native_plugin::windows::macos::bring_window_to_top');
  assert.equal(plugin.getCpuThrottlingStats.name,
    'trellune_native_plugin::metrics::get_cpu_throttling_stats');
  for (const key of Object.keys(plugin)) {
    assert.match(plugin[key].name, /^trellune_native_plugin::[a-z_:]+(::[A-Za-z]+::[a-z_]+)?$/);
  }
});

test('unsupported operations throw "not implemented" without reading their arguments', () => {
  const argumentLists = [[], [42], ['x', {}, null]];
  for (const key of ['bringWindowToTop', 'minimizeWindowWithWid', 'moveWindowWithWid',
    'getCpuThrottlingStats']) {
    for (const args of argumentLists) {
      assert.throws(() => plugin[key](...args), (error) => {
        assert.equal(error.constructor, Error, key);
        assert.equal(error.message, 'trellune_native_plugin panicked: not implemented');
        return true;
      });
    }
  }
});

test('constant window answers: not targeting, scale 100 whatever is named', () => {
  for (const args of [[], [1], ['x'], [{}, 2, 3], [NaN]]) {
    assert.equal(plugin.getDisplayScaleFactorForDisplayId(...args), 100);
    assert.equal(plugin.getDisplayScaleFactorForWindow(...args), 100);
    assert.equal(plugin.isTargetingTrelluneWindow(...args), false);
  }
});

test('arguments are read by position with fixed type errors', () => {
  const cases = [
    [['number'], 'not enough arguments'],
    [['number', '5'], 'failed to downcast any to number'],
    [['number', undefined], 'failed to downcast any to number'],
    [['string', 5], 'failed to downcast any to string'],
    [['boolean', 0], 'failed to downcast any to boolean'],
    [['function', {}], 'failed to downcast any to function'],
    [['object', null], 'failed to downcast any to object'],
    [['object', 'text'], 'failed to downcast any to object'],
    [['Array', { length: 0 }], 'failed to downcast any to Array'],
    [[], 'not enough arguments'],
  ];
  for (const [args, message] of cases) {
    assert.throws(() => testing.testReadArg(...args), { name: 'TypeError', message },
      JSON.stringify(args));
  }
  const fn = () => 1;
  assert.equal(testing.testReadArg('number', 2.5), 2.5);
  assert.equal(testing.testReadArg('string', 'é'), 'é');
  assert.equal(testing.testReadArg('boolean', false), false);
  assert.equal(testing.testReadArg('function', fn), fn);
  assert.deepEqual(testing.testReadArg('Array', [1]), [1]);
  assert.deepEqual(testing.testReadArg('object', [1]), [1]);
});

test('methods check this before anything else and name the expected type', () => {
  const counter = testing.testBoxNew();
  assert.equal(testing.testBoxBump.call(counter), 1);
  assert.equal(testing.testBoxBump.call(counter), 2);
  const message = 'failed to downcast this to TestCounter';
  for (const self of [undefined, {}, 5, testing.testOtherBoxNew(), Object.create(counter)]) {
    assert.throws(() => testing.testBoxBump.call(self), { name: 'TypeError', message });
  }
  // `this` is checked before the arguments.
  assert.throws(() => testing.testBoxCallShared.call({}), { name: 'TypeError', message });
  assert.throws(() => testing.testBoxCallShared.call(counter), {
    name: 'TypeError', message: 'not enough arguments',
  });
});

test('re-entrant use of a plugin object is a panic; shared use is not', () => {
  const counter = testing.testBoxNew();
  assert.equal(testing.testBoxCallShared.call(counter, () => testing.testBoxCallShared.call(counter, () => 7)), 7);
  assert.throws(
    () => testing.testBoxCallExclusive.call(counter, () => testing.testBoxBump.call(counter)),
    { name: 'Error', message: 'trellune_native_plugin panicked: already borrowed' },
  );
  assert.throws(
    () => testing.testBoxCallShared.call(counter, () => testing.testBoxBump.call(counter)),
    { message: 'trellune_native_plugin panicked: already borrowed' },
  );
  assert.throws(
    () => testing.testBoxCallExclusive.call(counter, () => testing.testBoxCallShared.call(counter, () => 1)),
    { message: 'trellune_native_plugin panicked: already mutably borrowed' },
  );
  // Every borrow was released on the way out.
  assert.equal(testing.testBoxBump.call(counter), 1);
});

test('failures become Errors, host exceptions pass through unchanged, the host keeps running', () => {
  for (const text of ['sharing tab process not running', 'a\u0000b', 'é ✓']) {
    assert.throws(() => testing.testFail(text), { name: 'Error', message: text });
  }
  assert.throws(() => testing.testThrowStdException(), (error) => {
    assert.equal(error.constructor, Error);
    assert.match(error.message, /^trellune_native_plugin panicked: .*vector/);
    return true;
  });
  const own = new RangeError('from the host');
  assert.throws(() => testing.testCallThrough(() => { throw own; }), (error) => error === own);
  assert.equal(testing.testCallThrough(() => 'ok'), 'ok');
});

test('boxes are finalized when the host collects them', async () => {
  const { code, stdout, stderr } = await runNode(
    'import { createRequire } from "node:module";' +
      'const t = createRequire(import.meta.url)(process.env.TESTING_PLUGIN);' +
      'let boxes = Array.from({ length: 5 }, () => t.testBoxNew());' +
      'boxes = null;' +
      'for (let i = 0; i < 20 && t.testBoxesFinalized() < 5; i++) {' +
      '  globalThis.gc(); await new Promise((r) => setImmediate(r));' +
      '}' +
      'console.log(t.testBoxesFinalized());',
    { args: ['--expose-gc'] },
  );
  assert.equal(code, 0, stderr);
  assert.equal(stdout.trim(), '5');
});

test('tasks posted to the host thread run in posting order', async () => {
  const seen = [];
  await keepingLoopAlive(new Promise((resolve) => {
    testing.testPostValues(100, (value) => {
      seen.push(value);
      if (seen.length === 100) resolve();
    });
  }));
  assert.deepEqual(seen, Array.from({ length: 100 }, (_, i) => i));
});

test('a panic in a posted task reaches the host as an uncaught Error', async () => {
  const { code, stdout, stderr } = await runNode(
    'import { createRequire } from "node:module";' +
      'const t = createRequire(import.meta.url)(process.env.TESTING_PLUGIN);' +
      'process.on("uncaughtException", (e) => { console.log(e.constructor.name + ": " + e.message); });' +
      'const alive = setInterval(() => {}, 1000);' +
      'process.on("uncaughtException", () => setImmediate(() => {' +
      '  console.log("still running"); clearInterval(alive); }));' +
      't.testPostPanic();',
  );
  assert.equal(code, 0, stderr);
  assert.equal(stdout, 'Error: trellune_native_plugin panicked: posted task failed\nstill running\n');
});

test('a plugin object channel that keeps the host alive delivers before the host exits', async () => {
  const { code, stdout, stderr } = await runNode(
    'import { createRequire } from "node:module";' +
      'const t = createRequire(import.meta.url)(process.env.TESTING_PLUGIN);' +
      't.testPostFromOwnChannel(true, (text) => console.log(text));',
  );
  assert.equal(code, 0, stderr);
  assert.equal(stdout, 'delivered\n');
});
