// The sharing-tab API through the real plugin and the real overlay program on a shared simulated
// desktop. What the overlay receives is read from its own debug lines ("command from parent:
// …"), which the plugin relays into its log under "sharing-tab-subprocess".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { keepingLoopAlive, loadTestingPlugin, runNode } from '../support/plugin.mjs';
import { binDir } from '../support/native-modules.mjs';
import { createLogCollector } from '../support/logs.mjs';
import { startDesktop } from '../support/desktop-sim.mjs';
import { decodePng } from '../support/png.mjs';
import { alive, waitUntilGone, waitUntilReaped } from '../support/processes.mjs';

const plugin = loadTestingPlugin();
const logs = createLogCollector();
plugin.initLogger(logs.callback);

const COMMAND = /command from parent: (.*)$/;
const isCommand = (r) => r.metadata.target === 'sharing-tab-subprocess' && COMMAND.test(r.message);

let desktop;
before(async () => {
  desktop = await startDesktop(null, { scene: 'plain-desk' });
});
after(() => desktop.stop());

// Log records from index `from` on; waitFor hands its predicate each record's index too.
const since = (from) => (predicate) => (r, i) => i >= from && predicate(r);
const commandsSince = (from) =>
  logs.records().slice(from).filter(isCommand).map((r) => COMMAND.exec(r.message)[1]);

// A verbose overlay, its pid, and the user inputs its callback received.
async function startTab() {
  const from = logs.texts.length;
  const inputs = [];
  const tab = plugin.testSharingTabStart((input) => inputs.push(input), true);
  const [started] = await logs.waitFor(
    since(from)((r) => r.message === 'initializing subprocess-client'));
  return { tab, pid: started.pid, inputs, logsFrom: from };
}

// The commands the overlay received for what `act` sent: a Hide follows as a marker, so a call
// that sent nothing shows as no command before it.
async function receivedFor(tab, act) {
  const from = logs.texts.length;
  act();
  plugin.sharingTabHide.call(tab);
  await logs.waitFor(since(from)((r) => isCommand(r) && r.message.endsWith('command from parent: Hide')));
  const commands = commandsSince(from);
  return commands.slice(0, commands.indexOf('Hide'));
}

const remote = (extra = {}) => ({
  localWid: 1020, remoteWid: 77, jid: 'ana@example.com', color: '#FF960C', colorId: 2,
  userName: 'Ana', ...extra,
});
const remoteText = (url) =>
  'RemoteWindowInfo { local_wid: 1020, remote_wid: 77, jid: "ana@example.com", ' +
  `color: "#FF960C", color_id: 2, user_name: "Ana", browser_url: ${url} }`;

test('each method sends its command with its arguments converted', async () => {
  const { tab } = await startTab();
  const cases = [
    [(t) => plugin.sharingTabShow.call(t, true, false, true),
      'Show { show_local_tabs: true, show_remote_tabs: false, enable_follow_mode: true }'],
    [(t) => plugin.sharingTabSetSharedWids.call(t, [5, 7]), 'SetSharedWindows([5, 7])'],
    [(t) => plugin.sharingTabSetSharedWids.call(t, []), 'SetSharedWindows([])'],
    [(t) => plugin.sharingTabSetSharedWids.call(t, [-1, 4294967296, 7.9, NaN]),
      'SetSharedWindows([0, 4294967295, 7, 0])'],
    [(t) => plugin.sharingTabSetShareableWids.call(t, [1010, 1011]),
      'SetShareableWindows([1010, 1011])'],
    [(t) => plugin.sharingTabSetShareableWindowsJson.call(t, '[{"wid":1}]'),
      'SetShareableWindowsJson("[{\\"wid\\":1}]")'],
    [(t) => plugin.sharingTabSetColor.call(t, '#9D28B2'),
      'UserColor { color: Some("#9D28B2"), color_id: -1 }'],
    [(t) => plugin.sharingTabSetColor.call(t, 4), 'UserColor { color: None, color_id: 4 }'],
    [(t) => plugin.sharingTabSetColor.call(t, 3.9), 'UserColor { color: None, color_id: 3 }'],
    [(t) => plugin.sharingTabSetColor.call(t, -1e12),
      'UserColor { color: None, color_id: -2147483648 }'],
    [(t) => plugin.sharingTabSetColor.call(t, { color: 'red' }),
      'UserColor { color: None, color_id: -1 }'],
    [(t) => plugin.sharingTabSetRemoteWindows.call(t, [remote()]),
      `SetRemoteWindows([${remoteText('None')}])`],
    [(t) => plugin.sharingTabSetRemoteWindows.call(t, [remote({ browserUrl: 'https://a.test/' })]),
      `SetRemoteWindows([${remoteText('Some("https://a.test/")')}])`],
    [(t) => plugin.sharingTabSetRemoteWindowsInDrawMode.call(t, [3]),
      'SetRemoteWindowsInDrawMode([3])'],
    [(t) => plugin.sharingTabSetRemoteWindowsInRemoteControlMode.call(t, [4, 5]),
      'SetRemoteWindowsInRemoteControlMode([4, 5])'],
    [(t) => plugin.sharingTabShowOnlyOnDisplays.call(t, [1, 2]),
      'SetSharedDisplays(DisplayIds([1, 2]))'],
    [(t) => plugin.sharingTabShowOnlyOnDisplays.call(t, []), 'SetSharedDisplays(DisplayIds([]))'],
    [(t) => plugin.setCurrentMousePosition.call(t, 10.5, -3), 'MousePosition { x: 10.5, y: -3.0 }'],
  ];
  for (const [act, expected] of cases) {
    assert.equal(act(tab), undefined);
    assert.deepEqual(await receivedFor(tab, () => {}), [expected], act.toString());
  }
  plugin.sharingTabStop.call(tab);
});

test('bad arguments: TypeErrors, and exactly the cases that still send', async () => {
  const { tab } = await startTab();
  const typeError = (message) => ({ name: 'TypeError', message });
  const cases = [
    // A list with a bad element still sends, with an empty list.
    [(t) => plugin.sharingTabSetSharedWids.call(t, [5, 'x']), typeError('failed to downcast any to number'),
      ['SetSharedWindows([])']],
    [(t) => plugin.sharingTabSetShareableWids.call(t, [undefined]),
      typeError('failed to downcast any to number'), ['SetShareableWindows([])']],
    [(t) => plugin.sharingTabSetRemoteWindowsInDrawMode.call(t, [1, null]),
      typeError('failed to downcast any to number'), ['SetRemoteWindowsInDrawMode([])']],
    [(t) => plugin.sharingTabSetRemoteWindows.call(t, [remote(), 5]),
      typeError('failed to downcast any to object'), ['SetRemoteWindows([])']],
    [(t) => plugin.sharingTabSetRemoteWindows.call(t, [remote({ userName: undefined })]),
      typeError('failed to downcast any to string'), ['SetRemoteWindows([])']],
    // A colour is any value, so even a missing one sends the default.
    [(t) => plugin.sharingTabSetColor.call(t), typeError('not enough arguments'),
      ['UserColor { color: None, color_id: -1 }']],
    // Nothing sent.
    [(t) => plugin.sharingTabShowOnlyOnDisplays.call(t, [1, 'x']),
      typeError('failed to downcast any to number'), []],
    [(t) => plugin.sharingTabSetRemoteWindows.call(t, [remote({ browserUrl: 5 })]),
      { name: 'Error', message: 'trellune_native_plugin panicked: Failed to get browser url' }, []],
    [(t) => plugin.sharingTabSetRemoteWindows.call(t, [remote({ browserUrl: null })]),
      { name: 'Error', message: 'trellune_native_plugin panicked: Failed to get browser url' }, []],
    [(t) => plugin.sharingTabSetSharedWids.call(t), typeError('not enough arguments'), []],
    [(t) => plugin.sharingTabSetSharedWids.call(t, { 0: 5, length: 1 }),
      typeError('failed to downcast any to Array'), []],
    [(t) => plugin.sharingTabShow.call(t, true, true), typeError('not enough arguments'), []],
    [(t) => plugin.sharingTabShow.call(t, true, 1, false),
      typeError('failed to downcast any to boolean'), []],
    [(t) => plugin.sharingTabSetShareableWindowsJson.call(t, {}),
      typeError('failed to downcast any to string'), []],
    [(t) => plugin.setCurrentMousePosition.call(t, 1), typeError('not enough arguments'), []],
  ];
  for (const [act, error, expected] of cases) {
    const received = await receivedFor(tab, () => assert.throws(() => act(tab), error, act.toString()));
    assert.deepEqual(received, expected, act.toString());
  }
  plugin.sharingTabStop.call(tab);
});

test("shareable-window JSON the overlay cannot read reaches the host's log with the overlay's level", { timeout: 30000 }, async () => {
  const tab = plugin.sharingTabStart(() => {});
  const record = (wid) => ({ ...windowRecord(1010, [120, 90, 700, 500]), wid });
  const cases = [
    ['not json', /Failed to deserialize window data: .*syntax error/],
    [JSON.stringify([record('1010')]), /Failed to deserialize window data: invalid type: string "1010", expected u32/],
  ];
  try {
    for (const [json, message] of cases) {
      const from = logs.texts.length;
      assert.equal(plugin.sharingTabSetShareableWindowsJson.call(tab, json), undefined);
      // Matched by its text too: an overlay of an earlier test may still log its last errors.
      const [error] = await logs.waitFor(since(from)((r) =>
        r.metadata.target === 'sharing-tab-subprocess' && r.overlay_level === 'ERROR' &&
        message.test(r.message)));
      // The relay's own level stays INFO; the overlay's level and target are fields of their own.
      assert.equal(error.metadata.level, 'INFO');
      assert.equal(error.overlay_target, 'sharing_tabs::controller');
      assert.deepEqual(error.metadata.fields, ['message', 'overlay_level', 'overlay_target']);
    }
  } finally {
    plugin.sharingTabStop.call(tab);
  }
});

test('a method called on another plugin object, or none, throws a TypeError and sends nothing', async () => {
  const { tab } = await startTab();
  const reader = plugin.startWindowDataReader();
  try {
    const message = 'failed to downcast this to SharingTabPlugin';
    const received = await receivedFor(tab, () => {
      for (const self of [reader, undefined, {}, Object.create(tab)]) {
        assert.throws(() => plugin.sharingTabShow.call(self, true, true, false),
          { name: 'TypeError', message });
        assert.throws(() => plugin.sharingTabStop.call(self), { name: 'TypeError', message });
      }
    });
    assert.deepEqual(received, []);
  } finally {
    plugin.stopWindowDataReader.call(reader);
    plugin.sharingTabStop.call(tab);
  }
});

test('after sharingTabStop every method throws "sharing tab process not running" and the overlay is gone', async () => {
  const { tab, pid, logsFrom } = await startTab();
  assert.ok(alive(pid));
  assert.equal(plugin.sharingTabStop.call(tab), undefined);
  const message = 'sharing tab process not running';
  assert.throws(() => plugin.sharingTabShow.call(tab, true, true, false), { name: 'Error', message });
  assert.throws(() => plugin.sharingTabHide.call(tab), { name: 'Error', message });
  assert.throws(() => plugin.sharingTabSetSharedWids.call(tab, [1]), { name: 'Error', message });
  // The argument's own error comes first where the arguments are read before sending.
  assert.throws(() => plugin.sharingTabShow.call(tab), { name: 'TypeError' });
  assert.equal(plugin.sharingTabStop.call(tab), undefined, 'a second stop does nothing');
  // The overlay was asked to exit and did, in time; nothing had to be killed.
  const [exited] = await logs.waitFor(since(logsFrom)((r) => r.message?.startsWith('sharing-tab process exited')));
  assert.equal(exited.message, 'sharing-tab process exited with code exit status: 0');
  assert.ok(await waitUntilGone(pid), 'overlay still running');
  await logs.waitFor(since(logsFrom)((r) => r.message === 'sharing tab rx thread exiting'));
  const messages = logs.records().slice(logsFrom).map((r) => r.message);
  assert.ok(messages.includes('SharingTabPlugin stopped'));
  assert.ok(!messages.includes('sent kill signal to child process'));
});

test('a killed overlay is reaped at once, and later calls say it exited and how', async () => {
  const { tab, pid, logsFrom } = await startTab();
  process.kill(pid, 'SIGKILL');
  assert.ok(await waitUntilReaped(pid), 'the killed overlay is left a zombie');
  const message = 'sharing tab process exited (signal: 9 (SIGKILL))';
  assert.throws(() => plugin.sharingTabShow.call(tab, true, true, false), { name: 'Error', message });
  assert.throws(() => plugin.sharingTabSetSharedWids.call(tab, [1]), { name: 'Error', message });
  await logs.waitFor(since(logsFrom)((r) => r.message === 'sharing tab process ended: signal: 9 (SIGKILL)'));
  plugin.sharingTabStop.call(tab);
  assert.throws(() => plugin.sharingTabHide.call(tab), { name: 'Error', message: 'sharing tab process not running' });
});

test('a launch without a callback starts no lasting overlay', async () => {
  const from = logs.texts.length;
  assert.throws(() => plugin.sharingTabStart(), { name: 'TypeError', message: 'not enough arguments' });
  assert.throws(() => plugin.sharingTabStart('cb'), {
    name: 'TypeError', message: 'failed to downcast any to function',
  });
  // The children were started before the callback was read, then dropped.
  const started = await logs.waitFor(
    since(from)((r) => r.message === 'initializing subprocess-client'), 2);
  const pids = started.map((r) => r.pid);
  for (const pid of pids) assert.ok(await waitUntilGone(pid));
});

// A host script: starts an overlay (sharingTabStart, the shipped start), prints its pid, then
// runs `then`.
const hostScript = (then) => `
  import { createRequire } from "node:module";
  const p = createRequire(import.meta.url)(process.env.TESTING_PLUGIN);
  let started;
  const pidKnown = new Promise((resolve) => { started = resolve; });
  p.initLogger((text) => {
    const r = JSON.parse(text);
    if (r.message === "initializing subprocess-client") started(r.pid);
  });
  const keep = setInterval(() => {}, 1000);
  let tab = p.sharingTabStart(() => {});
  const pid = await pidKnown;
  clearInterval(keep);
  console.log(pid);
  ${then}
`;

test('finalization stops the overlay', async () => {
  const { code, stdout, stderr } = await runNode(hostScript(`
    tab = null;
    const alive = () => { try { process.kill(pid, 0); return true; } catch { return false; } };
    for (let i = 0; i < 400 && alive(); i++) {
      globalThis.gc();
      await new Promise((r) => setTimeout(r, 10));
    }
    console.log(alive() ? "alive" : "gone");
  `), { args: ['--expose-gc'], env: desktop.env });
  assert.equal(code, 0, stderr);
  assert.match(stdout, /^\d+\ngone\n$/);
});

test('a host that ends with an overlay and a window data reader running exits with 0 and leaves no overlay', async () => {
  const { code, stdout, stderr } = await runNode(hostScript(`
    const reader = p.testStartWindowDataReader(5);
    p.setWindowIdsForUrlLookUp.call(reader, [1020]);
    // Requests still queued when the host goes are dropped.
    for (let i = 0; i < 20; i++) p.getWindowVisibleData.call(reader, () => console.log("late"));
  `), { env: desktop.env });
  assert.equal(code, 0, stderr);
  const pid = Number(stdout.split('\n')[0]);
  assert.ok(!alive(pid), 'the overlay outlived its host');
  // The host's exit waited for the overlay, which was asked to exit rather than left to notice.
  assert.match(stderr, /\[native log after JS shutdown\] sharing-tab process exited with code exit status: 0\n/);
  assert.doesNotMatch(stderr, /panicked|Panic|abort/i);
  // Records that reach a callback the host can no longer call are not errors of the callback.
  assert.doesNotMatch(stderr, /JS error in log callback/);
});

test('a host that calls process.exit with an overlay running exits with 0; the overlay follows', async () => {
  const { code, stdout, stderr } = await runNode(hostScript('process.exit(0);'), { env: desktop.env });
  assert.equal(code, 0, stderr);
  assert.doesNotMatch(stderr, /JS error in log callback/);
  assert.ok(await waitUntilGone(Number(stdout.trim())), 'the overlay outlived its host');
});

// A scripted overlay (the sharing-tabs tests' fake) answers with one input of each kind, for
// windows 300 to 306, after a stray second Connected.
test('each user input reaches the callback, in order, as its request name and window id', async () => {
  const from = logs.texts.length;
  const inputs = [];
  let tab;
  process.env.FAKE_SHARING_TAB_MODE = 'user-inputs';
  try {
    await keepingLoopAlive(new Promise((resolve) => {
      tab = plugin.testSharingTabStart((input) => {
        inputs.push(input);
        if (inputs.length === 7) resolve();
        // A throwing callback is logged and does not stop later inputs.
        if (inputs.length === 1) throw new Error('boom');
      }, false, path.join(binDir, 'fake_sharing_tab'));
    }));
  } finally {
    delete process.env.FAKE_SHARING_TAB_MODE;
  }
  const names = ['StopSharing', 'StartSharing', 'StartDrawing', 'StopDrawing', 'AllowRemoteControl',
    'PreventRemoteControl', 'RequestFollow'];
  assert.deepEqual(inputs, names.map((sharingTabRequest, i) => ({ sharingTabRequest, wid: 300 + i })));
  assert.deepEqual(Object.keys(inputs[0]), ['sharingTabRequest', 'wid']);

  const [thrown] = await logs.waitFor(since(from)((r) => r.message?.startsWith('Error invoking callback')));
  assert.equal(thrown.message, 'Error invoking callback in tab input receiver thread Error: boom');
  assert.equal(thrown.metadata.level, 'ERROR');
  const records = logs.records().slice(from);
  const stray = records.find((r) => r.message === 'Received unexpected Connected message. Ignoring.');
  assert.equal(stray?.metadata.level, 'WARN');
  assert.ok(records.some((r) => r.message === 'received input: ShareWindow(301)' && r.metadata.level === 'DEBUG'));

  // On Exit the fake answers Disconnected, which ends the receive thread.
  plugin.sharingTabStop.call(tab);
  await logs.waitFor(since(from)((r) => r.message === 'sharing tab rx thread exiting'));
});

// The person's clicks on the real overlay's tab, as hardware input from desktop-sim. The plain
// desk has TextEdit (1010) at (120, 90, 700, 500) and Chrome (1020) at (300, 60, 1000, 700) in
// front of it; 1020 stands for a remote participant's window here.
const windowRecord = (wid, [x, y, w, h], title = 'w', pid = 1) => ({
  wid, title, owner: 'app', level: 0, pid, visible: true, bounds_x: x, bounds_y: y, bounds_w: w,
  bounds_h: h,
});

// The overlay's tab window as the desktop holds it.
async function tabWindow() {
  const windows = await desktop.call('desktop.windows');
  return windows.find((w) => w.name === 'Trellune Tab' && w.ordered_in && !w.closed);
}

// The tab once drawn and taking clicks, where `accept` wants it.
async function waitForTab(accept, what) {
  for (let i = 0; i < 1000; i++) {
    const tab = await tabWindow();
    const drawn = tab?.has_contents && tab.input_region.some(([, , w, h]) => w > 0 && h > 0);
    if (drawn && accept(tab)) return tab;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail(`the tab never showed ${what}`);
}

// Where the controls lie across the tab (x from its left edge; all at half height), from the
// tab's layout: a row of buttons from the left, each its icon and label.
const CONTROL_X = { share: 30, unshare: 50, spotlight: 127, control: 105, draw: 194 };
const at = (tab, name) => [tab.bounds[0] + CONTROL_X[name], tab.bounds[1] + 20];

async function screenshot() {
  return decodePng(Buffer.from(await desktop.call('desktop.screenshot'), 'base64'));
}

// The screenshot's pixels in a 20-point square around a control.
async function pixelsAround(tab, name) {
  const picture = await screenshot();
  const [x, y] = at(tab, name);
  const out = [];
  for (let dy = -10; dy < 10; dy++) {
    for (let dx = -10; dx < 10; dx++) out.push(picture.pixel(x + dx, y + dy));
  }
  return out.join(',');
}

// The tab's own colour at its left edge, where no control lies: drawn exactly (fully opaque)
// only while the controller sees the pointer on the tab.
const tabColourAtEdge = async (tab) => (await screenshot()).pixel(tab.bounds[0] + 1, tab.bounds[1] + 20);

async function waitUntil(condition, what) {
  for (let i = 0; i < 500; i++) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail(`the tab never showed ${what}`);
}

// Tab colours: the default for a shareable window, the local user's, the participant's.
const [YELLOW, PURPLE, GREEN] = [0xFFD445, 0x9D28B2, 0x179D51];

test('each of the seven requests reaches the callback from its button on the tab', async () => {
  const inputs = [];
  let wake = () => {};
  const tab = plugin.sharingTabStart((input) => {
    inputs.push(input);
    wake();
  });
  let taken = 0;
  const nextInput = (what) => keepingLoopAlive(new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no user input from ${what}`)), 20000);
    const check = () => {
      if (inputs.length > taken) {
        clearTimeout(timer);
        resolve(inputs[taken++]);
      }
    };
    wake = check;
    check();
  }));
  // Clicks once the pointer is on the tab and the tab has turned opaque in `colour`.
  const clickControl = async (frame, name, colour) => {
    const [x, y] = at(frame, name);
    await desktop.move(x, y);
    await waitUntil(async () => await tabColourAtEdge(frame) === colour, `hover over ${name}`);
    await desktop.click(x, y);
    return nextInput(name);
  };
  // Back to front, and without the tab window: the overlay knows its own window, so the pointer
  // on the tab keeps the tab on its target although the host never lists it.
  const shareable = () => plugin.sharingTabSetShareableWindowsJson.call(tab, JSON.stringify([
    windowRecord(1020, [300, 60, 1000, 700]), windowRecord(1010, [120, 90, 700, 500]),
  ]));
  try {
    plugin.sharingTabShow.call(tab, true, true, true);
    plugin.sharingTabSetColor.call(tab, '#9D28B2');
    shareable();
    plugin.sharingTabSetRemoteWindows.call(tab, [{
      localWid: 1020, remoteWid: 9, jid: 'ann@example.com', color: '#179D51', colorId: 4,
      userName: 'Ann',
    }]);

    // A local tab just above TextEdit: Share, then (shared, follow mode) Unshare and Spotlight.
    await desktop.move(200, 300);
    let frame = await waitForTab((t) => t.bounds[0] === 145 && t.bounds[1] === 50,
      'a local tab above TextEdit');
    // The window inventory lists the tab window under its program's name.
    const reader = plugin.startWindowDataReader();
    const snapshot = await keepingLoopAlive(new Promise((resolve) => plugin.getWindowVisibleData.call(reader, resolve)));
    plugin.stopWindowDataReader.call(reader);
    assert.deepEqual(snapshot.filter((w) => w.title === 'Trellune Tab').map((w) => [w.id, w.owner]),
      [[frame.id, 'trellune-sharing-tab']]);
    assert.deepEqual(await clickControl(frame, 'share', YELLOW), { sharingTabRequest: 'StartSharing', wid: 1010 });
    // Shared, with follow mode: Unshare and Spotlight once the tab has redrawn.
    const unshared = await pixelsAround(frame, 'spotlight');
    plugin.sharingTabSetSharedWids.call(tab, [1010]);
    await waitUntil(async () => await pixelsAround(frame, 'spotlight') !== unshared, 'Spotlight');
    assert.deepEqual(await clickControl(frame, 'unshare', PURPLE), { sharingTabRequest: 'StopSharing', wid: 1010 });
    assert.deepEqual(await clickControl(frame, 'spotlight', PURPLE), { sharingTabRequest: 'RequestFollow', wid: 1010 });

    // The remote window's tab, below it: the name's grip, Control, Draw.
    await desktop.move(1000, 500);
    frame = await waitForTab((t) => t.bounds[0] === 325 && t.bounds[1] === 760,
      'the remote tab below Chrome');
    assert.deepEqual(await clickControl(frame, 'control', GREEN), { sharingTabRequest: 'AllowRemoteControl', wid: 1020 });
    assert.deepEqual(await clickControl(frame, 'draw', GREEN), { sharingTabRequest: 'StartDrawing', wid: 1020 });
    // The host grants both; the tab redraws both controls as active.
    const before = [await pixelsAround(frame, 'control'), await pixelsAround(frame, 'draw')];
    plugin.sharingTabSetRemoteWindowsInDrawMode.call(tab, [1020]);
    plugin.sharingTabSetRemoteWindowsInRemoteControlMode.call(tab, [1020]);
    await waitUntil(async () => await pixelsAround(frame, 'control') !== before[0] &&
      await pixelsAround(frame, 'draw') !== before[1], 'active Control and Draw');
    assert.deepEqual(await clickControl(frame, 'draw', GREEN), { sharingTabRequest: 'StopDrawing', wid: 1020 });
    assert.deepEqual(await clickControl(frame, 'control', GREEN), { sharingTabRequest: 'PreventRemoteControl', wid: 1020 });
    assert.equal(inputs.length, 7);
  } finally {
    plugin.sharingTabStop.call(tab);
  }
});
