// The clipboard through the addon on an X desktop (Xvfb, openbox, xterms): a remote user's
// paste puts its text on the CLIPBOARD selection, where another X client (xclip) reads it while
// the paste is in progress, and the local user's earlier contents come back afterwards, 1 MiB
// of them as well as a line; an xterm told to paste CLIPBOARD on Control-V pastes the text.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { loadNativeModule } from '../support/native-modules.mjs';
import { startX11 } from '../support/x11.mjs';

let x;
let term;
let pasting;  // an xterm whose Control-V pastes CLIPBOARD, writing what it gets to `typed`
let ticking;
const typed = path.join(os.tmpdir(), `x11-clipboard-typed-${process.pid}.txt`);
before(async () => {
  x = await startX11({ width: 1024, height: 768 });
  [term, pasting] = await Promise.all([
    x.xterm({ title: 'paste target', geometry: '80x24+40+40' }),
    x.xterm({
      title: 'pasting', geometry: '80x24+500+300',
      command: ['sh', '-c', `stty -echo; cat > ${typed}`],
      resources: ['XTerm*VT100.translations: #override Ctrl <Key>v: insert-selection(CLIPBOARD)'],
    }),
  ]);
  process.env.TRELLUNE_DESKTOP = `x11:${x.display}`;
  // The host turns the addon's run loop, where the pasted text is given to readers.
  ticking = setInterval(() => addon.runLoopTick(), 2);
});
after(async () => {
  clearInterval(ticking);
  await x?.stop();
  await rm(typed, { force: true });
});

const addon = loadNativeModule('trellune-native.node');

// What `xclip -o -selection clipboard` prints; null when it gets nothing.
const clipboard = () => new Promise((resolve) => {
  execFile('xclip', ['-o', '-selection', 'clipboard'], { env: x.env, maxBuffer: 16 << 20 },
    (error, stdout) => resolve(error ? null : stdout));
});

// The local user copying `text` with xclip, which stays as the clipboard's owner.
async function copyWithXclip(text) {
  const child = spawn('xclip', ['-selection', 'clipboard', '-i'], {
    env: x.env, stdio: ['pipe', 'ignore', 'ignore'],
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  child.stdin.end(text);
  assert.equal(await exited, 0);
  await x.waitFor(async () => (await clipboard()) === text, 'xclip owning the clipboard');
}

async function pasteAndRestore(earlier, pasted) {
  await copyWithXclip(earlier);
  addon.pasteTextToWid('ana', term.window, pasted);
  assert.equal(await clipboard(), pasted, 'the pasted text while the paste is in progress');
  await x.waitFor(async () => (await clipboard()) === earlier, 'the earlier contents back');
}

test('a paste for a remote user: other X clients read the pasted text, then the user\'s own again', async () => {
  await pasteAndRestore('the user\'s own text ✓', 'pasted by ana');
});

test('1 MiB of the user\'s contents is saved from another client and given back to one', async () => {
  let big = '';
  for (let i = 0; big.length < 1 << 20; i += 1) big += `line ${i} ✓ Zürich\n`;
  await pasteAndRestore(big.slice(0, 1 << 20), 'a short paste');
});

test('an xterm that pastes CLIPBOARD on Control-V gets the text, and the user\'s own comes back', async () => {
  await copyWithXclip('kept');
  addon.pasteTextToWid('ana', pasting.window, 'typed by ana\n');
  await x.waitFor(async () => (await readFile(typed, 'utf8').catch(() => '')) === 'typed by ana\n',
    'the pasted line in the xterm');
  await x.waitFor(async () => (await clipboard()) === 'kept', 'the earlier contents back');
});
