#!/usr/bin/env node
// Time from getWindowVisibleData to its callback on a desktop of 200 windows (and 50 and 1000
// for the trend), on the in-process simulated desktop and through a desktop-sim server (one
// socket round trip per platform call). The snapshot runs on the host's JS thread, so this is
// also how long one poll holds the host's event loop.
// Usage: node trellune-native-lib/plugin/bench/window_snapshot.mjs   (after a build;
// TRELLUNE_BUILD_DIR picks another build)
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);
const repoRoot = path.resolve(path.dirname(self), '../../..');
const buildDir = process.env.TRELLUNE_BUILD_DIR ?? path.join(repoRoot, 'build', 'default');
const bin = (name) => path.join(buildDir, 'bin', name);

// Applications of five windows each on two user spaces; a few windows on every space, a few
// untitled, some at level 3 (panels).
function scene(windows) {
  const applications = [];
  const list = [{ id: 1, pid: 99, owner: 'Window Server', title: 'Menubar', level: 24,
    bounds: { X: 0, Y: 0, Width: 1440, Height: 25 }, spaces: [] }];
  for (let i = 0; i < windows - 1; i++) {
    const app = Math.floor(i / 5);
    if (i % 5 === 0) applications.push({ pid: 1000 + app, name: `App ${app}` });
    list.push({
      id: 100 + i, pid: 1000 + app, title: i % 5 === 4 ? '' : `Window ${i}`,
      level: i % 11 === 5 ? 3 : 0,
      bounds: { X: (i * 37) % 1000, Y: 30 + (i * 23) % 600, Width: 300 + i % 200, Height: 200 + i % 150 },
      spaces: i % 13 === 7 ? 'all' : [1 + (i % 2)],
    });
  }
  return {
    displays: [{ id: 1, frame: { X: 0, Y: 0, Width: 1440, Height: 900 } }],
    spaces: [{ id: 1, type: 0, display: 1 }, { id: 2, type: 0, display: 1 }],
    applications, windows: list,
  };
}

// Child: time `rounds` snapshots (after two warm-up rounds) and print the samples.
async function measure() {
  const plugin = createRequire(import.meta.url)(bin('libtrellune_native_plugin.node'));
  const reader = plugin.startWindowDataReader();
  const once = () => new Promise((resolve) => {
    const start = process.hrtime.bigint();
    plugin.getWindowVisibleData.call(reader, (windows) =>
      resolve({ ms: Number(process.hrtime.bigint() - start) / 1e6, count: windows.length }));
  });
  const keep = setInterval(() => {}, 1000);
  await once();
  await once();
  const samples = [];
  let count = 0;
  for (let i = 0; i < Number(process.env.ROUNDS); i++) {
    const { ms, count: n } = await once();
    samples.push(ms);
    count = n;
  }
  clearInterval(keep);
  plugin.stopWindowDataReader.call(reader);
  console.log(JSON.stringify({ samples, count }));
}

function runChild(env) {
  const run = spawnSync(process.execPath, [self], {
    env: { ...process.env, SNAPSHOT_BENCH_CHILD: '1', ...env }, encoding: 'utf8',
  });
  if (run.status !== 0) throw new Error(`bench child failed: ${run.stderr}`);
  return JSON.parse(run.stdout.trim().split('\n').at(-1));
}

async function withServer(scenePath, body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'snapshot-bench-'));
  const socket = path.join(dir, 'desktop.sock');
  const server = spawn(bin('desktop-sim'), ['serve', '--scene', scenePath, '--socket', socket],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => server.stdout.once('data', resolve));
  try {
    return body(socket);
  } finally {
    server.kill('SIGTERM');
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p90: at(0.9), max: sorted.at(-1) };
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'snapshot-scenes-'));
  const rows = [];
  try {
    for (const windows of [50, 200, 1000]) {
      const scenePath = path.join(dir, `desk-${windows}.json`);
      fs.writeFileSync(scenePath, JSON.stringify(scene(windows)));
      const rounds = String(windows >= 1000 ? 10 : 30);
      const local = runChild({ TRELLUNE_DESKTOP_SCENE: scenePath, ROUNDS: rounds });
      rows.push({ desktop: 'in process', windows, ...local });
      const served = await withServer(scenePath, (socket) =>
        runChild({ TRELLUNE_DESKTOP: socket, ROUNDS: rounds }));
      rows.push({ desktop: 'desktop-sim', windows, ...served });
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log('getWindowVisibleData: request to callback (milliseconds)');
  console.log(`${'desktop'.padEnd(12)} ${'windows'.padStart(7)} ${'in snapshot'.padStart(11)} ${'median'.padStart(8)} ${'p90'.padStart(8)} ${'max'.padStart(8)} ${'us/window'.padStart(10)}`);
  for (const row of rows) {
    const s = summary(row.samples);
    console.log(`${row.desktop.padEnd(12)} ${String(row.windows).padStart(7)} ${String(row.count).padStart(11)} ${s.median.toFixed(2).padStart(8)} ${s.p90.toFixed(2).padStart(8)} ${s.max.toFixed(2).padStart(8)} ${((s.median * 1000) / row.windows).toFixed(1).padStart(10)}`);
  }
}

if (process.env.SNAPSHOT_BENCH_CHILD) await measure();
else await main();
