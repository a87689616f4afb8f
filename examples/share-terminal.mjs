#!/usr/bin/env node
// Shares your shell the way the desktop app does: you work in the `host` stream (secrets shown on
// yellow), while the `client` stream (secrets as asterisks) is mirrored to a file or a second
// terminal, which shows what remote participants would see.
//
//   node examples/share-terminal.mjs --mirror /dev/pts/3     # another terminal: run `tty` there
//   node examples/share-terminal.mjs --mirror client.log     # or a file to `cat` later
//   options: --no-filter (both streams raw), --shell /bin/bash
// Leave the shell (exit or Ctrl-D) to end.
import fs from 'node:fs';
import { loadNativeModule } from '../tests/support/native-modules.mjs';

const pty = loadNativeModule('libpty_host.node');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const mirrorPath = option('--mirror', 'client-view.log');
const shell = option('--shell', process.env.SHELL || '/bin/sh');
const filter = !args.includes('--no-filter');

const mirror = fs.createWriteStream(mirrorPath);
const size = () => ({ cols: process.stdout.columns || 80, rows: process.stdout.rows || 24 });
const terminal = pty.spawn(shell, [], {
  ...size(),
  env: { TRELLUNE_SHARED_TERMINAL: '1' },
  cwd: process.cwd(),
  filter_secrets: filter,
});

mirror.write('\x1bc'); // a fresh screen on a second terminal
pty.onData(terminal, (client, host) => {
  process.stdout.write(host);
  mirror.write(client);
});
pty.onExit(terminal, () => {
  if (process.stdin.isTTY) process.stdin.setRawMode(false);
  mirror.end();
  process.stdout.write(`\r\n[shell exited; the participants' view is in ${mirrorPath}]\r\n`);
  process.exit(0);
});

if (process.stdin.isTTY) process.stdin.setRawMode(true);
process.stdin.setEncoding('utf8');
process.stdin.on('data', (keys) => pty.write(terminal, keys));
process.stdout.on('resize', () => {
  const { cols, rows } = size();
  const redraw = pty.resize(terminal, cols, rows);
  if (redraw.host !== undefined) {
    process.stdout.write(redraw.host);
    mirror.write('\x1bc' + redraw.client);
  }
});
