// The screen-region share box through the addon on an X desktop (Xvfb, openbox, xterms): its
// window over the region, on top of the others, clicks through its middle to the xterm below,
// play/pause under a real click, and what it looks like with and without a compositor.
// Screenshots go to <build>/x11-screenshots.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { buildDir, loadNativeModule } from '../support/native-modules.mjs';
import { startX11 } from '../support/x11.mjs';

let x;
let below;
let other;
let ticking;
let plain;  // the screen before any box
before(async () => {
  x = await startX11({ width: 1280, height: 800 });
  [below, other] = await Promise.all([
    x.xterm({ title: 'below', geometry: '100x30+150+150' }),
    x.xterm({ title: 'other', geometry: '40x10+900+600' }),
  ]);
  process.env.TRELLUNE_DESKTOP = `x11:${x.display}`;
});
after(async () => {
  clearInterval(ticking);
  addon.closeShareBox();
  await x?.stop();
});

const addon = loadNativeModule('trellune-native.node');
const shots = path.join(buildDir, 'x11-screenshots');

// createShareBox takes AppKit's bottom-left frame: on the 800-pixel screen this box stands at
// (200, 200, 400, 300) from the top-left.
const BOX = [200, 300, 400, 300];
const AREA = { x: 200, y: 200, w: 400, h: 300 };
const at = {
  playPause: [200 + 400 - 16, 200 + 12],
  middle: [400, 350],
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// `mousemove --sync` waits for the pointer to move: not when it is there already.
let pointer = '';
const click = async ([px, py]) => {
  if (pointer !== `${px},${py}`) await x.run('xdotool', 'mousemove', '--sync', px, py);
  pointer = `${px},${py}`;
  await x.run('xdotool', 'click', '1');
};
const boxWindow = async (state) => {
  const found = await x.run('xdotool', 'search', '--name', `^Screen region to share:${state}$`)
    .catch(() => '');
  return Number(found.trim().split('\n')[0]) || null;
};

test('a share box stands over its region on top; play/pause toggles under a real click', async () => {
  plain = await x.screenshot(path.join(shots, 'share-box-0-before.png'));
  // The addon's windows take input while the host turns its run loop.
  ticking = setInterval(() => addon.runLoopTick(), 5);
  assert.equal(addon.createShareBox(...BOX), 0);
  const box = await x.waitFor(() => boxWindow('play'), 'the box playing');
  assert.deepEqual(await x.area(box), AREA);

  // On top, whichever xterm comes forward.
  for (const term of [below, other]) {
    await x.run('xdotool', 'windowactivate', '--sync', term.window);
    await x.waitFor(async () => (await x.children()).at(-1) === box, 'the box on top');
  }
  let shot = await x.screenshot(path.join(shots, 'share-box-1-playing.png'));
  // The ring shows; its rounded corners and its clear middle show what is below.
  assert.equal(shot.pixel(AREA.x + 1, AREA.y + 150), 0xFFCC00, 'the border, opaque');
  assert.equal(shot.pixel(AREA.x, AREA.y), plain.pixel(AREA.x, AREA.y));
  assert.equal(shot.pixel(...at.middle), plain.pixel(...at.middle));

  // A click in the middle reaches the xterm below.
  await click(at.middle);
  await x.waitFor(async () => Number((await x.run('xdotool', 'getactivewindow')).trim()) === below.window,
    'the xterm below activated');

  await click(at.playPause);
  await x.waitFor(() => boxWindow('pause'), 'the box paused');
  await x.screenshot(path.join(shots, 'share-box-2-paused.png'));
  await click(at.playPause);
  await x.waitFor(() => boxWindow('play'), 'the box playing again');
});

test('under a compositor the box shows its translucent ring over what is below', async () => {
  const compositor = x.spawn('xcompmgr');
  try {
    // The border is 75% of (255, 204, 0) over the xterm's white.
    const blended = (shot) => {
      const p = shot.pixel(AREA.x + 1, AREA.y + 150);
      return Math.abs((p & 0xFF) - 64) <= 8 && Math.abs(((p >> 8) & 0xFF) - 217) <= 8;
    };
    const shot = await x.waitFor(async () => {
      const s = await x.screenshot(path.join(shots, 'share-box-3-xcompmgr.png'));
      return blended(s) && s;
    }, 'the ring blended by the compositor');
    assert.equal(shot.pixel(AREA.x, AREA.y), plain.pixel(AREA.x, AREA.y), 'no black corner');
    assert.equal(shot.pixel(...at.middle), plain.pixel(...at.middle));
  } finally {
    await x.end(compositor);
  }
});
