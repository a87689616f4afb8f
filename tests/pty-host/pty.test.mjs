import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn as spawnProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { binDir, loadNativeModule } from '../support/native-modules.mjs';

const pty = loadNativeModule('libpty_host.node');
const here = path.dirname(fileURLToPath(import.meta.url));

// Collects output until `predicate(host text)` holds. Output and exit travel on separate queues,
// so once the program has exited the last chunks get a moment to arrive before giving up.
function collect(terminal, predicate) {
  const out = { client: '', host: '', chunks: 0 };
  let resolveDone;
  out.done = new Promise((resolve) => (resolveDone = resolve));
  out.worker = pty.onData(terminal, (client, host) => {
    out.client += client;
    out.host += host;
    out.chunks += 1;
    if (predicate(out.host)) resolveDone(out);
  });
  pty.onExit(terminal, () => setTimeout(() => resolveDone(out), 1500));
  return out;
}

const contains = (needle) => (text) => text.includes(needle);

function sh(script, options = {}) {
  return pty.spawn('/bin/sh', ['-c', script], { env: {}, ...options });
}

test('exports are the seven functions in order', () => {
  assert.deepEqual(Object.keys(pty), ['spawn', 'onData', 'write', 'stop', 'onExit', 'resize', 'getIFrameData']);
});

test('without a filter both streams carry the raw output', async () => {
  const terminal = sh("printf 'a\\033[1mb\\303\\251\\n'");
  const out = await collect(terminal, contains('\n')).done;
  assert.equal(out.client, out.host);
  assert.equal(out.host, 'a\x1b[1mb\u00e9\r\n');
});

test('the program sees TERM, env and working directory as the options say', async () => {
  const cases = [
    { options: { env: { A: 'one', TERM: 'vt100' } }, expect: 'xterm-256color|one|' + os.homedir() },
    { options: { env: { A: 'two' }, name: 'screen', cwd: '/tmp' }, expect: 'screen|two|/tmp' },
    { options: { env: {}, name: 7, cwd: '' }, expect: 'xterm-256color||' + os.homedir() },
    { options: { env: {}, cwd: '/no/such/dir' }, expect: 'xterm-256color||' + os.homedir() },
  ];
  for (const { options, expect } of cases) {
    const terminal = pty.spawn('sh', ['-c', 'echo "<$TERM|$A|$(pwd)>"'], options);
    const out = await collect(terminal, contains('>')).done;
    assert.match(out.host, new RegExp(`<${expect.replace(/[|/]/g, '\\$&')}>`), JSON.stringify(options));
  }
  // Inherited entries stay unless replaced by name.
  process.env.TRELLUNE_PTY_TEST_INHERITED = 'kept';
  const out = await collect(sh('echo "[$TRELLUNE_PTY_TEST_INHERITED]"'), contains(']')).done;
  assert.match(out.host, /\[kept\]/);
});

test('cols and rows are clamped and truncated; wrong types take the defaults', async () => {
  const cases = [
    [{ cols: 70000, rows: 24.9 }, '24 65535'],
    [{ cols: -5, rows: 10 }, '10 0'],
    [{ cols: '120', rows: NaN }, '0 80'],
    [{}, '24 80'],
  ];
  for (const [size, expect] of cases) {
    const out = await collect(sh('stty size', size), contains('\n')).done;
    assert.match(out.host, new RegExp(`^${expect}\\r\\n`), JSON.stringify(size));
  }
});

test('argument and option errors', () => {
  const errors = [
    [() => pty.spawn('/bin/sh', ['-c', 'true'], {}), /Unable to parse provided env\./],
    [() => pty.spawn('/bin/sh', [], { env: 'x' }), /Unable to parse provided env\./],
    [() => pty.spawn('/bin/sh', [], { env: { A: 1 } }), /Unable to parse provided env value\./],
    [() => pty.spawn('/no/such/program', [], { env: {} }), /Failed to spawn command/],
    [() => pty.spawn('/bin/sh', [1], { env: {} }), /args element 0/],
  ];
  for (const [call, message] of errors) assert.throws(call, message);

  const typeErrors = [
    () => pty.spawn(),
    () => pty.spawn(1, [], {}),
    () => pty.spawn('/bin/sh', 'x', {}),
    () => pty.spawn('/bin/sh', [], null),
    () => pty.onData({}, () => {}),
    () => pty.write(42, 'x'),
    () => pty.resize(pty.onExit, 1, 1),
  ];
  for (const call of typeErrors) assert.throws(call, TypeError);

  const terminal = sh('true');
  const worker = pty.onExit(terminal, () => {});
  assert.throws(() => pty.write(worker, 'x'), TypeError, 'a worker handle is not a terminal');
  assert.throws(() => pty.onData(terminal, 'not a function'), TypeError);
  assert.throws(() => pty.resize(terminal, '1', 2), TypeError);
  assert.throws(() => pty.getIFrameData(terminal), /get_iframe_data - filter not defined/);
  assert.deepEqual(pty.resize(terminal, 100, 30), {});
});

test('onExit is called once, with no arguments, after the program exits', async () => {
  const terminal = sh('sleep 0.2');
  const calls = [];
  const started = Date.now();
  await new Promise((resolve) => {
    pty.onExit(terminal, (...args) => {
      calls.push(args);
      resolve();
    });
  });
  await new Promise((resolve) => setTimeout(resolve, 1200));
  assert.deepEqual(calls, [[]]);
  assert.ok(Date.now() - started < 3000);
});

test('a UTF-8 character split across reads becomes replacement characters', async () => {
  const terminal = sh("printf 'x\\342'; sleep 0.3; printf '\\202\\254y'");
  const chunks = [];
  await new Promise((resolve) => {
    pty.onData(terminal, (client, host) => chunks.push([client, host]));
    pty.onExit(terminal, resolve);
  });
  assert.deepEqual(chunks, [['x\ufffd', 'x\ufffd'], ['\ufffd\ufffdy', '\ufffd\ufffdy']]);
});

test('utf16 decoding takes odd and uneven lengths', async () => {
  // "hi" in UTF-16LE, a lone high surrogate, then one odd byte.
  const terminal = sh("printf 'h\\000i\\000\\000\\330Z'", { encoding: 'utf16' });
  const out = await collect(terminal, (text) => text.length >= 4).done;
  assert.equal(out.host, 'hi\ufffd\ufffd');
  assert.equal(out.client, out.host);
});

test('stop kills the program; onData afterwards reads again', async () => {
  const terminal = pty.spawn('cat', [], { env: {} });
  const first = collect(terminal, (text) => text.includes('one\r\n'));
  pty.write(terminal, 'one\n');
  await first.done;
  pty.stop(terminal);
  // The first reader ends at its next check (at most 200 ms); only then is the stream the new
  // reader's alone. The terminal stays open: its line discipline still echoes what is written.
  await new Promise((resolve) => setTimeout(resolve, 500));
  const second = collect(terminal, (text) => text.includes('two'));
  pty.write(terminal, 'two');
  const out = await second.done;
  assert.match(out.host, /two/);
});

test('a large write to a program that echoes it neither blocks nor loses output', { timeout: 20000 }, async () => {
  const terminal = pty.spawn('/bin/sh', ['-c', 'stty -echo -icanon; exec cat'], { env: {} });
  await new Promise((resolve) => setTimeout(resolve, 200));
  const line = 'x'.repeat(99) + '\n';
  const total = 2000;
  const out = collect(terminal, (text) => text.length >= total * 101);
  pty.write(terminal, line.repeat(total));
  await out.done;
  assert.equal(out.host.length, total * 101);  // each newline comes back as \r\n
  pty.stop(terminal);
});

test('a host that read a short-lived program ends on its own', async () => {
  const script = `
    const pty = require(${JSON.stringify(path.join(binDir, 'libpty_host.node'))});
    const t = pty.spawn('/bin/sh', ['-c', 'echo done'], { env: {} });
    pty.onData(t, (c, h) => process.stdout.write(h));
    pty.onExit(t, () => process.stdout.write('[exit]'));
  `;
  const child = spawnProcess(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  const code = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error('the host did not end: ' + output));
    }, 10000);
    child.on('exit', (c) => {
      clearTimeout(timer);
      resolve(c);
    });
  });
  assert.equal(code, 0);
  assert.match(output, /done\r\n/);
  assert.match(output, /\[exit\]/);
});

function childProcesses() {
  return fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map((pid) => {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return { pid: Number(pid), ppid: Number(fields[1]), state: fields[0], comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) };
      } catch {
        return null;
      }
    })
    .filter((p) => p && p.ppid === process.pid);
}

after(async () => {
  // Exit watchers poll once a second; give the last ones time to reap.
  for (let i = 0; i < 30 && childProcesses().length; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(childProcesses(), [], 'no program or zombie is left behind');
});

test('with filter_secrets the first chunk and the key frame already cover a token', async () => {
  const token = 'ghp_' + 'Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2Ji1Hg0FeDcBa98';
  const terminal = sh(`printf 'GITHUB_TOKEN=${token}\\n'; sleep 0.5`, { filter_secrets: true });
  const chunks = [];
  await new Promise((resolve) => {
    pty.onData(terminal, (client, host) => {
      chunks.push({ client, host });
      resolve();
    });
  });
  const [first] = chunks;
  assert.ok(!first.client.includes(token.slice(4)), first.client);
  assert.match(first.client, /\x1b\[[0-9;]*43[0-9;]*m\*{20,}/);
  assert.ok(first.host.includes(token), 'the local view keeps the token readable');

  const keyFrame = pty.getIFrameData(terminal);
  assert.ok(!keyFrame.includes(token.slice(4)));
  assert.match(keyFrame, /\*{20,}/);

  const redraw = pty.resize(terminal, 60, 20);
  assert.deepEqual(Object.keys(redraw), ['client', 'host']);
  assert.ok(redraw.host.startsWith('\x1b[2J\x1b[H'));
  assert.ok(!redraw.client.startsWith('\x1b[2J\x1b[H'));
  assert.ok(redraw.host.includes(token));
  assert.ok(!redraw.client.includes(token.slice(4)));
  pty.stop(terminal);
});

test('a filtered flood arrives whole and in order, and a token at its end is covered', { timeout: 30000 }, async () => {
  const token = 'ghp_' + 'Qw3Er5Ty7Ui9Op1As3Df5Gh7Jk9Lz1Xc3Vb5Nm7';
  const terminal = sh(`stty -echo; seq 1 300000; printf 'GITHUB_TOKEN=${token}\\n'; sleep 2`, {
    filter_secrets: true,
  });
  const out = collect(terminal, contains(token));
  await out.done;
  assert.ok(out.host.includes(token), 'the flood reached its end');
  assert.ok(out.chunks < 3000, `${out.chunks} chunks: the flood was filtered by frames`);
  const keyFrame = pty.getIFrameData(terminal);
  assert.ok(!keyFrame.includes(token.slice(4)));
  // The last lines, each once and in order: a piece lost or read out of turn would break them.
  const numbers = [...keyFrame.matchAll(/(?<!\d)(\d{6})(?!\d)/g)].map((m) => Number(m[1]));
  assert.deepEqual(numbers, Array.from({ length: 22 }, (_, i) => 299979 + i));
  pty.stop(terminal);
});

test('a filtered flood loses no piece and keeps their order', { timeout: 30000 }, async () => {
  // Every cell is written twice, first with '.', then with its own letter, with 1 KiB of
  // attribute resets after each write: 4 MB in which a lost or swapped piece leaves a '.' or a
  // blank on the final screen.
  const program = `
    const rows = 24, cols = 80, noise = '\\x1b[0m'.repeat(256);
    const letter = (r, c) => String.fromCharCode(65 + ((r * 7 + c) % 26));
    let out = '';
    for (const pass of [0, 1])
      for (let r = 1; r <= rows; r++)
        for (let c = 1; c <= cols; c++) {
          out += '\\x1b[' + r + ';' + c + 'H' + (pass ? letter(r, c) : '.') + noise;
          if (out.length > 65536) { process.stdout.write(out); out = ''; }
        }
    process.stdout.write(out + '\\x1b[1;1H');`;
  const terminal = pty.spawn(process.execPath, ['-e', program], { env: {}, cols: 80, rows: 24, filter_secrets: true });
  collect(terminal, () => false);
  await new Promise((resolve) => pty.onExit(terminal, resolve));
  await new Promise((resolve) => setTimeout(resolve, 500));
  const rows = pty.getIFrameData(terminal).replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '\n').split('\n').filter(Boolean);
  const expected = Array.from({ length: 24 }, (_, r) =>
    Array.from({ length: 80 }, (_, c) => String.fromCharCode(65 + (((r + 1) * 7 + c + 1) % 26))).join(''),
  );
  assert.deepEqual(rows, expected);
});

