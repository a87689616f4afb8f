// A shared terminal that behaves like one, filtered as well as unfiltered: writes that never block
// the host, device queries answered once, output read until the terminal closes, over-long
// control strings dropped whole, wide characters placed as viewers place them, and text kept
// across resizes. Each case runs through the real module with real programs; where a viewer
// matters, an xterm.js headless terminal plays the local user's view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn as spawnProcess } from 'node:child_process';
import path from 'node:path';
import xterm from '@xterm/headless';
import { binDir, loadNativeModule } from '../support/native-modules.mjs';

const pty = loadNativeModule('libpty_host.node');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The local user's view: an xterm.js terminal fed the `host` stream that writes its answers to
// queries back to the program, as the host application's own view does. xterm.js headless has no
// colour theme, so this view answers colour queries itself, as a themed view would.
class View {
  constructor(terminal, cols, rows) {
    this.term = new xterm.Terminal({ cols, rows, scrollback: 1000, allowProposedApi: true });
    this.term.onData((answer) => pty.write(terminal, answer));
    this.term.parser.registerOscHandler(11, (data) => {
      if (data === '?') pty.write(terminal, '\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\');
      return true;
    });
    this.written = Promise.resolve();
  }
  write(text) {
    this.written = new Promise((resolve) => this.term.write(text, resolve));
  }
  rows() {
    const buffer = this.term.buffer.active;
    return Array.from({ length: this.term.rows }, (_, i) =>
      buffer.getLine(buffer.viewportY + i).translateToString(true));
  }
}

// Runs a program on a terminal whose `host` stream goes to a view, until `done(view)` holds (or
// the program has exited and its output had time to arrive).
function run(file, args, { filter = false, cols = 80, rows = 24, done = () => false } = {}) {
  const terminal = pty.spawn(file, args, { env: {}, cols, rows, filter_secrets: filter });
  const view = new View(terminal, cols, rows);
  let finish;
  const finished = new Promise((resolve) => (finish = resolve));
  const chunks = [];
  pty.onData(terminal, (client, host) => {
    chunks.push({ client, host });
    view.write(host);
    view.written.then(() => done(view) && finish());
  });
  pty.onExit(terminal, () => setTimeout(finish, 1500));
  return { terminal, view, chunks, finished: finished.then(() => view.written) };
}

const sh = (script, options) => run('/bin/sh', ['-c', script], options);

// A program that asks its terminal, in raw mode, and then prints every answer it got.
function askingProgram(queries) {
  return `process.stdin.setRawMode(true);
    let answers = '';
    process.stdin.on('data', (d) => (answers += d));
    process.stdout.write(${JSON.stringify(queries)});
    setTimeout(() => {
      process.stdout.write('\\r\\nANSWERS' + JSON.stringify(answers) + '\\r\\n');
      process.exit(0);
    }, 1000);`;
}

test('every device query gets exactly one answer, filtered as unfiltered', { timeout: 20000 }, async () => {
  // Text before the cursor query and more after it in the same write: the answer describes
  // the screen as it stood at the query. The colour query is followed by device attributes, as
  // programs send them to learn whether colours are answered at all: the order must hold.
  const queries = 'abc\x1b[6n\r\nmore text\x1b]11;?\x07\x1b[c';
  const expected = '\x1b[1;4R\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\\x1b[?1;2c';
  const answered = (view) => view.rows().find((row) => row.startsWith('ANSWERS'));
  for (const filter of [false, true]) {
    const { terminal, view, finished } = run(process.execPath, ['-e', askingProgram(queries)], {
      filter,
      done: answered,
    });
    await finished;
    const row = answered(view);
    assert.ok(row, `filter ${filter}: the program ended without its answers: ${view.rows().join('|')}`);
    assert.equal(JSON.parse(row.slice('ANSWERS'.length)), expected, `filter ${filter}`);
    pty.stop(terminal);
  }
});

// Runs `source` as a host of its own (a Node process with the module loaded as `pty`), which a
// call that blocks or a reader that never ends would keep from finishing; its output, once it
// has ended by itself within `ms`.
function runHost(source, ms = 15000) {
  const script = `const pty = require(${JSON.stringify(path.join(binDir, 'libpty_host.node'))});\n${source}`;
  const child = spawnProcess(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the host did not end within ${ms} ms: ${output}`));
    }, ms);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, output });
    });
  });
}

test('a write to a program that is not reading returns at once; a write past the bound fails whole', { timeout: 30000 }, async () => {
  // The program sleeps in raw mode, then keeps what it can read in two seconds and tells how much
  // that was and how it ends.
  const { code, output } = await runHost(`
    const program = 'f=$(mktemp); stty raw -echo; echo ready; sleep 1; ' +
      'timeout --foreground 2 cat > $f; wc -c < $f; tail -c 3 $f; rm -f $f';
    const t = pty.spawn('/bin/sh', ['-c', program], { env: {} });
    let out = '';
    pty.onData(t, (client, host) => {
      out += host;
      if (!out.startsWith('ready')) return;
      out = '';
      pty.write(t, 'x'.repeat(300000));
      pty.write(t, 'END');  // queued behind the first
      process.stdout.write('[written]');
      try {
        pty.write(t, 'y'.repeat(9 << 20));
      } catch (error) {
        process.stdout.write('[refused: ' + error.message + ']');
      }
    });
    pty.onExit(t, () => setTimeout(() => {
      process.stdout.write('[read ' + out.trim().split(/\\s+/).join(' ') + ']');
      process.exit(0);
    }, 500));
  `);
  assert.equal(code, 0);
  assert.match(output, /\[written\]/);
  assert.match(output, /\[refused: Unable to write to pty\.: the program is not reading its input: \d+ bytes are still waiting/);
  assert.match(output, /\[read 300003 END\]/, 'everything written reached the program in order, nothing of the refused write');
});

test('output of a process the shell left behind is read until it closes the terminal', { timeout: 20000 }, async () => {
  for (const filter of [false, true]) {
    const { view, finished } = sh("trap '' HUP; (sleep 0.5; echo late-output) & echo first", {
      filter,
      done: (v) => v.rows().includes('late-output'),
    });
    await finished;
    assert.ok(view.rows().includes('late-output'), `filter ${filter}: ${view.rows().join('|')}`);
  }
});

test('a reader stops a bounded time after the exit when a left-behind process keeps the terminal open', { timeout: 30000 }, async () => {
  const { code, output } = await runHost(`
    const t = pty.spawn('/bin/sh', ['-c', "trap '' HUP; sleep 20 & echo holder:$!"], { env: {} });
    pty.onData(t, (client, host) => process.stdout.write(host));
  `);
  const holder = Number(/holder:(\d+)/.exec(output)?.[1]);
  if (holder) process.kill(holder);
  assert.equal(code, 0);
  assert.ok(holder, output);
});

test('a control string over 1 MiB is dropped whole', { timeout: 20000 }, async () => {
  const cases = [
    ["\\033]52;c;", "\\a", 'after-osc'],
    ['\\033Pq', '\\033\\\\', 'after-dcs'],
  ];
  for (const [open, close, after] of cases) {
    const { view, terminal, finished } = sh(
      `printf '${open}'; head -c 1200000 /dev/zero | tr '\\0' Q; printf '${close}'; echo ${after}`,
      { filter: true, done: (v) => v.rows().includes(after) },
    );
    await finished;
    assert.ok(view.rows().includes(after), view.rows().join('|'));
    assert.ok(!pty.getIFrameData(terminal).includes('QQQQ'), 'none of the string is read as text');
  }
});

test('a wide character that a viewer counts one column wide cannot shift the rest of its row', { timeout: 20000 }, async () => {
  // U+1F971 (Unicode 12) is two columns wide to the C library and to programs that use it; this
  // view (xterm.js with its default Unicode 6 widths) counts it as one.
  const { view, finished } = sh("printf '\\360\\237\\245\\261ab|\\n'", {
    filter: true,
    done: (v) => v.rows()[0].includes('|'),
  });
  await finished;
  const line = view.term.buffer.active.getLine(0);
  assert.deepEqual([2, 3, 4].map((col) => line.getCell(col).getChars()), ['a', 'b', '|']);
});

test('narrowing then widening keeps the text, and a resize leaves the local view its scrollback', { timeout: 20000 }, async () => {
  const long = Array.from({ length: 15 }, (_, i) => `word${i}`).join('-');
  const { terminal, view, finished } = sh(`for i in 1 2 3 4 5 6; do echo line $i; done; echo ${long}; printf '$ '; sleep 5`, {
    filter: true,
    cols: 40,
    rows: 6,
    done: (v) => v.rows().some((row) => row.startsWith('$')),
  });
  await finished;
  const before = view.rows();
  const narrow = pty.resize(terminal, 16, 6);
  assert.ok(narrow.host.startsWith('\x1b[2J\x1b[H') && !narrow.host.includes('\x1b[3J'), JSON.stringify(narrow.host.slice(0, 20)));
  pty.resize(terminal, 40, 6);
  const widened = new xterm.Terminal({ cols: 40, rows: 6, allowProposedApi: true });
  await new Promise((resolve) => widened.write(pty.getIFrameData(terminal), resolve));
  const rows = Array.from({ length: 6 }, (_, i) => widened.buffer.active.getLine(i).translateToString(true));
  assert.deepEqual(rows, before);
  pty.stop(terminal);
});
