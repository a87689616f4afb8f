// Remote presses on a native-fullscreen group, aimed at the host's container window of the group:
// the group's window takes them, the menu bar's menus get them globally, the system menu none.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { loadAddon } from './support.mjs';

const scenes = path.join(path.dirname(fileURLToPath(import.meta.url)), 'scenes');
const addon = loadAddon();
let desktop;
before(async () => {
  desktop = await startDesktop(null, { scene: path.join(scenes, 'fullscreen-group.json') });
});
after(() => desktop.stop());

const CONTAINER = 3100, KEYNOTE = 3010;

async function postedBy(body) {
  const since = (await desktop.events()).length;
  await body();
  return (await desktop.events(since)).filter((e) => e.poster_pid === process.pid);
}

test('a press on the container window goes where the fullscreen space puts the point', async (t) => {
  const cases = [
    { name: 'the system menu corner of the menu bar is dropped', at: [10, 10], expect: [] },
    { name: 'the rest of the menu bar is pressed globally', at: [300, 10],
      expect: [['hid', 0, 1, 300, 10]] },
    { name: 'the group\'s window is pressed in its process', at: [300, 400],
      expect: [['hid', 0, 5, 300, 400], ['pid', 510, 13, 300, 400], ['pid', 510, 1, 300, 400]] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const events = await postedBy(() => {
        addon.sendMouseDownToWid('ana', CONTAINER, ...c.at, 1, 1);
        addon.sendMouseUpToWid('ana', CONTAINER, ...c.at, 1, 1);
      });
      const presses = events.filter((e) => e.type !== 2);
      assert.deepEqual(presses.map((e) => [e.target, e.pid, e.type, e.location.X, e.location.Y]), c.expect);
    });
  }
});

test('keys aimed at the container window go to the group\'s main window', async () => {
  const events = await postedBy(() => addon.sendKeystrokeToWid('ana', CONTAINER, 0, 'a', 'KeyA', true, false));
  assert.deepEqual(events.map((e) => [e.target, e.pid, e.type, e.window]), [['pid', 510, 10, KEYNOTE]]);
});
