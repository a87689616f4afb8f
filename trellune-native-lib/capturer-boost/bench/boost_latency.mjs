#!/usr/bin/env node
// How long capturerBooster holds the host's JS thread when no capturer listens: first connects,
// queued boosts, boosts into a full queue, and the boost that empties the map. Prints per-call
// figures and their ratio to a trivial export measured in the same run.
// Usage: node trellune-native-lib/capturer-boost/bench/boost_latency.mjs   (after a build;
// TRELLUNE_BUILD_DIR picks another build)
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const buildDir = process.env.TRELLUNE_BUILD_DIR ?? path.join(repoRoot, 'build', 'default');
const plugin = createRequire(import.meta.url)(
  path.join(buildDir, 'bin', 'libtrellune_native_plugin.node'));

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'boost-bench-'));
process.env.HOME = home;

function time(call) {
  const start = process.hrtime.bigint();
  call();
  return Number(process.hrtime.bigint() - start) / 1000;  // microseconds
}

function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { n: sorted.length, median: at(0.5), p99: at(0.99), max: sorted.at(-1) };
}

const runs = {};
runs['baseline: isTargetingTrelluneWindow'] =
  Array.from({ length: 2000 }, () => time(() => plugin.isTargetingTrelluneWindow()));
// Ids 1..64: each boost creates a context and socket and connects to an endpoint nobody binds.
runs['first boost of an id (connect, queue)'] =
  Array.from({ length: 64 }, (_, i) => time(() => plugin.capturerBooster(i + 1)));
// Same id again: frames wait in the socket's queue until it is full (1000 frames)...
runs['repeat boost, queue filling'] =
  Array.from({ length: 990 }, () => time(() => plugin.capturerBooster(1)));
// ...then each boost fails at once instead of waiting for a capturer.
runs['repeat boost, queue full'] =
  Array.from({ length: 1000 }, () => time(() => plugin.capturerBooster(1)));
// The 65th id sends, then closes all 65 connections.
runs['65th id (sends, then empties the map)'] = [time(() => plugin.capturerBooster(65))];
runs['cleanupCapturerBoosterMap(1)'] = [time(() => plugin.cleanupCapturerBoosterMap(1))];

const base = summary(runs['baseline: isTargetingTrelluneWindow']).median;
console.log('capturerBooster with no capturer listening (microseconds per call)');
console.log(`${'case'.padEnd(42)} ${'n'.padStart(5)} ${'median'.padStart(9)} ${'p99'.padStart(9)} ${'max'.padStart(9)} ${'median/baseline'.padStart(16)}`);
for (const [name, samples] of Object.entries(runs)) {
  const s = summary(samples);
  console.log(`${name.padEnd(42)} ${String(s.n).padStart(5)} ${s.median.toFixed(1).padStart(9)} ${s.p99.toFixed(1).padStart(9)} ${s.max.toFixed(1).padStart(9)} ${(s.median / base).toFixed(1).padStart(16)}`);
}
const worst = Math.max(...Object.values(runs).flat());
console.log(`longest single call: ${(worst / 1000).toFixed(2)} ms`);
fs.rmSync(home, { recursive: true, force: true });
