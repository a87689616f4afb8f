#!/usr/bin/env node
// The addon's first window poll (every subrole read) against later polls (subroles cached),
// through a desktop-sim server (one socket round trip per platform call), for one application
// with 250 to 2000 windows. Prints, per size, the first poll (three processes), the later polls
// (five in each), their ratio, the first poll's cost per window against the smallest size's
// (1.0 = linear in windows), and the desktop requests (socket round trips) per window of a first
// and of a later poll.
// Usage: node trellune-native/bench/window_poll_first.mjs [windows...]   (after a build;
// TRELLUNE_BUILD_DIR picks another build)
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDesktopProxy } from '../../tests/support/desktop-proxy.mjs';
import { oneApplicationScene } from '../../tests/trellune-native/support.mjs';

const self = fileURLToPath(import.meta.url);
const repoRoot = path.resolve(path.dirname(self), '../..');
const buildDir = process.env.TRELLUNE_BUILD_DIR ?? path.join(repoRoot, 'build', 'default');
const bin = (name) => path.join(buildDir, 'bin', name);
const laterPolls = 5;
const runs = 3;  // processes per size; the medians stand for the size

// Child: the first poll after loading, then later polls, in milliseconds.
async function measure() {
  const addon = createRequire(import.meta.url)(bin('trellune-native.node'));
  const poll = () => new Promise((resolve) => {
    const start = process.hrtime.bigint();
    addon.getWindowVisibleData((error, windows) =>
      resolve({ ms: Number(process.hrtime.bigint() - start) / 1e6, count: windows.length }));
  });
  const first = await poll();
  const later = [];
  for (let i = 0; i < laterPolls; i++) later.push((await poll()).ms);
  console.log(JSON.stringify({ first: first.ms, count: first.count, later }));
}

// A desktop-sim server on the scene while `body` runs, with the server's socket and folder.
async function withServer(scenePath, body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'poll-bench-'));
  const socketPath = path.join(dir, 'desktop.sock');
  const server = spawn(bin('desktop-sim'), ['serve', '--scene', scenePath, '--socket', socketPath],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => server.stdout.once('data', resolve));
  try {
    return await body({ dir, socketPath });
  } finally {
    server.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function runChild(socket) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [self], {
      env: { ...process.env, POLL_BENCH_CHILD: '1', TRELLUNE_DESKTOP: socket },
      stdio: ['ignore', 'pipe', 'ignore'],  // stderr: a log line per window found
    });
    let stdout = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => { stdout += chunk; });
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0) reject(new Error(`bench child failed with ${code}`));
      else resolve(JSON.parse(stdout.trim().split('\n').at(-1)));
    });
  });
}

// Desktop requests of the first and of the second poll, counted through a proxy (which slows
// every request down, so the timed runs go to the server directly).
async function requestsPerPoll(desktop) {
  const proxy = await startDesktopProxy(null, desktop);
  try {
    await runChild(proxy.socketPath);
  } finally {
    await proxy.stop();
  }
  const starts = proxy.requests.flatMap((method, i) =>
    (method === 'cg_window_list_copy_window_info' ? [i] : []));
  return [starts[1] - starts[0], starts[2] - starts[1]];
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const sizes = process.argv.slice(2).map(Number);
  if (!sizes.length) sizes.push(250, 500, 1000, 2000);
  const sceneDir = fs.mkdtempSync(path.join(os.tmpdir(), 'poll-bench-scenes-'));
  const rows = [];
  try {
    for (const windows of sizes) {
      const scene = oneApplicationScene(sceneDir, windows);
      const firsts = [];
      const laters = [];
      let requests;
      await withServer(scene, async (desktop) => {
        for (let run = 0; run < runs; run++) {
          const result = await runChild(desktop.socketPath);
          if (result.count !== windows) throw new Error(`${windows} windows, the poll saw ${result.count}`);
          firsts.push(result.first);
          laters.push(...result.later);
        }
      });
      await withServer(scene, async (desktop) => { requests = await requestsPerPoll(desktop); });
      rows.push({ windows, firsts, laters, requests });
    }
  } finally {
    fs.rmSync(sceneDir, { recursive: true, force: true });
  }
  // On a shared machine the quickest run is the least disturbed: minimums lead, medians follow.
  const base = Math.min(...rows[0].firsts) / rows[0].windows;
  for (const { windows, firsts, laters, requests } of rows) {
    const first = Math.min(...firsts);
    const later = Math.min(...laters);
    console.log(`${windows} windows: first poll ${first.toFixed(0)} ms (median ` +
      `${median(firsts).toFixed(0)}), later poll ${later.toFixed(0)} ms (median ` +
      `${median(laters).toFixed(0)}); first/later ${(first / later).toFixed(2)} (medians ` +
      `${(median(firsts) / median(laters)).toFixed(2)}); first poll per window ` +
      `${((first / windows) * 1000).toFixed(0)} µs, ${(first / windows / base).toFixed(2)}x the ` +
      `${rows[0].windows}-window figure; desktop requests per window ` +
      `${(requests[0] / windows).toFixed(2)} first, ${(requests[1] / windows).toFixed(2)} later ` +
      `(${(requests[0] / requests[1]).toFixed(2)}x)`);
  }
}

if (process.env.POLL_BENCH_CHILD) await measure();
else await main();
