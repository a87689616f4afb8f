#!/usr/bin/env node
// Sharing-tab command rate: how fast the host can issue commands (JS call to return) and how
// fast the overlay's tab controller takes them. After N commands the host sends window data
// that does not parse; the controller logs that it could not read it once it has handled every
// command before it, and the line comes back through the plugin's log relay. The rate is N over
// the time from the first command to that line; the same run with N = 0 gives the fixed cost of
// the marker's round trip, shown separately.
// Usage: node trellune-native-lib/plugin/bench/sharing_tab_commands.mjs   (after a build;
// TRELLUNE_BUILD_DIR picks another build)
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const buildDir = process.env.TRELLUNE_BUILD_DIR ?? path.join(repoRoot, 'build', 'default');
process.env.TRELLUNE_CRASH_REPORT_URL ??= '';
const plugin = createRequire(import.meta.url)(
  path.join(buildDir, 'bin', 'libtrellune_native_plugin.node'));

// Resolvers waiting for a text in the overlay's relayed lines ("<time>  INFO <target>: …").
const waiting = new Map();
plugin.initLogger((text) => {
  for (const [line, resolve] of waiting) {
    if (text.includes(`: ${line}`)) {
      waiting.delete(line);
      resolve(process.hrtime.bigint());
    }
  }
});
const overlayLine = (line) => new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error(`the overlay never logged "${line}"`)), 30000);
  waiting.set(line, (time) => {
    clearTimeout(timer);
    resolve(time);
  });
});

const keep = setInterval(() => {}, 1000);
const ids = Array.from({ length: 10 }, (_, i) => 1000 + i);
// A mix of what a host sends while the pointer moves and sharing changes.
const commands = [
  (tab, i) => plugin.setCurrentMousePosition.call(tab, i % 1440, i % 900),
  (tab) => plugin.sharingTabSetSharedWids.call(tab, ids),
  (tab, i) => plugin.sharingTabShow.call(tab, true, i % 2 === 0, false),
  (tab) => plugin.sharingTabSetColor.call(tab, '#9D28B2'),
];

async function run(n) {
  const controller = overlayLine('tab controller starting');
  const tab = plugin.sharingTabStart(() => {});
  // Commands sent before the tab window is up wait for it; measure the running overlay.
  await controller;
  // The marker: window data that does not parse, which the controller reports when it
  // handles it, after every command before it.
  const handled = overlayLine('Failed to deserialize window data');
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) commands[i % commands.length](tab, i);
  const issued = process.hrtime.bigint();
  plugin.sharingTabSetShareableWindowsJson.call(tab, 'not window data');
  const taken = await handled;
  const stopped = overlayLine('tab process received exit request');
  plugin.sharingTabStop.call(tab);
  await stopped;
  return { issuedMs: Number(issued - start) / 1e6, takenMs: Number(taken - start) / 1e6 };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rounds = 5;
const results = [];
for (const n of [0, 1000, 10000, 50000]) {
  const runs = [];
  for (let r = 0; r < rounds; r++) runs.push(await run(n));
  results.push({ n, issued: median(runs.map((x) => x.issuedMs)), taken: median(runs.map((x) => x.takenMs)) });
}
clearInterval(keep);

const fixed = results[0].taken;
console.log(`sharing-tab commands to the tab controller, median of ${rounds} runs (marker round trip ${fixed.toFixed(1)} ms)`);
console.log(`${'commands'.padStart(8)} ${'JS issue ms'.padStart(12)} ${'JS calls/s'.padStart(12)} ${'handled ms'.padStart(10)} ${'handled/s'.padStart(12)} ${'net of fixed/s'.padStart(15)}`);
for (const { n, issued, taken } of results.slice(1)) {
  console.log(`${String(n).padStart(8)} ${issued.toFixed(1).padStart(12)} ${Math.round(n / (issued / 1000)).toString().padStart(12)} ${taken.toFixed(1).padStart(10)} ${Math.round(n / (taken / 1000)).toString().padStart(12)} ${Math.round(n / (Math.max(taken - fixed, 0.001) / 1000)).toString().padStart(15)}`);
}
