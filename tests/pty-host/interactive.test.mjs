// A person's view, through real terminals: tmux renders the local user's stream in one pane and
// replays the participants' stream in another.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadNativeModule } from '../support/native-modules.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const socket = `trellune-pty-test-${process.pid}`;
const tmux = (...args) => execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pty-interactive-'));
const token = 'ghp_' + 'aB3dE5fG7hJ9kL1mN2pQ4rS6tU8vW0xY2zA4'; // 36 characters after the prefix

function filterAvailable() {
  try {
    const pty = loadNativeModule('libpty_host.node');
    pty.stop(pty.spawn('/bin/true', [], { env: {}, filter_secrets: true }));
    return true;
  } catch {
    return false;
  }
}

async function waitForPane(target, predicate) {
  let screen = '';
  for (let i = 0; i < 100; i++) {
    screen = tmux('capture-pane', '-p', '-e', '-t', target);
    if (predicate(screen)) return screen;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return screen;
}

after(() => {
  try {
    tmux('kill-server');
  } catch {}
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a secret typed in a shared shell is highlighted locally and hidden from participants', { skip: !filterAvailable() && 'secret filter not built', timeout: 30000 }, async () => {
  const clientLog = path.join(dir, 'client.log');
  const host = `${process.execPath} ${path.join(here, 'fixtures/render-host.mjs')} ${clientLog}`;
  tmux('new-session', '-d', '-x', '100', '-y', '20', '-s', 'share', host);
  await waitForPane('share', (s) => s.includes('$'));
  tmux('send-keys', '-t', 'share', `echo export TOKEN=${token}`, 'Enter');

  const output = `\nexport TOKEN=${token}`;
  const local = await waitForPane('share', (s) => s.includes(output));
  assert.ok(local.includes(output), local);
  // capture-pane writes a colour only where it changes: the last background set before the
  // printed row is the row's background.
  const before = local.slice(0, local.indexOf(output));
  const lastBackground = [...before.matchAll(/\x1b\[([0-9;]*)m/g)]
    .map((m) => m[1].split(';'))
    .filter((codes) => codes.some((c) => c === '43' || c === '49' || c === '0' || c === ''))
    .pop();
  assert.ok(lastBackground?.includes('43'), 'the secret row is shown on yellow: ' + JSON.stringify(local));

  // The participants' stream, replayed in a fresh pane of the same size.
  tmux('new-window', '-d', '-t', 'share', '-n', 'client', `cat ${clientLog}; sleep 60`);
  tmux('resize-window', '-t', 'share:client', '-x', '100', '-y', '20');
  const remote = await waitForPane('share:client', (s) => s.includes('*****'));
  assert.ok(!remote.includes(token), remote);
  assert.ok(!remote.includes('aB3dE5fG7hJ9'), remote);
  assert.match(remote, /\x1b\[43m\*{20,}/, 'asterisks on yellow');
});
