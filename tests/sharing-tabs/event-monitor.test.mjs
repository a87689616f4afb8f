// The overlay's event monitor on the shared simulated desktop: a real overlay child (started by
// its standalone harness) taps the desktop-sim server's input, and its controller reports at
// trace level what reached it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { EventType, Modifier, startDesktop } from '../support/desktop-sim.mjs';
import { binDir } from '../support/native-modules.mjs';

const overlayPath = path.join(binDir, 'trellune-sharing-tab');

// The harness with its child's lines (relayed under "sharing-tab-subprocess") as one growing list.
function startOverlay(t, desktop) {
  const child = spawn(overlayPath, ['-v', 'standalone', '--exit-after', '60'], {
    env: desktop.env, stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  const waiters = [];
  let buffer = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
      lines.push(buffer.slice(0, newline));
      buffer = buffer.slice(newline + 1);
    }
    for (const w of [...waiters]) w();
  });
  child.stderr.resume();
  t.after(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  });
  // Resolves with the lines matching `pattern` once there are `count` of them.
  const waitFor = (pattern, count = 1, limitMs = 20000) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const found = lines.filter((l) => pattern.test(l));
        if (found.length >= count) {
          waiters.splice(waiters.indexOf(check), 1);
          clearTimeout(timer);
          resolve(found);
        }
      };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(check), 1);
        reject(new Error(`no ${count} x ${pattern} in:\n${lines.join('\n')}`));
      }, limitMs);
      waiters.push(check);
      check();
    });
  return { child, lines, waitFor };
}

// The harness relays each child line with the child's level and target as fields after it.
const monitorEvent = /sharing_tabs::controller: monitor event: (.*?)(?: overlay_level=\S+ overlay_target=\S+)?$/;
const monitorEvents = (lines) =>
  lines.map((l) => l.match(monitorEvent)).filter(Boolean).map((m) => m[1]);

test('the monitor reports buttons and keys, signals moves, and is restarted after a tap time-out',
  async (t) => {
    const desktop = await startDesktop(t);
    const overlay = startOverlay(t, desktop);
    await overlay.waitFor(/Event tap enabled: true/);
    const [tap] = await desktop.call('desktop.taps');
    assert.equal(tap.mask, 0x1cfe);

    // Moves give only pointer signals; a key press afterwards marks the end.
    await desktop.move(100, 100);
    await desktop.move(200, 150);
    await overlay.waitFor(/controller: pointer signal/);
    await desktop.key(0);
    await overlay.waitFor(/monitor event: Keyboard/, 2);
    assert.deepEqual(monitorEvents(overlay.lines), ['Keyboard', 'Keyboard']);

    // A right click: two button messages with the location.
    await desktop.click(400, 300, { button: 'right' });
    await overlay.waitFor(/monitor event: MouseButton/, 2);
    assert.deepEqual(monitorEvents(overlay.lines).slice(2), [
      'MouseButton { x: 400, y: 300, released: false }',
      'MouseButton { x: 400, y: 300, released: true }',
    ]);

    // Flags changed (a modifier alone) is tapped but reported as nothing.
    await desktop.inject({ type: 12, location: [400, 300], flags: Modifier.shift });
    await desktop.key(0, { up: false });
    await overlay.waitFor(/monitor event: Keyboard/, 3);
    assert.deepEqual(monitorEvents(overlay.lines).slice(4), ['Keyboard']);

    // The window server disables the tap for a slow callback: the monitor stops, the
    // controller hears TapStopped and starts a new monitor with a new tap.
    await desktop.call('desktop.disable_tap', { tap: tap.tap, by_timeout: true });
    await overlay.waitFor(/event monitor is stopping because the tap was disabled/);
    await overlay.waitFor(/monitor event: TapStopped/);
    await overlay.waitFor(/got abnormal eventtap exit/);
    await overlay.waitFor(/Event tap enabled: true/, 2);
    await overlay.waitFor(/event tap exiting pid=/);
    const taps = await desktop.call('desktop.taps');
    assert.equal(taps.length, 1);
    assert.notEqual(taps[0].tap, tap.tap);
    await desktop.click(10, 500);
    await overlay.waitFor(/monitor event: MouseButton \{ x: 10, y: 500, released: true \}/);

    overlay.child.kill('SIGTERM');
  });
