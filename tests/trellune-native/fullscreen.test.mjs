// Spaces on a display whose current space is a fullscreen one.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { loadAddon } from './support.mjs';

const addon = loadAddon();
let desktop;
before(async () => { desktop = await startDesktop(null, { scene: 'fullscreen-app' }); });
after(() => desktop.stop());

test('a window on the user space behind the fullscreen one can be moved onto it', async () => {
  assert.equal(addon.getSpaceIdForDisplay(1), 5);
  assert.deepEqual([3010, 3011].map((w) => addon.isOnVisibleSpace(w)), [true, false]);
  assert.deepEqual([3010, 3011].map((w) => addon.getSpaceIdForWindow(w)), [5, 1]);
  const listed = async () => (await desktop.windows()).map((w) => w.kCGWindowNumber);
  assert.ok(!(await listed()).includes(3011));

  addon.moveWindowWithWid(3011, 300, 200, -1, -1, 0, 5);
  assert.equal(addon.getSpaceIdForWindow(3011), 5);
  assert.equal(addon.isOnVisibleSpace(3011), true);
  assert.ok((await listed()).includes(3011));
  const notes = (await desktop.windows()).find((w) => w.kCGWindowNumber === 3011);
  assert.deepEqual(notes.kCGWindowBounds, { X: 300, Y: 200, Width: 600, Height: 450 });
});
