// The overlay's tab through the real plugin and the real overlay program on an X desktop (Xvfb,
// openbox, xterms): where the tab stands, on screen and in the stack, as the pointer, the xterms
// and the stack change; a real click on Share; clicks beside the drawn tab; what it looks like
// with and without a compositor. Screenshots go to <build>/x11-screenshots.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildDir, loadNativeModule } from '../support/native-modules.mjs';
import { keepingLoopAlive } from '../support/plugin.mjs';
import { startX11 } from '../support/x11.mjs';

let x;
let left;
let right;
let cover;
let tall;
before(async () => {
  x = await startX11({ width: 1280, height: 800 });
  // `tall` leaves no room above or below it: its tab stands inside it, on its bottom edge.
  [left, right, cover, tall] = await Promise.all([
    x.xterm({ title: 'left', geometry: '80x24+100+150' }),
    x.xterm({ title: 'right', geometry: '80x24+700+300' }),
    x.xterm({ title: 'cover', geometry: '30x6+150+140' }),
    x.xterm({ title: 'tall', geometry: '40x57+1000+0' }),
  ]);
  process.env.TRELLUNE_DESKTOP = `x11:${x.display}`;
});
after(async () => {
  if (tab) plugin.sharingTabStop.call(tab);
  await x?.stop();
});

const plugin = loadNativeModule('libtrellune_native_plugin.node');
const shots = path.join(buildDir, 'x11-screenshots');
let tab;
const inputs = [];

// From the tab's layout: Share's middle, from the tab's top-left corner.
const SHARE = [30, 20];
const TAB_INSET = 25;
const TAB_HEIGHT = 40;

// `mousemove --sync` waits for the pointer to move: not when it is there already.
const pointAt = async ([px, py]) => {
  const now = (await x.run('xdotool', 'getmouselocation')).match(/x:(\d+) y:(\d+)/);
  if (Number(now[1]) !== px || Number(now[2]) !== py) {
    await x.run('xdotool', 'mousemove', '--sync', px, py);
  }
};
const click = async (at) => {
  await pointAt(at);
  await x.run('xdotool', 'click', '1');
};
const middleOf = (area) => [area.x + Math.floor(area.w / 2), area.y + Math.floor(area.h / 2)];
const activeWindow = async () => Number((await x.run('xdotool', 'getactivewindow')).trim());

// The window data the host hands the overlay: the plugin's own snapshot of the desktop.
async function shareableJson() {
  const reader = plugin.startWindowDataReader();
  try {
    const windows = await keepingLoopAlive(new Promise((resolve) =>
      plugin.getWindowVisibleData.call(reader, resolve)));
    return JSON.stringify(windows.filter((w) => w.owner === 'XTerm').map((w) => ({
      wid: w.id, title: w.title, owner: w.owner, level: w.level, pid: w.pid, visible: true,
      bounds_x: w.x, bounds_y: w.y, bounds_w: w.w, bounds_h: w.h,
    })));
  } finally {
    plugin.stopWindowDataReader.call(reader);
  }
}

// The tab's X window while mapped, else null.
async function tabWindow() {
  const found = await x.run('xdotool', 'search', '--onlyvisible', '--name', '^Trellune Tab$')
    .catch(() => '');
  return Number(found.trim().split('\n')[0]) || null;
}

// The root child holding `window`: its window manager's frame.
async function frameOf(window) {
  for (let current = window; ;) {
    const parent = (await x.run('xwininfo', '-children', '-id', current)).match(/Parent window id: (0x[0-9a-f]+)(.*)/);
    if (parent[2].includes('(the root window)')) return current;
    current = Number.parseInt(parent[1], 16);
  }
}

// Waits until the tab stands where the overlay puts it for `term` (`placement` 'top': above the
// client area, 'inside': on its bottom edge) and directly above its frame in the root's stack;
// resolves with the tab's area.
async function tabOn(term, placement = 'top') {
  const frame = await frameOf(term.window);
  let last;
  return x.waitFor(async () => {
    const id = await tabWindow();
    if (!id) return null;
    const [area, target, stack] = await Promise.all([x.area(id), x.area(term.window), x.children()]);
    last = { area, target, above: stack[stack.indexOf(frame) + 1] === id };
    const y = placement === 'top' ? target.y - TAB_HEIGHT : target.y + target.h - TAB_HEIGHT;
    const placed = area.x === target.x + TAB_INSET && area.y === y && area.h === TAB_HEIGHT;
    return placed && last.above && { id, ...area };
  }, `the tab on "${term.title ?? term.window}": ${JSON.stringify(last)}`);
}

test('the tab stands directly above the xterm under the pointer, follows it, and goes to the next', async () => {
  tab = plugin.sharingTabStart((input) => inputs.push(input));
  plugin.sharingTabShow.call(tab, true, true, true);
  plugin.sharingTabSetShareableWindowsJson.call(tab, await shareableJson());

  await pointAt(middleOf(await x.area(left.window)));
  await tabOn(left);
  await x.screenshot(path.join(shots, 'sharing-tab-1-left.png'));

  // The xterm moves under the pointer: the tab goes with it.
  await x.run('xdotool', 'windowmove', '--sync', left.window, 60, 200);
  await tabOn(left);

  // Another window comes forward over both: the tab stays directly above its xterm, below it.
  await x.run('xdotool', 'windowactivate', '--sync', cover.window);
  const covered = await tabOn(left);
  const stack = await x.children();
  assert.ok(stack.indexOf(await frameOf(cover.window)) > stack.indexOf(covered.id));
  await x.screenshot(path.join(shots, 'sharing-tab-2-covered.png'));

  await pointAt(middleOf(await x.area(right.window)));
  await tabOn(right);
});

// The screenshot's pixels in a 20-pixel square around a point.
const around = (shot, [px, py]) => {
  const out = [];
  for (let dy = -10; dy < 10; dy++) for (let dx = -10; dx < 10; dx++) out.push(shot.pixel(px + dx, py + dy));
  return out.join(',');
};

test('a real click on Share reaches the callback as StartSharing with the xterm; the tab shows it shared', async () => {
  const on = await tabOn(right);
  const share = [on.x + SHARE[0], on.y + SHARE[1]];
  await pointAt(share);
  const before = around(await x.screenshot(path.join(shots, 'sharing-tab-3-before-share.png')), share);
  await click(share);
  await keepingLoopAlive(x.waitFor(() => inputs.length > 0, 'the callback'));
  assert.deepEqual(inputs, [{ sharingTabRequest: 'StartSharing', wid: right.window }]);

  // Shared with follow mode: Unshare where Share was, and Spotlight.
  plugin.sharingTabSetSharedWids.call(tab, [right.window]);
  await x.waitFor(async () =>
    around(await x.screenshot(path.join(shots, 'sharing-tab-4-shared.png')), share) !== before,
  'the tab showing the xterm shared');
  assert.deepEqual(await tabOn(right), on, 'the tab stays where it was');
});

// Inside `tall` the tab stands over the xterm: its rounded top corners show the xterm, and a
// click there reaches the xterm.
for (const compositor of [false, true]) {
  test(`a click beside the drawn tab activates the xterm below${compositor ? ' under a compositor' : ''}`, async () => {
    const running = compositor && x.spawn('xcompmgr');
    try {
      await x.run('xdotool', 'windowactivate', '--sync', left.window);
      const area = await x.area(tall.window);
      await pointAt([area.x + 150, area.y + 200]);
      const on = await tabOn(tall, 'inside');
      const shot = await x.screenshot(path.join(shots, `sharing-tab-5-inside${compositor ? '-xcompmgr' : ''}.png`));
      assert.equal(shot.pixel(on.x, on.y), 0xFFFFFF, 'the xterm shows in the corner, not black');
      await click([on.x + 1, on.y + 1]);
      await x.waitFor(async () => await activeWindow() === tall.window, 'the xterm below activated');
    } finally {
      if (running) await x.end(running);
    }
  });
}

test('a closed xterm takes its tab with it', async () => {
  const plain = await x.screenshot(path.join(shots, 'sharing-tab-6-before-brief.png'));
  const brief = await x.xterm({ title: 'brief', geometry: '40x10+300+600' });
  plugin.sharingTabSetShareableWindowsJson.call(tab, await shareableJson());
  await pointAt(middleOf(await x.area(brief.window)));
  const on = await tabOn(brief);
  await x.end(brief);
  const points = [[on.x + 5, on.y + 20], [on.x + SHARE[0], on.y + SHARE[1]]];
  await x.waitFor(async () => {
    const shot = await x.screenshot(path.join(shots, 'sharing-tab-7-brief-closed.png'));
    return points.every(([px, py]) => shot.pixel(px, py) === plain.pixel(px, py));
  }, 'the tab gone with its xterm');
});
