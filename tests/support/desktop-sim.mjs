// A desktop-sim server for a Node test: started on a scene in a temporary directory, named in
// TRELLUNE_DESKTOP for the modules and children the test starts, driven over its socket, and
// stopped when the test ends.
//
//   const desktop = await startDesktop(t, { scene: 'plain-desk' });
//   await desktop.click(400, 300);
//   const windows = await desktop.windows();
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { binDir } from './native-modules.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const scenesDir = path.join(repo, 'examples/scenes');
export const desktopSimPath = path.join(binDir, 'desktop-sim');

// CGEventType numbers used by the helpers below.
export const EventType = Object.freeze({
  leftMouseDown: 1, leftMouseUp: 2, rightMouseDown: 3, rightMouseUp: 4, mouseMoved: 5,
  leftMouseDragged: 6, keyDown: 10, keyUp: 11, scrollWheel: 22,
});
// CGEventField numbers.
const Field = Object.freeze({ keycode: 9 });
export const Modifier = Object.freeze({
  shift: 0x20000, control: 0x40000, option: 0x80000, command: 0x100000,
});

class Connection {
  #socket;
  #nextId = 0;
  #pending = new Map();
  #buffer = '';
  #onPush = null;

  static open(socketPath) {
    return new Promise((resolve, reject) => {
      const socket = net.createConnection(socketPath);
      socket.once('error', reject);
      socket.once('connect', () => {
        socket.off('error', reject);
        resolve(new Connection(socket));
      });
    });
  }

  constructor(socket) {
    this.#socket = socket;
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => this.#receive(chunk));
    socket.on('close', () => {
      for (const { reject } of this.#pending.values()) reject(new Error('desktop-sim server gone'));
      this.#pending.clear();
    });
    socket.on('error', () => {});
  }

  // Only the new chunk is searched for the line's end: an answer of many megabytes arrives in
  // many chunks.
  #receive(chunk) {
    let start = 0;
    let newline;
    while ((newline = chunk.indexOf('\n', start)) >= 0) {
      const line = this.#buffer + chunk.slice(start, newline);
      this.#buffer = '';
      start = newline + 1;
      const message = JSON.parse(line);
      if ('push' in message) {
        this.#onPush?.(message);
        continue;
      }
      const waiter = this.#pending.get(message.id);
      if (!waiter) continue;  // pushes and answers nobody waits for
      this.#pending.delete(message.id);
      if ('error' in message) waiter.reject(new Error(message.error));
      else waiter.resolve(message.result);
    }
    this.#buffer += chunk.slice(start);
  }

  call(method, params = {}) {
    const id = ++this.#nextId;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#socket.write(JSON.stringify({ id, method, params }) + '\n');
    });
  }

  // Pushed messages (taps, notifications, pasteboard provider requests) go to `handler`.
  onPush(handler) {
    this.#onPush = handler;
  }

  // Writes raw text (robustness tests).
  writeRaw(text) {
    this.#socket.write(text);
  }

  close() {
    this.#socket.end();
    this.#socket.destroy();
  }
}

export class Desktop {
  constructor(child, dir, socketPath, connection) {
    this.child = child;
    this.dir = dir;
    this.socketPath = socketPath;
    this.connection = connection;
  }

  // Environment for a child process that should use this desktop.
  get env() {
    return { ...process.env, TRELLUNE_DESKTOP: this.socketPath };
  }

  call(method, params) {
    return this.connection.call(method, params);
  }
  connect() {
    return Connection.open(this.socketPath);
  }

  inject(event) {
    return this.call('desktop.inject', { event });
  }
  // Mouse input goes through the desktop's hardware model: moves while a button is held are
  // drags, presses carry their button number and click count.
  move(x, y) {
    return this.call('desktop.move', { to: [x, y] });
  }
  button(x, y, down, { button = 'left', clicks = 1 } = {}) {
    const number = { left: 0, right: 1, other: 2 }[button];
    return this.call('desktop.button', { at: [x, y], button: number, down, clicks });
  }
  async click(x, y, { count = 1, button = 'left' } = {}) {
    for (let n = 1; n <= count; n++) {
      await this.button(x, y, true, { button, clicks: n });
      await this.button(x, y, false, { button, clicks: n });
    }
  }
  async drag(x1, y1, x2, y2, steps = 8) {
    await this.button(x1, y1, true);
    for (let i = 1; i <= steps; i++) {
      await this.move(x1 + ((x2 - x1) * i) / steps, y1 + ((y2 - y1) * i) / steps);
    }
    await this.button(x2, y2, false);
  }
  scroll(dy, dx = 0) {
    return this.call('desktop.scroll', { dy, dx });
  }
  async key(keycode, { flags = 0, characters = '', down = true, up = true } = {}) {
    const event = (type) => ({
      type, location: [0, 0], flags, characters, characters_ignoring_modifiers: characters,
      fields: [[Field.keycode, keycode]],
    });
    if (down) await this.inject(event(EventType.keyDown));
    if (up) await this.inject(event(EventType.keyUp));
  }
  async type(text) {
    for (const ch of text) await this.key(0, { characters: ch });
  }

  // The window list as CGWindowListCopyWindowInfo gives it (on screen only by default).
  windows({ all = false } = {}) {
    return this.call('cg_window_list_copy_window_info', { options: all ? 0 : 1, relative_to: 0 });
  }
  async events(since = 0) {
    return (await this.call('desktop.posted_events', { since })).events;
  }
  setWindow(window, changes = {}, action = '') {
    return this.call('desktop.set_window', { window, changes, action });
  }
  setTrust(trust) {
    return this.call('desktop.set_trust', trust);
  }
  setPower(power) {
    return this.call('desktop.set_power', power);
  }
  // What processes did to the desktop besides posting events: opened URLs, capture requests,
  // accessibility writes, warps, dispatched application events, ...
  records() {
    return this.call('desktop.records');
  }
  pointer() {
    return this.call('desktop.pointer');
  }
  // The pasteboard's text as an application pasting reads it (a provider of another process is
  // asked for it); null when there is none.
  async pasteboardString(type = 'public.utf8-plain-text') {
    const data = await this.call('ns_pasteboard_data_for_type', { type });
    return data === null ? null : Buffer.from(data, 'base64').toString('utf8');
  }
  // New pasteboard contents holding `text`, written as another application copying.
  async setPasteboardString(text, type = 'public.utf8-plain-text') {
    await this.call('ns_pasteboard_clear_contents');
    return this.call('ns_pasteboard_set_string', { text, type });
  }
  async screenshot(outPath) {
    const png = Buffer.from(await this.call('desktop.screenshot'), 'base64');
    fs.writeFileSync(outPath, png);
    return png;
  }

  async stop() {
    this.connection.close();
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGTERM');
      await exited;
    }
    if (process.env.TRELLUNE_DESKTOP === this.socketPath) delete process.env.TRELLUNE_DESKTOP;
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// Starts a server on `scene` (a name in examples/scenes or a path). With a test context `t`, the
// server stops when the test ends. Sets TRELLUNE_DESKTOP for what this process starts later.
// `providerTimeout`: seconds a pasteboard read waits for another process's provider.
export async function startDesktop(t, { scene = 'plain-desk', providerTimeout } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'desktop-sim-'));
  const socketPath = path.join(dir, 'desktop.sock');
  const scenePath = scene.includes('/') ? scene : path.join(scenesDir, `${scene}.json`);
  const args = ['serve', '--scene', scenePath, '--socket', socketPath];
  if (providerTimeout !== undefined) args.push('--provider-timeout', String(providerTimeout));
  const child = spawn(desktopSimPath, args, {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`desktop-sim exited with ${code}`)));
    lines.once('line', (line) => {
      if (line === `serving ${socketPath}`) resolve();
      else reject(new Error(`desktop-sim said: ${line}`));
    });
  });
  child.removeAllListeners('exit');
  const connection = await Connection.open(socketPath);
  const desktop = new Desktop(child, dir, socketPath, connection);
  process.env.TRELLUNE_DESKTOP = socketPath;
  if (t) t.after(() => desktop.stop());
  return desktop;
}
