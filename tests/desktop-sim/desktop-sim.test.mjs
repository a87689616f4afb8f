// The desktop-sim server as the Node tests use it: input, window changes, the event log,
// screenshots, and a server that keeps answering after clients misbehave.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { desktopSimPath, EventType, startDesktop } from '../support/desktop-sim.mjs';

function run(args, env) {
  return new Promise((resolve) => {
    const child = spawn(desktopSimPath, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => resolve({ code, out, err }));
  });
}

test('hardware input lands in the log with the window under the pointer', async (t) => {
  const desktop = await startDesktop(t);
  await desktop.click(200, 300, { count: 2 });
  await desktop.type('hi');
  const log = await desktop.events();
  assert.deepEqual(log.map((e) => e.type), [1, 2, 1, 2, 10, 11, 10, 11]);
  assert.equal(log[0].target, 'hardware');
  assert.equal(log[0].window_under_pointer, 1010);
  assert.deepEqual([log[2].location.X, log[2].location.Y], [200, 300]);
  assert.equal(log[2].fields.kCGMouseEventClickState, 2);
  assert.equal(log[6].characters, 'i');
  assert.deepEqual(await desktop.call('desktop.pointer'), [200, 300]);

  // Moves while the button is held are drags; the release ends them.
  const from = log.length;
  await desktop.drag(200, 300, 260, 330, 2);
  await desktop.move(270, 330);
  const drag = (await desktop.events(from)).map((e) => e.type);
  assert.deepEqual(drag, [1, 6, 6, 2, EventType.mouseMoved]);
});

test('the command line sees the same desktop: set-window, windows, events', async (t) => {
  const desktop = await startDesktop(t);
  const env = desktop.env;
  let r = await run(['set-window', '1011', 'title=Groceries', 'x=650', 'raise'], env);
  assert.equal(r.code, 0, r.err);
  const windows = await desktop.windows();
  const shopping = windows.find((w) => w.kCGWindowNumber === 1011);
  assert.equal(shopping.kCGWindowName, 'Groceries');
  assert.equal(shopping.kCGWindowBounds.X, 650);
  // Raised above the other normal windows: first after the menu bar and the Dock.
  assert.deepEqual(windows.slice(0, 3).map((w) => w.kCGWindowNumber), [1, 1003, 1011]);

  r = await run(['windows'], env);
  assert.equal(r.code, 0, r.err);
  assert.equal(JSON.parse(r.out).length, windows.length);

  await desktop.move(10, 500);
  r = await run(['events'], env);
  const lines = r.out.trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines.at(-1).type, EventType.mouseMoved);

  // A change with an unknown key changes nothing.
  r = await run(['set-window', '1011', 'x=5', 'colour=red'], env);
  assert.notEqual(r.code, 0);
  assert.match(r.err, /unknown window key colour/);
  const after = (await desktop.windows()).find((w) => w.kCGWindowNumber === 1011);
  assert.equal(after.kCGWindowBounds.X, 650);

  r = await run(['set-window', '4242', 'x=1'], env);
  assert.notEqual(r.code, 0);
  assert.match(r.err, /no window 4242/);
});

test('screenshot writes the whole desktop as PNG', async (t) => {
  const desktop = await startDesktop(t, { scene: 'two-displays' });
  const png = await desktop.screenshot(path.join(desktop.dir, 'shot.png'));
  assert.deepEqual([...png.subarray(1, 4)], [0x50, 0x4e, 0x47]);  // "PNG"
  const width = png.readUInt32BE(16);
  const bounds = await Promise.all([1, 2].map((d) => desktop.call('cg_display_bounds', { display: d })));
  const left = Math.min(...bounds.map((b) => b[0]));
  const right = Math.max(...bounds.map((b) => b[0] + b[2]));
  assert.equal(width, right - left);
});

test('malformed, oversized and abandoned requests leave the server answering', async (t) => {
  const desktop = await startDesktop(t);
  const raw = await desktop.connect();
  raw.writeRaw('not json\n');
  raw.writeRaw('x'.repeat(10 * 1024 * 1024) + '\n');
  await assert.rejects(raw.call('no_such_method'), /unknown method/);
  await assert.rejects(raw.call('cg_display_bounds', { display: 'one' }), /malformed request/);
  raw.writeRaw('{"id": 99, "method": "cg_main_di');
  raw.close();
  assert.equal(await desktop.call('cg_main_display_id'), 1);
  const again = await desktop.connect();
  assert.equal((await again.call('hello')).pid, process.pid);
  again.close();
});

test('pasteboard: command line, helpers and a provider of another connection', async (t) => {
  const desktop = await startDesktop(t);
  assert.equal((await run(['pasteboard', '--set', 'from the command line'], desktop.env)).code, 0);
  assert.equal(await desktop.pasteboardString(), 'from the command line');

  // A connection promising text answers the request pushed to it; the pasting command line
  // gets that text, and the provider hears that the pasteboard is finished with it.
  const owner = await desktop.connect();
  t.after(() => owner.close());
  const pushes = [];
  let finished;
  const done = new Promise((resolve) => { finished = resolve; });
  owner.onPush((message) => {
    pushes.push(message.push);
    if (message.push === 'pasteboard_provide') {
      const data = Buffer.from(`promised ${message.type}`).toString('base64');
      owner.call('pasteboard_provider_answer', { request: message.request, data });
    }
    if (message.push === 'pasteboard_finished') finished();
  });
  await owner.call('ns_pasteboard_clear_contents');
  const item = { data: {}, provided_types: ['public.utf8-plain-text'], provider: 1 };
  assert.equal(await owner.call('ns_pasteboard_write_objects', { items: [item] }), true);
  const pasted = await run(['pasteboard'], desktop.env);
  assert.deepEqual([pasted.code, pasted.out], [0, 'promised public.utf8-plain-text\n']);
  await done;
  assert.deepEqual(pushes, ['pasteboard_provide', 'pasteboard_finished']);
});
