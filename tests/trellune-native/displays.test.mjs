// Spaces, screens and window moves on a desktop with two displays, each showing its own space.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { runNode } from '../support/plugin.mjs';
import { addonPath, loadAddon, sceneFile } from './support.mjs';

const addon = loadAddon();
let desktop;
before(async () => { desktop = await startDesktop(null, { scene: 'two-displays' }); });
after(() => desktop.stop());

async function windowState(id) {
  const all = await desktop.call('desktop.windows');
  const w = all.find((entry) => entry.id === id);
  const onScreen = (await desktop.windows()).some((d) => d.kCGWindowNumber === id);
  return { bounds: w.bounds, spaces: w.spaces, onScreen };
}

test('each display shows its own space; an unknown display has none', () => {
  assert.equal(addon.getSpaceIdForDisplay(1), 1);
  assert.equal(addon.getSpaceIdForDisplay(2), 2);
  assert.throws(() => addon.getSpaceIdForDisplay(3), { constructor: Error, message: 'Unable to obtain space id' });
});

test('window spaces: the one space, -1 for none or an unknown window, visible on either display', () => {
  assert.deepEqual([2010, 2011, 1, 9999].map((w) => addon.getSpaceIdForWindow(w)), [1, 2, -1, -1]);
  assert.deepEqual([2010, 2011, 9999].map((w) => addon.isOnVisibleSpace(w)), [true, true, false]);
});

test('screen frames in AppKit coordinates, whole points, per display number', () => {
  assert.deepEqual(addon.getScreenBoundsForDisplayId(1), {
    screenRect: { x: 0, y: 0, width: 1440, height: 900 },
    visibleRect: { x: 0, y: 0, width: 1440, height: 875 },
  });
  // The second display lies above the first: its bottom edge is at the first one's top.
  assert.deepEqual(addon.getScreenBoundsForDisplayId(2), {
    screenRect: { x: -240, y: 900, width: 1920, height: 1080 },
    visibleRect: { x: -240, y: 900, width: 1920, height: 1055 },
  });
  assert.throws(() => addon.getScreenBoundsForDisplayId(7),
    { constructor: Error, message: 'Unable to locate matching display ID.' });
});

test('moveWindowWithWid moves, resizes unless a size is -1, and changes spaces when asked', async () => {
  const cases = [
    // [arguments, bounds and spaces afterwards]
    [[2010, 50, 60, -1, 300, 'unread', -1], [50, 60, 640, 400], [1]],
    [[2010, 10, 20, 500, 300, null, -1], [10, 20, 500, 300], [1]],
    // Already on the space alone: only the move.
    [[2010, 11, 21, -1, -1, null, 1], [11, 21, 500, 300], [1]],
    // Numbers that name no space move nothing between spaces.
    [[2010, 12, 22, -1, -1, null, 0], [12, 22, 500, 300], [1]],
    [[2010, 12, 22, -1, -1, null, -7], [12, 22, 500, 300], [1]],
    // From the upper display's space to the primary one.
    [[2011, 200, 150, -1, -1, null, 1], [200, 150, 1200, 800], [1]],
  ];
  for (const [args, bounds, spaces] of cases) {
    assert.equal(addon.moveWindowWithWid(...args), undefined);
    const state = await windowState(args[0]);
    assert.deepEqual(state.bounds, bounds, JSON.stringify(args));
    assert.deepEqual(state.spaces, spaces, JSON.stringify(args));
  }
  assert.equal(addon.getSpaceIdForWindow(2011), 1);
  assert.equal(addon.isOnVisibleSpace(2011), true);
});

test('without accessibility trust window operations do nothing; with it minimising works', async () => {
  await desktop.setTrust({ accessibility: false });
  const before = await windowState(2010);
  addon.moveWindowWithWid(2010, 400, 400, 100, 100, null, -1);
  addon.minimizeWindowWithWid(2010);
  assert.deepEqual(await windowState(2010), before);

  await desktop.setTrust({ accessibility: true });
  addon.minimizeWindowWithWid(2010);
  assert.equal((await windowState(2010)).onScreen, false);
  const write = (await desktop.records()).ax_records.at(-1);
  assert.deepEqual([write.name, write.value, write.result], ['AXMinimized', true, 0]);
});

test('the log names the display that is not online', async () => {
  const { code, stderr } = await runNode(
    `import { createRequire } from 'node:module';
     const addon = createRequire(import.meta.url)(process.env.ADDON);
     try { addon.getSpaceIdForDisplay(3); } catch (e) { console.log(e.message); }`,
    { env: { ADDON: addonPath, TRELLUNE_DESKTOP: '', TRELLUNE_DESKTOP_SCENE: sceneFile('two-displays') } });
  assert.equal(code, 0, stderr);
  assert.match(stderr, /^Unable to locate display with id 3$/m);
});
