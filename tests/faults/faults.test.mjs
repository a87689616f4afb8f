// Faults across the real process boundaries: an overlay killed under the plugin, a host that
// exits with every kind of object alive, the desktop going away under a running host, and a
// full disk under the invalid-windows file.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { loadTestingPlugin, pluginPath, testingPluginPath } from '../support/plugin.mjs';
import { binDir } from '../support/native-modules.mjs';
import { createLogCollector } from '../support/logs.mjs';
import { startDesktop } from '../support/desktop-sim.mjs';
import { alive, waitUntilGone } from '../support/processes.mjs';

const plugin = loadTestingPlugin();
const logs = createLogCollector();
plugin.initLogger(logs.callback);

let desktop;
before(async () => {
  desktop = await startDesktop(null, { scene: 'plain-desk' });
});
after(() => desktop.stop());

// Live processes whose command line contains `marker`.
function processesWith(marker) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').replaceAll('\0', ' ');
      if (cmdline.includes(marker) && alive(Number(entry))) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// Under the sanitizers a host's exit runs LeakSanitizer's check, which symbolizes every block
// Node and V8 leave behind: on a busy machine that alone takes tens of seconds.
const sanitized = (process.env.LD_PRELOAD ?? '').includes('libasan');

// A host script in a fresh Node process, killed if it outlives `limitMs` (a hang shows as
// SIGKILL rather than as a stuck test run).
function runHost(source, { env, cwd, limitMs = 30000, onStdout } = {}) {
  if (sanitized) limitMs *= 6;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['--input-type=module', '-e', source], {
      env: {
        ...env, PLUGIN: pluginPath, TESTING_PLUGIN: testingPluginPath, BIN_DIR: binDir,
        TRELLUNE_CRASH_REPORT_URL: '',
      },
      cwd,
      stdio: ['ignore', 'pipe', 'pipe'],
      timeout: limitMs,
      killSignal: 'SIGKILL',
    });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      stdout += chunk;
      onStdout?.(stdout);
    });
    child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
}

test('an overlay killed mid-session: later calls say it exited and how, stop works, a new start works', async () => {
  const from = logs.texts.length;
  const tab = plugin.testSharingTabStart(() => {}, true);
  const [started] = await logs.waitFor(
    (r, i) => i >= from && r.message === 'initializing subprocess-client');
  // Mid-session: the overlay holds its end of the channel and has acted on a command.
  plugin.sharingTabShow.call(tab, true, true, false);
  await logs.waitFor((r, i) => i >= from && r.metadata.target === 'sharing-tab-subprocess' &&
    r.message.includes('command from parent: Show'));
  process.kill(started.pid, 'SIGKILL');
  assert.ok(await waitUntilGone(started.pid));
  // The kernel can release the overlay's end of the channel a moment after the process is
  // gone (seen: one send in a few dozen runs); until then a send still succeeds.
  let firstError;
  for (let i = 0; i < 500 && !firstError; i++) {
    try {
      plugin.sharingTabHide.call(tab);
      await new Promise((r) => setTimeout(r, 10));
    } catch (error) {
      firstError = error;
    }
  }
  const exited = /^sharing tab process exited \(signal: 9 \(SIGKILL\)\)$/;
  assert.match(firstError?.message ?? 'no error', exited);

  const calls = [
    () => plugin.sharingTabShow.call(tab, true, true, false),
    () => plugin.sharingTabHide.call(tab),
    () => plugin.sharingTabSetSharedWids.call(tab, [1010]),
    () => plugin.sharingTabSetColor.call(tab, '#9D28B2'),
    () => plugin.sharingTabShowOnlyOnDisplays.call(tab, [1]),
  ];
  for (const call of calls) {
    assert.throws(call, { name: 'Error', message: exited }, call.toString());
  }
  assert.equal(plugin.sharingTabStop.call(tab), undefined);
  assert.throws(() => plugin.sharingTabHide.call(tab), { message: 'sharing tab process not running' });

  const again = logs.texts.length;
  const next = plugin.testSharingTabStart(() => {}, true);
  const [restarted] = await logs.waitFor(
    (r, i) => i >= again && r.message === 'initializing subprocess-client');
  assert.notEqual(restarted.pid, started.pid);
  plugin.sharingTabShow.call(next, true, true, false);
  await logs.waitFor((r, i) => i >= again && r.metadata.target === 'sharing-tab-subprocess' &&
    r.message.includes('command from parent: Show'));
  plugin.sharingTabStop.call(next);
  assert.ok(await waitUntilGone(restarted.pid), 'the new overlay outlived its stop');
});

// A host that loads the plugin (from the environment variable named) and the addon, starts
// the overlay, and has `pidKnown` resolve to the overlay's pid.
const hostWithOverlay = (pluginVariable) => `
  import { createRequire } from "node:module";
  import path from "node:path";
  const require = createRequire(import.meta.url);
  const p = require(process.env.${pluginVariable});
  const addon = require(path.join(process.env.BIN_DIR, "trellune-native.node"));
  const keep = setInterval(() => {}, 1000);
  let started;
  const pidKnown = new Promise((resolve) => { started = resolve; });
  p.initLogger((text) => {
    const r = JSON.parse(text);
    if (r.message === "initializing subprocess-client") started(r.pid);
  });
  const tab = p.sharingTabStart(() => {});
`;

// A host with one object of each kind alive: the sharing tab, a window data reader with a poll
// queued, remote control with moves queued, a terminal, and the addon polling and monitoring the
// mouse. A terminal's reader holds the event loop open, so a host ends with one running only
// through process.exit, as a real host quits.
const everyObjectAlive = (marker, { terminalReader }) => `${hostWithOverlay('TESTING_PLUGIN')}
  const pty = require(path.join(process.env.BIN_DIR, "libpty_host.node"));
  p.sharingTabShow.call(tab, true, true, false);
  console.log(await pidKnown);
  const reader = p.startWindowDataReader();
  await new Promise((resolve) => p.getWindowVisibleData.call(reader, resolve));
  p.getWindowVisibleData.call(reader, () => {});
  const rc = p.startRemoteControl();
  for (let i = 0; i < 200; i++) p.sendMouseMoveToWid.call(rc, "m", 1010, 10 + i, 10);
  const terminal = pty.spawn("/bin/sh", ["-c", "exec sleep ${marker}"], { env: {} });
  ${terminalReader ? 'pty.onData(terminal, () => {});' : ''}
  addon.monitorMouseEvents();
  addon.runLoopTick();
  addon.getWindowVisibleData(() => {});
  clearInterval(keep);
  console.log("all alive");
  ${terminalReader ? 'process.exit(0);' : ''}
`;

test('a host that exits with every kind of object alive exits with 0 and leaves nothing running', async () => {
  await desktop.setTrust({ accessibility: true, input_monitoring: true, screen_recording: true });
  for (const terminalReader of [false, true]) {
    const what = terminalReader ? 'process.exit with a terminal reader' : 'the event loop ending';
    const marker = `${process.pid}.${terminalReader ? 2 : 1}`;
    const { code, signal, stdout, stderr } =
      await runHost(everyObjectAlive(marker, { terminalReader }), { env: desktop.env });
    assert.equal(signal, null, `${what}: host killed\n${stderr}`);
    assert.equal(code, 0, `${what}\n${stderr}`);
    const [overlayPid, last] = stdout.trim().split('\n').filter((l) => !l.startsWith('Exempt'));
    assert.equal(last, 'all alive', what);
    assert.ok(await waitUntilGone(Number(overlayPid)), `${what}: the overlay outlived its host`);
    for (let i = 0; i < 200 && processesWith(`sleep ${marker}`).length; i++) {
      await new Promise((r) => setTimeout(r, 10));
    }
    assert.deepEqual(processesWith(`sleep ${marker}`), [], `${what}: the terminal program outlived its host`);
    assert.doesNotMatch(stderr, /panicked|abort|Segmentation/i, what);
  }
});

// A filtered terminal's reader thread is still weighing words (against the common-password list
// and the keyboard table) when process.exit runs the static destructors: what it reads must
// outlive them. The words are 64 random hex digits, long enough to be weighed.
test('a host that exits while a filtered terminal streams fresh words exits with 0', async () => {
  const { code, signal, stdout, stderr } = await runHost(`
    import { createRequire } from "node:module";
    import path from "node:path";
    const pty = createRequire(import.meta.url)(path.join(process.env.BIN_DIR, "libpty_host.node"));
    const terminal = pty.spawn("/bin/sh", ["-c", "od -An -tx8 -w32 -v /dev/urandom | tr -d ' '"],
      { env: {}, filter_secrets: true });
    let chunks = 0;
    pty.onData(terminal, () => {
      if (++chunks < 20) return;
      console.log("streaming");
      process.exit(0);
    });
  `, { env: process.env });
  assert.equal(signal, null, `host killed\n${stderr}`);
  assert.equal(code, 0, stderr);
  assert.equal(stdout, 'streaming\n');
});

// A desktop that cannot be reached at the host's first calls is an Error of each call that
// needs the platform, naming the cause; the host goes on, and a call made once the desktop can
// be reached selects it.
test('an unreachable desktop: each call that needs it throws an Error naming it, the host goes on', async () => {
  const missing = path.join(path.dirname(desktop.socketPath), 'not-yet.sock');
  const { code, signal, stdout, stderr } = await runHost(`
    import { createRequire } from "node:module";
    import path from "node:path";
    const require = createRequire(import.meta.url);
    const p = require(process.env.PLUGIN);
    const addon = require(path.join(process.env.BIN_DIR, "trellune-native.node"));
    const outcome = (name, call) => {
      try {
        console.log(JSON.stringify([name, "returned", typeof call()]));
      } catch (error) {
        console.log(JSON.stringify([name, error.name, error.message]));
      }
    };
    outcome("startRemoteControl", () => p.startRemoteControl());
    outcome("startWindowDataReader", () => p.startWindowDataReader());
    outcome("sharingTabStart", () => p.sharingTabStart(() => {}));
    outcome("recordingAllowed", () => addon.recordingAllowed());
    outcome("getWindowVisibleData", () => addon.getWindowVisibleData(() => {}));
    outcome("getScreenBoundsForDisplayId", () => addon.getScreenBoundsForDisplayId(1));
    process.env.TRELLUNE_DESKTOP = process.env.REACHABLE;
    outcome("recordingAllowed", () => addon.recordingAllowed());
  `, { env: { ...process.env, TRELLUNE_DESKTOP: missing, REACHABLE: desktop.socketPath } });
  assert.equal(signal, null, stderr);
  assert.equal(code, 0, `${stdout}\n${stderr}`);
  const outcomes = stdout.trim().split('\n').filter((l) => l.startsWith('[')).map((l) => JSON.parse(l));
  const failed = outcomes.slice(0, 6);
  assert.deepEqual(failed.map(([name, kind]) => [name, kind]), [
    ['startRemoteControl', 'Error'], ['startWindowDataReader', 'Error'], ['sharingTabStart', 'Error'],
    ['recordingAllowed', 'Error'], ['getWindowVisibleData', 'Error'], ['getScreenBoundsForDisplayId', 'Error'],
  ]);
  for (const [name, , message] of failed) {
    assert.ok(message.includes(`platform selection failed: TRELLUNE_DESKTOP=${missing}`), `${name}: ${message}`);
  }
  assert.deepEqual(outcomes[6], ['recordingAllowed', 'returned', 'boolean']);
  assert.doesNotMatch(stderr, /fatal error|panicked/);
});

// The platform's client ends its process when its desktop server goes, as a process that loses
// its window server does: the host, and the overlay with it, end at once with the fatal status
// and a line naming the server, neither hanging nor dying on a signal.
test('desktop-sim killed under a running host: the host and its overlay end with the fatal status, no hang, no crash', async (t) => {
  const doomed = await startDesktop(null, { scene: 'plain-desk' });
  process.env.TRELLUNE_DESKTOP = desktop.socketPath;  // this process keeps the shared one
  t.after(() => doomed.stop());
  await doomed.setTrust({ accessibility: true, input_monitoring: true, screen_recording: true });
  const { code, signal, stdout, stderr } = await runHost(`${hostWithOverlay('PLUGIN')}
    console.log("overlay", await pidKnown);
    const reader = p.startWindowDataReader();
    const rc = p.startRemoteControl();
    await new Promise((resolve) => p.getWindowVisibleData.call(reader, resolve));
    addon.monitorMouseEvents();
    const desk = Number(process.env.DESKTOP_PID);
    process.kill(desk, "SIGKILL");
    const gone = () => { try { process.kill(desk, 0); return false; } catch { return true; } };
    while (!gone()) await new Promise((r) => setTimeout(r, 10));
    console.log("desktop gone");
    const outcome = async (name, call) => {
      try {
        const value = await call();
        console.log(name, "->", JSON.stringify(value ?? null));
      } catch (error) {
        console.log(name, "threw", String(error?.message ?? error));
      }
    };
    const answer = (call) => () => new Promise((resolve) => call((...args) => resolve(args)));
    await outcome("addon.runLoopTick", () => addon.runLoopTick());
    await outcome("addon.recordingAllowed", () => addon.recordingAllowed());
    await outcome("addon.getWindowVisibleData", answer((cb) => addon.getWindowVisibleData(cb)));
    await outcome("plugin.sendMouseMoveToWid", () => p.sendMouseMoveToWid.call(rc, "m", 1010, 5, 5));
    await outcome("plugin.getWindowVisibleData", answer((cb) => p.getWindowVisibleData.call(reader, cb)));
    await outcome("plugin.sharingTabShow", () => p.sharingTabShow.call(tab, true, true, false));
    clearInterval(keep);
    console.log("survived");
  `, { env: { ...doomed.env, DESKTOP_PID: String(doomed.child.pid) }, limitMs: 20000 });
  t.diagnostic(stdout);
  assert.equal(signal, null, `host killed (hang or crash)\n${stdout}\n${stderr}`);
  assert.equal(code, 101, `${stdout}\n${stderr}`);
  assert.ok(stderr.includes(`fatal error: desktop-sim server at ${doomed.socketPath} is gone\n`), stderr);
  assert.match(stdout, /\ndesktop gone\n/);
  assert.doesNotMatch(stdout, /survived/);
  const overlayPid = Number(/^overlay (\d+)$/m.exec(stdout)[1]);
  assert.ok(await waitUntilGone(overlayPid), 'the overlay outlived its desktop and host');
  assert.doesNotMatch(stderr, /panicked|Segmentation/i);
});

// Killed mid-request: the host's threads (the emulator posting a burst, the addon's polls on
// the worker pool, the JS thread's own requests) all have requests in flight when the server
// dies. Whichever thread notices first ends the process with the fatal status.
test('desktop-sim killed mid-request under a flooding host: the fatal status, no hang, no crash', async (t) => {
  const doomed = await startDesktop(null, { scene: 'plain-desk' });
  t.after(() => doomed.stop());
  await doomed.setTrust({ accessibility: true, input_monitoring: true, screen_recording: true });
  let killed = false;
  const { code, signal, stdout, stderr } = await runHost(`
    import { createRequire } from "node:module";
    import path from "node:path";
    const require = createRequire(import.meta.url);
    const p = require(process.env.PLUGIN);
    const addon = require(path.join(process.env.BIN_DIR, "trellune-native.node"));
    setInterval(() => {}, 1000);
    const rc = p.startRemoteControl();
    const reader = p.startWindowDataReader();
    await new Promise((resolve) => p.getWindowVisibleData.call(reader, resolve));
    const poll = () => {
      addon.getWindowVisibleData(() => {});
      p.getWindowVisibleData.call(reader, () => {});
      addon.runLoopTick();
      addon.recordingAllowed();
      setImmediate(poll);
    };
    poll();
    // The burst fills the emulator's queue and holds the JavaScript thread in a send while the
    // server dies; a burst finished before the kill would make the test slow on a loaded machine.
    setImmediate(() => {
      console.log("flooding");
      for (let i = 0; i < 10000; i++) p.sendMouseMove.call(rc, "m", false, i % 1000, 300, 0);
    });
  `, {
    env: doomed.env,
    limitMs: 20000,
    onStdout: (text) => {
      if (!killed && text.includes('flooding\n')) {
        killed = true;
        doomed.child.kill('SIGKILL');
      }
    },
  });
  assert.ok(killed, `${code} ${signal}\n${stdout}\n${stderr}`);
  assert.equal(signal, null, `host killed (hang or crash)\n${stdout}\n${stderr}`);
  assert.equal(code, 101, `${stdout}\n${stderr}`);
  assert.ok(stderr.includes(`fatal error: desktop-sim server at ${doomed.socketPath} is gone\n`), stderr);
  assert.doesNotMatch(stderr, /panicked|Segmentation|AddressSanitizer|runtime error/i);
});

// A full disk for the invalid-windows file (the file a link to /dev/full): the snapshot that
// fails to write it comes back empty with a warning naming the file, and the next one, with the
// blacklist already taken, lists the windows.
test('a full disk for the invalid-windows file: an empty snapshot and a warning, then the windows', async (t) => {
  const dir = fs.mkdtempSync(path.join(path.dirname(desktop.socketPath), 'cwd-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.symlinkSync('/dev/full', path.join(dir, 'invalid_windows.txt'));
  const { code, signal, stdout, stderr } = await runHost(`
    import { createRequire } from "node:module";
    const p = createRequire(import.meta.url)(process.env.PLUGIN);
    p.initLogger((text) => {
      const r = JSON.parse(text);
      if (r.message.startsWith("window snapshot")) console.log("warning", r.metadata.level, r.message);
    });
    const keep = setInterval(() => {}, 1000);
    const reader = p.startWindowDataReader();
    const ids = () => new Promise((resolve) =>
      p.getWindowVisibleData.call(reader, (windows) => resolve(windows.map((w) => w.id).join(","))));
    console.log("first", await ids());
    console.log("second", await ids());
    p.stopWindowDataReader.call(reader);
    clearInterval(keep);
  `, { env: { ...desktop.env, WRITE_INVALID_CACHE: '1' }, cwd: dir });
  assert.equal(signal, null, stderr);
  assert.equal(code, 0, stderr);
  // Log records reach the host on their own queue, so the warning's place among the lines varies.
  const lines = stdout.split('\n').filter((l) => /^(warning|first|second)/.test(l)).sort();
  assert.deepEqual(lines, [
    'first ',
    'second 1010,1011,1020',
    'warning WARN window snapshot: failed to write invalid_windows.txt: No space left on device',
  ]);
  assert.doesNotMatch(stderr, /panicked|abort|Segmentation/i);
});
