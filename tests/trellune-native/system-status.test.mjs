// Permissions, settings, processor status, the run-loop pump and the pointer monitor, on the
// plain desktop.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startDesktop } from '../support/desktop-sim.mjs';
import { loadAddon } from './support.mjs';

const addon = loadAddon();
let desktop;
before(async () => { desktop = await startDesktop(null, { scene: 'plain-desk' }); });
after(() => desktop.stop());

const EVENT_MARKER = 0x74726e61;
const kCGEventSourceUserData = 42;

test('permission answers follow the trust the desktop gives this process', async () => {
  for (const trusted of [true, false, true]) {
    await desktop.setTrust({ accessibility: trusted, screen_recording: trusted });
    assert.equal(addon.remoteControlAllowed(), trusted);
    assert.equal(addon.recordingAllowed(), trusted);
  }
  // Only half granted: each answer follows its own permission.
  await desktop.setTrust({ accessibility: false, screen_recording: true });
  assert.deepEqual([addon.remoteControlAllowed(), addon.recordingAllowed()], [false, true]);

  // The request shows the system prompt, which only comes up while access is missing.
  const before = (await desktop.records()).ax_trust_prompts;
  assert.equal(addon.requestRemoteControlAccess(), undefined);
  assert.equal((await desktop.records()).ax_trust_prompts, before + 1);
  await desktop.setTrust({ accessibility: true, screen_recording: true });
});

test('settings sections are opened and the capture-device request is made', async () => {
  const from = (await desktop.records()).opened_urls.length;
  addon.openAccessibilityPrivacySettings();
  addon.openAudioPrivacySettings();
  addon.requestScreenRecordingAccess();
  addon.requestAudioRecordingAccess();
  const records = await desktop.records();
  const pane = 'x-apple.systempreferences:com.apple.preference.security?';
  assert.deepEqual(records.opened_urls.slice(from), [
    `${pane}Privacy_Accessibility`, `${pane}Privacy_Microphone`, `${pane}Privacy_ScreenCapture`,
  ]);
  // Audio recording asks for the microphone ("soun").
  assert.deepEqual(records.capture_requests, ['soun']);
});

test('CPU throttling stats from the power, load-advisory and thermal answers', async () => {
  const advisory = { BatteryLevel: 1, CombinedLevel: 2, UserLevel: 3, ThermalLevel: 4 };
  const cases = [
    [{}, { maxPercent: 100, curPercent: 100,
      osSpecificDetails: { batteryLevel: 3, userLevel: 3, thermalLevel: 3, thermalWarningLevel: 0 } }],
    [{ cpu_power_status: null }, {
      osSpecificDetails: { batteryLevel: 3, userLevel: 3, thermalLevel: 3, thermalWarningLevel: 0 } }],
    [{ cpu_power_status: { CPU_Scheduler_Limit: 50, CPU_Available_CPUs: 4, CPU_Speed_Limit: 70 },
      load_advisory: advisory, thermal_warning_level: null },
    { maxPercent: 50, curPercent: 70, osSpecificDetails: { batteryLevel: 1, userLevel: 3, thermalLevel: 4 } }],
    // Negative limits (as the 8-bit reading gives for 200) are left out.
    [{ cpu_power_status: { CPU_Scheduler_Limit: 200, CPU_Available_CPUs: 4, CPU_Speed_Limit: 30 },
      thermal_warning_level: 2 },
    { curPercent: 30,
      osSpecificDetails: { batteryLevel: 3, userLevel: 3, thermalLevel: 3, thermalWarningLevel: 2 } }],
    [{ cpu_power_status: { CPU_Scheduler_Limit: 50, CPU_Speed_Limit: 70 } }, null],
    [{ load_advisory: null }, null],
    [{ load_advisory: { BatteryLevel: 1, UserLevel: 3, ThermalLevel: 4 } }, null],
    [{ load_advisory: { ...advisory, UserLevel: 'high' } }, null],
  ];
  for (const [power, expected] of cases) {
    await desktop.setPower(power);
    if (expected === null) {
      assert.throws(() => addon.getCpuThrottlingStats(),
        { constructor: Error, message: 'Unable to load CPU Throttling Stats.' }, JSON.stringify(power));
    } else {
      // Key order is part of the answer.
      assert.equal(JSON.stringify(addon.getCpuThrottlingStats()), JSON.stringify(expected));
    }
  }
  await desktop.setPower({});
});

test('runLoopTick finishes launching once and dispatches every queued application event', async () => {
  // A window of this process: the test's own connection speaks for the same pid as the addon.
  const window = await desktop.call('ns_window_create',
    { rect: [100, 100, 200, 150], style_mask: 0, backing: 2, defer: false });
  await desktop.call('ns_window_make_key_and_order_front', { window });
  await desktop.click(150, 700);
  await desktop.click(160, 710, { count: 2 });
  addon.runLoopTick();
  addon.runLoopTick();
  const records = await desktop.records();
  assert.equal(records.finish_launching, 1);
  const mine = records.sent_events.filter((r) => r.pid === process.pid).map((r) => r.event);
  assert.deepEqual(mine.map((e) => e.type), [1, 2, 1, 2, 1, 2]);
  assert.ok(mine.every((e) => e.window_number === window));
  assert.equal(await desktop.call('ns_application_next_event_matching_mask',
    { mask: 2 ** 53, dequeue: false }), null);
  await desktop.call('ns_window_close', { window });
});

// Pumps the run loop until the desktop's pointer is at `point`: the observer warps it back
// there when a hardware move follows injected ones.
async function pumpUntilPointerAt(point) {
  for (let i = 0; i < 20000; i++) {
    addon.runLoopTick();
    const [x, y] = await desktop.pointer();
    if (x === point[0] && y === point[1]) return;
  }
  assert.fail(`the pointer never came back to ${point}`);
}

function injectedMove(x, y) {
  return desktop.call('cg_event_post', {
    tap: 1,
    event: { type: 5, location: [x, y], fields: [[kCGEventSourceUserData, EVENT_MARKER]] },
  });
}

test('the pointer monitor keeps hardware moves only, at most 257 between two fetches', async () => {
  await desktop.setTrust({ accessibility: true, input_monitoring: true });
  addon.monitorMouseEvents();

  // Injected moves are not reported; the next hardware move only puts the pointer back.
  await desktop.move(10.6, 20.4);
  for (let i = 0; i < 5; i++) await injectedMove(500 + i, 500);
  await desktop.move(700, 700);
  await pumpUntilPointerAt([10.6, 20.4]);
  assert.deepEqual(addon.fetchMouseEvents(), [{ x: 10, y: 20 }]);

  const moves = Array.from({ length: 300 }, (_, i) => [i + 1.7, 2 * i + 0.2]);
  for (const [x, y] of moves) await desktop.move(x, y);
  await injectedMove(5, 5);
  await desktop.move(900, 5);
  await pumpUntilPointerAt(moves.at(-1));
  // The list starts over whenever it holds more than 256 points: after 257 + 43 reports the
  // fetch has the last 43.
  const points = addon.fetchMouseEvents();
  assert.ok(points.length <= 257);
  assert.deepEqual(points, moves.slice(257).map(([x, y]) => ({ x: Math.trunc(x), y: Math.trunc(y) })));
  assert.deepEqual(addon.fetchMouseEvents(), []);

  addon.stopMonitoringMouseEvents();
  await desktop.move(30, 30);
  addon.runLoopTick();
  assert.deepEqual(addon.fetchMouseEvents(), []);
  assert.deepEqual(await desktop.call('desktop.taps'), []);
});
