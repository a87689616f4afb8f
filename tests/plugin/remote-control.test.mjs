// Remote control through the real plugin against a desktop-sim server: what the host's calls
// post, read back from the shared desktop's event log.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPlugin, runNode } from '../support/plugin.mjs';
import { createLogCollector } from '../support/logs.mjs';
import { startDesktop } from '../support/desktop-sim.mjs';

const TARGET = 'trellune_native_plugin::remote_control_macos';
const EMULATOR = 'osx_remote_control::event_emulator';
const NOTES = { wid: 1011, pid: 311, x: 600, y: 200 };  // behind TextEdit in plain-desk
const SHIFT = 0x20000;

let desktop;
let plugin;
const logs = createLogCollector();

before(async () => {
  // The platform is chosen at first use: the server must be named before the plugin posts.
  desktop = await startDesktop(null);
  plugin = loadPlugin();
  plugin.initLogger(logs.callback);
});
after(() => desktop.stop());

const messages = (target) => logs.records()
  .filter((r) => r.metadata.target === target).map((r) => r.message);

// Messages are handled in order, and one for a window that does not exist posts nothing but logs
// a line: once that line is in, everything queued before it has been posted.
const BARRIER_WID = 0xFFFFFFFE;
async function drained(rc) {
  const barrier = (r) => r.message === `found no window for wid ${BARRIER_WID}`;
  const seen = logs.records().filter(barrier).length;
  plugin.sendMouseMoveToWid.call(rc, 'barrier', BARRIER_WID, 0, 0);
  await logs.waitFor(barrier, seen + 1);
}

// A second host on `onDesktop` that starts remote control, runs `sends` (with `plugin` and `rc`
// in scope) and exits once its emulator has handled all of it.
function runDrainedHost(sends, onDesktop) {
  return runNode(`
    import { createRequire } from 'node:module';
    const plugin = createRequire(import.meta.url)(process.env.PLUGIN);
    let done;
    const drained = new Promise((resolve) => { done = resolve; });
    plugin.initLogger((text) => {
      if (JSON.parse(text).message === 'found no window for wid ${BARRIER_WID}') done();
    });
    const alive = setInterval(() => {}, 1000);
    const rc = plugin.startRemoteControl();
    ${sends}
    plugin.sendMouseMoveToWid.call(rc, 'u', ${BARRIER_WID}, 0, 0);
    await drained;
    clearInterval(alive);
    console.log('drained');
  `, { env: { TRELLUNE_DESKTOP: onDesktop.socketPath } });
}

async function postedBy(rc, send) {
  const since = (await desktop.call('desktop.posted_events', { since: 2 ** 40 })).next;
  send();
  await drained(rc);
  return desktop.events(since);
}

const field = (event, name) => event.fields[name] ?? 0;

function typed(text) {
  // What a browser host sends for each character of a US layout, Shift pressed around capitals
  // and shifted punctuation.
  const keys = {
    H: 'KeyH', e: 'KeyE', l: 'KeyL', o: 'KeyO', ',': 'Comma', ' ': 'Space', W: 'KeyW',
    r: 'KeyR', d: 'KeyD', '!': 'Digit1',
  };
  const strokes = [];
  for (const ch of text) {
    const shifted = /[A-Z!]/.test(ch);
    if (shifted) strokes.push([2, 'Shift', 'ShiftLeft', true]);
    strokes.push([shifted ? 2 : 0, ch, keys[ch], true], [shifted ? 2 : 0, ch, keys[ch], false]);
    if (shifted) strokes.push([0, 'Shift', 'ShiftLeft', false]);
  }
  return strokes;
}

test('a remote participant clicks, drags and types into a window behind the front one', async () => {
  const rc = plugin.startRemoteControl();
  const strokes = typed('Hello, World!');
  const events = await postedBy(rc, () => {
    plugin.sendMouseDownToWid.call(rc, 'guest', NOTES.wid, 50, 40, 1, 1);
    for (let i = 1; i <= 3; i++) plugin.sendMouseMoveToWid.call(rc, 'guest', NOTES.wid, 50 + 10 * i, 40 + i);
    plugin.sendMouseUpToWid.call(rc, 'guest', NOTES.wid, 80, 43, 1, 1);
    for (const [flags, key, code, down] of strokes) {
      assert.equal(plugin.sendKeystrokeToWid.call(rc, 'guest', NOTES.wid, flags, key, code, down, false),
        undefined);
    }
  });
  const pointer = events.slice(0, 6).map((e) => [e.type, e.target, e.pid, field(e, 'kCGMouseEventNumber'),
    field(e, 'kCGMouseEventClickState'), field(e, 'kCGMouseEventDeltaX'), field(e, 'kCGMouseEventDeltaY'),
    e.location.X, e.location.Y]);
  assert.deepEqual(pointer, [
    [13, 'pid', NOTES.pid, 0, 0, 0, 0, NOTES.x + 50, NOTES.y + 40],  // activation
    [1, 'pid', NOTES.pid, 2, 1, 0, 0, 50, 40],                       // press, window-local
    [5, 'pid', NOTES.pid, 2, 0, -10, -1, NOTES.x + 60, NOTES.y + 41],
    [5, 'pid', NOTES.pid, 2, 0, -10, -1, NOTES.x + 70, NOTES.y + 42],
    [5, 'pid', NOTES.pid, 2, 0, -10, -1, NOTES.x + 80, NOTES.y + 43],
    [2, 'pid', NOTES.pid, 2, 1, 0, 0, NOTES.x + 80, NOTES.y + 43],
  ]);
  for (const e of events.slice(0, 6)) {
    assert.equal(e.window, NOTES.wid);
    assert.equal(field(e, 'kCGMouseEventWindowUnderMousePointer'), NOTES.wid);
  }

  const keys = events.slice(6);
  const keyCodes = { ShiftLeft: 56, KeyH: 4, KeyE: 14, KeyL: 37, KeyO: 31, Comma: 43, Space: 49,
    KeyW: 13, KeyR: 15, KeyD: 2, Digit1: 18 };
  const expected = strokes.map(([flags, key, code, down]) => {
    const modifier = key === 'Shift';
    return [modifier ? 12 : down ? 10 : 11, keyCodes[code], flags ? SHIFT : 0,
      modifier ? '' : key, 'pid', NOTES.pid, NOTES.wid];
  });
  assert.deepEqual(keys.map((e) => [e.type, field(e, 'kCGKeyboardEventKeycode'), e.flags,
    e.characters ?? '', e.target, e.pid, e.window]), expected);
  // The activation made the window key; its application got the text, TextEdit nothing.
  const order = (await desktop.call('desktop.windows')).map((w) => w.id);
  assert.ok(order.indexOf(NOTES.wid) < order.indexOf(1010), `stacking ${order}`);
  assert.equal(keys.map((e) => (e.type === 10 ? e.characters : '')).join(''), 'Hello, World!');
  // Nothing moved the user's pointer.
  assert.deepEqual(await desktop.call('desktop.pointer'), [700, 400]);
});

test('global input goes through the hardware path with numbered presses and mapped buttons', async () => {
  const rc = plugin.startRemoteControl();
  const events = await postedBy(rc, () => {
    plugin.sendMouseMove.call(rc, 'guest', false, 400, 300, 0);
    plugin.sendMouseUpOrDown.call(rc, 'guest', true, 400, 300, 1, 2);
    plugin.sendMouseMove.call(rc, 'guest', true, 410, 305, 0);
    plugin.sendMouseUpOrDown.call(rc, 'guest', false, 410, 305, 1, 2);
    for (const button of [3, 2, 0, -1, 5, NaN]) {
      plugin.sendMouseUpOrDown.call(rc, 'guest', true, 410, 305, button, 1);
      plugin.sendMouseUpOrDown.call(rc, 'guest', false, 410, 305, button, 1);
    }
    plugin.sendMouseWheel.call(rc, 'guest', 1, 2, -1.5, 3.7);
    plugin.sendKeystrokeGlobal.call(rc, 'guest', 2, 'A', 'KeyA', true, false);
    plugin.sendKeystrokeGlobal.call(rc, 'guest', 9, 'q', 'KeyQ', true, false);
  });
  const rows = events.map((e) => [e.type, e.target, field(e, 'kCGMouseEventNumber'),
    field(e, 'kCGMouseEventButtonNumber'), field(e, 'kCGMouseEventClickState')]);
  assert.deepEqual(rows.slice(0, 4), [
    [5, 'hid', 0, 0, 0],
    [1, 'hid', 1, 0, 2],
    [5, 'hid', 1, 0, 0],  // the move export never holds a button
    [2, 'hid', 2, 0, 2],
  ]);
  assert.deepEqual(rows.slice(4, 16).map(([type, , , button]) => [type, button]), [
    [3, 1], [4, 1],    // 3: right
    [25, 2], [26, 2],  // 2: middle
    [1, 0], [2, 0],    // 0: left
    [1, 0], [2, 0],    // -1: left
    [25, 5], [26, 5],  // 5: other button 5
    [1, 0], [2, 0],    // NaN: 0, left
  ]);
  assert.equal(events[4].window_under_pointer, 1010);  // TextEdit's window under the pointer
  const [wheel, shiftA, commandControlQ] = events.slice(16);
  assert.equal(wheel.type, 22);
  assert.equal(field(wheel, 'kCGScrollWheelEventDeltaAxis1'), 3);
  assert.equal(field(wheel, 'kCGScrollWheelEventPointDeltaAxis2'), -1.5);
  assert.deepEqual([shiftA.type, field(shiftA, 'kCGKeyboardEventKeycode'), shiftA.flags, shiftA.characters],
    [10, 0, SHIFT, 'A']);
  assert.equal(commandControlQ.flags, 0x140000);
  assert.equal(commandControlQ.characters, undefined);  // Control: no text of its own
  const marker = field(events[0], 'kCGEventSourceUserData');
  assert.ok(marker !== 0 && events.every((e) => field(e, 'kCGEventSourceUserData') === marker));
});

test('window ids are converted by truncation with saturation: -1 and NaN are window 0', async () => {
  const rc = plugin.startRemoteControl();
  const before = messages(EMULATOR).length;
  const events = await postedBy(rc, () => {
    plugin.sendMouseDownToWid.call(rc, 'guest', -1, 10, 20, 1, 1);
    plugin.sendKeystrokeToWid.call(rc, 'guest', NaN, 0, 'a', 'KeyA', true, false);
    plugin.sendMouseWheelToWid.call(rc, 'guest', 2 ** 40, 10, 20, 0, 1);
  });
  assert.deepEqual(events, []);
  // (Objects of earlier tests may be collected meanwhile; their threads log "exiting".)
  assert.deepEqual(messages(EMULATOR).slice(before).filter((m) => m.startsWith('found no window')), [
    'found no window for wid 0', 'found no window for wid 0', 'found no window for wid 4294967295',
    `found no window for wid ${BARRIER_WID}`,
  ]);
  const down = logs.records().filter((r) => r.metadata.target === TARGET
    && r.message.startsWith('send_mouse_down_to_wid')).at(-1);
  assert.equal(down.message, 'send_mouse_down_to_wid uid="guest" wid=0 x=10 y=20 btn=1');
  assert.equal(down.metadata.level, 'INFO');
});

test('this is checked first, then each argument in order', () => {
  const rc = plugin.startRemoteControl();
  const notRc = 'failed to downcast this to RemoteControlPlugin';
  for (const self of [undefined, {}, 7, Object.create(rc)]) {
    assert.throws(() => plugin.sendMouseMove.call(self), { name: 'TypeError', message: notRc });
    assert.throws(() => plugin.stopRemoteControl.call(self), { name: 'TypeError', message: notRc });
  }
  const cases = [
    [plugin.sendMouseMove, ['u', false, 1, 2], 'not enough arguments'],
    [plugin.sendMouseMove, ['u', 0, 1, 2, 3], 'failed to downcast any to boolean'],
    [plugin.sendMouseUpOrDown, [5, true, 1, 2, 1, 1], 'failed to downcast any to string'],
    [plugin.sendMouseDownToWid, ['u', '7', 1, 2, 1, 1], 'failed to downcast any to number'],
    [plugin.sendKeystrokeGlobal, ['u', 0, 'a', 'KeyA', true], 'not enough arguments'],
    [plugin.sendKeystrokeToWid, ['u', 1, 0, 'a', 65, true, false], 'failed to downcast any to string'],
  ];
  for (const [fn, args, message] of cases) {
    assert.throws(() => fn.call(rc, ...args), { name: 'TypeError', message }, `${fn.name} ${args}`);
  }
});

test('the exports this platform leaves out', async () => {
  const rc = plugin.startRemoteControl();
  for (const fn of [plugin.trackWindow, plugin.untrackWindow, plugin.untrackAllWindows,
    plugin.setPreferredPointerDevice, plugin.sharingStarted, plugin.sharingStopped]) {
    assert.equal(fn.call({}, 1, 'x'), undefined);
    assert.equal(fn(), undefined);
  }
  assert.throws(() => plugin.fetchMouseEvents.call(rc), {
    name: 'Error', message: 'trellune_native_plugin panicked: not implemented',
  });
  assert.equal(plugin.stopRemoteControl.call(rc), undefined);
  await logs.waitFor((r) => r.message === 'set_preferred_pointer_device not implemented on macos');
  const warnings = logs.records().filter((r) => r.metadata.target === TARGET && r.metadata.level === 'WARN');
  assert.equal(warnings.filter((r) => r.message === 'not yet implemented').length, 6);
  // Stopping only logs: the object still sends.
  const events = await postedBy(rc, () => plugin.sendMouseMove.call(rc, 'u', false, 5, 6, 0));
  assert.equal(events.length, 1);
});

test('a collected object still posts what it queued, then its thread ends', async () => {
  const since = (await desktop.call('desktop.posted_events', { since: 0 })).next;
  const { code, stdout, stderr } = await runNode(`
    import { createRequire } from 'node:module';
    const plugin = createRequire(import.meta.url)(process.env.PLUGIN);
    const lines = [];
    let done;
    const exited = new Promise((resolve) => { done = resolve; });
    plugin.initLogger((text) => {
      const r = JSON.parse(text);
      if (r.metadata.target.includes('remote_control') || r.metadata.target.includes('event_emulator')) {
        lines.push(r.message);
      }
      if (r.message === 'EventEmulator exiting') done();
    });
    const alive = setInterval(() => {}, 1000);
    (() => {
      const rc = plugin.startRemoteControl();
      for (let i = 0; i < 30; i++) plugin.sendMouseMoveToWid.call(rc, 'u', ${NOTES.wid}, i, 0);
    })();
    for (let i = 0; i < 50 && !lines.includes('RemoteControlPlugin stopped'); i++) {
      globalThis.gc();
      await new Promise((r) => setImmediate(r));
    }
    await exited;
    clearInterval(alive);
    console.log(JSON.stringify(lines.filter((l) => !l.startsWith('send_'))));
  `, { args: ['--expose-gc'], env: { TRELLUNE_DESKTOP: desktop.socketPath } });
  assert.equal(code, 0, stderr);
  // The window list reports exempt docked applications on standard output before this.
  assert.deepEqual(JSON.parse(stdout.trim().split('\n').at(-1)),
    ['RemoteControlPlugin started', 'RemoteControlPlugin stopped', 'EventEmulator exiting']);
  const moves = (await desktop.events(since)).filter((e) => e.target === 'pid' && e.type === 5);
  assert.equal(moves.length, 30);
  assert.deepEqual(moves.slice(1).map((e) => e.fields.kCGMouseEventDeltaX), Array(29).fill(-1));
});

test('with a fullscreen window on the desktop, the emulator reads the displays through the JS thread while it waits for room', async (t) => {
  // The window list then reads the displays on the main thread, which is the JS thread, itself
  // blocked on the full queue: it has to serve the emulator while it waits.
  const shared = process.env.TRELLUNE_DESKTOP;
  const fullscreen = await startDesktop(t, { scene: 'fullscreen-app' });
  process.env.TRELLUNE_DESKTOP = shared;
  const ideas = 3011;  // Notes, on the user space behind Keynote's fullscreen space
  const { code, stdout, stderr } = await runDrainedHost(`
    for (let i = 0; i < 30; i++) plugin.sendMouseMoveToWid.call(rc, 'u', ${ideas}, i, 0);
  `, fullscreen);
  assert.equal(code, 0, stderr);
  assert.equal(stdout.trim().split('\n').at(-1), 'drained');
  const moves = (await fullscreen.events(0)).filter((e) => e.target === 'pid' && e.type === 5);
  assert.equal(moves.length, 30);
  assert.deepEqual(moves.map((e) => e.pid), Array(30).fill(511));
  assert.deepEqual(moves.slice(1).map((e) => e.fields.kCGMouseEventDeltaX), Array(29).fill(-1));
});

test('numbers that are not finite are read as 0: the host lives on and every event is finite', async () => {
  const since = (await desktop.call('desktop.posted_events', { since: 2 ** 40 })).next;
  const { code, stdout, stderr } = await runDrainedHost(`
    plugin.sendMouseMove.call(rc, 'nan', false, NaN, Infinity, 0);
    plugin.sendMouseWheel.call(rc, 'nan', NaN, 2, NaN, -Infinity);
    plugin.sendMouseDownToWid.call(rc, 'nan', ${NOTES.wid}, NaN, -Infinity, 1, 1);
    plugin.sendMouseWheelToWid.call(rc, 'nan', ${NOTES.wid}, 5, 5, Infinity, NaN);
  `, desktop);
  assert.equal(code, 0, stderr);
  assert.equal(stdout.trim().split('\n').at(-1), 'drained');
  const events = await desktop.events(since);
  assert.deepEqual(events.map((e) => [e.type, e.target, e.location.X, e.location.Y]), [
    [5, 'hid', 0, 0],
    [22, 'hid', 0, 0],  // a wheel turn lands where the pointer is
    [13, 'pid', NOTES.x, NOTES.y],  // activation at the window's corner
    [1, 'pid', 0, 0],
    [22, 'pid', NOTES.x + 5, NOTES.y + 5],
  ]);
  for (const wheel of [events[1], events[4]]) {
    for (const name of ['kCGScrollWheelEventDeltaAxis1', 'kCGScrollWheelEventPointDeltaAxis1',
      'kCGScrollWheelEventPointDeltaAxis2']) {
      assert.equal(field(wheel, name), 0, name);
    }
  }
});

test('a dead key types nothing; the character it composes comes with the next key', async () => {
  const rc = plugin.startRemoteControl();
  const events = await postedBy(rc, () => {
    for (const down of [true, false]) {
      plugin.sendKeystrokeToWid.call(rc, 'guest', NOTES.wid, 4, 'Dead', 'KeyE', down, false);  // Option-E
    }
    for (const down of [true, false]) {
      plugin.sendKeystrokeToWid.call(rc, 'guest', NOTES.wid, 0, 'é', 'KeyE', down, false);
    }
  });
  assert.deepEqual(events.map((e) => [e.type, e.pid, e.characters]), [[10, NOTES.pid, 'é'], [11, NOTES.pid, 'é']]);
});

// Last: the desktop's log then holds megabytes.
test('composed text of several megabytes goes out in pieces that add up to it', { timeout: 60000 }, async () => {
  const text = 'Grüße, 世界 🙂 '.repeat(260000);  // 5.2 MB of UTF-8
  const rc = plugin.startRemoteControl();
  const events = await postedBy(rc, () => {
    plugin.sendKeystrokeToWid.call(rc, 'guest', NOTES.wid, 0, text, '', true, true);
    plugin.sendKeystrokeToWid.call(rc, 'guest', NOTES.wid, 0, text, '', false, true);
  });
  assert.ok(events.every((e) => e.target === 'pid' && e.pid === NOTES.pid));
  const downs = events.filter((e) => e.type === 10);
  assert.ok(downs.length > 1 && downs.every((e) => Buffer.byteLength(e.characters) <= 16384));
  assert.equal(downs.map((e) => e.characters).join(''), text);
  // Each piece is pressed and released, the last one by the release.
  assert.deepEqual(events.map((e) => e.type), downs.flatMap(() => [10, 11]));
});
