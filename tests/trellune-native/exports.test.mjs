// The export table and the argument checks every export runs before it does anything.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { display, loadAddon } from './support.mjs';

// Kinds: s string, i int32, u uint32, d double, b boolean, w window id, o display, l list,
// f callback (not checked), - not read, n number converted without a check.
const TABLE = [
  ['bringWindowToTop', 4, 'uid:s wid:w x:i y:i'],
  ['minimizeWindowWithWid', 1, 'wid:w'],
  ['moveWindowWithWid', 7, 'wid:w x:i y:i w:i h:i -:- spaceId:i'],
  ['remoteControlAllowed', 0, ''],
  ['recordingAllowed', 0, ''],
  ['openAccessibilityPrivacySettings', 0, ''],
  ['openAudioPrivacySettings', 0, ''],
  ['requestRemoteControlAccess', 0, ''],
  ['requestAudioRecordingAccess', 0, ''],
  ['requestScreenRecordingAccess', 0, ''],
  ['updateFullDisplayBlacklistedApps', 1, 'blacklist:l'],
  ['sendMouseUpOrDown', 6, 'uid:s isButtonPressed:b x:d y:d button:i clicks:i display:o'],
  ['sendMouseMove', 5, 'uid:s isButtonPressed:b x:d y:d button:i display:o'],
  ['sendMouseWheel', 5, 'uid:s x:d y:d deltaX:d deltaY:d display:o'],
  ['sendKeystrokeGlobal', '=6', 'uid:s flags:i key:s code:s keyDown:b isComposed:b'],
  ['sendMouseDownToWid', 6, 'uid:s wid:w x:i y:i clicks:i button:i'],
  ['sendMouseMoveToWid', 4, 'uid:s wid:w x:i y:i'],
  ['sendMouseUpToWid', 6, 'uid:s wid:w x:i y:i clicks:i button:i'],
  ['sendMouseWheelToWid', 6, 'uid:s wid:w x:i y:i deltaX:i deltaY:i'],
  ['sendKeystrokeToWid', 6, 'uid:s wid:w flags:i key:s code:s keyDown:b isComposed:b'],
  ['resetWindowData', 0, ''],
  ['getWindowVisibleData', 0, 'callback:f'],
  ['setDebugTracing', 2, 'name:s enable:b'],
  ['monitorMouseEvents', 0, ''],
  ['fetchMouseEvents', 0, ''],
  ['stopMonitoringMouseEvents', 0, ''],
  ['runLoopTick', 0, ''],
  ['pasteTextToWid', 3, 'uid:s wid:w text:s'],
  ['pasteTextIntoActiveWindow', 2, 'uid:s text:s'],
  ['copyToClipboard', 3, 'uid:s wid:w cut:b'],
  ['copyToClipboardFromActiveWindow', 1, 'uid:s cut:b'],
  ['getSpaceIdForDisplay', '=1', 'displayId:u'],
  ['getSpaceIdForWindow', '=1', 'wid:u'],
  ['isOnVisibleSpace', '=1', 'wid:u'],
  ['getScreenBoundsForDisplayId', 1, 'displayId:u'],
  ['getCpuThrottlingStats', 0, ''],
  ['leaveTrellune', 0, ''],
  ['createShareBox', 'box4', 'x:n y:n width:n height:n'],
  ['closeShareBox', 0, ''],
  ['updateShareBoxBounds', 'box5', 'index:n x:n y:n width:n height:n'],
  ['registerSegfaultHandler', 0, ''],
].map(([name, count, args]) => ({
  name,
  count,
  args: args ? args.split(' ').map((a) => { const [n, k] = a.split(':'); return { name: n, kind: k }; }) : [],
}));

const GOOD = { s: 'uid-1', i: 3, u: 3, d: 2.5, b: true, w: 4242, o: display(), l: ['Zoom'], '-': 0, n: 1 };
const BAD = { s: 17, i: 'x', u: 'x', d: 'x', b: 1, w: 'x', o: 5, l: 'x' };
const CHECKED = new Set(Object.keys(BAD));

const addon = loadAddon();
let desktop;
before(async () => { desktop = await startDesktop(); });
after(() => desktop.stop());

function throwsType(fn, message) {
  assert.throws(fn, (error) => {
    assert.equal(error.constructor, TypeError);
    assert.equal(error.message, message);
    return true;
  });
}

test('the exports are the 41 functions of the table, in its order, named after their keys', () => {
  assert.equal(TABLE.length, 41);
  assert.deepEqual(Object.keys(addon), TABLE.map((row) => row.name));
  for (const [key, fn] of Object.entries(addon)) {
    assert.equal(typeof fn, 'function');
    assert.equal(fn.name, key);
  }
});

test('too few arguments (or, for "exactly", any other count) throw before any argument is read', () => {
  for (const { name, count, args } of TABLE) {
    const bad = args.map((a) => BAD[a.kind] ?? 'x');
    if (typeof count === 'number' && count > 0) {
      throwsType(() => addon[name](...bad.slice(0, count - 1)), 'Not enough parameters');
    } else if (typeof count === 'string' && count.startsWith('=')) {
      const n = Number(count.slice(1));
      throwsType(() => addon[name](...bad.slice(0, n - 1)), 'Not enough parameters');
      throwsType(() => addon[name](...bad, 'extra'), 'Not enough parameters');
    }
  }
  throwsType(() => addon.sendKeystrokeGlobal('u', 0, 'a', 'KeyA', true, false, 'seventh'),
    'Not enough parameters');
  throwsType(() => addon.getSpaceIdForDisplay(), 'Not enough parameters');
  throwsType(() => addon.getSpaceIdForDisplay(1, 2), 'Not enough parameters');
  throwsType(() => addon.moveWindowWithWid(1011, 0, 0, 10, 10, 0), 'Not enough parameters');
});

test('each argument of the wrong kind names itself, and the first bad one wins', () => {
  for (const { name, count, args } of TABLE) {
    const minimum = typeof count === 'number' ? count : args.length;
    const good = args.map((a) => GOOD[a.kind]);
    args.forEach((arg, index) => {
      if (!CHECKED.has(arg.kind)) return;
      // This argument and every later one are wrong: the message names this one.
      const values = args.map((a, i) => (i < index ? good[i] : BAD[a.kind] ?? 'x'));
      const message = `Invalid ${arg.name} parameter`;
      throwsType(() => addon[name](...values), message);
      // Left out where the count allows: read as undefined, so the same message.
      if (index >= minimum) throwsType(() => addon[name](...good.slice(0, index)), message);
    });
  }
});

test('the arguments that the count lets the host leave out are still checked', () => {
  throwsType(() => addon.sendKeystrokeToWid('u', 4242, 0, 'a', 'KeyA', true), 'Invalid isComposed parameter');
  throwsType(() => addon.sendMouseUpOrDown('u', true, 1, 2, 0, 1), 'Invalid display parameter');
  throwsType(() => addon.copyToClipboardFromActiveWindow('u'), 'Invalid cut parameter');
});

test('a window id of 0 ends the call quietly: later arguments are not checked, nothing is done', async () => {
  const eventsBefore = (await desktop.events()).length;
  const recordsBefore = await desktop.records();
  for (const { name, args } of TABLE) {
    const wid = args.findIndex((a) => a.kind === 'w');
    if (wid < 0) continue;
    const values = args.map((a, i) => (i < wid ? GOOD[a.kind] : i === wid ? 0 : BAD[a.kind] ?? 'x'));
    assert.equal(addon[name](...values), undefined, name);
  }
  // 2^32 converts to window id 0 as well.
  assert.equal(addon.minimizeWindowWithWid(2 ** 32), undefined);
  assert.equal((await desktop.events()).length, eventsBefore);
  assert.deepEqual((await desktop.records()).ax_records, recordsBefore.ax_records);
  throwsType(() => addon.sendMouseDownToWid('u', '1011', 1, 1, 1, 0), 'Invalid wid parameter');
});

test('the share-box exports count their own arguments and leave conversion to Node-API', () => {
  for (const [name, args] of [['createShareBox', [1, 2, 3]], ['updateShareBoxBounds', [0, 1, 2, 3]]]) {
    throwsType(() => addon[name](...args), 'Wrong number of arguments');
  }
  assert.throws(() => addon.createShareBox(1, 2, 'wide', 4), (error) => {
    assert.equal(error.constructor, Error);
    assert.equal(error.message, 'A number was expected');
    return true;
  });
});

test('a display object read property by property: a missing one fails the Node-API read', () => {
  const { scaleFactor, ...noScale } = display();
  for (const broken of [noScale, display({ displayId: '1' }), display({ bounds: { x: 0, y: 0, width: 1 } })]) {
    assert.throws(() => addon.sendMouseWheel('u', 1, 2, 0, 1, broken), (error) => {
      assert.equal(error.constructor, Error);
      assert.equal(error.message, 'A number was expected');
      return true;
    });
  }
});

test('leaveTrellune takes anything and does nothing', () => {
  assert.equal(addon.leaveTrellune('anything'), undefined);
});
