// Clipboard transfer for remote users through the addon on the shared desktop: the shortcut that
// makes the target application paste, copy or cut, and the share boxes that hold it back.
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
});
after(() => desktop.stop());

const TEXTEDIT = 1010, NOTES = 1011, PLAYING_BOX = 1600, PAUSED_BOX = 1601;
const COMMAND = 0x100000;

async function postedBy(body) {
  const since = (await desktop.events()).length;
  await body();
  return (await desktop.events(since)).filter((e) => e.poster_pid === process.pid);
}
// [pid, keycode, down, command] per key event.
const keys = (events) => events.map((e) => [e.pid, e.fields.kCGKeyboardEventKeycode, e.type === 10,
  (e.flags & COMMAND) !== 0]);
const shortcut = (pid, letter) => [[pid, 55, true, false], [pid, letter, true, true],
  [pid, letter, false, true], [pid, 55, false, false]];

test('paste, copy and cut aimed at a background window press their shortcut in its process', async (t) => {
  const cases = [
    { name: 'paste', run: () => addon.pasteTextToWid('ana', NOTES, 'hello'), letter: 9 },
    { name: 'copy', run: () => addon.copyToClipboard('ana', NOTES, false), letter: 8 },
    { name: 'cut', run: () => addon.copyToClipboard('ana', NOTES, true), letter: 7 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const events = await postedBy(c.run);
      assert.deepEqual(keys(events), shortcut(311, c.letter));
      assert.ok(events.every((e) => e.target === 'pid' && e.window === NOTES));
    });
  }
});

test('through a share box: paused, or playing away from the user\'s window, nothing happens', async () => {
  assert.deepEqual(await postedBy(() => addon.pasteTextToWid('bo', PAUSED_BOX, 'x')), []);
  // bo has targeted no window yet: the playing box overlaps nothing of theirs.
  assert.deepEqual(await postedBy(() => addon.pasteTextToWid('bo', PLAYING_BOX, 'x')), []);
  assert.deepEqual(await postedBy(() => addon.copyToClipboard('bo', PLAYING_BOX, false)), []);
  // A press on TextEdit, which the playing box overlaps, makes it bo's window.
  addon.sendMouseUpOrDown('bo', true, 400, 300, 1, 1, display());
  addon.sendMouseUpOrDown('bo', false, 400, 300, 1, 1, display());
  const events = await postedBy(() => addon.copyToClipboard('bo', PLAYING_BOX, false));
  assert.deepEqual(keys(events), shortcut(310, 8));
  assert.ok(events.every((e) => e.window === TEXTEDIT));
  assert.deepEqual(await postedBy(() => addon.copyToClipboard('bo', PAUSED_BOX, false)), []);
});

test('the active window\'s paste and copy go through the input stream', async () => {
  const paste = await postedBy(() => addon.pasteTextIntoActiveWindow('ana', 'global text'));
  assert.deepEqual(keys(paste), shortcut(0, 9));
  assert.ok(paste.every((e) => e.target === 'hid'));
  const cut = await postedBy(() => addon.copyToClipboardFromActiveWindow('ana', true));
  assert.deepEqual(keys(cut), shortcut(0, 7));
});
