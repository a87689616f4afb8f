// Visible window data: polls on the worker pool that hand the host only what changed.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { loadAddon } from './support.mjs';

const addon = loadAddon();
let desktop;
before(async () => { desktop = await startDesktop(null, { scene: 'plain-desk' }); });
after(() => desktop.stop());
beforeEach(() => addon.resetWindowData());

function poll() {
  return new Promise((resolve) => {
    addon.getWindowVisibleData((...args) => resolve(args));
  });
}

async function changes() {
  const [error, windows] = await poll();
  assert.equal(error, undefined);
  return windows;
}

const KEYS = ['x', 'y', 'w', 'h', 'level', 'title', 'owner', 'nativeSubrole', 'id', 'order',
  'removed', 'pid', 'spaceId', 'mainWindow', 'missionControl', 'menuBars', 'fullscreen'];

test('the first poll reports every on-screen window but the Dock, back to front; the next none', async () => {
  const windows = await changes();
  // The window server lists the menu bar, Notes.txt, the Chrome page and Shopping front to back.
  assert.deepEqual(windows.map((w) => w.id), [1011, 1020, 1010, 1]);
  for (const w of windows) assert.deepEqual(Object.keys(w), KEYS);
  assert.deepEqual(windows[2], {
    x: 120, y: 90, w: 700, h: 500, level: 0, title: 'Notes.txt', owner: 'TextEdit',
    nativeSubrole: 'AXStandardWindow', id: 1010, order: 1, removed: false, pid: 310, spaceId: 1,
    mainWindow: true, missionControl: false, menuBars: 1, fullscreen: 0,
  });
  const menuBar = windows[3];
  assert.equal(menuBar.owner, 'Window Server');
  assert.equal(menuBar.order, 0);
  // The menu bar has no accessibility element: its owner is no running application.
  assert.equal(menuBar.nativeSubrole, 'AXUnreadableWindow');
  assert.equal(menuBar.spaceId, -1);

  assert.deepEqual(await changes(), []);
});

test('moves, restacking and closing are delivered once; a new title alone is not', async () => {
  await changes();
  await desktop.setWindow(1011, { x: 601 });
  assert.deepEqual((await changes()).map((w) => [w.id, w.x, w.removed]), [[1011, 601, false]]);

  await desktop.setWindow(1011, { title: 'Groceries' });
  assert.deepEqual(await changes(), []);

  await desktop.setWindow(1020, {}, 'raise');
  assert.deepEqual((await changes()).map((w) => [w.id, w.order]), [[1010, 2], [1020, 1]]);

  await desktop.setWindow(1011, {}, 'close');
  const closed = await changes();
  assert.equal(closed.length, 1);
  assert.equal(closed[0].removed, true);
  assert.equal(closed[0].id, 1011);
  assert.equal(closed[0].x, 601);
  assert.equal(closed[0].order, 3);
  assert.deepEqual(await changes(), []);
});

test('resetWindowData makes the next poll report every window again', async () => {
  const first = await changes();
  assert.deepEqual(await changes(), []);
  addon.resetWindowData();
  assert.deepEqual((await changes()).map((w) => w.id), first.map((w) => w.id));
});

test('polls queued together run one after the other', async () => {
  const [a, b] = await Promise.all([poll(), poll()]);
  // Whichever ran first reported the windows left on screen, the other nothing.
  assert.deepEqual([a[1].length, b[1].length].sort(), [0, 3]);
});

test('a poll without a callback is harmless', async () => {
  assert.equal(addon.getWindowVisibleData(), undefined);
  assert.equal(addon.getWindowVisibleData('not a function'), undefined);
  // Those polls were queued first: once later polls have answered they have run too, and the
  // desktop may go away.
  for (let i = 0; i < 3; i++) {
    assert.ok(Array.isArray(await changes()));
    addon.resetWindowData();
  }
});
