// Remote control from the JS call to the posted event, 10,000 events at a time: global moves and
// moves aimed at a window, on an in-process simulated desktop (also one with a fullscreen
// application, in process) and through a desktop-sim server.
// Every event is timed from just before its JS call to its posted timestamp (both the monotonic
// uptime clock). Calls are made back to back, so a call waits while the emulator's queue of 8 is
// full: the latency includes that wait and the rate is the emulator's.
//
//   node trellune-native-lib/plugin/bench/remote_control_latency.mjs [count]
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDesktop } from '../../../tests/support/desktop-sim.mjs';
import { pluginPath, testingPluginPath } from '../../../tests/support/plugin.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const scene = path.join(repo, 'examples/scenes/plain-desk.json');
const fullscreenScene = path.join(repo, 'examples/scenes/fullscreen-app.json');
const count = Number(process.argv[2] ?? 10000);

// Runs in a child so that each backend is chosen afresh. Prints one JSON line per kind.
const child = String.raw`
import { createRequire } from 'node:module';
import net from 'node:net';
const plugin = createRequire(import.meta.url)(process.env.TESTING_PLUGIN);
const count = Number(process.env.COUNT);
const socketPath = process.env.TRELLUNE_DESKTOP;

let connection;
let buffer = '';
const pending = new Map();
let nextId = 0;
function call(method, params) {
  if (!connection) {
    connection = net.createConnection(socketPath);
    connection.setEncoding('utf8');
    connection.on('data', (chunk) => {
      buffer += chunk;
      let i;
      while ((i = buffer.indexOf('\n')) >= 0) {
        const m = JSON.parse(buffer.slice(0, i));
        buffer = buffer.slice(i + 1);
        pending.get(m.id)?.(m.result);
        pending.delete(m.id);
      }
    });
  }
  const id = ++nextId;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    connection.write(JSON.stringify({ id, method, params }) + '\n');
  });
}
async function posted(since) {
  if (!socketPath) return plugin.testPostedEvents(since).map(([timestamp]) => timestamp);
  const all = [];
  for (let from = since; ;) {
    const r = await call('desktop.posted_events', { since: from });
    all.push(...r.events.map((e) => e.timestamp));
    if (r.events.length === 0 || r.next === from) break;
    from = r.next;
  }
  return all;
}
async function mark() {
  if (!socketPath) return plugin.testPostedEvents(0).length;
  return (await call('desktop.posted_events', { since: 1e9 })).next;
}

const rc = plugin.startRemoteControl();
const wid = Number(process.env.WID);
const kinds = [
  ['global move', (i) => plugin.sendMouseMove.call(rc, 'bench', false, 100 + (i % 500), 300, 0)],
  ['move in window', (i) => plugin.sendMouseMoveToWid.call(rc, 'bench', wid, i % 500, 50)],
];
for (const [kind, send] of process.env.WINDOW_ONLY ? kinds.slice(1) : kinds) {
  let since = await mark();
  for (let i = 0; i < 200; i++) send(i);  // warm-up
  while ((await posted(since)).length < 200) await new Promise((r) => setImmediate(r));
  since += 200;
  const called = new Float64Array(count);
  for (let i = 0; i < count; i++) {
    called[i] = Number(process.hrtime.bigint());
    send(i);
  }
  let stamps = [];
  while ((stamps = await posted(since)).length < count) await new Promise((r) => setTimeout(r, 5));
  const latencies = stamps.map((t, i) => (t - called[i]) / 1000).sort((a, b) => a - b);
  const seconds = (stamps[count - 1] - called[0]) / 1e9;
  console.log(JSON.stringify({
    kind,
    median_us: latencies[Math.floor(count / 2)],
    p99_us: latencies[Math.floor(count * 0.99)],
    per_event_us: (seconds * 1e6) / count,
    rate_per_s: count / seconds,
  }));
}
connection?.end();
process.exit(0);
`;

function run(env) {
  return new Promise((resolve, reject) => {
    const p = spawn(process.execPath, ['--input-type=module', '-e', child], {
      env: { ...process.env, TESTING_PLUGIN: testingPluginPath, PLUGIN: pluginPath,
        COUNT: String(count), ...env },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    p.stdout.on('data', (d) => { out += d; });
    p.on('error', reject);
    p.on('close', (code) => (code === 0 ? resolve(out.trim().split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l)))
      : reject(new Error(`benchmark child exited with ${code}`))));
  });
}

const rows = [];
const inProcessEnv = { TRELLUNE_DESKTOP_SCENE: scene, WID: '1011' };
delete process.env.TRELLUNE_DESKTOP;
for (const r of await run(inProcessEnv)) rows.push({ desktop: 'in process', ...r });
// A window on a fullscreen space makes every window list read the displays on the JS thread.
const fullscreenEnv = { TRELLUNE_DESKTOP_SCENE: fullscreenScene, WID: '3011', WINDOW_ONLY: '1' };
for (const r of await run(fullscreenEnv)) rows.push({ desktop: 'fullscreen', ...r });
const desktop = await startDesktop(null, { scene: 'plain-desk' });
try {
  for (const r of await run({ TRELLUNE_DESKTOP: desktop.socketPath, TRELLUNE_DESKTOP_SCENE: '',
    WID: '1011' })) {
    rows.push({ desktop: 'desktop-sim', ...r });
  }
} finally {
  await desktop.stop();
}
console.log(`${count} events per row; latency from the JS call to the posted timestamp`);
for (const r of rows) {
  console.log(`${r.desktop.padEnd(12)} ${r.kind.padEnd(15)} median ${r.median_us.toFixed(1).padStart(8)} µs`
    + `  p99 ${r.p99_us.toFixed(1).padStart(8)} µs  ${r.per_event_us.toFixed(1).padStart(7)} µs/event`
    + `  ${Math.round(r.rate_per_s).toString().padStart(7)} events/s`);
}
