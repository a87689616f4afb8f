// Visible window data: polls on the worker pool that hand the host only what changed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { startDesktopProxy } from '../support/desktop-proxy.mjs';
import { runNode } from '../support/plugin.mjs';
import { addonPath, loadAddon, oneApplicationScene } from './support.mjs';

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

// Hosts in processes of their own, on desktops of their own, reaching them through a proxy that
// lets a test act in the middle of a poll. The host polls POLLS times, one after the other,
// printing each poll's windows as a JSON line, and resets on SIGUSR2.
const pollingHost = `
  import { createRequire } from 'node:module';
  const addon = createRequire(import.meta.url)(process.env.ADDON);
  process.on('SIGUSR2', () => {
    addon.resetWindowData();
    console.log('reset');
  });
  for (let i = 0; i < Number(process.env.POLLS); i++) {
    const windows = await new Promise((resolve) => addon.getWindowVisibleData((e, w) => resolve(w)));
    console.log(JSON.stringify(windows.map(
      ({ id, removed, order, x, y, w, h, level, title, nativeSubrole, mainWindow }) =>
        ({ id, removed, order, x, y, w, h, level, title, nativeSubrole, mainWindow }))));
  }
`;

async function runPollingHost(proxy, polls, onLine) {
  const { code, stdout, stderr } = await runNode(pollingHost, {
    env: { ...proxy.env, ADDON: addonPath, POLLS: String(polls) },
    onStdoutLine: onLine,
  });
  assert.equal(code, 0, stderr);
  return stdout.trim().split('\n').map((line) => (line === 'reset' ? line : JSON.parse(line)));
}

const LIST = 'cg_window_list_copy_window_info';
const brief = (windows) => windows.map((w) => [w.id, w.removed, w.order]);

test('a window that closes while a poll reads it is left out; the next poll reports it removed with its last data', async (t) => {
  const own = await startDesktop(t, { scene: 'plain-desk' });
  const proxy = await startDesktopProxy(t, own);
  // Shopping, the back-most window, closes once the second poll has its window list.
  proxy.afterAnswer(LIST, 2, () => own.setWindow(1011, {}, 'close'));
  const [first, second, third] = await runPollingHost(proxy, 3);
  const shopping = first.find((w) => w.id === 1011);
  assert.deepEqual(shopping, {
    id: 1011, removed: false, order: 3, x: 600, y: 200, w: 600, h: 450, level: 0, title: 'Shopping',
    nativeSubrole: 'AXStandardWindow', mainWindow: true,
  });
  assert.deepEqual(second, [{ ...shopping, removed: true }]);
  assert.deepEqual(third, []);
});

test('two windows with one frame: when the front one closes, the other is delivered at its new place', async (t) => {
  const own = await startDesktop(t, { scene: 'plain-desk' });
  await own.setWindow(1020, { x: 120, y: 90, width: 700, height: 500 });  // Notes.txt's frame
  const proxy = await startDesktopProxy(t, own);
  proxy.beforeRequest(LIST, 2, () => own.setWindow(1010, {}, 'close'));
  const [, second] = await runPollingHost(proxy, 2);
  assert.deepEqual(brief(second), [[1011, false, 2], [1020, false, 1], [1010, true, 1]]);
});

test('resetWindowData returns at once while a poll is under way; the poll after it reports every window', async (t) => {
  const own = await startDesktop(t, { scene: 'plain-desk' });
  const proxy = await startDesktopProxy(t, own);
  let host;
  let resetDone;
  const reset = new Promise((resolve) => { resetDone = resolve; });
  let resetWaitedForThePoll;
  // The second poll waits for its window list until the host has reset: a reset that waited
  // for the poll would only return once the list is let go after 5 s.
  proxy.afterAnswer(LIST, 2, async () => {
    host.kill('SIGUSR2');
    resetWaitedForThePoll = await Promise.race([
      reset.then(() => false),
      new Promise((resolve) => setTimeout(() => resolve(true), 5000)),
    ]);
  });
  const lines = await runPollingHost(proxy, 3, (line, child) => {
    host = child;
    if (line === 'reset') resetDone();
  });
  assert.equal(resetWaitedForThePoll, false);
  const [first, resetLine, second, third] = lines;
  assert.equal(resetLine, 'reset');
  assert.equal(first.length, 4);
  assert.deepEqual(second, []);  // the poll in flight compared with the one before
  assert.deepEqual(brief(third), brief(first));
});

// Every window of one application: the application's window list is read once per poll, not once
// per window.
test('a first poll of 150 windows of one application asks the desktop at most 3 times as much as a later one', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'window-data-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const own = await startDesktop(t, { scene: oneApplicationScene(dir, 150) });
  const proxy = await startDesktopProxy(t, own);
  const [first, second] = await runPollingHost(proxy, 2);
  assert.equal(first.length, 150);
  assert.ok(first.every((w) => w.nativeSubrole === 'AXStandardWindow'));
  assert.deepEqual(first.filter((w) => w.mainWindow).map((w) => w.id), [5000]);
  assert.deepEqual(second, []);

  // Requests from each poll's window list to the next one's.
  const starts = proxy.requests.flatMap((method, i) => (method === LIST ? [i] : []));
  assert.equal(starts.length, 2);
  const polls = [starts[1] - starts[0], proxy.requests.length - starts[1]];
  t.diagnostic(`first poll ${polls[0]} requests, second ${polls[1]}`);
  assert.ok(polls[0] <= 3 * polls[1], `first poll ${polls[0]} requests, second ${polls[1]}`);
});
