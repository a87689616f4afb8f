// Runs the soak: a desktop-sim server, the host (host.mjs) on it, and around them the pointer
// and the scene's windows moving, and other desktop-sim clients connecting, disconnecting and
// being killed mid-request (their windows opening and closing under the host's input bursts).
// Prints every figure and exits non-zero when a bound is broken.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDesktop } from '../support/desktop-sim.mjs';
import { binDir } from '../support/native-modules.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const seconds = Math.round(Number(process.env.SOAK_MINUTES ?? 3) * 60);
// Host memory may grow from the middle of the run to its end by at most this much: after the
// warm-up the modules' caches and V8's heap have reached their working size.
const growthBound = { ratio: 0.1, mib: 0 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const random = (n) => Math.floor(Math.random() * n);

const desktop = await startDesktop(null, { scene: 'plain-desk' });
await desktop.setTrust({ accessibility: true, input_monitoring: true, screen_recording: true });

// A desktop-sim client in its own process: it opens a window, then asks for the window list
// until it leaves or is killed.
const clientSource = `
  import net from "node:net";
  const socket = net.createConnection(process.env.TRELLUNE_DESKTOP);
  let id = 0, buffer = "";
  const waiting = new Map();
  socket.setEncoding("utf8");
  socket.on("data", (chunk) => {
    buffer += chunk;
    let n;
    while ((n = buffer.indexOf("\\n")) >= 0) {
      const message = JSON.parse(buffer.slice(0, n));
      buffer = buffer.slice(n + 1);
      waiting.get(message.id)?.(message.result);
      waiting.delete(message.id);
    }
  });
  const call = (method, params = {}) => new Promise((resolve) => {
    waiting.set(++id, resolve);
    socket.write(JSON.stringify({ id, method, params }) + "\\n");
  });
  socket.on("connect", async () => {
    const window = await call("ns_window_create", { rect: [100 + Math.random() * 600, 100, 400, 300], style_mask: 15, backing: 2, defer: false });
    await call("ns_window_make_key_and_order_front", { window });
    console.log("open");
    const until = Date.now() + Number(process.env.LIFE_MS);
    while (Date.now() < until) await call("cg_window_list_copy_window_info", { options: 1, relative_to: 0 });
    socket.end();
  });
`;
const clients = { connected: 0, disconnected: 0, killed: 0 };
const liveClients = new Set();
function startClient() {
  const kill = Math.random() < 0.5;
  const child = spawn(process.execPath, ['--input-type=module', '-e', clientSource], {
    env: { ...desktop.env, LIFE_MS: String(kill ? 60000 : 200 + random(1500)) },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  liveClients.add(child);
  child.stdout.setEncoding('utf8').on('data', () => {
    clients.connected += 1;
    if (kill) setTimeout(() => child.kill('SIGKILL'), 100 + random(1500));
  });
  child.on('exit', (code, signal) => {
    liveClients.delete(child);
    if (signal === 'SIGKILL') clients.killed += 1;
    else if (code === 0) clients.disconnected += 1;
  });
}

const host = spawn(process.execPath, ['--expose-gc', path.join(here, 'host.mjs')], {
  env: { ...desktop.env, BIN_DIR: binDir, SOAK_SECONDS: String(seconds), TRELLUNE_CRASH_REPORT_URL: '' },
  stdio: ['ignore', 'pipe', 'pipe'],
});
// The modules' own diagnostics on stderr (accessibility answers and the like) are kept aside and
// shown only when the host fails.
let hostErr = '';
host.stderr.setEncoding('utf8').on('data', (chunk) => { hostErr = (hostErr + chunk).slice(-20000); });
let hostOut = '';
host.stdout.setEncoding('utf8').on('data', (chunk) => {
  hostOut += chunk;
  process.stdout.write(chunk.split('\n').filter((l) => /^(started|middle) /.test(l)).map((l) => `host ${l}\n`).join(''));
});
const hostDone = new Promise((resolve) => host.on('exit', (code, signal) => resolve({ code, signal })));
let hostRunning = true;
hostDone.then(() => { hostRunning = false; });

// Events the host posted, counted from the desktop's log as it grows.
let logNext = 0;
let sentByHost = 0;
async function countSent() {
  const { events, next } = await desktop.call('desktop.posted_events', { since: logNext });
  sentByHost += events.filter((e) => e.poster_pid === host.pid).length;
  logNext = next;
}

while (!/^started /m.test(hostOut) && hostRunning) await sleep(50);
logNext = (await desktop.call('desktop.posted_events', { since: 1e12 })).next;  // the warm-up's are not counted
const scene = [1010, 1011, 1020];
while (hostRunning) {
  await desktop.move(random(1440), random(900));
  if (random(4) === 0) {
    await desktop.setWindow(scene[random(3)], { x: random(800), y: 25 + random(400) });
  }
  if (random(50) === 0 && liveClients.size < 3) startClient();
  if (random(20) === 0) await countSent();
  await sleep(20);
}
const { code, signal } = await hostDone;
for (const child of liveClients) child.kill('SIGKILL');
while (liveClients.size) await sleep(20);
await countSent();
await desktop.stop();

const line = /^result (.*)$/m.exec(hostOut);
if (!line) {
  console.log(`soak: the host ended (code ${code}, signal ${signal}) without its figures\n${hostErr.split('\n').slice(-30).join('\n')}`);
  process.exit(1);
}
const r = JSON.parse(line[1]);
const { start, middle, end } = r.memory;
const memoryBound = Math.round(middle * (1 + growthBound.ratio) + growthBound.mib);
const checks = {
  'host exit status 0': code === 0 && signal === null,
  'secrets leaked 0': r.secretsLeaked === 0,
  'child processes left 0': r.childrenLeft === 0,
  'descriptors equal': r.fds.start === r.fds.end,
  'threads equal': r.threads.start === r.threads.end,
  [`memory at end <= ${memoryBound} MiB`]: end <= memoryBound,
  'no host errors': r.errors.length === 0,
};
console.log(`
soak: ${seconds} s, host pid ${r.pid}
  remote control:   ${r.burstsSent} bursts, events posted ${r.eventsPosted}, sent ${sentByHost} (input to windows closed under a burst is dropped)
  global injection: ${r.globalInjection}
  terminals:        8 at once, ${r.terminalsSpawned} spawned, ${r.resizes} resizes, chunks delivered ${r.chunksDelivered}
  secrets:          shown locally in ${r.secretsShown} chunks, leaked ${r.secretsLeaked}
  sharing tab:      ${r.tabCycles} cycles, ${r.tabCommands} commands
  window data:      addon polls ${r.addonPolls}, plugin polls ${r.pluginPolls}, share boxes ${r.shareBoxes}
  desktop clients:  ${clients.connected} connected, ${clients.disconnected} disconnected, ${clients.killed} killed mid-request
  host memory:      start ${start} MiB, middle ${middle} MiB, end ${end} MiB (bound: middle + ${growthBound.ratio * 100}% + ${growthBound.mib} MiB = ${memoryBound} MiB)
                    of which V8's heap in use: ${r.heap.start}, ${r.heap.middle}, ${r.heap.end} MiB
  descriptors:      start ${r.fds.start}, end ${r.fds.end}${r.fds.start === r.fds.end ? '' : ` (opened: ${r.descriptorsOpened.join(', ')}; closed: ${r.descriptorsClosed.join(', ')})`}
  threads:          start ${r.threads.start}, end ${r.threads.end}
  child processes left: ${r.childrenLeft}${r.errors.length ? `\n  errors: ${r.errors.join('; ')}` : ''}
`);
let ok = true;
for (const [name, passed] of Object.entries(checks)) {
  if (!passed) {
    console.log(`soak: FAILED: ${name}`);
    ok = false;
  }
}
process.exit(ok ? 0 : 1);
