// A remote participant's input through the addon must never leave the local machine in a wrong
// state: releases go where their presses went, closed windows get nothing, sheets are found,
// numbers that are not finite and odd keys are cleaned, and long composed text goes in pieces.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { addonPath, display, loadAddon } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const addon = loadAddon();
let desktop;
before(async () => {
  desktop = await startDesktop(null, { scene: path.join(here, 'scenes/remote-input.json') });
});
after(() => desktop.stop());

const TEXTEDIT = 1010, PAGES = 1040, SHEET = 1041, PREVIEW = 1050, BOX = 1600;

// What `poster` (this process unless told) posted while `body` ran. The log is read from its end
// only: it may hold megabytes of text.
async function postedBy(body, poster = process.pid) {
  const since = (await desktop.call('desktop.posted_events', { since: 2 ** 40 })).next;
  await body();
  return (await desktop.events(since)).filter((e) => e.poster_pid === poster);
}
const route = (e) => (e.target === 'pid' ? ['pid', e.pid, e.type, e.window] : [e.target, e.type]);

// A second host on the desktop that runs `body` (with `addon` and `display` in scope) and exits;
// killed if it is not done within `limitMs`.
function runHost(body, limitMs = 30000) {
  const source = `
    import { createRequire } from 'node:module';
    const addon = createRequire(import.meta.url)(process.env.ADDON);
    const display = ${JSON.stringify(display())};
    ${body}
    console.log('done');
  `;
  const child = spawn(process.execPath, ['--input-type=module', '-e', source], {
    env: { ...desktop.env, ADDON: addonPath }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '', stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const killer = setTimeout(() => child.kill('SIGKILL'), limitMs);
  return new Promise((resolve) => child.on('close', (code, signal) => {
    clearTimeout(killer);
    resolve({ pid: child.pid, code, signal, stdout, stderr });
  }));
}

test('a release goes where its press went whatever the keys by then, and each user holds keys of their own', async () => {
  // ana holds Shift: her press on TextEdit's main window is delivered to it.
  addon.sendKeystrokeGlobal('ana', 2, 'Shift', 'ShiftLeft', true, false);
  const press = await postedBy(() => addon.sendMouseUpOrDown('ana', true, 400, 300, 1, 1, display()));
  assert.deepEqual(press.map(route).at(-1), ['pid', 310, 1, TEXTEDIT]);
  // bo holds no key: his click goes into the input stream.
  const click = await postedBy(() => {
    addon.sendMouseUpOrDown('bo', true, 450, 320, 1, 1, display());
    addon.sendMouseUpOrDown('bo', false, 450, 320, 1, 1, display());
  });
  assert.deepEqual(click.map(route), [['hid', 1], ['hid', 2]]);

  addon.sendKeystrokeGlobal('ana', 0, 'Shift', 'ShiftLeft', false, false);
  const release = await postedBy(() => addon.sendMouseUpOrDown('ana', false, 410, 305, 1, 1, display()));
  assert.deepEqual(release.map(route), [['pid', 310, 2, TEXTEDIT]]);
  assert.deepEqual(release[0].location, { X: 410, Y: 305 });
  // Her button is up again: a move is a move, not a drag.
  const move = await postedBy(() => addon.sendMouseMove('ana', false, 420, 310, 0, display()));
  assert.deepEqual(move.map(route), [['pid', 310, 5, TEXTEDIT]]);
});

test('a press through the share box is released where it went, whatever the box shows by then', async (t) => {
  const paused = 'Screen region to share:pause', playing = 'Screen region to share:play';
  const cases = [
    { name: 'the box paused before the release', titles: [playing, paused], release: [40, 60],
      expect: [['hid', 2, { X: 140, Y: 140 }]] },
    { name: 'released on its caption', titles: [playing, playing], release: [40, 10],
      expect: [['hid', 2, { X: 140, Y: 90 }]] },
    // A press that went nowhere has no release to send.
    { name: 'pressed while paused, released while playing', titles: [paused, playing],
      release: [40, 60], expect: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      try {
        await desktop.setWindow(BOX, { title: c.titles[0] });
        await postedBy(() => addon.sendMouseDownToWid('cy', BOX, 40, 50, 1, 1));
        await desktop.setWindow(BOX, { title: c.titles[1] });
        const release = await postedBy(() => addon.sendMouseUpToWid('cy', BOX, ...c.release, 1, 1));
        assert.deepEqual(release.map((e) => [e.target, e.type, e.location]), c.expect);
      } finally {
        await desktop.setWindow(BOX, { title: playing });
      }
    });
  }
});

test('input aimed at a window that has closed posts nothing and leaves the pointer where it is', async () => {
  // dee clicked Preview's window while it was open: its process is known.
  await postedBy(() => {
    addon.sendMouseDownToWid('dee', PREVIEW, 30, 40, 1, 1);
    addon.sendMouseUpToWid('dee', PREVIEW, 30, 40, 1, 1);
  });
  assert.ok(await desktop.setWindow(PREVIEW, {}, 'close'));
  const pointer = await desktop.pointer();
  const events = await postedBy(() => {
    addon.sendMouseDownToWid('dee', PREVIEW, 30, 40, 1, 1);
    addon.sendMouseMoveToWid('dee', PREVIEW, 35, 45);
    addon.sendMouseUpToWid('dee', PREVIEW, 35, 45, 1, 1);
    addon.sendKeystrokeToWid('dee', PREVIEW, 0, 'a', 'KeyA', true, false);
  });
  assert.deepEqual(events.map(route), []);
  assert.deepEqual(await desktop.pointer(), pointer);
});

test('a press on a sheet finds its element: its window is made main, the sheet raised, Pages brought forward', async () => {
  const before = await desktop.records();
  const events = await postedBy(() => {
    addon.sendMouseDownToWid('eve', SHEET, 20, 30, 1, 1);
    addon.sendMouseUpToWid('eve', SHEET, 20, 30, 1, 1);
  });
  // The pointer moves there, the application is activated at the sheet, then press and release.
  assert.deepEqual(events.map(route), [['hid', 5], ['session', 13], ['session', 1], ['session', 2]]);
  assert.deepEqual(events[2].location, { X: 930, Y: 180 });
  const records = await desktop.records();
  const ax = records.ax_records.slice(before.ax_records.length)
    .filter((r) => r.kind === 'action' || r.name === 'AXMain')
    .map((r) => [r.kind, r.element, r.name, r.result]);
  assert.deepEqual(ax, [
    ['set', { $element: [340, 1] }, 'AXMain', 0],
    ['action', { $element: [340, 3] }, 'AXRaise', 0],
  ]);
  assert.deepEqual(records.front_process_requests.slice(before.front_process_requests.length)
    .map((r) => r.pid), [340]);
});

test('a dead key types nothing; the character it composes comes with the next key', async () => {
  const events = await postedBy(() => {
    addon.sendKeystrokeGlobal('fay', 4, 'Dead', 'KeyE', true, false);  // Option-E
    addon.sendKeystrokeGlobal('fay', 4, 'Dead', 'KeyE', false, false);
    addon.sendKeystrokeGlobal('fay', 0, 'é', 'KeyE', true, false);
    addon.sendKeystrokeGlobal('fay', 0, 'é', 'KeyE', false, false);
  });
  assert.deepEqual(events.map((e) => [e.target, e.type, e.characters]),
    [['hid', 10, 'é'], ['hid', 11, 'é']]);
});

test('numbers that are not finite are read as 0: the host lives on and every event is finite', async () => {
  const host = await runHost(`
    addon.sendMouseMove('nan', false, NaN, Infinity, 0, display);
    addon.sendMouseUpOrDown('nan', true, -Infinity, NaN, 1, 1, display);
    addon.sendMouseUpOrDown('nan', false, NaN, NaN, 1, 1, display);
    addon.sendMouseWheel('nan', 400, 300, NaN, -Infinity, display);
  `);
  assert.equal(host.code, 0, host.stderr.slice(-2000));
  const events = (await desktop.events(0)).filter((e) => e.poster_pid === host.pid);
  assert.deepEqual(events.map((e) => [e.type, e.location]), [
    [5, { X: 0, Y: 0 }], [1, { X: 0, Y: 0 }], [2, { X: 0, Y: 0 }], [22, { X: 400, Y: 300 }],
  ]);
  const wheel = events.at(-1).fields;
  assert.deepEqual([wheel.kCGScrollWheelEventPointDeltaAxis1, wheel.kCGScrollWheelEventPointDeltaAxis2],
    [0, 0]);
});

test('composed text of several megabytes goes out in pieces that add up to it', async () => {
  const piece = 'Grüße, 世界 🙂 ', times = 260000;  // 5.2 MB of UTF-8
  const text = piece.repeat(times);
  const host = await runHost(`
    const text = ${JSON.stringify(piece)}.repeat(${times});
    addon.sendKeystrokeGlobal('gus', 0, text, '', true, true);
    addon.sendKeystrokeGlobal('gus', 0, text, '', false, true);
  `);
  assert.equal(host.code, 0, `${host.signal ?? ''} ${host.stderr.slice(-2000)}`);
  const events = (await desktop.call('desktop.posted_events', { since: 0 })).events
    .filter((e) => e.poster_pid === host.pid);
  const downs = events.filter((e) => e.type === 10);
  assert.ok(downs.length > 1 && downs.every((e) => Buffer.byteLength(e.characters) <= 16384));
  assert.equal(downs.map((e) => e.characters).join(''), text);
  // Each piece is pressed and released, the last one by the release.
  assert.deepEqual(events.map((e) => e.type), downs.flatMap(() => [10, 11]));
});
