// The window inventory through the real plugin and addon on an X desktop (Xvfb, openbox and
// xterms on two monitors): what the host's snapshots and polls say of real windows.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { loadNativeModule } from '../support/native-modules.mjs';
import { keepingLoopAlive } from '../support/plugin.mjs';
import { displayIdForName, startX11 } from '../support/x11.mjs';

let x;
let alpha;
let zurich;
before(async () => {
  x = await startX11({ width: 1280, height: 800 });
  await x.setMonitors([
    { name: 'LEFT', x: 0, y: 0, width: 640, height: 800 },
    { name: 'RIGHT', x: 640, y: 0, width: 640, height: 800 },
  ]);
  [alpha, zurich] = await Promise.all([
    x.xterm({ title: 'alpha', geometry: '60x20+40+60' }),
    x.xterm({ title: 'Zürich ✓ 日本', geometry: '50x15+700+100' }),
  ]);
  // Before the modules' first platform call: both select the X display.
  process.env.TRELLUNE_DESKTOP = `x11:${x.display}`;
});
after(() => x?.stop());

const plugin = loadNativeModule('libtrellune_native_plugin.node');
const addon = loadNativeModule('trellune-native.node');

const snapshot = (reader) =>
  keepingLoopAlive(new Promise((resolve) => plugin.getWindowVisibleData.call(reader, resolve)));
const poll = () => new Promise((resolve) => addon.getWindowVisibleData((_, windows) => resolve(windows)));

// Polls the addon until the changes delivered so far satisfy `accept`; the changes by window.
async function pollUntil(accept, what) {
  const seen = new Map();
  const deadline = Date.now() + 10000;
  for (;;) {
    for (const w of await poll()) seen.set(w.id, w);
    if (accept(seen)) return seen;
    if (Date.now() > deadline) assert.fail(`no poll showed ${what}: ${JSON.stringify([...seen.values()])}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const activate = (term) => x.run('xdotool', 'windowactivate', '--sync', term.window);

test('the plugin\'s snapshot lists the xterms with pid, title, owner, client area and space', async () => {
  const reader = plugin.startWindowDataReader();
  try {
    const windows = await snapshot(reader);
    for (const [term, title] of [[alpha, 'alpha'], [zurich, 'Zürich ✓ 日本']]) {
      const w = windows.find((entry) => entry.id === term.window);
      assert.ok(w, `${title} is listed`);
      const area = await x.area(term.window);
      assert.deepEqual(
        { title: w.title, owner: w.owner, pid: w.pid, spaceId: w.spaceId, visible: w.visible,
          level: w.level, x: w.x, y: w.y, w: w.w, h: w.h },
        { title, owner: 'XTerm', pid: term.pid, spaceId: 1, visible: true, level: 0, ...area });
    }
  } finally {
    plugin.stopWindowDataReader.call(reader);
  }
});

test('the addon\'s polls: the xterms, then what a raise changes, then a closed window removed', async () => {
  addon.resetWindowData();
  const first = await pollUntil((seen) => seen.has(alpha.window) && seen.has(zurich.window), 'both xterms');
  const a = first.get(alpha.window);
  assert.deepEqual(
    { title: a.title, owner: a.owner, pid: a.pid, spaceId: a.spaceId, nativeSubrole: a.nativeSubrole,
      level: a.level, removed: a.removed, fullscreen: a.fullscreen },
    { title: 'alpha', owner: 'XTerm', pid: alpha.pid, spaceId: 1, nativeSubrole: 'AXStandardWindow',
      level: 0, removed: false, fullscreen: 0 });
  assert.equal(first.get(zurich.window).title, 'Zürich ✓ 日本');
  assert.deepEqual(await x.area(alpha.window), { x: a.x, y: a.y, w: a.w, h: a.h });

  // Raising the window behind brings it in front, and back again.
  const behind = (w) => (first.get(w.window).order > first.get((w === alpha ? zurich : alpha).window).order);
  const [back, front] = behind(alpha) ? [alpha, zurich] : [zurich, alpha];
  for (const [raise, other] of [[back, front], [front, back]]) {
    await activate(raise);
    const raised = await pollUntil((seen) => seen.has(raise.window) && seen.has(other.window) &&
      seen.get(raise.window).order < seen.get(other.window).order, 'the raised window in front');
    assert.equal(raised.get(raise.window).removed, false);
  }

  const brief = await x.xterm({ title: 'brief', geometry: '20x5+300+500' });
  await pollUntil((seen) => seen.get(brief.window)?.removed === false, 'the new xterm');
  await x.end(brief);
  const gone = await pollUntil((seen) => seen.get(brief.window)?.removed === true, 'the closed xterm removed');
  assert.equal(gone.get(brief.window).title, 'brief');
});

test('a desktop switch changes what is on screen', async () => {
  addon.resetWindowData();
  await pollUntil((seen) => seen.has(alpha.window), 'the first poll');
  await x.run('xdotool', 'set_desktop_for_window', zurich.window, 1);
  await pollUntil((seen) => seen.get(zurich.window)?.removed === true, 'the window on another desktop gone');
  assert.equal(addon.getSpaceIdForWindow(zurich.window), 2);
  assert.equal(addon.isOnVisibleSpace(zurich.window), false);

  await x.run('xdotool', 'set_desktop', 1);
  const switched = await pollUntil((seen) => seen.get(zurich.window)?.removed === false &&
    seen.get(alpha.window)?.removed === true, 'the second desktop shown');
  assert.equal(switched.get(zurich.window).spaceId, 2);
  assert.equal(addon.getSpaceIdForDisplay(displayIdForName('LEFT')), 2);

  await x.run('xdotool', 'set_desktop', 0);
  await x.run('xdotool', 'set_desktop_for_window', zurich.window, 0);
  await pollUntil((seen) => seen.get(zurich.window)?.removed === false &&
    seen.get(alpha.window)?.removed === false, 'both back on the first desktop');
});

test('two monitors are two displays with their bounds', () => {
  const left = displayIdForName('LEFT');
  const right = displayIdForName('RIGHT');
  // AppKit frames: bottom-left origin against the primary (LEFT) display.
  assert.deepEqual(addon.getScreenBoundsForDisplayId(left), {
    screenRect: { x: 0, y: 0, width: 640, height: 800 },
    visibleRect: { x: 0, y: 0, width: 640, height: 800 },
  });
  assert.deepEqual(addon.getScreenBoundsForDisplayId(right).screenRect,
    { x: 640, y: 0, width: 640, height: 800 });
  assert.equal(addon.getSpaceIdForDisplay(right), 1);
  assert.throws(() => addon.getScreenBoundsForDisplayId(7),
    { message: 'Unable to locate matching display ID.' });
});
