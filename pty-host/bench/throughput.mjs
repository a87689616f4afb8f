// End-to-end figures of the terminal module, measured in one run and printed as ratios:
//   output throughput: a program writing N MB, delivered to the onData callback, with and without
//   the secret filter, against the same program piped through `cat` by child_process;
//   keystroke echo latency: write one byte, wait for its echo, with and without the filter.
// Usage: node pty-host/bench/throughput.mjs [megabytes=50] [echo-rounds=200]
import { spawn as spawnProcess } from 'node:child_process';
import { loadNativeModule } from '../../tests/support/native-modules.mjs';

const pty = loadNativeModule('libpty_host.node');
const megabytes = Number(process.argv[2] ?? 50);
const rounds = Number(process.argv[3] ?? 200);
const bytes = megabytes * 1e6;
const writer = `yes 'drwxr-xr-x  2 user staff   4096 Dec 13 08:50 some-directory-name' | head -c ${bytes}`;

function viaPty(filter) {
  return new Promise((resolve) => {
    const start = process.hrtime.bigint();
    const t = pty.spawn('/bin/sh', ['-c', `stty raw -echo; ${writer}; sleep 0.3`], {
      env: {}, cols: 200, rows: 60, filter_secrets: filter,
    });
    let received = 0;
    let last = start;
    pty.onData(t, (client) => {
      received += client.length;
      last = process.hrtime.bigint();
    });
    pty.onExit(t, () => setTimeout(() => resolve({ seconds: Number(last - start) / 1e9, received }), 300));
  });
}

function viaPipe() {
  return new Promise((resolve) => {
    const start = process.hrtime.bigint();
    const child = spawnProcess('/bin/sh', ['-c', `${writer} | cat`], { stdio: ['ignore', 'pipe', 'inherit'] });
    let received = 0;
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => (received += d.length));
    child.on('close', () => resolve({ seconds: Number(process.hrtime.bigint() - start) / 1e9, received }));
  });
}

function echoLatency(filter) {
  return new Promise((resolve) => {
    const t = pty.spawn('/bin/sh', ['-c', 'stty raw -echo; exec cat'], { env: {}, filter_secrets: filter });
    const samples = [];
    let sentAt = 0n;
    let pending = 0;
    const next = () => {
      if (samples.length === rounds) {
        pty.stop(t);
        samples.sort((a, b) => a - b);
        resolve({ median: samples[samples.length >> 1], p95: samples[Math.floor(samples.length * 0.95)] });
        return;
      }
      pending = 1;
      sentAt = process.hrtime.bigint();
      pty.write(t, 'x');
    };
    pty.onData(t, (client, host) => {
      if (pending && host.includes('x')) {
        pending = 0;
        samples.push(Number(process.hrtime.bigint() - sentAt) / 1e3);
        setImmediate(next);
      }
    });
    setTimeout(next, 200);
  });
}

function filterAvailable() {
  try {
    pty.stop(pty.spawn('/bin/true', [], { env: {}, filter_secrets: true }));
    return true;
  } catch {
    return false;
  }
}

const mbps = (r) => bytes / 1e6 / r.seconds;
const pipe = await viaPipe();
const raw = await viaPty(false);
console.log(`output of ${megabytes} MB (200x60):`);
console.log(`  child_process pipe through cat: ${mbps(pipe).toFixed(1)} MB/s`);
console.log(`  pty, no filter:                 ${mbps(raw).toFixed(1)} MB/s  (${(mbps(raw) / mbps(pipe)).toFixed(2)}x the pipe)`);
const withFilter = filterAvailable();
if (withFilter) {
  const filtered = await viaPty(true);
  console.log(`  pty, secret filter:             ${mbps(filtered).toFixed(1)} MB/s  (${(mbps(filtered) / mbps(pipe)).toFixed(2)}x the pipe, ${(mbps(filtered) / mbps(raw)).toFixed(2)}x unfiltered)`);
}
const echoRaw = await echoLatency(false);
console.log(`keystroke echo over ${rounds} rounds (microseconds):`);
console.log(`  no filter:     median ${echoRaw.median.toFixed(0)}, p95 ${echoRaw.p95.toFixed(0)}`);
if (withFilter) {
  const echoFiltered = await echoLatency(true);
  console.log(`  secret filter: median ${echoFiltered.median.toFixed(0)}, p95 ${echoFiltered.p95.toFixed(0)}  (${(echoFiltered.median / echoRaw.median).toFixed(2)}x)`);
}
