// Clipboard transfer for remote users through the addon on the shared desktop: the shortcut that
// makes the target application paste, copy or cut, the clipboard's earlier contents coming back
// after a paste, and the share boxes that hold it back. The applications' side of the clipboard
// is the desktop-sim command, a process of its own, as another application is.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { desktopSimPath, startDesktop } from '../support/desktop-sim.mjs';
import { addonPath, display, loadAddon } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const scenes = path.join(here, 'scenes');
const addon = loadAddon();
let desktop;
// A reader waits this long for an application's provider that does not answer.
const PROVIDER_TIMEOUT_S = 4;
before(async () => {
  desktop = await startDesktop(null, {
    scene: path.join(scenes, 'remote-targets.json'), providerTimeout: PROVIDER_TIMEOUT_S,
  });
});
after(() => desktop.stop());

const TEXTEDIT = 1010, NOTES = 1011, CHROME = 1020, PLAYING_BOX = 1600, PAUSED_BOX = 1601;
const COMMAND = 0x100000;

async function postedBy(body) {
  const since = (await desktop.events()).length;
  await body();
  return (await desktop.events(since)).filter((e) => e.poster_pid === process.pid);
}
// [pid, keycode, down, command] per key event.
const keys = (events) => events.map((e) => [e.pid, e.fields.kCGKeyboardEventKeycode, e.type === 10,
  (e.flags & COMMAND) !== 0]);
const shortcut = (pid, letter) => [[pid, 55, true, false], [pid, letter, true, true],
  [pid, letter, false, true], [pid, 55, false, false]];

// While another process waits on the clipboard, this one serves its run loop as the host does:
// the addon's items answer there.
async function servingRunLoop(promise) {
  const tick = setInterval(() => addon.runLoopTick(), 2);
  try {
    return await promise;
  } finally {
    clearInterval(tick);
  }
}

const waitServingRunLoop = (ms) => servingRunLoop(new Promise((resolve) => setTimeout(resolve, ms)));

// `desktop-sim pasteboard [--set TEXT]`: the clipboard's text as a pasting application reads it
// (null when it holds none), or new contents as another application copying.
function pasteboard(...args) {
  const child = spawn(desktopSimPath, ['pasteboard', ...args], { env: desktop.env });
  let out = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => { out += chunk; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return servingRunLoop(exited.then((code) => (code === 0 ? out.replace(/\n$/, '') : null)));
}

const changeCount = () => desktop.call('ns_pasteboard_change_count', {});

// Waits, serving the run loop, until the clipboard changes; the time it changed.
async function nextChange(limitMs = 10000) {
  const before = await changeCount();
  const start = Date.now();
  return servingRunLoop((async () => {
    while (await changeCount() === before) {
      if (Date.now() - start > limitMs) throw new Error('the clipboard did not change');
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    return performance.now();
  })());
}

test('a paste into a background application: Command-V to its process, the earlier text back 0.5 s after it read', async () => {
  await pasteboard('--set', 'before');
  const events = await postedBy(() => addon.pasteTextToWid('ana', NOTES, 'hello'));
  assert.deepEqual(keys(events), shortcut(311, 9));
  const readAt = performance.now();
  assert.equal(await pasteboard(), 'hello');
  const restoredAt = await nextChange();
  assert.ok(restoredAt - readAt >= 500, `restored after ${restoredAt - readAt} ms`);
  assert.equal(await pasteboard(), 'before');
});

test('two pastes in a row bring back what was there before the first', async () => {
  await pasteboard('--set', 'oldest');
  addon.pasteTextToWid('ana', NOTES, 'one');
  assert.equal(await pasteboard(), 'one');
  addon.pasteTextToWid('ana', NOTES, 'two');
  assert.equal(await pasteboard(), 'two');
  await nextChange();
  assert.equal(await pasteboard(), 'oldest');
});

test('a paste into the active window leaves its text on the clipboard', async () => {
  await pasteboard('--set', 'before');
  const events = await postedBy(() => addon.pasteTextIntoActiveWindow('ana', 'global text'));
  assert.deepEqual(keys(events), shortcut(0, 9));
  assert.ok(events.every((e) => e.target === 'hid'));
  assert.equal(await pasteboard(), 'global text');
  assert.equal(await pasteboard(), 'global text');
});

test('paste, copy and cut aimed at a background window press their shortcut in its process', async (t) => {
  const cases = [
    { name: 'paste', run: () => addon.pasteTextToWid('ana', NOTES, 'hello'), letter: 9 },
    { name: 'copy', run: () => addon.copyToClipboard('ana', NOTES, false), letter: 8 },
    { name: 'cut', run: () => addon.copyToClipboard('ana', NOTES, true), letter: 7 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const events = await postedBy(c.run);
      assert.deepEqual(keys(events), shortcut(311, c.letter));
      assert.ok(events.every((e) => e.target === 'pid' && e.window === NOTES));
    });
  }
});

test('through a share box: paused, or playing away from the user\'s window, nothing happens', async () => {
  assert.deepEqual(await postedBy(() => addon.pasteTextToWid('bo', PAUSED_BOX, 'x')), []);
  // bo has targeted no window yet: the playing box overlaps nothing of theirs.
  assert.deepEqual(await postedBy(() => addon.pasteTextToWid('bo', PLAYING_BOX, 'x')), []);
  assert.deepEqual(await postedBy(() => addon.copyToClipboard('bo', PLAYING_BOX, false)), []);
  // A press on TextEdit, which the playing box overlaps, makes it bo's window.
  addon.sendMouseUpOrDown('bo', true, 400, 300, 1, 1, display());
  addon.sendMouseUpOrDown('bo', false, 400, 300, 1, 1, display());
  const events = await postedBy(() => addon.copyToClipboard('bo', PLAYING_BOX, false));
  assert.deepEqual(keys(events), shortcut(310, 8));
  assert.ok(events.every((e) => e.window === TEXTEDIT));
  assert.deepEqual(await postedBy(() => addon.copyToClipboard('bo', PAUSED_BOX, false)), []);
});

test('the active window\'s copy and cut go through the input stream', async () => {
  const copy = await postedBy(() => addon.copyToClipboardFromActiveWindow('ana', false));
  assert.deepEqual(keys(copy), shortcut(0, 8));
  const cut = await postedBy(() => addon.copyToClipboardFromActiveWindow('ana', true));
  assert.deepEqual(keys(cut), shortcut(0, 7));
  assert.ok([...copy, ...cut].every((e) => e.target === 'hid'));
});

// A process of its own on the desktop (another application, or a second host), ended with the
// test; `lines` gives its output line by line.
function startProcess(t, args, { env = {} } = {}) {
  const child = spawn(process.execPath, args, {
    env: { ...desktop.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const exited = new Promise((resolve) => child.once('exit', resolve));
  t.after(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    return exited;
  });
  return {
    child, exited,
    next: async () => (await lines.next()).value,
    end: () => { child.stdin.end(); return exited; },
  };
}

const b64 = (data) => Buffer.from(data).toString('base64');

test('never over a newer copy: a paste nobody read, then the user copies; a later paste brings the newer contents back', async () => {
  await pasteboard('--set', 'before');
  addon.pasteTextToWid('ana', NOTES, 'never read');
  await pasteboard('--set', 'copied later');  // the unread text's provider hears "finished"
  await waitServingRunLoop(800);
  assert.equal(await pasteboard(), 'copied later');
  addon.pasteTextToWid('ana', NOTES, 'second');
  assert.equal(await pasteboard(), 'second');
  await nextChange();
  assert.equal(await pasteboard(), 'copied later');
});

test('a paste the application never reads gives the clipboard back after a bound', async () => {
  await pasteboard('--set', 'before');
  const pastedAt = performance.now();
  addon.pasteTextToWid('ana', NOTES, 'never read');
  const restoredAt = await nextChange(10000);
  assert.ok(restoredAt - pastedAt >= 4500, `restored after ${restoredAt - pastedAt} ms`);
  assert.equal(await pasteboard(), 'before');
});

test('pastes to two windows in a row: the user\'s own contents come back last', async (t) => {
  const cases = [
    { name: 'both pasted, then the second read', readFirst: false },
    { name: 'the first read before the second paste', readFirst: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await pasteboard('--set', 'mine');
      addon.pasteTextToWid('ana', NOTES, 'to notes');
      if (c.readFirst) assert.equal(await pasteboard(), 'to notes');
      addon.pasteTextToWid('bo', TEXTEDIT, 'to textedit');
      assert.equal(await pasteboard(), 'to textedit');
      await nextChange();
      assert.equal(await pasteboard(), 'mine');
      await waitServingRunLoop(700);
      assert.equal(await pasteboard(), 'mine');
    });
  }
});

test('a paste or copy aimed at a window that has closed presses nothing and leaves the clipboard alone', async () => {
  await postedBy(() => addon.copyToClipboard('ana', CHROME, false));  // Chrome's process is known
  assert.ok(await desktop.setWindow(CHROME, {}, 'close'));
  await pasteboard('--set', 'mine');
  const count = await changeCount();
  const events = await postedBy(() => {
    addon.pasteTextToWid('ana', CHROME, 'into nothing');
    addon.copyToClipboard('ana', CHROME, true);
  });
  assert.deepEqual(events, []);
  assert.equal(await changeCount(), count);
  assert.equal(await pasteboard(), 'mine');
});

test('every type the user copied comes back as data that outlives the host; lazily given types are waited for a bounded time', async (t) => {
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 1, 2, 255]);
  const copying = startProcess(t, [path.join(here, 'fixtures/copying-app.mjs'), JSON.stringify({
    data: { 'public.utf8-plain-text': b64('user text') },
    promised: {
      'public.html': b64('<b>user</b> text'),
      'public.png': b64(png),
      'com.example.private': null,  // its application never answers
    },
  })]);
  assert.equal(await copying.next(), 'copied');

  // A second host pastes, serves its run loop, and exits when told to.
  const host = startProcess(t, ['--input-type=module', '-e', `
    import { createRequire } from 'node:module';
    const addon = createRequire(import.meta.url)(process.env.ADDON);
    const start = performance.now();
    addon.pasteTextToWid('ana', ${NOTES}, 'hello');
    console.log(String(performance.now() - start));
    const tick = setInterval(() => addon.runLoopTick(), 2);
    process.stdin.on('end', () => { clearInterval(tick); process.exit(0); });
    process.stdin.resume();
  `], { env: { ADDON: addonPath } });
  const pasteMs = Number(await host.next());
  assert.ok(pasteMs < PROVIDER_TIMEOUT_S * 1000 / 2, `the paste held its thread ${pasteMs} ms`);
  assert.equal(await pasteboard(), 'hello');
  await nextChange();
  assert.equal(await host.end(), 0);
  assert.equal(await copying.end(), 0);

  const items = await desktop.call('ns_pasteboard_pasteboard_items', {});
  assert.equal(items.length, 1);
  assert.deepEqual(items[0].types.toSorted(), ['public.html', 'public.png', 'public.utf8-plain-text']);
  assert.deepEqual(items[0].data, {
    'public.utf8-plain-text': b64('user text'), 'public.html': b64('<b>user</b> text'),
    'public.png': b64(png),
  });
});
