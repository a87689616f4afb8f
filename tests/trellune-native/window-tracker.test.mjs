// Raising another application's window for a remote user, through the shared desktop.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { loadAddon } from './support.mjs';

const addon = loadAddon();
let desktop;
before(async () => { desktop = await startDesktop(null, { scene: 'plain-desk' }); });
after(() => desktop.stop());

test('bringWindowToTop raises the window, activates its process at the point, then fronts it', async () => {
  const since = (await desktop.events()).length;
  assert.equal(addon.bringWindowToTop('ana', 1011, 5, 6), undefined);
  const events = (await desktop.events(since)).filter((e) => e.poster_pid === process.pid);
  assert.equal(events.length, 1);
  assert.equal(events[0].target, 'pid');
  assert.equal(events[0].pid, 311);
  assert.equal(events[0].type, 13);
  const records = await desktop.records();
  const writes = records.ax_records.filter((r) => r.caller === process.pid);
  assert.deepEqual(writes.map((r) => r.name), ['AXMain', 'AXRaise']);
  assert.deepEqual(records.front_process_requests.map((r) => [r.pid, r.options]), [[311, 1]]);
  // Notes' window is now in front of the other applications' windows.
  const ids = (await desktop.windows()).map((w) => w.kCGWindowNumber);
  assert.ok(ids.indexOf(1011) < ids.indexOf(1010));
});

test('setDebugTracing accepts only the window tracker namespace, and never throws for others', () => {
  assert.equal(addon.setDebugTracing('trellune-native/other', true), undefined);
  assert.equal(addon.setDebugTracing('trellune-native/window-tracker', true), undefined);
  addon.runLoopTick();
  assert.equal(addon.setDebugTracing('trellune-native/window-tracker', false), undefined);
});
