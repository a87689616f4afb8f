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

// ---- moving and resizing by hand ----

const boundsOf = async () => (await boxes())[0].kCGWindowBounds;

// A hardware press, moves while held and the release, with the run loop turning between them as
// the host's would.
async function handDrag([x, y], [dx, dy], steps = 2) {
  await desktop.move(x, y);
  await desktop.button(x, y, true);
  addon.runLoopTick();
  for (let i = 1; i <= steps; i++) {
    await desktop.move(x + (dx * i) / steps, y + (dy * i) / steps);
    addon.runLoopTick();
  }
  await desktop.button(x + dx, y + dy, false);
  addon.runLoopTick();
}

test('dragging the caption moves the box with the pointer and presses nothing', async () => {
  addon.createShareBox(...BOX);
  addon.runLoopTick();
  await desktop.move(...at.caption);
  await desktop.button(...at.caption, true);
  addon.runLoopTick();
  const since = (await desktop.events()).length;
  // The window server moves the box while the button is held, between the host's ticks too.
  for (const [x, y] of [[430, 320], [480, 350], [350, 430]]) await desktop.move(x, y);
  assert.deepEqual(await boundsOf(), { X: 150, Y: 420, Width: 400, Height: 300 });
  await desktop.button(350, 430, false);
  addon.runLoopTick();
  await desktop.move(370, 440);
  addon.runLoopTick();
  const [box] = await boxes();
  assert.deepEqual(box.kCGWindowBounds, { X: 150, Y: 420, Width: 400, Height: 300 });
  assert.equal(box.kCGWindowName, 'Screen region to share:play');
  // The drag's moves and its release went to the window server, not to a window.
  const drag = (await desktop.events(since)).filter((e) => e.type === 6 || e.type === 2);
  assert.equal(drag.length, 4);
  assert.ok(drag.every((e) => e.window === 0), JSON.stringify(drag.map((e) => e.window)));
  // The box works at its new place: its middle lets clicks through, its play/pause toggles.
  assert.notEqual(await clickReaches([350, 570]), box.kCGWindowNumber);
  await clickReaches([150 + 400 - 16.26, 420 + 12]);
  assert.equal((await boxes())[0].kCGWindowName, 'Screen region to share:pause');
  await desktop.screenshot(path.join(screenshotDir, 'share-box-moved.png'));
});

test('a press on a button that is dragged off neither moves the box nor presses the button', async () => {
  addon.createShareBox(...BOX);
  addon.runLoopTick();
  await handDrag(at.playPause, [-150, 100]);
  await handDrag(at.close, [80, 60]);
  const [box] = await boxes();
  assert.deepEqual(box.kCGWindowBounds, TOP_LEFT);
  assert.equal(box.kCGWindowName, 'Screen region to share:play');
});

test('dragging an edge or a corner resizes the box from it, the other edges staying put', async () => {
  // The box's top-left bounds are (200, 300, 400, 300); points are global, deltas in points.
  const cases = [
    ['right edge', [599, 450], [60, 20], { X: 200, Y: 300, Width: 460, Height: 300 }],
    ['left edge', [201, 450], [-50, 30], { X: 150, Y: 300, Width: 450, Height: 300 }],
    ['bottom edge', [400, 599], [-20, 70], { X: 200, Y: 300, Width: 400, Height: 370 }],
    ['top edge', [400, 301], [10, -40], { X: 200, Y: 260, Width: 400, Height: 340 }],
    ['top-left corner', [201, 310], [-20, -30], { X: 180, Y: 270, Width: 420, Height: 330 }],
    ['top-right corner', [597, 303], [25, 35], { X: 200, Y: 335, Width: 425, Height: 265 }],
    ['bottom-left corner', [201, 590], [40, 10], { X: 240, Y: 300, Width: 360, Height: 310 }],
    ['bottom-right corner', [599, 590], [100, 50], { X: 200, Y: 300, Width: 500, Height: 350 }],
    // Past the opposite edge the box stops at the smallest size its caption's controls fit.
    ['right edge past the left one', [599, 450], [-700, 0], { X: 200, Y: 300, Width: 45, Height: 300 }],
    ['top edge past the bottom one', [400, 301], [0, 500], { X: 200, Y: 573, Width: 400, Height: 27 }],
  ];
  for (const [what, from, by, expected] of cases) {
    addon.createShareBox(...BOX);
    addon.runLoopTick();
    await handDrag(from, by);
    assert.deepEqual(await boundsOf(), expected, what);
    addon.closeShareBox();
    addon.runLoopTick();
  }
});

test('a resized box is drawn and takes clicks at its new size', async () => {
  addon.createShareBox(...BOX);
  addon.runLoopTick();
  await handDrag([599, 450], [150, 80], 5);
  assert.deepEqual(await boundsOf(), { X: 200, Y: 300, Width: 550, Height: 300 });
  await desktop.move(400, 450);
  addon.runLoopTick();
  const png = decodePng(await desktop.screenshot(path.join(screenshotDir, 'share-box-resized.png')));
  const ring = png.pixel(748, 450);  // the new right border
  assert.ok(((ring >> 16) & 255) > 200 && ((ring >> 8) & 255) > 150 && (ring & 255) < 100, ring.toString(16));
  await clickReaches([200 + 550 - 16.26, 312]);
  assert.equal((await boxes())[0].kCGWindowName, 'Screen region to share:pause');
});

test('the box is read out as "Screen region to share", dark, vibrant and rounded', async () => {
  addon.createShareBox(...BOX);
  addon.runLoopTick();
  const state = async () => {
    const [box] = await boxes();
    return (await desktop.call('desktop.windows')).find((w) => w.id === box.kCGWindowNumber);
  };
  const created = await state();
  assert.equal(created.accessibility_title, 'Screen region to share');
  assert.equal(created.appearance, 'NSAppearanceNameVibrantDark');
  assert.equal(created.corner_mask, 10);
  // The title carries the state; what is read out stays the box's name.
  await clickReaches(at.playPause);
  const paused = await state();
  assert.equal(paused.name, 'Screen region to share:pause');
  assert.equal(paused.accessibility_title, 'Screen region to share');
});

// ---- small boxes ----

// The 0xRRGGBB pixel as [r, g, b].
const rgbOf = (png, x, y) => {
  const p = png.pixel(x, y);
  return [(p >> 16) & 255, (p >> 8) & 255, p & 255];
};
const white = ([r, g, b]) => r > 200 && g > 200 && b > 200;


test('the title is drawn whole, shortened at a word or not at all: never a clipped glyph', async () => {
  // [width, height, label drawn]; the label lies from 27 points in to 27 points before the end.
  const cases = [[400, 300, true], [150, 100, true], [60, 40, false], [80, 40, false]];
  for (const [width, height, drawn] of cases) {
    addon.createShareBox(300, 300, width, height);
    await desktop.move(1000, 800);
    addon.runLoopTick();
    const png = decodePng(await desktop.screenshot(path.join(screenshotDir, `share-box-label-${width}x${height}.png`)));
    const top = 900 - 300 - height;
    const rows = [top + 5, top + 20];  // the caption bar, below its top ring
    const bright = (x0, x1) => {
      let n = 0;
      for (let x = x0; x < x1; x++) for (let y = rows[0]; y < rows[1]; y++) if (white(rgbOf(png, x, y))) n++;
      return n;
    };
    // Nothing bright at the clip edges of the label, some inside it when it is drawn.
    const left = 300 + 27, right = 300 + width - 27;
    assert.equal(bright(left, left + 1) + bright(right - 1, right), 0, `${width}x${height} edges`);
    if (right > left) assert.equal(bright(left, right) > 20, drawn, `${width}x${height} label`);
    addon.closeShareBox();
    addon.runLoopTick();
  }
});

// Whether `after` is `before` under some coverage of the ring's colour (1.0, 0.8, 0.0 at 0.75):
// the share box drew its ring there and nothing else.
function ringOver(before, after) {
  const coverage = before[2] > 0 ? 1 - after[2] / before[2] : 0;
  if (coverage < -0.05 || coverage > 0.8) return false;
  const expected = [255, 204].map((ring, i) => before[i] * (1 - coverage) + ring * coverage);
  return expected.every((value, i) => Math.abs(value - after[i]) <= 12);
}

test('a box too small for its caption draws only its ring and hides its buttons', async () => {
  await desktop.move(1000, 800);
  const before = decodePng(await desktop.screenshot(path.join(screenshotDir, 'share-box-tiny-before.png')));
  for (const [width, height] of [[12, 8], [30, 20]]) {
    addon.createShareBox(300, 300, width, height);
    addon.runLoopTick();
    const png = decodePng(await desktop.screenshot(path.join(screenshotDir, `share-box-tiny-${width}x${height}.png`)));
    const top = 600 - height;
    for (let x = 300; x < 300 + width; x++) {
      for (let y = top; y < top + height; y++) {
        const was = rgbOf(before, x, y), is = rgbOf(png, x, y);
        assert.ok(ringOver(was, is), `${width}x${height} at (${x}, ${y}): ${is} over ${was}`);
      }
    }
    // Where its close button would sit: the click goes through and the box stays.
    const [box] = await boxes();
    assert.notEqual(await clickReaches([315, top + 12]), box.kCGWindowNumber);
    assert.equal((await boxes()).length, 1);
    addon.closeShareBox();
    addon.runLoopTick();
  }
});

test('the corner highlight leaves the close button whole, and the button wins over the corner', async () => {
  addon.createShareBox(...BOX);
  addon.runLoopTick();
  await desktop.move(203, 305);  // the top-left corner, off the button
  addon.runLoopTick();
  assert.equal((await desktop.records()).cursor, '_windowResizeNorthWestSouthEastCursor');
  const png = decodePng(await desktop.screenshot(path.join(screenshotDir, 'share-box-corner-highlight.png')));
  // The close dot where the 15-point corner square reaches over it: system red, untinted.
  const [r, g, b] = rgbOf(png, 213, 310);
  assert.ok(r > 220 && g < 85 && b < 85, `close dot ${[r, g, b]}`);
  // The highlight shows beside it, in the ring's colour over the caption.
  const [hr, hg, hb] = rgbOf(png, 207, 304);
  assert.ok(hr > 60 && hr > hb + 30 && hg > hb, `highlight ${[hr, hg, hb]}`);
  // Over the button's part inside the corner: the arrow, the hovered X, and a click closes.
  await desktop.move(213, 310);
  addon.runLoopTick();
  assert.equal((await desktop.records()).cursor, 'arrowCursor');
  await clickReaches([213, 310]);
  assert.deepEqual(await boxes(), []);
});
