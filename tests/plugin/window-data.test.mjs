// The window data reader through the real plugin on a shared simulated desktop
// (fixtures/window-data.json): snapshot objects, browser addresses looked up in the
// background, ordering and errors.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { keepingLoopAlive, loadTestingPlugin } from '../support/plugin.mjs';
import { createLogCollector } from '../support/logs.mjs';
import { startDesktop } from '../support/desktop-sim.mjs';

const plugin = loadTestingPlugin();
const logs = createLogCollector();
plugin.initLogger(logs.callback);
const scene = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/window-data.json');

let desktop;
before(async () => {
  desktop = await startDesktop(null, { scene });
});
after(() => desktop.stop());

const snapshot = (reader) =>
  keepingLoopAlive(new Promise((resolve) => plugin.getWindowVisibleData.call(reader, resolve)));
const byId = (windows) => Object.fromEntries(windows.map((w) => [w.id, w]));

// Takes snapshots until `accept` holds for one (the URL thread works on its own schedule).
async function snapshotWhere(reader, accept) {
  for (let i = 0; i < 500; i++) {
    const windows = await snapshot(reader);
    if (accept(byId(windows))) return byId(windows);
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.fail('no snapshot showed the expected state');
}

const HEAD = ['id', 'level', 'order', 'spaceId', 'missionControl', 'fullscreen', 'menuBars',
  'mainWindow', 'title'];
const TAIL = ['owner', 'subrole', 'pid', 'visible', 'x', 'y', 'w', 'h', 'scaleFactor', 'trellune',
  'fullscreenGroupId', 'fullscreenGroupParentId', 'owningDisplayId', 'owningDisplayBoundsX',
  'owningDisplayBoundsY', 'owningDisplayBoundsW', 'owningDisplayBoundsH', 'owningDisplayWorkAreaX',
  'owningDisplayWorkAreaY', 'owningDisplayWorkAreaW', 'owningDisplayWorkAreaH'];
const displayKeys = (w) => TAIL.slice(-9).map((key) => w[key]);

test('a snapshot: windows in id order, keys in order, parent and owning display only when present', async () => {
  const reader = plugin.startWindowDataReader();
  try {
    const windows = await snapshot(reader);
    const ids = windows.map((w) => w.id);
    assert.deepEqual(ids, [...ids].sort((a, b) => a - b));
    const w = byId(windows);
    for (const id of [1010, 1011, 1020, 1021, 1012, 3010, 1030]) assert.ok(w[id], `window ${id}`);

    assert.deepEqual(Object.keys(w[1010]), [...HEAD, ...TAIL]);
    assert.deepEqual(Object.keys(w[1012]), [...HEAD, 'parent', ...TAIL]);
    assert.equal(w[1012].parent, 1010);
    assert.deepEqual(Object.keys(w[1030]), [...HEAD, ...TAIL, 'mainShareBox']);
    assert.equal(w[1030].mainShareBox, true);
    assert.equal(w[1030].trellune, true);

    assert.deepEqual(
      { ...w[1010] },
      {
        id: 1010, level: 0, order: w[1010].order, spaceId: 1, missionControl: false,
        fullscreen: false, menuBars: 0, mainWindow: true, title: 'Notes.txt', owner: 'TextEdit',
        subrole: 2, pid: 310, visible: true, x: 120, y: 90, w: 700, h: 500, scaleFactor: 1,
        trellune: false, fullscreenGroupId: 0, fullscreenGroupParentId: 0, owningDisplayId: -1,
        owningDisplayBoundsX: 0, owningDisplayBoundsY: 0, owningDisplayBoundsW: 0,
        owningDisplayBoundsH: 0, owningDisplayWorkAreaX: 0, owningDisplayWorkAreaY: 0,
        owningDisplayWorkAreaW: 0, owningDisplayWorkAreaH: 0,
      });
    assert.ok(Number.isInteger(w[1010].order) && w[1010].order >= 0);
    // Keynote fills the second display on its fullscreen space.
    assert.equal(w[3010].fullscreen, true);
    assert.deepEqual(displayKeys(w[3010]), [2, 1440, 0, 1280, 800, 1440, 25, 1280, 775]);
    // No window is in the look-up list, so none carries a look-up.
    assert.ok(windows.every((window) => !('browserUrlLookup' in window)));
  } finally {
    plugin.stopWindowDataReader.call(reader);
  }
});

test('browser addresses of the listed windows appear after a pass and leave once unlisted', async () => {
  const reader = plugin.testStartWindowDataReader(20);
  try {
    plugin.setWindowIdsForUrlLookUp.call(reader, [1020, 1021, 1011]);
    let w = await snapshotWhere(reader, (w) => w[1020].browserUrlLookup && w[1021].browserUrlLookup);
    const docs = w[1020].browserUrlLookup;
    assert.deepEqual(Object.keys(docs), ['url', 'wid', 'blocked', 'lookUpTime']);
    assert.deepEqual({ ...docs, lookUpTime: 0 },
      { url: 'https://example.com/docs/start', wid: 1020, blocked: false, lookUpTime: 0 });
    assert.ok(Number.isInteger(docs.lookUpTime) && docs.lookUpTime >= 0);
    // A browser-internal page: found but blocked, no address.
    assert.deepEqual(Object.keys(w[1021].browserUrlLookup), ['wid', 'blocked', 'lookUpTime']);
    assert.equal(w[1021].browserUrlLookup.blocked, true);
    // Not a browser, and not listed.
    assert.ok(!('browserUrlLookup' in w[1011]));
    assert.ok(!('browserUrlLookup' in w[1010]));
    // The look-up follows the display keys.
    assert.equal(Object.keys(w[1020]).at(-1), 'browserUrlLookup');

    plugin.setWindowIdsForUrlLookUp.call(reader, [1021]);
    w = await snapshotWhere(reader, (w) => !w[1020].browserUrlLookup);
    assert.equal(w[1021].browserUrlLookup.wid, 1021);

    plugin.setWindowIdsForUrlLookUp.call(reader, []);
    w = await snapshotWhere(reader, (w) => !w[1021].browserUrlLookup);
    assert.ok(Object.values(w).every((window) => !('browserUrlLookup' in window)));
  } finally {
    plugin.stopWindowDataReader.call(reader);
  }
});

test('requests answer in order; a throwing callback is logged and does not stop later ones', async () => {
  const reader = plugin.startWindowDataReader();
  try {
    const from = logs.texts.length;
    const answered = [];
    await keepingLoopAlive(new Promise((resolve) => {
      plugin.getWindowVisibleData.call(reader, () => answered.push('first'));
      plugin.getWindowVisibleData.call(reader, () => {
        answered.push('second');
        throw new Error('boom');
      });
      plugin.getWindowVisibleData.call(reader, () => {
        answered.push('third');
        resolve();
      });
    }));
    assert.deepEqual(answered, ['first', 'second', 'third']);
    const [logged] = await logs.waitFor(
      (r, i) => i >= from && r.message?.startsWith('Error calling display change callback'));
    assert.equal(logged.message, 'Error calling display change callback Error: boom');
    assert.equal(logged.metadata.level, 'ERROR');
  } finally {
    plugin.stopWindowDataReader.call(reader);
  }
});

test('argument errors, a wrong this, and a stopped reader', () => {
  const reader = plugin.startWindowDataReader();
  const typeError = (message) => ({ name: 'TypeError', message });
  assert.throws(() => plugin.getWindowVisibleData.call(reader), typeError('not enough arguments'));
  assert.throws(() => plugin.getWindowVisibleData.call(reader, 'cb'),
    typeError('failed to downcast any to function'));
  assert.throws(() => plugin.setWindowIdsForUrlLookUp.call(reader, 5),
    typeError('failed to downcast any to Array'));
  assert.throws(() => plugin.setWindowIdsForUrlLookUp.call(reader, [1, 'x']), {
    name: 'Error', message: 'trellune_native_plugin panicked: Failed to cast a window ID to JsNumber',
  });
  const wrongThis = typeError('failed to downcast this to JsWindowDataReader');
  for (const self of [undefined, {}, Object.create(reader)]) {
    assert.throws(() => plugin.getWindowVisibleData.call(self, () => {}), wrongThis);
    assert.throws(() => plugin.stopWindowDataReader.call(self), wrongThis);
  }

  assert.equal(plugin.stopWindowDataReader.call(reader), undefined);
  assert.throws(() => plugin.getWindowVisibleData.call(reader, () => {}), {
    name: 'Error', message: 'unable to request window data',
  });
  // The list is still kept, though nothing reads it any more; a second stop does nothing.
  assert.equal(plugin.setWindowIdsForUrlLookUp.call(reader, [1020]), undefined);
  assert.equal(plugin.stopWindowDataReader.call(reader), undefined);
});
