#!/usr/bin/env node
// Sharing-tab command rate: how fast the host can issue commands (JS call to return) and how
// fast they reach the overlay's command intake. After N commands the host stops the tab; the
// overlay's message loop logs "tab process received exit request" once it has taken every
// command before the Exit, and that line comes back through the plugin's log relay. The rate
// is N over the time from the first command to that line; the same run with N = 0 gives the
// fixed cost of the stop and the relay, shown separately.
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

let waiting = null;
plugin.initLogger((text) => {
  // The overlay's own line, relayed whole: "<time>  INFO <target>: tab process received …".
  if (waiting && text.includes('tab process received exit request"')) {
    waiting(process.hrtime.bigint());
    waiting = null;
  }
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
  const tab = plugin.sharingTabStart(() => {});
  const intake = new Promise((resolve) => { waiting = resolve; });
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) commands[i % commands.length](tab, i);
  const issued = process.hrtime.bigint();
  plugin.sharingTabStop.call(tab);
  const taken = await Promise.race([intake, new Promise((_, reject) => setTimeout(
    () => reject(new Error('the overlay never reported the exit request')), 30000))]);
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
console.log(`sharing-tab commands, median of ${rounds} runs (stop + relay fixed cost ${fixed.toFixed(1)} ms)`);
console.log(`${'commands'.padStart(8)} ${'JS issue ms'.padStart(12)} ${'JS calls/s'.padStart(12)} ${'intake ms'.padStart(10)} ${'to intake/s'.padStart(12)} ${'net of fixed/s'.padStart(15)}`);
for (const { n, issued, taken } of results.slice(1)) {
  console.log(`${String(n).padStart(8)} ${issued.toFixed(1).padStart(12)} ${Math.round(n / (issued / 1000)).toString().padStart(12)} ${taken.toFixed(1).padStart(10)} ${Math.round(n / (taken / 1000)).toString().padStart(12)} ${Math.round(n / (Math.max(taken - fixed, 0.001) / 1000)).toString().padStart(15)}`);
}
