// An X desktop for a Node test: its own Xvfb on a free display (-displayfd) of the size the test
// gives, openbox as the EWMH window manager, xterms with a title, geometry and command, and
// monitors set with xrandr. Every process it started ends when the test file ends, even when a
// test fails or the process exits early; the server goes last, once the test process has gone.
//
//   const x = await startX11({ width: 1280, height: 800 });
//   process.env.TRELLUNE_DESKTOP = `x11:${x.display}`;   // before the modules' first call
//   const term = await x.xterm({ title: 'notes', geometry: '80x24+40+60' });
//   x.run('xdotool', 'windowactivate', '--sync', term.window);
//   await x.stop();
import { execFile, spawn } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { desktopSimPath } from './desktop-sim.mjs';
import { decodePng } from './png.mjs';

const execFileAsync = promisify(execFile);
const running = new Set();

// Whatever is still running when the process exits goes with it.
process.on('exit', () => {
  for (const child of running) {
    try { child.kill('SIGKILL'); } catch { /* gone already */ }
  }
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A child that ends with the test process at the latest.
function track(child) {
  child.on('error', () => {});
  running.add(child);
  child.on('exit', () => running.delete(child));
}

// The display id the X11 backend gives a monitor: FNV-1a (64-bit) of its name, folded to 32
// bits, never 0. Hosts learn ids from the platform; tests compute them to name a monitor.
export function displayIdForName(name) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(name, 'utf8')) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  const id = Number((hash ^ (hash >> 32n)) & 0xffffffffn);
  return id === 0 ? 1 : id;
}

class X11 {
  #children = [];

  constructor(display) {
    this.display = display;
    this.env = { ...process.env, DISPLAY: display };
  }

  #start(command, args) {
    const child = spawn(command, args, { env: this.env, stdio: 'ignore' });
    track(child);
    this.#children.push(child);
    return child;
  }

  // Runs a command on the display; resolves with its standard output.
  async run(command, ...args) {
    const { stdout } = await execFileAsync(command, args.map(String), { env: this.env });
    return stdout;
  }

  async waitFor(check, what, limitMs = 10000) {
    const deadline = Date.now() + limitMs;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(25);
    }
  }

  // Openbox names itself on the root before it manages windows, and a window mapped in
  // between is never managed: it is ready once a probe (xmessage) gets managed.
  async startWindowManager() {
    this.#start('openbox', ['--sm-disable']);
    await this.waitFor(async () => /window id # 0x/.test(
      await this.run('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').catch(() => '')), 'openbox');
    await this.waitFor(async () => {
      const probe = this.#start('xmessage', ['-name', 'trellune-probe', '-geometry', '+0+0', 'probe']);
      const managed = await this.waitFor(() => this.run('xdotool', 'search', '--onlyvisible',
        '--classname', 'trellune-probe').catch(() => null), 'the probe', 500).catch(() => null);
      await this.end(probe);
      return managed;
    }, 'openbox to manage windows');
  }

  // The client window of a process once the window manager shows it, else null.
  async clientWindow(pid) {
    const list = await this.run('xprop', '-root', '_NET_CLIENT_LIST').catch(() => '');
    for (const hex of list.match(/0x[0-9a-f]+/g) ?? []) {
      const window = Number.parseInt(hex, 16);
      const owner = await this.run('xprop', '-id', window, '_NET_WM_PID').catch(() => '');
      if (Number(owner.split('=')[1]) !== pid) continue;
      const info = await this.run('xwininfo', '-id', window).catch(() => '');
      if (/Map State: IsViewable/.test(info)) return window;
    }
    return null;
  }

  // Starts an xterm and resolves once it is mapped: { pid, window, child }. `resources` are X
  // resource lines given with -xrm ('XTerm*VT100.translations: ...').
  async xterm({ title = 'xterm', geometry = '80x24+0+0', command = ['sleep', '600'], resources = [] } = {}) {
    const child = this.#start('xterm', [...resources.flatMap((line) => ['-xrm', line]),
      '-T', title, '-geometry', geometry, '-e', ...command]);
    const window = await this.waitFor(() => this.clientWindow(child.pid), `xterm "${title}"`);
    return { pid: child.pid, window, child };
  }

  // Starts another program on the display (a compositor, say); end it with end().
  spawn(command, ...args) {
    return this.#start(command, args.map(String));
  }

  // The root's children bottom to top, as numbers (xwininfo lists them top first).
  async children() {
    const tree = await this.run('xwininfo', '-root', '-children');
    return (tree.match(/^\s+0x[0-9a-f]+/gm) ?? []).map((hex) => Number.parseInt(hex, 16)).reverse();
  }

  // The screen as it shows, pointer drawn, saved to `file` (desktop-sim screenshot on the
  // display) and decoded: { width, height, pixel(x, y) }.
  async screenshot(file) {
    await mkdir(path.dirname(file), { recursive: true });
    await execFileAsync(desktopSimPath, ['screenshot', file],
      { env: { ...this.env, TRELLUNE_DESKTOP: `x11:${this.display}` } });
    return decodePng(await readFile(file));
  }

  // Ends a program this session started and waits until it has gone.
  async end(program) {
    const child = program.child ?? program;
    if (child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await gone;
  }

  // The client area as xwininfo reports it: { x, y, w, h }.
  async area(window) {
    const info = await this.run('xwininfo', '-id', window);
    const value = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return {
      x: value('Absolute upper-left X'), y: value('Absolute upper-left Y'),
      w: value('Width'), h: value('Height'),
    };
  }

  // Replaces the monitors: [{ name, x, y, width, height }]; the first becomes the primary.
  async setMonitors(monitors) {
    await this.run('xrandr', '--output', 'screen', '--primary');
    for (const [i, m] of monitors.entries()) {
      const geometry = `${m.width}/${Math.floor(m.width / 4)}x${m.height}/${Math.floor(m.height / 4)}+${m.x}+${m.y}`;
      await this.run('xrandr', '--setmonitor', m.name, geometry, i === 0 ? 'screen' : 'none');
    }
  }

  // Ends the programs this session started; the server ends with the test process.
  async stop() {
    for (const child of this.#children.reverse()) await this.end(child);
  }
}

// The server runs under a watchdog shell that ends it once the test process has gone: the
// modules' connections to it never see it go while the process lives (which would end the
// process, as losing the display does), and it never outlives the test, however that ends.
const SERVER = `
Xvfb -displayfd 3 -screen 0 "$SIZE" -nolisten tcp -noreset 2>/dev/null &
server=$!
while kill -0 "$TEST_PID" 2>/dev/null && kill -0 "$server" 2>/dev/null; do sleep 0.2; done
kill "$server" 2>/dev/null
`;

// Starts Xvfb (and openbox unless `windowManager` is false) and resolves with the session.
export async function startX11({ width = 1280, height = 800, windowManager = true } = {}) {
  const server = spawn('/bin/sh', ['-c', SERVER], {
    env: { ...process.env, SIZE: `${width}x${height}x24`, TEST_PID: String(process.pid) },
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  server.on('error', () => {});
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 10000);
    server.on('error', reject);
    server.stdio[3].setEncoding('utf8');
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
  });
  server.stdio[3].destroy();
  server.unref();
  const x = new X11(`:${number}`);
  try {
    if (windowManager) await x.startWindowManager();
  } catch (error) {
    await x.stop();
    throw error;
  }
  return x;
}
