// The logging bridge: records, ordering, and what happens when delivery fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadTestingPlugin, runNode } from '../support/plugin.mjs';
import { createLogCollector } from '../support/logs.mjs';

const plugin = loadTestingPlugin();
const logs = createLogCollector();
process.env.TRELLUNE_CRASH_REPORT_URL = '';  // panics here are logged, not reported
plugin.initLogger(logs.callback);

const fromTarget = (target) => (record) => record.metadata.target === target;

test('initLogger needs a function', () => {
  assert.throws(() => plugin.initLogger(), { name: 'TypeError', message: 'not enough arguments' });
  assert.throws(() => plugin.initLogger('log'), {
    name: 'TypeError', message: 'failed to downcast any to function',
  });
});

test('installation logs which process and thread installed the bridge', async () => {
  const [record] = await logs.waitFor((r) => r.message?.startsWith('trellune-native-lib plugin initialized'));
  assert.match(record.message,
    new RegExp(`^trellune-native-lib plugin initialized by process=${process.pid} thread=ThreadId\\(\\d+\\)$`));
  assert.equal(record.metadata.level, 'INFO');
  assert.equal(record.metadata.target, 'trellune_native_plugin::logging');
});

test('a record with fields message and wid, exactly', async () => {
  plugin.testLogEvent('window 42 shared', 42);
  const [record] = await logs.waitFor((r) => r.message === 'window 42 shared');
  const text = logs.texts.find((t) => JSON.parse(t).message === 'window 42 shared');
  const { file, line } = record.metadata;
  assert.equal(file, 'trellune-native-lib/plugin/testing/testing_lib.cpp');
  assert.ok(Number.isInteger(line) && line > 0);
  assert.equal(text, JSON.stringify({
    metadata: {
      name: `event ${file}:${line}`,
      target: 'trellune_native_plugin::testing',
      level: 'INFO',
      module_path: 'trellune_native_plugin::testing',
      file,
      line,
      fields: ['message', 'wid'],
      is_span: false,
      is_event: true,
    },
    message: 'window 42 shared',
    wid: 42,
  }));
});

test('an event without file information carries null file and line', async () => {
  plugin.testLogWithoutLocation('nowhere in particular');
  const [record] = await logs.waitFor((r) => r.message === 'nowhere in particular');
  assert.equal(record.metadata.file, null);
  assert.equal(record.metadata.line, null);
  assert.equal(record.metadata.module_path, null);
  assert.equal(record.metadata.level, 'WARN');
});

test('a second initLogger does nothing: the first callback keeps every record', async () => {
  let secondCalls = 0;
  assert.equal(plugin.initLogger(() => { secondCalls += 1; }), undefined);
  plugin.testLogEvent('after the second init', 1);
  await logs.waitFor((r) => r.message === 'after the second init');
  assert.equal(secondCalls, 0);
});

test('records from several threads all arrive, each thread in its own order', async () => {
  const threads = 4;
  const perThread = 250;
  plugin.testLogFromThreads(threads, perThread);
  const records = await logs.waitFor(
    (r) => r.metadata.target === 'trellune_native_plugin::testing' && r.message === 'from thread',
    threads * perThread,
  );
  assert.equal(records.length, threads * perThread);
  for (let t = 0; t < threads; t++) {
    const seqs = records.filter((r) => r.thread === t).map((r) => r.seq);
    assert.deepEqual(seqs, Array.from({ length: perThread }, (_, i) => i), `thread ${t}`);
  }
  assert.ok(records.every((r) => r.metadata.level === 'DEBUG'));
});

test('panics are logged at error level with "Panic: " and the host keeps running', async () => {
  assert.throws(() => plugin.bringWindowToTop(7), {
    message: 'trellune_native_plugin panicked: not implemented',
  });
  plugin.testPanicInThread('lost the overlay');
  const records = await logs.waitFor(
    (r) => fromTarget('trellune_native_plugin::logging')(r) && r.message.startsWith('Panic: '), 2);
  assert.equal(records[0].metadata.level, 'ERROR');
  assert.match(records[0].message,
    /^Panic: PanicInfo \{ message: "not implemented", location: trellune-native-lib\/plugin\/windows\/macos\.cpp:\d+, thread: ".*" \}$/);
  assert.match(records[1].message, /message: "lost the overlay".*thread: "panicking"/);
  assert.equal(plugin.isTargetingTrelluneWindow(), false);
});

test('a throwing callback is reported on stderr and later records still arrive', async () => {
  const { code, stdout, stderr } = await runNode(`
    import { createRequire } from 'node:module';
    const plugin = createRequire(import.meta.url)(process.env.TESTING_PLUGIN);
    const alive = setInterval(() => {}, 1000);
    let calls = 0;
    plugin.initLogger((text) => {
      const { message } = JSON.parse(text);
      calls += 1;
      if (message === 'first') throw new Error('callback broke');
      if (message === 'second') { console.log('second arrived after', calls - 1); clearInterval(alive); }
    });
    plugin.testLogEvent('first', 1);
    plugin.testLogEvent('second', 2);
  `);
  assert.equal(code, 0, stderr);
  assert.equal(stdout, 'second arrived after 2\n');
  assert.match(stderr, /^JS error in log callback: Error: callback broke$/m);
});

test('records logged after the host has shut down go to stderr', async () => {
  const { code, stderr } = await runNode(`
    import { createRequire } from 'node:module';
    const plugin = createRequire(import.meta.url)(process.env.TESTING_PLUGIN);
    plugin.initLogger(() => {});
    plugin.testLogAtExit('closing time');
  `);
  assert.equal(code, 0, stderr);
  assert.match(stderr, /^\[native log after JS shutdown\] closing time$/m);
});

test('an event that cannot be serialised is written to stderr; later records still arrive', async () => {
  const { code, stdout, stderr } = await runNode(`
    import { createRequire } from 'node:module';
    const plugin = createRequire(import.meta.url)(process.env.TESTING_PLUGIN);
    const alive = setInterval(() => {}, 1000);
    plugin.initLogger((text) => {
      const { message } = JSON.parse(text);
      if (message === 'after') { console.log(message); clearInterval(alive); }
    });
    plugin.testLogInvalidUtf8();
    plugin.testLogEvent('after', 3);
  `);
  assert.equal(code, 0, stderr);
  assert.equal(stdout, 'after\n');
  assert.match(stderr, /^\[failed to serialize: .*UTF-8.*\] Event \{ level: INFO, target: "trellune_native_plugin::testing", message: .*\}$/m);
});
