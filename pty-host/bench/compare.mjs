// The terminal module against xterm.js's headless terminal, measured in one run and printed as
// ratios: the same real output (`find /usr -ls`, recorded once into the build directory)
//   - through the module with the secret filter, through it without, and written into
//     @xterm/headless, at 80x24 and 200x60;
//   - keystroke echo latency with and without the filter, one keystroke each in turn;
//   - how much one filtered 200x60 terminal grows the process after 40,000 lines (measured in a
//     child process of its own);
//   - 10 MB without a line feed (base64 of random bytes) at 1000x500, with and without the
//     filter: the time to the last output, and how long the host waited between chunks (each
//     chunk is one filtered frame);
//   - how long `spawn` holds the JS thread at 1000x500, filtered and unfiltered (both start a
//     program; the filter's models of the screen must not add to that noticeably).
// The throughput runs are repeated `runs` times (this machine is shared and noisy) and averaged.
// Usage: node pty-host/bench/compare.mjs [megabytes=20] [echo-rounds=200] [runs=3]
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import xterm from '@xterm/headless';
import { buildDir, loadNativeModule } from '../../tests/support/native-modules.mjs';

const pty = loadNativeModule('libpty_host.node');
const self = fileURLToPath(import.meta.url);
const growthLines = 40000;
const chunkSize = 65536;

// Output of a real program, recorded once: the bytes `find /usr -ls` writes, up to the size asked.
function recording(megabytes) {
  const file = path.join(buildDir, `find-usr-${megabytes}MB.out`);
  if (!fs.existsSync(file)) {
    execFileSync('/bin/sh', ['-c', `find /usr -ls 2>/dev/null | head -c ${megabytes * 1e6} > '${file}.tmp'`]);
    fs.renameSync(`${file}.tmp`, file);
  }
  return file;
}

// Seconds of processor time this process spent (all its threads) while `run` ran, with its result.
async function withCpu(run) {
  const before = process.cpuUsage();
  const result = await run();
  const used = process.cpuUsage(before);
  return { result, cpu: (used.user + used.system) / 1e6 };
}

// The recording played on the terminal by `cat` (the terminal turns each line feed into CR LF);
// seconds until the last output reached the callback. With `gaps`, the milliseconds between
// consecutive chunks are added to it (the first is from the spawn).
// With `spawns`, the milliseconds the spawn call took are added to it.
function throughModule(file, rows, cols, filter, gaps = null, spawns = null) {
  return new Promise((resolve) => {
    const start = process.hrtime.bigint();
    const t = pty.spawn('/bin/sh', ['-c', `stty -echo; cat '${file}'; sleep 0.3`], {
      env: {}, cols, rows, filter_secrets: filter,
    });
    spawns?.push(Number(process.hrtime.bigint() - start) / 1e6);
    let last = start;
    pty.onData(t, () => {
      const now = process.hrtime.bigint();
      gaps?.push(Number(now - last) / 1e6);
      last = now;
    });
    pty.onExit(t, () => resolve(Number(last - start) / 1e9));
  });
}

// 10 MB without a line feed: every row of the largest screen wraps, and the whole screen is new
// with every frame.
function unbrokenOutput() {
  const file = path.join(buildDir, 'base64-10MB-unbroken.out');
  if (!fs.existsSync(file)) {
    execFileSync('/bin/sh', ['-c', `head -c 7500000 /dev/urandom | base64 -w0 > '${file}.tmp'`]);
    fs.renameSync(`${file}.tmp`, file);
  }
  return file;
}

// The same bytes written into xterm.js's headless terminal in 64 KiB pieces, line feeds taken
// as CR LF as the terminal above does; seconds until it has parsed the last piece.
async function throughXterm(file, rows, cols) {
  const bytes = fs.readFileSync(file);
  const term = new xterm.Terminal({ rows, cols, scrollback: 10240, convertEol: true, allowProposedApi: true });
  const start = process.hrtime.bigint();
  for (let at = 0; at < bytes.length; at += chunkSize) {
    const piece = bytes.subarray(at, at + chunkSize);
    if (at + chunkSize >= bytes.length) await new Promise((resolve) => term.write(piece, resolve));
    else term.write(piece);
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  term.dispose();
  return seconds;
}

// Keystroke echo through an unfiltered and a filtered terminal, one keystroke each in turn, so
// that both see the same machine (a run of throughput before leaves the process and the kernel
// busy for a while); microseconds from the write until the echo reached the callback.
function echoLatency(rounds) {
  return new Promise((resolve) => {
    const spawnCat = (filter) =>
      pty.spawn('/bin/sh', ['-c', 'stty raw -echo; exec cat'], { env: {}, filter_secrets: filter });
    const terminals = [spawnCat(false), spawnCat(true)];
    const samples = [[], []];
    let turn = 0;
    let sentAt = 0n;
    let pending = false;
    const summary = (list) => {
      list.sort((a, b) => a - b);
      return { median: list[list.length >> 1], p95: list[Math.floor(list.length * 0.95)] };
    };
    const next = () => {
      if (samples[1].length === rounds) {
        terminals.forEach((t) => pty.stop(t));
        resolve({ unfiltered: summary(samples[0]), filtered: summary(samples[1]) });
        return;
      }
      pending = true;
      sentAt = process.hrtime.bigint();
      pty.write(terminals[turn], 'x');
    };
    terminals.forEach((t, index) =>
      pty.onData(t, (client, host) => {
        if (pending && index === turn && host.includes('x')) {
          pending = false;
          samples[index].push(Number(process.hrtime.bigint() - sentAt) / 1e3);
          turn = 1 - turn;
          setImmediate(next);
        }
      }),
    );
    setTimeout(next, 200);
  });
}

// In a child process: resident memory before a filtered 200x60 terminal is spawned and after it
// has shown `growthLines` lines of the recording (the caches and the secret expression count).
async function memoryGrowthChild(file) {
  const lines = path.join(path.dirname(file), `find-usr-${growthLines}-lines.out`);
  execFileSync('/bin/sh', ['-c', `head -n ${growthLines} '${file}' > '${lines}'`]);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 100));
  globalThis.gc?.();
  await settle();
  const before = process.memoryUsage().rss;
  await throughModule(lines, 60, 200, true);
  globalThis.gc?.();
  await settle();
  const after = process.memoryUsage().rss;
  fs.unlinkSync(lines);
  process.stdout.write(JSON.stringify({ before, after }));
}

if (process.argv[2] === '--memory-child') {
  await memoryGrowthChild(process.argv[3]);
  process.exit(0);
}

const megabytes = Number(process.argv[2] ?? 20);
const rounds = Number(process.argv[3] ?? 200);
const runs = Number(process.argv[4] ?? 3);
const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
const file = recording(megabytes);
const size = fs.statSync(file).size;
const mbps = (seconds) => size / 1e6 / seconds;

console.log(`load average at the start (${os.cpus().length} cores): ${os.loadavg()[0].toFixed(1)}`);
console.log(`${(size / 1e6).toFixed(1)} MB of \`find /usr -ls\` output, ${chunkSize / 1024} KiB reads, MB/s, ${runs} runs:`);
console.log('  (in brackets: MB per second of this process\'s processor time, which a busy machine disturbs less)');
const goals = [];
for (const [rows, cols] of [[24, 80], [60, 200]]) {
  const versusXterm = [];
  const versusUnfiltered = [];
  for (let run = 0; run < runs; run++) {
    const xterm = await withCpu(() => throughXterm(file, rows, cols));
    const raw = await withCpu(() => throughModule(file, rows, cols, false));
    const filtered = await withCpu(() => throughModule(file, rows, cols, true));
    const xtermSeconds = xterm.result;
    const line = (name, measured) => `${name} ${mbps(measured.result).toFixed(1)} [${mbps(measured.cpu).toFixed(1)}]`;
    versusXterm.push(xtermSeconds / filtered.result);
    versusUnfiltered.push(raw.result / filtered.result);
    console.log(
      `  ${cols}x${rows}: ${line('filtered', filtered)}, ${line('unfiltered', raw)}, ${line('xterm headless', xterm)}; ` +
        `filtered/xterm ${(xtermSeconds / filtered.result).toFixed(2)} [${(xterm.cpu / filtered.cpu).toFixed(2)}], ` +
        `filtered/unfiltered ${(raw.result / filtered.result).toFixed(2)}`,
    );
  }
  console.log(`  ${cols}x${rows} mean: filtered/xterm ${mean(versusXterm).toFixed(2)}, filtered/unfiltered ${mean(versusUnfiltered).toFixed(2)}`);
  goals.push([`${cols}x${rows} filtered >= 1.5x xterm headless`, mean(versusXterm) >= 1.5]);
  goals.push([`${cols}x${rows} filtered >= 0.8x unfiltered`, mean(versusUnfiltered) >= 0.8]);
}

const unbroken = unbrokenOutput();
const unbrokenSize = fs.statSync(unbroken).size;
const rawSpawns = [];
const filteredSpawns = [];
const rawLarge = await throughModule(unbroken, 500, 1000, false, null, rawSpawns);
const frameGaps = [];
const filteredLarge = await throughModule(unbroken, 500, 1000, true, frameGaps, filteredSpawns);
// More spawns, in turn, for steadier figures (the program exits at once).
for (let i = 0; i < 4; i++) {
  for (const [filter, list] of [[false, rawSpawns], [true, filteredSpawns]]) {
    const start = process.hrtime.bigint();
    const t = pty.spawn('/bin/true', [], { env: {}, cols: 1000, rows: 500, filter_secrets: filter });
    list.push(Number(process.hrtime.bigint() - start) / 1e6);
    pty.stop(t);
  }
}
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
const [firstChunk, ...laterGaps] = frameGaps;
const sortedGaps = [...laterGaps].sort((a, b) => a - b);
const longestFrame = sortedGaps.at(-1) ?? 0;
console.log(`${(unbrokenSize / 1e6).toFixed(1)} MB without a line feed at 1000x500:`);
console.log(`  unfiltered ${rawLarge.toFixed(2)} s, filtered ${filteredLarge.toFixed(2)} s in ${frameGaps.length} chunks;`);
console.log(`  filtered, ms from spawn to the first chunk ${firstChunk?.toFixed(0)}, between chunks: ` +
  `median ${sortedGaps[sortedGaps.length >> 1]?.toFixed(0)}, p95 ${sortedGaps[Math.floor(sortedGaps.length * 0.95)]?.toFixed(0)}, longest ${longestFrame.toFixed(0)}`);
goals.push(['no filtered frame over 100 ms at 1000x500 (longest wait between chunks)', longestFrame <= 100]);
const spawnExtra = median(filteredSpawns) - median(rawSpawns);
console.log(`  spawn at 1000x500 holds the JS thread: median ${median(rawSpawns).toFixed(1)} ms unfiltered, ` +
  `${median(filteredSpawns).toFixed(1)} ms filtered (${filteredSpawns.length} spawns each, taken in turn)`);
goals.push(['a filtered spawn at 1000x500 holds the JS thread at most 20 ms longer than an unfiltered one', spawnExtra <= 20]);

const echo = await echoLatency(rounds);
const echoRatio = echo.filtered.median / echo.unfiltered.median;
console.log(`keystroke echo over ${rounds} rounds each, taken in turn, microseconds:`);
console.log(`  unfiltered median ${echo.unfiltered.median.toFixed(0)}, p95 ${echo.unfiltered.p95.toFixed(0)}`);
console.log(`  filtered   median ${echo.filtered.median.toFixed(0)}, p95 ${echo.filtered.p95.toFixed(0)}  (${echoRatio.toFixed(2)}x)`);
goals.push(['echo filtered within 1.5x of unfiltered', echoRatio <= 1.5]);

const child = spawnSync(process.execPath, ['--expose-gc', self, '--memory-child', file], { encoding: 'utf8' });
if (child.status === 0) {
  const { before, after } = JSON.parse(child.stdout);
  const growth = (after - before) / 1e6;
  console.log(`memory: one filtered 200x60 terminal after ${growthLines} lines grows the process by ${growth.toFixed(1)} MB`);
  goals.push(['memory growth <= 25 MB', growth <= 25]);
} else {
  console.log(`memory: the measuring child failed: ${child.stderr}`);
}
console.log(`load average at the end: ${os.loadavg()[0].toFixed(1)}`);
console.log('goals:');
for (const [name, met] of goals) console.log(`  ${met ? 'met    ' : 'missed '} ${name}`);
