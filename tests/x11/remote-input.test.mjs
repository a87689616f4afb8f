// A remote participant's input through the real plugin and addon on an X desktop (Xvfb, openbox,
// xterms): text typed into a background xterm, clicks, drags and scrolls at aimed points of one,
// and what the local taps see (the addon's pointer observer, the overlay's event monitor).
//
// "Hardware" input: Xvfb has no input device of its own, so the local user's hand is played by
// xdotool, another X client posting through XTest (its clicks and relative moves; its absolute
// move is a pointer warp, which makes no input event). The backend marks as injected only the
// XTest input it posted itself (it keeps a journal of it); another program's XTest input is to it
// what a mouse is, as it is to every X program.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { createLogCollector } from '../support/logs.mjs';
import { loadNativeModule } from '../support/native-modules.mjs';
import { keepingLoopAlive, loadTestingPlugin } from '../support/plugin.mjs';
import { startX11 } from '../support/x11.mjs';

const TEXT = 'Hello, World! é ü 1+2=3';

let x;
let dir;
let front;
const notes = {};  // an xterm running `cat > FILE` for each path
let pager;
before(async () => {
  x = await startX11({ width: 1280, height: 800 });
  dir = await mkdtemp(path.join(os.tmpdir(), 'x11-remote-input-'));
  const cat = (name) => ({
    title: name, command: ['sh', '-c', `exec cat > ${path.join(dir, `${name}.txt`)}`],
  });
  let plugin, addon;
  [front, plugin, addon, pager] = await Promise.all([
    x.xterm({ title: 'front', geometry: '50x10+20+20' }),
    x.xterm({ ...cat('plugin'), geometry: '50x10+20+220' }),
    x.xterm({ ...cat('addon'), geometry: '50x10+20+420' }),
    // The title says when xterm has shown every line of seq's output.
    x.xterm({
      title: 'pager', geometry: '60x20+640+200',
      command: ['sh', '-c', 'seq 1 400; printf "\\033]2;pager ready\\007"; exec sleep 600'],
    }),
  ]);
  Object.assign(notes, { plugin, addon });
  await x.waitFor(async () => (await x.run('xdotool', 'getwindowname', pager.window)).trim() === 'pager ready',
    'the pager to show every line');
  // Before the modules' first platform call: both select the X display.
  process.env.TRELLUNE_DESKTOP = `x11:${x.display}`;
});
after(async () => {
  await x?.stop();
  if (dir) await rm(dir, { recursive: true, force: true });
});

const plugin = loadTestingPlugin();
const addon = loadNativeModule('trellune-native.node');
const logs = createLogCollector();
plugin.initLogger(logs.callback);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const activate = (term) => x.run('xdotool', 'windowactivate', '--sync', term.window);
const activeWindow = async () => Number((await x.run('xdotool', 'getactivewindow')).trim());
const primary = () => x.run('xclip', '-o', '-selection', 'primary').catch(() => '');
const pointer = async () => {
  const { X, Y } = Object.fromEntries((await x.run('xdotool', 'getmouselocation', '--shell'))
    .trim().split('\n').map((l) => l.split('=')));
  return [Number(X), Number(Y)];
};
// The display as the host describes it to the addon.
const display = { displayId: 1, spaceId: 1, scaleFactor: 1,
  bounds: { x: 0, y: 0, width: 1280, height: 800 }, workArea: { x: 0, y: 0, width: 1280, height: 800 } };

// The plugin's emulator handles messages in order on its own thread; one for a window that does
// not exist posts nothing but logs a line: once that line is in, everything before it is posted.
const BARRIER_WID = 0xFFFFFFFE;
async function drained(rc) {
  const barrier = (r) => r.message === `found no window for wid ${BARRIER_WID}`;
  const seen = logs.records().filter(barrier).length;
  plugin.sendMouseMoveToWid.call(rc, 'barrier', BARRIER_WID, 0, 0);
  await keepingLoopAlive(logs.waitFor(barrier, seen + 1));
}

// The two ways in: each takes window-relative points and the host's key arguments.
let rc;
const paths = {
  plugin: {
    start() { rc ??= plugin.startRemoteControl(); },
    down: (wid, px, py, clicks) => plugin.sendMouseDownToWid.call(rc, 'guest', wid, px, py, clicks, 1),
    move: (wid, px, py) => plugin.sendMouseMoveToWid.call(rc, 'guest', wid, px, py),
    up: (wid, px, py, clicks) => plugin.sendMouseUpToWid.call(rc, 'guest', wid, px, py, clicks, 1),
    // `up`: points of scrolling back (the content moves down).
    wheel: (wid, px, py, up) => plugin.sendMouseWheelToWid.call(rc, 'guest', wid, px, py, 0, up),
    key: (wid, flags, key, code, down, composed) =>
      plugin.sendKeystrokeToWid.call(rc, 'guest', wid, flags, key, code, down, composed),
    done: () => drained(rc),
  },
  addon: {
    start() {},
    down: (wid, px, py, clicks) => addon.sendMouseDownToWid('guest', wid, px, py, clicks, 1),
    move: (wid, px, py) => addon.sendMouseMoveToWid('guest', wid, px, py),
    up: (wid, px, py, clicks) => addon.sendMouseUpToWid('guest', wid, px, py, clicks, 1),
    // The addon's host deltas go the other way.
    wheel: (wid, px, py, up) => addon.sendMouseWheelToWid('guest', wid, px, py, 0, -up),
    key: (wid, flags, key, code, down, composed) =>
      addon.sendKeystrokeToWid('guest', wid, flags, key, code, down, composed),
    done: async () => {},  // the addon posts before its calls return
  },
};

// What a browser host sends for each character of a US layout: Shift around capitals and shifted
// punctuation, composed text for what the layout has no key for; then Enter.
function strokes(text) {
  const codes = { ',': 'Comma', ' ': 'Space', '!': 'Digit1', '+': 'Equal', '=': 'Equal' };
  const list = [];
  for (const ch of text) {
    if (/[éü]/.test(ch)) {
      list.push([0, ch, '', true, true], [0, ch, '', false, true]);
      continue;
    }
    const code = /[a-z]/i.test(ch) ? `Key${ch.toUpperCase()}` : /\d/.test(ch) ? `Digit${ch}` : codes[ch];
    const shifted = /[A-Z!+]/.test(ch);
    const flags = shifted ? 2 : 0;
    if (shifted) list.push([2, 'Shift', 'ShiftLeft', true, false]);
    list.push([flags, ch, code, true, false], [flags, ch, code, false, false]);
    if (shifted) list.push([0, 'Shift', 'ShiftLeft', false, false]);
  }
  list.push([0, 'Enter', 'Enter', true, false], [0, 'Enter', 'Enter', false, false]);
  return list;
}

for (const [name, via] of Object.entries(paths)) {
  test(`through the ${name}, a participant types into a background xterm; focus and keymap are as before`, async () => {
    via.start();
    const term = notes[name];
    if (name === 'addon') {
      // The addon types where the participant last clicked: into the xterm, which the click
      // brings forward; the local user then goes back to the front one.
      via.down(term.window, 30, 30, 1);
      via.up(term.window, 30, 30, 1);
    }
    await activate(front);
    const keymap = await x.run('xmodmap', '-pke');
    for (const [flags, key, code, down, composed] of strokes(TEXT)) via.key(term.window, flags, key, code, down, composed);
    await via.done();

    const file = path.join(dir, `${name}.txt`);
    await x.waitFor(async () => (await readFile(file, 'utf8')).includes('\n'), 'the line in the file');
    assert.equal(await readFile(file, 'utf8'), `${TEXT}\n`);
    assert.equal(await activeWindow(), front.window, 'the focus is back on the front xterm');
    // The spare keycodes that typed é and ü are put back 2 s after their last use.
    await x.waitFor(async () => (await x.run('xmodmap', '-pke')) === keymap, 'the keymap as before', 5000);
  });
}

// The pager's cells: 60 x 20 inside xterm's 2-pixel border.
const cell = (area, column, row) => [
  Math.round(2 + (column + 0.5) * ((area.w - 4) / 60)), Math.round(2 + (row + 0.5) * ((area.h - 4) / 20)),
];

for (const [name, via] of Object.entries(paths)) {
  test(`through the ${name}, a click, a drag and a scroll reach the pager at the aimed cells`, async () => {
    via.start();
    const area = await x.area(pager.window);
    await activate(front);
    // seq 1 400 on 20 rows: 382 to 400, then the line the cursor is on.
    let shown = await primary();
    const selection = async (what) => {
      await via.done();
      const before = shown;
      shown = await x.waitFor(async () => {
        const s = await primary();
        return s !== before && s;
      }, what);
      // The next press comes after xterm's multi-click time (250 ms): not a double click.
      await sleep(300);
      return shown;
    };

    // A double click on row 3 selects the word there.
    const [wx, wy] = cell(area, 1, 3);
    via.down(pager.window, wx, wy, 1);
    via.up(pager.window, wx, wy, 1);
    via.down(pager.window, wx, wy, 2);
    via.up(pager.window, wx, wy, 2);
    assert.equal(await selection('the double click'), '385');

    // A drag along the top row from its first cell into its third: its first two characters.
    const drag = async () => {
      via.down(pager.window, ...cell(area, 0, 0), 1);
      via.move(pager.window, ...cell(area, 1, 0));
      via.move(pager.window, cell(area, 2, 0)[0] - 2, cell(area, 2, 0)[1]);
      via.up(pager.window, cell(area, 2, 0)[0] - 2, cell(area, 2, 0)[1], 1);
      return selection('the drag');
    };
    assert.equal(await drag(), '38');

    // Two wheel clicks up (120 points at 160/3 points a click): xterm goes back 5 lines a click.
    via.wheel(pager.window, ...cell(area, 10, 10), 120);
    assert.equal(await drag(), '37');
    // And down again.
    via.wheel(pager.window, ...cell(area, 10, 10), -120);
    assert.equal(await drag(), '38');
    assert.equal(await activeWindow(), pager.window, 'the click brought it forward');
  });
}

test('the addon\'s pointer observer reports the local user\'s moves and not the participant\'s', async () => {
  addon.monitorMouseEvents();
  const ticking = setInterval(() => addon.runLoopTick(), 5);
  const fetched = [];
  const reported = (what) => x.waitFor(() => {
    fetched.push(...addon.fetchMouseEvents());
    return fetched.some(({ x: px, y: py }) => `${px},${py}` === what);
  }, `${what} reported`);
  const at = (what) => x.waitFor(async () => (await pointer()).join() === what, `the pointer at ${what}`);
  // The user's hand: xdotool's relative move is XTest input (its absolute move is a warp, which
  // makes no input event at all, as a warp makes none on the platform).
  const hand = (px, py) => x.run('xdotool', 'mousemove', px - 1, py - 1, 'mousemove_relative', '--', 1, 1);
  try {
    await hand(100, 110);
    await reported('100,110');
    // The participant's move (nothing under it: a global one, marked) is not reported ...
    addon.sendMouseMove('guest', false, 1000, 700, 0, display);
    await at('1000,700');
    // ... and the user's next move only puts the pointer back where the user left it.
    await hand(300, 310);
    await at('100,110');
    await hand(200, 210);
    await reported('200,210');
    fetched.push(...addon.fetchMouseEvents());
    assert.deepEqual(fetched, [{ x: 100, y: 110 }, { x: 200, y: 210 }]);
  } finally {
    clearInterval(ticking);
    addon.stopMonitoringMouseEvents();
  }
});

test('the overlay\'s event monitor sees the local user\'s clicks', async () => {
  const from = logs.texts.length;
  const tab = plugin.testSharingTabStart(() => {}, true);
  const monitor = /monitor event: (MouseButton .*?)(?: overlay_level=\S+ overlay_target=\S+)?$/;
  const clicks = () => logs.records().slice(from)
    .map((r) => monitor.exec(r.message)?.[1]).filter(Boolean);
  try {
    await keepingLoopAlive(logs.waitFor((r, i) => i >= from && /Event tap enabled: true/.test(r.message)));
    // On the front xterm, which does nothing with a click.
    await x.run('xdotool', 'mousemove', '--sync', 120, 60, 'click', 1);
    await keepingLoopAlive(x.waitFor(() => clicks().length >= 2, 'two button events'));
    assert.deepEqual(clicks(), [
      'MouseButton { x: 120, y: 60, released: false }',
      'MouseButton { x: 120, y: 60, released: true }',
    ]);
  } finally {
    plugin.sharingTabStop.call(tab);
  }
});
