// The screen-region share box through the addon on a shared desktop: its window and title
// state, the play/pause and close buttons under hardware clicks, the click-through middle, and
// what it looks like.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startDesktop } from '../support/desktop-sim.mjs';
import { buildDir } from '../support/native-modules.mjs';
import { runNode } from '../support/plugin.mjs';
import { decodePng } from '../support/png.mjs';
import { addonPath, loadAddon } from './support.mjs';

const addon = loadAddon();
let desktop;
before(async () => {
  desktop = await startDesktop(null, { scene: 'plain-desk' });
  fs.mkdirSync(screenshotDir, { recursive: true });
});
after(() => desktop.stop());
afterEach(() => { addon.closeShareBox(); addon.runLoopTick(); });

const screenshotDir = path.join(buildDir, 'share-box-screenshots');
const supportModule = path.join(path.dirname(fileURLToPath(import.meta.url)), '../support/desktop-sim.mjs');

// createShareBox takes AppKit's bottom-left frame; on the 900-point display this box's
// window-server bounds are (200, 300, 400, 300) from the top-left.
const BOX = [200, 300, 400, 300];
const TOP_LEFT = { X: 200, Y: 300, Width: 400, Height: 300 };
// Global top-left points on that box.
const at = {
  playPause: [200 + 400 - 16.26, 300 + 12],
  close: [215, 312],
  caption: [400, 310],
  leftBorder: [201, 450],
  middle: [400, 450],
};

// This process's windows on screen, front to back.
async function boxes() {
  return (await desktop.windows()).filter((w) => w.kCGWindowOwnerPID === process.pid);
}

// Which window a hardware click at the point reached.
async function clickReaches([x, y]) {
  const since = (await desktop.events()).length;
  await desktop.click(x, y);
  addon.runLoopTick();
  const presses = (await desktop.events(since)).filter((e) => e.type === 1);
  assert.equal(presses.length, 1);
  return presses[0].window;
}

test('a new share box is a playing, click-through window above the others', async () => {
  assert.equal(addon.createShareBox(...BOX), 0);
  addon.runLoopTick();
  const [box] = await boxes();
  assert.equal(box.kCGWindowName, 'Screen region to share:play');
  assert.equal(box.kCGWindowLayer, 101);
  assert.deepEqual(box.kCGWindowBounds, TOP_LEFT);
  const all = await desktop.call('desktop.windows');
  const state = all.find((w) => w.id === box.kCGWindowNumber);
  assert.equal(state.level, 101);
  assert.equal(state.has_shadow, false);
  // The box is the front-most window under its own rectangle.
  const ids = (await desktop.windows()).map((w) => w.kCGWindowNumber);
  assert.ok(ids.indexOf(box.kCGWindowNumber) < ids.indexOf(1010));
});

test('a click in the middle reaches the window below; the caption and the border do not', async () => {
  const below = await clickReaches(at.middle);
  assert.notEqual(below, 0);
  addon.createShareBox(...BOX);
  addon.runLoopTick();
  const [box] = await boxes();
  assert.equal(await clickReaches(at.middle), below);
  assert.equal(await clickReaches(at.caption), box.kCGWindowNumber);
  assert.equal(await clickReaches(at.leftBorder), box.kCGWindowNumber);
  // The clicks on the caption and the border changed nothing.
  assert.equal((await boxes())[0].kCGWindowName, 'Screen region to share:play');
});

test('play/pause toggles the title both ways', async () => {
  addon.createShareBox(...BOX);
  addon.runLoopTick();
  await clickReaches(at.playPause);
  assert.equal((await boxes())[0].kCGWindowName, 'Screen region to share:pause');
  await clickReaches(at.playPause);
  assert.equal((await boxes())[0].kCGWindowName, 'Screen region to share:play');
});

test('one hardware click on play/pause pauses the box and says so in the log', async () => {
  const { code, stdout, stderr } = await runNode(
    `import { createRequire } from 'node:module';
     const { Desktop } = await import(process.env.SUPPORT);
     const addon = createRequire(import.meta.url)(process.env.ADDON);
     const probe = new Desktop(null, null, process.env.TRELLUNE_DESKTOP, null);
     const desk = new Desktop(null, null, probe.socketPath, await probe.connect());
     addon.createShareBox(${BOX.join(', ')});
     addon.runLoopTick();
     await desk.click(${at.playPause.join(', ')});
     addon.runLoopTick();
     const mine = (await desk.windows()).filter((w) => w.kCGWindowOwnerPID === process.pid);
     console.log(mine.map((w) => w.kCGWindowName).join('|'));
     desk.connection.close();`,
    { env: { ADDON: addonPath, SUPPORT: supportModule } });
  assert.equal(code, 0, stderr);
  assert.equal(stdout.trim(), 'Screen region to share:pause');
  assert.match(stderr, /^Play\/Pause toggled: Paused$/m);
});

test('the pointer near an edge or a corner shows its resize cursor; the middle the arrow', async () => {
  addon.createShareBox(...BOX);
  addon.runLoopTick();
  const cursorAt = async (x, y) => {
    await desktop.move(x, y);
    addon.runLoopTick();
    return (await desktop.records()).cursor;
  };
  assert.equal(await cursorAt(594, 598), '_windowResizeNorthWestSouthEastCursor');  // bottom right
  assert.equal(await cursorAt(203, 305), '_windowResizeNorthWestSouthEastCursor');  // top left
  assert.equal(await cursorAt(597, 303), '_windowResizeNorthEastSouthWestCursor');  // top right
  assert.equal(await cursorAt(400, 301), 'resizeUpDownCursor');
  assert.equal(await cursorAt(201, 450), 'resizeLeftRightCursor');
  // The middle lets moves through to the window below: the box notices on its next tick.
  assert.equal(await cursorAt(400, 450), 'arrowCursor');
  assert.equal(await cursorAt(400, 318), 'arrowCursor');  // the caption away from the edges
});

test('two boxes: the second has index 1 and only it moves with updateShareBoxBounds(1, …)', async () => {
  assert.equal(addon.createShareBox(100, 500, 300, 200), 0);
  assert.equal(addon.createShareBox(600, 500, 300, 200), 1);
  addon.runLoopTick();
  const before = new Map((await boxes()).map((w) => [w.kCGWindowNumber, w.kCGWindowBounds]));
  assert.equal(addon.updateShareBoxBounds(1, 700, 100, 500, 250), null);
  assert.equal(addon.updateShareBoxBounds(2, 0, 0, 10, 10), null);  // no such box: nothing
  assert.equal(addon.updateShareBoxBounds(-1, 0, 0, 10, 10), null);
  addon.runLoopTick();
  const after = new Map((await boxes()).map((w) => [w.kCGWindowNumber, w.kCGWindowBounds]));
  const [first, second] = [...before.keys()].sort((a, b) => a - b);
  assert.deepEqual(after.get(first), before.get(first));
  assert.deepEqual(after.get(second), { X: 700, Y: 550, Width: 500, Height: 250 });
  // The moved box takes clicks at its new caption and its buttons moved with it.
  assert.equal(await clickReaches([950, 560]), second);
  await clickReaches([700 + 500 - 16.26, 562]);
  const titles = new Map((await boxes()).map((w) => [w.kCGWindowNumber, w.kCGWindowName]));
  assert.equal(titles.get(second), 'Screen region to share:pause');
  assert.equal(titles.get(first), 'Screen region to share:play');
});

test('the close button removes its box, and later boxes move down the list', async () => {
  addon.createShareBox(100, 500, 300, 200);
  addon.createShareBox(600, 500, 300, 200);
  addon.createShareBox(600, 100, 300, 200);
  addon.runLoopTick();
  const ids = (await boxes()).map((w) => w.kCGWindowNumber).sort((a, b) => a - b);
  // The first box's close button: 15 points in, 12 down from its top (900 - 700).
  await clickReaches([115, 212]);
  const left = (await boxes()).map((w) => w.kCGWindowNumber).sort((a, b) => a - b);
  assert.deepEqual(left, ids.slice(1));
  // Index 1 is now the third box.
  addon.updateShareBoxBounds(1, 650, 100, 300, 200);
  const third = (await boxes()).find((w) => w.kCGWindowNumber === ids[2]);
  assert.equal(third.kCGWindowBounds.X, 650);
  addon.closeShareBox();
  assert.deepEqual(await boxes(), []);
  assert.equal(addon.closeShareBox(), null);
});

test('frames the window server cannot hold are made sane, not fatal', async () => {
  assert.equal(addon.createShareBox(NaN, Infinity, -5, 1e12), 0);
  assert.equal(addon.updateShareBoxBounds(0, 10, 10, Infinity, NaN), null);
  addon.runLoopTick();
  const [box] = await boxes();
  assert.equal(box.kCGWindowBounds.Width, 0);
  assert.equal(box.kCGWindowBounds.Height, 0);
  assert.equal(addon.updateShareBoxBounds(0, 100, 100, 20000, 20000), null);
  const [big] = await boxes();
  assert.deepEqual([big.kCGWindowBounds.Width, big.kCGWindowBounds.Height], [10000, 10000]);
});

test('a box over the whole display is drawn too', async () => {
  addon.createShareBox(0, 0, 1440, 900);
  addon.runLoopTick();
  const png = decodePng(await desktop.screenshot(path.join(screenshotDir, 'share-box-whole-display.png')));
  const ring = png.pixel(1, 450);
  assert.ok(((ring >> 16) & 255) > 200 && ((ring >> 8) & 255) > 150 && (ring & 255) < 100, ring.toString(16));
  const [box] = await boxes();
  assert.equal(box.kCGWindowName, 'Screen region to share:play');
});

test('a screenshot shows the ring, the caption with its close dot, the title and the pause icon', async () => {
  addon.createShareBox(...BOX);
  addon.runLoopTick();
  await desktop.move(...at.middle);  // the pointer away from the controls
  addon.runLoopTick();
  const png = decodePng(await desktop.screenshot(path.join(screenshotDir, 'share-box-playing.png')));
  const rgb = (x, y) => {
    const p = png.pixel(x, y);
    return [(p >> 16) & 255, (p >> 8) & 255, p & 255];
  };
  const [rr, rg, rb] = rgb(201, 450);  // the left border: yellow-orange over the desk
  assert.ok(rr > 200 && rg > 150 && rg < 230 && rb < 100, `border ${[rr, rg, rb]}`);
  assert.deepEqual(rgb(300, 318), [42, 42, 42]);  // caption grey 0.165, away from the label
  const [cr, cg, cb] = rgb(215, 312);  // the close dot's middle: red
  assert.ok(cr > 220 && cg < 100 && cb < 100, `close ${[cr, cg, cb]}`);
  // The label's white glyphs lie in the caption's middle.
  let bright = 0;
  for (let x = 330; x < 470; x++) for (let y = 306; y < 318; y++) if (rgb(x, y)[0] > 200) bright++;
  assert.ok(bright > 50, `label pixels ${bright}`);
  // Hovering play/pause tints it and then writes the paused look.
  await desktop.move(...at.playPause);
  addon.runLoopTick();
  const tinted = decodePng(await desktop.screenshot(path.join(screenshotDir, 'share-box-play-pause-hovered.png')));
  const bar = tinted.pixel(581, 309);  // the left pause bar, in the accent blue
  assert.ok(((bar >> 16) & 255) < 60 && (bar & 255) > 200, bar.toString(16));
  await clickReaches(at.playPause);
  await desktop.move(...at.middle);
  addon.runLoopTick();
  await desktop.screenshot(path.join(screenshotDir, 'share-box-paused.png'));
  // Over the close dot its X shows, black.
  await desktop.move(...at.close);
  addon.runLoopTick();
  const hovered = decodePng(await desktop.screenshot(path.join(screenshotDir, 'share-box-close-hovered.png')));
  // Up-left of the pointer's tip, on the X's arm.
  const arm = hovered.pixel(213, 310);
  assert.ok([16, 8, 0].every((shift) => ((arm >> shift) & 255) < 80), arm.toString(16));
});
