// Remote pointer and key events through the addon's global exports and those aimed at one
// window: which window each one reaches, read from the shared desktop's posted-event log.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { display, loadAddon } from './support.mjs';

const scenes = path.join(path.dirname(fileURLToPath(import.meta.url)), 'scenes');
const addon = loadAddon();
let desktop;
before(async () => {
  desktop = await startDesktop(null, { scene: path.join(scenes, 'remote-targets.json') });
  addon.updateFullDisplayBlacklistedApps(['zoom.us']);
});
after(() => desktop.stop());

// What this process posted while `body` ran.
async function postedBy(body) {
  const since = (await desktop.events()).length;
  await body();
  return (await desktop.events(since)).filter((e) => e.poster_pid === process.pid);
}
// Where an event went: the process and window, or only the tap (the desktop delivers tap events
// to whatever lies under the pointer, the host's share boxes included).
const route = (e) => (e.target === 'pid' ? ['pid', e.pid, e.type, e.window] : [e.target, e.type]);

const TEXTEDIT = 1010, NOTES = 1011, CHROME = 1020, ZOOM = 1030;
const PLAYING_BOX = 1600, PAUSED_BOX = 1601;

test('a remote move goes to the process of the window under it, past chrome and covered windows', async (t) => {
  const cases = [
    { name: 'the overlay tab over TextEdit', at: [350, 95], expect: ['pid', 310, 5, TEXTEDIT] },
    { name: 'a blacklisted app filling the display', at: [60, 700], expect: ['pid', 320, 5, CHROME] },
    { name: 'the same app not blacklisted', blacklist: [], at: [60, 700], expect: ['pid', 330, 5, ZOOM] },
    { name: 'blacklisted but narrower than the display', zoomWidth: 1400, at: [60, 700],
      expect: ['pid', 330, 5, ZOOM] },
    // Notes lies under the Dock and Launchpad: no target, so the move goes into the stream.
    { name: 'a window under two Dock windows', at: [1000, 300], expect: ['hid', 5] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (c.blacklist) addon.updateFullDisplayBlacklistedApps(c.blacklist);
      if (c.zoomWidth) await desktop.setWindow(ZOOM, { width: c.zoomWidth });
      try {
        const events = await postedBy(() => addon.sendMouseMove('ana', false, ...c.at, 0, display()));
        assert.deepEqual(events.map(route), [c.expect]);
      } finally {
        addon.updateFullDisplayBlacklistedApps(['zoom.us']);
        await desktop.setWindow(ZOOM, { width: 1440 });
      }
    });
  }
});

test('a press on a window under two Dock windows resets the user\'s target: keys go global', async () => {
  addon.sendMouseUpOrDown('bo', true, 350, 95, 1, 1, display());
  addon.sendMouseUpOrDown('bo', false, 350, 95, 1, 1, display());
  const toTextEdit = await postedBy(() => addon.sendKeystrokeGlobal('bo', 0, 'a', 'KeyA', true, false));
  assert.deepEqual(toTextEdit.map(route), [['pid', 310, 10, TEXTEDIT]]);

  addon.sendMouseUpOrDown('bo', true, 1000, 300, 1, 1, display());
  addon.sendMouseUpOrDown('bo', false, 1000, 300, 1, 1, display());
  const global = await postedBy(() => addon.sendKeystrokeGlobal('bo', 0, 'a', 'KeyA', false, false));
  assert.deepEqual(global.map((e) => [e.target, e.type]), [['hid', 11]]);
});

test('with a key held a press on a main window raises it and goes to it; without, into the stream', async (t) => {
  const cases = [
    { keyDown: true,
      press: [['pid', 310, 13, TEXTEDIT], ['pid', 310, 13, TEXTEDIT], ['pid', 310, 1, TEXTEDIT]],
      release: [['pid', 310, 2, TEXTEDIT]], raised: true },
    { keyDown: false, press: [['hid', 1]], release: [['hid', 2]], raised: false },
  ];
  for (const c of cases) {
    await t.test(`keyDown ${c.keyDown}`, async () => {
      const uid = `key-${c.keyDown}`;
      const key = await postedBy(() => addon.sendKeystrokeGlobal(uid, 0, 'Shift', 'ShiftLeft', c.keyDown, false));
      assert.deepEqual(key.map((e) => [e.target, e.type]), [['hid', 12]]);
      const frontBefore = (await desktop.records()).front_process_requests.length;
      const press = await postedBy(() => addon.sendMouseUpOrDown(uid, true, 400, 300, 1, 1, display()));
      assert.deepEqual(press.map(route), c.press);
      if (c.keyDown) assert.deepEqual(press.at(-1).location, { X: 280, Y: 210 });
      else assert.deepEqual(press[0].location, { X: 400, Y: 300 });
      const release = await postedBy(() => addon.sendMouseUpOrDown(uid, false, 400, 300, 1, 1, display()));
      assert.deepEqual(release.map(route), c.release);
      const front = (await desktop.records()).front_process_requests.slice(frontBefore);
      assert.deepEqual(front.map((r) => r.pid), c.raised ? [310] : []);
    });
  }
  addon.sendKeystrokeGlobal('key-true', 0, 'Shift', 'ShiftLeft', false, false);
});

test('global presses carry the addon\'s marker, the button and the click count', async () => {
  const events = await postedBy(() => {
    addon.sendMouseUpOrDown('cy', true, 60, 700, 3, 2, display());
    addon.sendMouseUpOrDown('cy', false, 60, 700, 3, 2, display());
  });
  assert.deepEqual(events.map((e) => [e.target, e.type, e.fields.kCGMouseEventButtonNumber,
    e.fields.kCGMouseEventClickState]), [['hid', 3, 1, 2], ['hid', 4, 1, 2]]);
  const markers = new Set(events.map((e) => e.fields.kCGEventSourceUserData));
  assert.equal(markers.size, 1);
  assert.notEqual([...markers][0], 0);
});

test('wheel: a paused share box takes nothing, a playing one scrolls globally at the global point', async () => {
  assert.deepEqual(await postedBy(() => addon.sendMouseWheelToWid('ana', PAUSED_BOX, 50, 50, 2, 3)), []);
  const playing = await postedBy(() => addon.sendMouseWheelToWid('ana', PLAYING_BOX, 50, 50, 2, 3));
  assert.deepEqual(playing.map((e) => [e.target, e.type, e.location,
    e.fields.kCGScrollWheelEventPointDeltaAxis1, e.fields.kCGScrollWheelEventPointDeltaAxis2]),
  [['hid', 22, { X: 150, Y: 130 }, -3, -2]]);
  // The global wheel export scrolls the window under the point in its process.
  const targeted = await postedBy(() => addon.sendMouseWheel('ana', 60, 700, 2, 3, display()));
  assert.deepEqual(targeted.map((e) => [e.target, e.pid, e.type, e.location,
    e.fields.kCGScrollWheelEventPointDeltaAxis1, e.fields.kCGScrollWheelEventPointDeltaAxis2]),
  [['pid', 320, 22, { X: 60, Y: 700 }, -3, -2]]);
});

test('presses aimed at a window: delivered to it with a move of the pointer first; share boxes by state', async () => {
  const toWindow = await postedBy(() => {
    addon.sendMouseDownToWid('dee', TEXTEDIT, 40, 50, 1, 1);
    addon.sendMouseUpToWid('dee', TEXTEDIT, 40, 50, 1, 1);
  });
  assert.deepEqual(toWindow.map(route), [['hid', 5], ['pid', 310, 13, TEXTEDIT],
    ['pid', 310, 1, TEXTEDIT], ['pid', 310, 2, TEXTEDIT]]);
  assert.deepEqual(toWindow[0].location, { X: 160, Y: 140 });

  const paused = await postedBy(() => addon.sendMouseDownToWid('dee', PAUSED_BOX, 40, 50, 1, 1));
  assert.deepEqual(paused, []);
  const caption = await postedBy(() => addon.sendMouseDownToWid('dee', PLAYING_BOX, 40, 10, 1, 1));
  assert.deepEqual(caption, []);
  const playing = await postedBy(() => addon.sendMouseDownToWid('dee', PLAYING_BOX, 40, 50, 1, 1));
  assert.deepEqual(playing.map((e) => [e.target, e.type, e.location]), [['hid', 1, { X: 140, Y: 130 }]]);
  addon.sendMouseUpToWid('dee', PLAYING_BOX, 40, 50, 1, 1);
});

test('keys aimed at a share box go to the user\'s window only while the box is playing over it', async () => {
  // dee's last press through the playing box landed on TextEdit, which the box overlaps.
  const playing = await postedBy(() => addon.sendKeystrokeToWid('dee', PLAYING_BOX, 0, 'a', 'KeyA', true, false));
  assert.deepEqual(playing.map(route), [['pid', 310, 10, TEXTEDIT]]);
  const paused = await postedBy(() => addon.sendKeystrokeToWid('dee', PAUSED_BOX, 0, 'a', 'KeyA', true, false));
  assert.deepEqual(paused, []);
  // A user without a target window: the playing box overlaps nothing of theirs.
  const stranger = await postedBy(() => addon.sendKeystrokeToWid('eve', PLAYING_BOX, 0, 'a', 'KeyA', true, false));
  assert.deepEqual(stranger, []);
});
