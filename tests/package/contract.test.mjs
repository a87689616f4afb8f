// The declarations in types/ against what the real modules return: every export of the three
// modules is called on a simulated desktop, what it returns and what its callbacks receive is
// written out as typed literals (`const x: ReturnType<TrelluneNative['getScreenBoundsForDisplayId']>
// = {...}`), and that file must compile under tsc --strict. An export that is not declared, a
// declared export that does not exist, a key a result has and its type lacks (or the reverse), or
// a value of another type, fails to compile.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { buildDir } from '../support/native-modules.mjs';
import { startDesktop } from '../support/desktop-sim.mjs';
import { keepingLoopAlive } from '../support/plugin.mjs';

const require = createRequire(import.meta.url);
const trellune = require('trellune-native-layer');
const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const scene = path.join(repo, 'tests/plugin/fixtures/window-data.json');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A value as a TypeScript literal (undefined included, which JSON lacks).
function literal(value) {
  if (value === undefined) return 'undefined';
  if (Array.isArray(value)) return `[${value.map(literal).join(', ')}]`;
  if (value !== null && typeof value === 'object') {
    return `{${Object.entries(value).map(([k, v]) => `${JSON.stringify(k)}: ${literal(v)}`).join(', ')}}`;
  }
  return JSON.stringify(value);
}

// What the run captured: [declared type, value, the call that gave it].
const captured = [];
const keep = (type, value, what) => captured.push([type, value, what]);
// The exports called, per module type.
const called = { Plugin: new Set(), Addon: new Set(), Pty: new Set() };
// Exports that answer an opaque handle: its declared type is a brand, nothing to write out.
const handles = new Set(['startWindowDataReader', 'startRemoteControl', 'sharingTabStart', 'spawn',
  'onData', 'onExit']);

// Calls `name` of a module (with `self` as this) and keeps its result against the declared
// return type; a call that throws keeps nothing (a declared `never` is then met).
function call(module, moduleType, name, args = [], self = undefined) {
  called[moduleType].add(name);
  let value;
  try {
    value = module[name].apply(self, args);
  } catch {
    return undefined;
  }
  if (!handles.has(name)) {
    keep(`ReturnType<${moduleType}[${JSON.stringify(name)}]>`, value, `${name}(${literal(args).slice(1, -1)})`);
  }
  return value;
}

async function until(condition, what, limitMs = 20000) {
  for (const start = Date.now(); Date.now() - start < limitMs; await sleep(20)) {
    const value = await condition();
    if (value) return value;
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function exercisePlugin(plugin, desktop) {
  const P = 'Plugin';
  const records = [];
  call(plugin, P, 'initLogger', [(text) => records.push(text)]);
  for (const name of ['bringWindowToTop', 'minimizeWindowWithWid', 'moveWindowWithWid',
    'isTargetingTrelluneWindow', 'sharingStarted', 'sharingStopped', 'fetchMouseEvents',
    'getCpuThrottlingStats', 'trackWindow', 'untrackWindow', 'untrackAllWindows',
    'setPreferredPointerDevice']) {
    call(plugin, P, name, [1010]);
  }
  call(plugin, P, 'getDisplayScaleFactorForDisplayId', [1]);
  call(plugin, P, 'getDisplayScaleFactorForWindow', [1010]);
  call(plugin, P, 'capturerBooster', [424242]);
  call(plugin, P, 'cleanupCapturerBoosterMap', [0]);

  // The window inventory, with browser addresses after one pass of the URL thread (3 s).
  const reader = call(plugin, P, 'startWindowDataReader');
  call(plugin, P, 'setWindowIdsForUrlLookUp', [[1020, 1021]], reader);
  const lookedUp = sleep(3500);

  const rc = call(plugin, P, 'startRemoteControl');
  call(plugin, P, 'sendMouseMove', ['ann', false, 400, 300, 0], rc);
  call(plugin, P, 'sendMouseUpOrDown', ['ann', true, 400, 300, 1, 1], rc);
  call(plugin, P, 'sendMouseUpOrDown', ['ann', false, 400, 300, 1, 1], rc);
  call(plugin, P, 'sendMouseWheel', ['ann', 400, 300, 0, 1], rc);
  call(plugin, P, 'sendMouseDownToWid', ['ann', 1011, 20, 30, 1, 1], rc);
  call(plugin, P, 'sendMouseMoveToWid', ['ann', 1011, 21, 30], rc);
  call(plugin, P, 'sendMouseUpToWid', ['ann', 1011, 21, 30, 1, 1], rc);
  call(plugin, P, 'sendMouseWheelToWid', ['ann', 1011, 21, 30, 0, 1], rc);
  call(plugin, P, 'sendKeystrokeGlobal', ['ann', 0, 'a', 'KeyA', true, false], rc);
  call(plugin, P, 'sendKeystrokeToWid', ['ann', 1011, 0, 'a', 'KeyA', false, false], rc);
  call(plugin, P, 'stopRemoteControl', [], rc);

  // The sharing tab: the session state, then a click on Share reaches the callback.
  const inputs = [];
  const tab = call(plugin, P, 'sharingTabStart', [(input) => inputs.push(input)]);
  call(plugin, P, 'sharingTabShow', [true, true, false], tab);
  call(plugin, P, 'sharingTabSetColor', ['#9D28B2'], tab);
  call(plugin, P, 'sharingTabSetSharedWids', [[]], tab);
  call(plugin, P, 'sharingTabSetShareableWids', [[1010]], tab);
  call(plugin, P, 'sharingTabSetRemoteWindows', [[{ localWid: 1020, remoteWid: 9, jid: 'ann@example.com',
    color: '#179D51', colorId: 4, userName: 'Ann', browserUrl: 'https://example.com/' }]], tab);
  call(plugin, P, 'sharingTabSetRemoteWindowsInDrawMode', [[]], tab);
  call(plugin, P, 'sharingTabSetRemoteWindowsInRemoteControlMode', [[]], tab);
  call(plugin, P, 'sharingTabShowOnlyOnDisplays', [[1, 2]], tab);
  call(plugin, P, 'setCurrentMousePosition', [130, 500], tab);
  const snapshot = () => keepingLoopAlive(new Promise((resolve) => plugin.getWindowVisibleData.call(reader, resolve)));
  const first = await snapshot();
  call(plugin, P, 'sharingTabSetShareableWindowsJson',
    [trellune.shareableWindowsJson(first.filter((w) => w.id === 1010))], tab);
  await desktop.move(130, 500);
  const frame = await until(async () => (await snapshot()).find((w) => w.title === 'Trellune Tab' &&
    w.x === 145 && w.y === 50), 'the tab above TextEdit');
  // Click Share once the tab has been drawn and takes the pointer.
  await desktop.move(frame.x + 30, frame.y + 20);
  await until(async () => {
    await desktop.click(frame.x + 30, frame.y + 20);
    await sleep(200);
    return inputs.length > 0;
  }, 'a click on the tab');
  call(plugin, P, 'sharingTabHide', [], tab);
  call(plugin, P, 'sharingTabStop', [], tab);
  keep('Parameters<T.SharingTabCallback>', [inputs[0]], 'sharingTabStart callback');

  await lookedUp;
  const windows = await snapshot();
  assert.ok(windows.some((w) => w.browserUrlLookup), 'no browser address was looked up');
  keep('Parameters<T.WindowSnapshotCallback>', [windows], 'getWindowVisibleData callback');
  call(plugin, P, 'getWindowVisibleData', [() => {}], reader);
  call(plugin, P, 'stopWindowDataReader', [], reader);

  await until(() => records.some((r) => r.includes('"overlay_level"')), 'a relayed overlay line');
  keep('Parameters<T.LogCallback>', [records[0]], 'initLogger callback');
  keep('T.LogRecord[]', records.map((r) => JSON.parse(r)), 'initLogger records, parsed');
}

async function exerciseAddon(addon, desktop) {
  const A = 'Addon';
  const display = { displayId: 1, spaceId: 1, scaleFactor: 2, bounds: { x: 0, y: 0, width: 1440, height: 900 },
    workArea: { x: 0, y: 25, width: 1440, height: 805 } };
  const tick = setInterval(() => addon.runLoopTick(), 10);
  try {
    const box = call(addon, A, 'createShareBox', [100, 500, 400, 300]);
    call(addon, A, 'updateShareBoxBounds', [box, 120, 500, 400, 300]);
    call(addon, A, 'runLoopTick');
    const poll = () => new Promise((resolve) => addon.getWindowVisibleData((...args) => resolve(args)));
    keep('Parameters<T.VisibleWindowCallback>', await poll(), 'getWindowVisibleData callback');
    call(addon, A, 'closeShareBox');
    keep('Parameters<T.VisibleWindowCallback>', await poll(), 'getWindowVisibleData callback, a window gone');
    call(addon, A, 'getWindowVisibleData', [() => {}]);
    call(addon, A, 'resetWindowData');
    call(addon, A, 'monitorMouseEvents');
    await desktop.move(700, 450);
    await until(() => {
      addon.runLoopTick();
      return call(addon, A, 'fetchMouseEvents').length;
    }, 'a pointer move');
    call(addon, A, 'stopMonitoringMouseEvents');
    for (const name of ['remoteControlAllowed', 'recordingAllowed', 'openAccessibilityPrivacySettings',
      'openAudioPrivacySettings', 'requestRemoteControlAccess', 'requestAudioRecordingAccess',
      'requestScreenRecordingAccess', 'getCpuThrottlingStats', 'leaveTrellune', 'registerSegfaultHandler']) {
      call(addon, A, name);
    }
    call(addon, A, 'getSpaceIdForDisplay', [1]);
    call(addon, A, 'getSpaceIdForWindow', [1010]);
    call(addon, A, 'isOnVisibleSpace', [1010]);
    call(addon, A, 'getScreenBoundsForDisplayId', [1]);
    call(addon, A, 'setDebugTracing', ['trellune-native/window-tracker', false]);
    call(addon, A, 'updateFullDisplayBlacklistedApps', [['Zoom']]);
    call(addon, A, 'sendMouseUpOrDown', ['ann', true, 400, 300, 1, 1, display]);
    call(addon, A, 'sendMouseUpOrDown', ['ann', false, 400, 300, 1, 1, display]);
    call(addon, A, 'sendMouseMove', ['ann', false, 410, 300, 0, display]);
    call(addon, A, 'sendMouseWheel', ['ann', 410, 300, 0, 1, display]);
    call(addon, A, 'sendKeystrokeGlobal', ['ann', 0, 'a', 'KeyA', true, false]);
    call(addon, A, 'sendMouseDownToWid', ['ann', 1011, 20, 30, 1, 1]);
    call(addon, A, 'sendMouseMoveToWid', ['ann', 1011, 21, 30]);
    call(addon, A, 'sendMouseUpToWid', ['ann', 1011, 21, 30, 1, 1]);
    call(addon, A, 'sendMouseWheelToWid', ['ann', 1011, 21, 30, 0, 1]);
    call(addon, A, 'sendKeystrokeToWid', ['ann', 1011, 0, 'a', 'KeyA', false, false]);
    call(addon, A, 'pasteTextToWid', ['ann', 1011, 'hello']);
    call(addon, A, 'pasteTextIntoActiveWindow', ['ann', 'hello']);
    call(addon, A, 'copyToClipboard', ['ann', 1011, false]);
    call(addon, A, 'copyToClipboardFromActiveWindow', ['ann', false]);
    call(addon, A, 'bringWindowToTop', ['ann', 1011, 5, 5]);
    call(addon, A, 'moveWindowWithWid', [1011, 600, 200, -1, -1, null, -1]);
    call(addon, A, 'minimizeWindowWithWid', [1011]);
  } finally {
    clearInterval(tick);
  }
}

async function exercisePty(pty) {
  const Y = 'Pty';
  for (const filter_secrets of [false, true]) {
    const terminal = call(pty, Y, 'spawn', ['/bin/sh', ['-c', 'echo ready; read line'],
      { env: {}, cols: 40, rows: 5, filter_secrets }]);
    const chunks = [];
    call(pty, Y, 'onData', [terminal, (...args) => chunks.push(args)]);
    const exited = new Promise((resolve) => call(pty, Y, 'onExit', [terminal, (...args) => resolve(args)]));
    await until(() => chunks.some(([client]) => client.includes('ready')), 'the terminal output');
    call(pty, Y, 'resize', [terminal, 50, 6]);
    call(pty, Y, 'getIFrameData', [terminal]);
    call(pty, Y, 'write', [terminal, 'bye\r']);
    keep('Parameters<T.PtyExitCallback>', await exited, 'onExit callback');
    keep('Parameters<T.PtyDataCallback>[]', chunks, 'onData callback');
    call(pty, Y, 'stop', [terminal]);
  }
}

test('what every export returns and hands its callbacks is what the declarations say', async (t) => {
  const desktop = await startDesktop(t, { scene });
  await desktop.setTrust({ accessibility: true, input_monitoring: true, screen_recording: true });
  const plugin = trellune.load('libtrellune_native_plugin', { buildDir });
  const addon = trellune.load('trellune-native', { buildDir });
  const pty = trellune.load('libpty_host', { buildDir });
  await exercisePlugin(plugin, desktop);
  await exerciseAddon(addon, desktop);
  await exercisePty(pty);

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trellune-contract-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const types = path.relative(dir, path.join(repo, 'types/index.js'));
  const keys = (module, type) => {
    const names = JSON.stringify(Object.keys(module));
    return `const ${type}Exports = ${names} as const;\n` +
      `export const ${type}Declared: readonly (keyof ${type})[] = ${type}Exports;\n` +
      `export const ${type}Undeclared: [Exclude<keyof ${type}, typeof ${type}Exports[number]>] extends [never] ? true : ` +
      `Exclude<keyof ${type}, typeof ${type}Exports[number]> = true;\n`;
  };
  const source = [
    `import type * as T from ${JSON.stringify(types)};`,
    'type Plugin = T.TrelluneNativePlugin;',
    'type Addon = T.TrelluneNative;',
    'type Pty = T.PtyHost;',
    keys(plugin, 'Plugin'), keys(addon, 'Addon'), keys(pty, 'Pty'),
    ...captured.map(([type, value, what], i) => `// ${what.replaceAll('\n', ' ')}\nexport const c${i}: ${type} = ${literal(value)};`),
  ].join('\n');
  const file = path.join(dir, 'captured.mts');
  fs.writeFileSync(file, source);
  const tsc = path.join(repo, 'node_modules/typescript/bin/tsc');
  const { status, stdout } = await new Promise((resolve) => {
    execFile(process.execPath, [tsc, '--noEmit', '--strict', '--pretty', 'false', '--module', 'nodenext',
      '--moduleResolution', 'nodenext', '--target', 'es2022', '--types', 'node', '--typeRoots',
      path.join(repo, 'node_modules/@types'), file], { maxBuffer: 1 << 26 },
    (error, out) => resolve({ status: error ? error.code : 0, stdout: out }));
  });
  for (const [module, type] of [[plugin, 'Plugin'], [addon, 'Addon'], [pty, 'Pty']]) {
    assert.deepEqual(Object.keys(module).filter((name) => !called[type].has(name)), [], `${type}: not called`);
  }
  // Each diagnostic with the line of the file it is about.
  const lines = source.split('\n');
  const explained = stdout.replace(/\((\d+),\d+\): error/g, (m, line) => `${m}\n    at: ${lines[line - 1].slice(0, 400)}\n   `);
  assert.equal(status, 0, explained);
});
