// Other programs' windows through the addon's accessibility calls on an X desktop (Xvfb, openbox,
// xterms): raised, moved, resized and minimised as xwininfo and the root's children show it, and
// the window tracker told when another window of a process takes the focus.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { loadNativeModule } from '../support/native-modules.mjs';
import { startX11 } from '../support/x11.mjs';

let x;
let back;
let front;
before(async () => {
  x = await startX11({ width: 1280, height: 800 });
  [back, front] = await Promise.all([
    x.xterm({ title: 'back', geometry: '60x20+40+60' }),
    x.xterm({ title: 'front', geometry: '60x20+200+160' }),
  ]);
  process.env.TRELLUNE_DESKTOP = `x11:${x.display}`;
});
after(() => x?.stop());

const addon = loadNativeModule('trellune-native.node');
const activate = (window) => x.run('xdotool', 'windowactivate', '--sync', window);

// The root's child that holds `window` (its window manager's frame).
async function topLevel(window) {
  for (;;) {
    const tree = await x.run('xwininfo', '-tree', '-id', window);
    const root = tree.match(/Root window id: (0x[0-9a-f]+)/)[1];
    const parent = tree.match(/Parent window id: (0x[0-9a-f]+)/)[1];
    if (parent === root) return window;
    window = Number.parseInt(parent, 16);
  }
}

test('bringWindowToTop puts an xterm behind another in front of it', async () => {
  await activate(front.window);
  const frames = { back: await topLevel(back.window), front: await topLevel(front.window) };
  const above = async () => {
    const children = await x.children();
    return children.indexOf(frames.back) > children.indexOf(frames.front);
  };
  assert.equal(await above(), false);
  addon.bringWindowToTop('ann', back.window, 10, 10);
  await x.waitFor(above, 'the raised xterm above the other in the root\'s children', 5000);
});

test('moveWindowWithWid moves and resizes an xterm\'s client area', async () => {
  // xterm sizes go by character cells: the window manager rounds to them.
  const near = (a, b) => Math.abs(a - b) < 20;
  addon.moveWindowWithWid(back.window, 310, 230, 420, 260, 0, -1);
  const area = await x.waitFor(async () => {
    const a = await x.area(back.window);
    return a.x === 310 && a.y === 230 && near(a.w, 420) && near(a.h, 260) ? a : null;
  }, 'the xterm moved and resized', 5000);
  // Moved alone, it keeps its size.
  addon.moveWindowWithWid(back.window, 90, 70, -1, -1, 0, -1);
  await x.waitFor(async () => {
    const a = await x.area(back.window);
    return a.x === 90 && a.y === 70 && a.w === area.w && a.h === area.h;
  }, 'the xterm moved', 5000);
});

test('minimizeWindowWithWid iconifies an xterm', async () => {
  addon.minimizeWindowWithWid(front.window);
  await x.waitFor(async () => /window state: Iconic/.test(await x.run('xprop', '-id', front.window, 'WM_STATE')),
    'the xterm iconic', 5000);
  assert.match(await x.run('xwininfo', '-id', front.window), /Map State: IsUnMapped/);
  await activate(front.window);
});

test('the window tracker hears which window of a process has the focus', async () => {
  // An xterm in Tektronix mode has a second window in the same process.
  const both = await x.xterm({ title: 'vt', geometry: '40x10+600+100',
    command: ['sh', '-c', 'printf "\\033[?38h"; exec sleep 600'] });
  const tek = await x.waitFor(async () => Number.parseInt(
    (await x.run('xdotool', 'search', '--classname', 'tektronix').catch(() => '')).trim(), 10),
  'the Tektronix window');
  const host = spawn(process.execPath, [path.join(path.dirname(fileURLToPath(import.meta.url)),
    'fixtures/tracker-host.mjs'), String(both.window)], { env: process.env, stdio: ['pipe', 'pipe', 'pipe'] });
  let log = '';
  host.stderr.setEncoding('utf8').on('data', (chunk) => { log += chunk; });
  host.stdout.setEncoding('utf8');
  try {
    await new Promise((resolve, reject) => {
      host.stdout.once('data', resolve);
      host.once('exit', (code) => reject(new Error(`the host ended (${code}): ${log}`)));
    });
    assert.match(log, /Starting to observe process \d+/);
    for (const window of [tek, both.window, tek]) {
      const line = `Updated focused window ID to ${window}\n`;
      const seen = log.split(line).length - 1;
      await activate(window);
      await x.waitFor(() => log.split(line).length - 1 > seen, `"${line.trim()}" in the tracker's log`, 5000)
        .catch((error) => { throw new Error(`${error.message}:\n${log}`); });
    }
  } finally {
    host.stdin.end();
    await new Promise((resolve) => (host.exitCode !== null ? resolve() : host.once('exit', resolve)));
    await x.end(both);
  }
});
