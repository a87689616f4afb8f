// The soak's host: one Node process with the three modules loaded, driving all of them at once
// for SOAK_SECONDS on the desktop-sim server in TRELLUNE_DESKTOP. Prints "result <json>" last.
import { createRequire } from 'node:module';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const require = createRequire(import.meta.url);
const bin = process.env.BIN_DIR;
const plugin = require(path.join(bin, 'libtrellune_native_plugin.node'));
const addon = require(path.join(bin, 'trellune-native.node'));
const pty = require(path.join(bin, 'libpty_host.node'));

const seconds = Number(process.env.SOAK_SECONDS ?? 180);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const random = (n) => Math.floor(Math.random() * n);
const keepAlive = setInterval(() => {}, 1000);

const figures = {
  eventsPosted: 0, burstsSent: 0, chunksDelivered: 0, secretsShown: 0, secretsLeaked: 0,
  terminalsSpawned: 0, resizes: 0, tabCycles: 0, tabCommands: 0, addonPolls: 0,
  pluginPolls: 0, shareBoxes: 'not available in this build', globalInjection: 'not available in this build',
  errors: [],
};
const noteError = (where, error) => {
  if (figures.errors.length < 20) figures.errors.push(`${where}: ${error?.message ?? error}`);
};

function sample() {
  const status = fs.readFileSync('/proc/self/status', 'utf8');
  return {
    rssMiB: Math.round(process.memoryUsage().rss / 1048576),
    heapMiB: Math.round(process.memoryUsage().heapUsed / 1048576),
    fds: fs.readdirSync('/proc/self/fd').length,
    threads: Number(/^Threads:\s+(\d+)/m.exec(status)[1]),
  };
}

function descriptors() {
  const open = new Map();
  for (const fd of fs.readdirSync('/proc/self/fd')) {
    try {
      open.set(fd, fs.readlinkSync(`/proc/self/fd/${fd}`));
    } catch {
      // the directory listing's own descriptor
    }
  }
  return open;
}

function children() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === process.pid) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// A callback that never comes is a finding, not a reason to hang: after `ms` the wait ends
// with an error noted, and the run goes on.
function answered(where, start, ms = 30000) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      noteError(where, `no answer in ${ms / 1000} s`);
      resolve();
    }, ms);
    start(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

async function until(condition, ms) {
  for (let waited = 0; waited < ms && !condition(); waited += 20) await sleep(20);
}

// --- terminals: a program printing ordinary lines between GitHub tokens --------------------
const token = () => 'ghp_' + crypto.randomBytes(27).toString('base64').replace(/[+/=]/g, 'x').slice(0, 36);
const program = 'i=0; while :; do i=$((i+1)); echo "build step $i: compiling module_$i.cpp"; ' +
  'printf "export GITHUB_TOKEN=%s\\n" "$SECRET"; ' +
  'printf "\\033[1;32mok\\033[0m step %s: 1 2 3 4 5 6 7 8 9 10 11 12\\n" $i; sleep 0.2; done';

class Terminal {
  constructor() {
    this.secret = token();
    this.tail = '';
    this.handle = pty.spawn('/bin/sh', ['-c', program],
      { env: { SECRET: this.secret, PATH: process.env.PATH }, cols: 80, rows: 24, filter_secrets: true });
    figures.terminalsSpawned += 1;
    pty.onData(this.handle, (client, host) => {
      figures.chunksDelivered += 1;
      if (host.includes(this.secret)) figures.secretsShown += 1;
      this.check(client);
    });
  }
  // The remote stream, with the end of the last chunk so a token split across two is seen.
  check(client) {
    const text = this.tail + client;
    if (text.includes(this.secret.slice(4))) figures.secretsLeaked += 1;
    this.tail = text.slice(-48);
  }
  resize() {
    const redraw = pty.resize(this.handle, 20 + random(180), 5 + random(55));
    if (redraw?.client?.includes(this.secret.slice(4))) figures.secretsLeaked += 1;
    figures.resizes += 1;
  }
  keyFrame() {
    if (pty.getIFrameData(this.handle).includes(this.secret.slice(4))) figures.secretsLeaked += 1;
  }
  stop() {
    pty.stop(this.handle);
  }
}

// --- sharing tab: start, a round of commands, stop ------------------------------------------
async function tabCycle(windows) {
  const tab = plugin.sharingTabStart(() => {});
  const commands = [
    () => plugin.sharingTabShow.call(tab, true, true, true),
    () => plugin.sharingTabSetColor.call(tab, '#FF960C'),
    () => plugin.sharingTabSetShareableWindowsJson.call(tab, JSON.stringify(windows.map((w) => ({
      wid: w.id, title: w.title ?? '', owner: w.owner ?? '', level: w.level ?? 0, pid: w.pid ?? 0,
      visible: true, bounds_x: w.x, bounds_y: w.y, bounds_w: w.w, bounds_h: w.h,
    })))),
    () => plugin.sharingTabSetSharedWids.call(tab, windows.slice(0, 2).map((w) => w.id)),
    () => plugin.sharingTabSetRemoteWindows.call(tab, windows.slice(0, 1).map((w) => ({
      localWid: w.id, remoteWid: 9000 + w.id, jid: 'peer', color: '#9D28B2', colorId: 0, userName: 'Peer',
    }))),
    () => plugin.setCurrentMousePosition.call(tab, random(1440), random(900)),
  ];
  for (const command of commands) {
    command();
    figures.tabCommands += 1;
  }
  await sleep(50);
  plugin.sharingTabHide.call(tab);
  plugin.sharingTabStop.call(tab);
  figures.tabCycles += 1;
}

// --- remote control: a burst into whatever windows are on screen now ------------------------
// The emulator's queue is bounded: a send waits while it is full, so a slow desktop (a sanitizer
// build) stretches a burst; one that outlasts the run stops at the next batch.
async function burst(rc, wids, running = () => true) {
  const keys = [['a', 'KeyA'], ['Enter', 'Enter'], ['Shift', 'ShiftLeft'], ['1', 'Digit1']];
  for (let sent = 0; sent < 10000 && running(); sent += 500) {
    for (let i = 0; i < 500; i++) {
      const wid = wids[random(wids.length)];
      switch (i % 4) {
        case 0: plugin.sendMouseMoveToWid.call(rc, 'soak', wid, random(400), random(300)); break;
        case 1: plugin.sendMouseWheelToWid.call(rc, 'soak', wid, 10, 10, 0, 3); break;
        case 2: {
          const [key, code] = keys[random(keys.length)];
          plugin.sendKeystrokeToWid.call(rc, 'soak', wid, 0, key, code, i % 8 === 2, false);
          break;
        }
        default: plugin.sendMouseMove.call(rc, 'soak', false, random(1440), random(900), 0);
      }
    }
    figures.eventsPosted += 500;
    await new Promise((resolve) => setImmediate(resolve));
  }
  figures.burstsSent += running() ? 1 : 0;
}

// --- the addon: visible window data, share boxes, the global injection when present ---------
let latestWindows = [];
function addonPoll() {
  return answered('addon getWindowVisibleData', (done) => addon.getWindowVisibleData((error, changes) => {
    figures.addonPolls += 1;
    if (error) noteError('addon poll', error);
    for (const w of changes ?? []) {
      latestWindows = latestWindows.filter((known) => known.id !== w.id);
      if (!w.removed) latestWindows.push(w);
    }
    done();
  }));
}

function tryShareBox() {
  try {
    addon.createShareBox(200 + random(200), 200, 400, 300);
    addon.closeShareBox();
    figures.shareBoxes = (typeof figures.shareBoxes === 'number' ? figures.shareBoxes : 0) + 1;
  } catch (error) {
    if (!/not available yet/.test(error.message)) noteError('share box', error);
  }
}

function tryGlobalInjection(display) {
  try {
    addon.sendMouseMove('soak', false, random(1440), random(900), 0, display);
    figures.globalInjection = (typeof figures.globalInjection === 'number' ? figures.globalInjection : 0) + 1;
    figures.eventsPosted += 1;
  } catch (error) {
    if (!/not available yet/.test(error.message)) noteError('global injection', error);
  }
}

// --- the run -------------------------------------------------------------------------------
async function warmUp() {
  const t = new Terminal();
  await until(() => figures.chunksDelivered > 0, 5000);
  t.resize();
  t.keyFrame();
  t.stop();
  await addonPoll();
  await tabCycle(latestWindows);
  const rc = plugin.startRemoteControl();
  await burst(rc, [1010]);
  plugin.stopRemoteControl.call(rc);
  tryShareBox();
  const reader = plugin.startWindowDataReader();
  await answered('plugin getWindowVisibleData', (done) => plugin.getWindowVisibleData.call(reader, done));
  plugin.stopWindowDataReader.call(reader);
  addon.runLoopTick();
  await until(() => children().length === 0, 5000);
  await sleep(500);  // the tab's stop thread and the terminal's reader wind down
  global.gc();
}

async function main() {
  console.log('warming up');  // Node sets up its stdout stream (and a descriptor) on first use
  await warmUp();
  Object.assign(figures, { eventsPosted: 0, burstsSent: 0, chunksDelivered: 0, secretsShown: 0,
    terminalsSpawned: 0, resizes: 0, tabCycles: 0, tabCommands: 0, addonPolls: 0 });
  const start = sample();
  const startDescriptors = descriptors();
  console.log(`started ${JSON.stringify(start)}`);
  const ends = Date.now() + seconds * 1000;
  const running = () => Date.now() < ends;
  const display = { displayId: 1, spaceId: 1, scaleFactor: 2, bounds: { x: 0, y: 0, width: 1440, height: 900 },
    workArea: { x: 0, y: 25, width: 1440, height: 805 } };

  const terminals = Array.from({ length: 8 }, () => new Terminal());
  const rc = plugin.startRemoteControl();
  const reader = plugin.startWindowDataReader();
  let middle = null;
  const loops = [
    (async () => {  // terminals resized, stopped and respawned
      while (running()) {
        await sleep(100);
        const i = random(terminals.length);
        if (Math.random() < 0.15) {
          terminals[i].stop();
          terminals[i] = new Terminal();
        } else {
          terminals[i].resize();
          if (Math.random() < 0.3) terminals[i].keyFrame();
        }
      }
    })(),
    (async () => {  // 100 sharing-tab cycles spread over the run
      const gap = (seconds * 1000) / 100;
      for (let n = 0; n < 100 && running(); n++) {
        const next = Date.now() + gap;
        try {
          await tabCycle(latestWindows);
        } catch (error) {
          noteError('sharing tab', error);
        }
        await sleep(Math.max(0, next - Date.now()));
      }
    })(),
    (async () => {  // remote-control bursts
      while (running()) {
        const wids = latestWindows.map((w) => w.id).filter((id) => id > 1);
        await burst(rc, wids.length ? wids : [1010], running);
        await sleep(Math.max(1000, (seconds * 1000) / 20));
      }
    })(),
    (async () => {  // the addon's poll and the host's run-loop ticks
      while (running()) {
        await addonPoll();
        addon.runLoopTick();
        if (random(20) === 0) tryShareBox();
        tryGlobalInjection(display);
        await sleep(50);
      }
    })(),
    (async () => {  // the plugin's window data reader
      while (running()) {
        await answered('plugin getWindowVisibleData',
          (done) => plugin.getWindowVisibleData.call(reader, done));
        figures.pluginPolls += 1;
        await sleep(200);
      }
    })(),
    (async () => {
      await sleep((seconds * 1000) / 2);
      middle = sample();
      console.log(`middle ${JSON.stringify(middle)}`);
    })(),
  ];
  await Promise.all(loops);

  for (const t of terminals) {
    t.keyFrame();
    t.stop();
  }
  terminals.length = 0;  // a stopped terminal keeps its pty until its handle is collected
  plugin.stopRemoteControl.call(rc);
  plugin.stopWindowDataReader.call(reader);
  addon.runLoopTick();
  await until(() => children().length === 0, 10000);
  await sleep(1000);  // let the emulator drain and the stop threads end before the last sample
  const end = sample();
  // A stopped terminal's descriptors go with its handle, which the garbage collector releases.
  for (let i = 0; i < 50 && (sample().fds !== start.fds || sample().threads !== start.threads); i++) {
    global.gc();
    await sleep(100);
  }
  const settled = sample();
  clearInterval(keepAlive);
  console.log(`result ${JSON.stringify({
    ...figures, pid: process.pid, memory: { start: start.rssMiB, middle: middle?.rssMiB, end: end.rssMiB },
    heap: { start: start.heapMiB, middle: middle?.heapMiB, end: end.heapMiB },
    fds: { start: start.fds, end: settled.fds }, threads: { start: start.threads, end: settled.threads },
    childrenLeft: children().length,
    descriptorsOpened: [...descriptors()].filter(([fd, target]) => startDescriptors.get(fd) !== target)
      .map(([fd, target]) => `${fd} -> ${target}`),
    descriptorsClosed: [...startDescriptors].filter(([fd, target]) => descriptors().get(fd) !== target)
      .map(([fd, target]) => `${fd} -> ${target}`),
  })}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
