// The package as another application gets it: `npm pack` in this checkout, `npm install` of the
// tarball into a new, empty app, and a host in that app that loads the three modules and starts
// the overlay from the installed package alone (no build directory, no source tree).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { buildDir } from '../support/native-modules.mjs';
import { startDesktop } from '../support/desktop-sim.mjs';

const run = promisify(execFile);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binaries = ['libtrellune_native_plugin.node', 'trellune-native.node', 'libpty_host.node',
  'trellune-sharing-tab'];

// The host of the new app: it names nothing but the package.
const host = `
  const trellune = require('trellune-native-layer');
  const plugin = trellune.load('libtrellune_native_plugin');
  const addon = trellune.load('trellune-native');
  const pty = trellune.load('libpty_host');
  let overlay;
  plugin.initLogger((text) => {
    const record = JSON.parse(text);
    if (record.message === 'initializing subprocess-client') overlay = record.pid;
  });
  const tab = plugin.sharingTabStart(() => {});
  const terminal = pty.spawn('/bin/echo', ['hello from the terminal'], { env: {} });
  let output = '';
  pty.onData(terminal, (client) => { output += client; });
  const wait = setInterval(() => {
    if (overlay === undefined || !output.includes('hello')) return;
    clearInterval(wait);
    console.log(JSON.stringify({
      modules: Object.keys(require.cache).filter((file) => file.endsWith('.node')),
      overlay: require('fs').readlinkSync('/proc/' + overlay + '/exe'),
      output: output.trim(),
      recordingAllowed: addon.recordingAllowed(),
    }));
    plugin.sharingTabStop.call(tab);
    pty.stop(terminal);
    process.exit(0);
  }, 20);
`;

test('npm pack gives a tarball that a new app installs and runs the modules and the overlay from', async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'trellune-package-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const env = { ...process.env, TRELLUNE_BUILD_DIR: buildDir, npm_config_cache: path.join(work, 'npm-cache') };

  const { stdout: packed } = await run('npm', ['pack', '--json', '--pack-destination', work],
    { cwd: repo, env, maxBuffer: 1 << 24 });
  const [{ filename, files }] = JSON.parse(packed);
  const paths = files.map((f) => f.path).sort();
  for (const name of binaries) assert.ok(paths.includes(`native/linux-x64/${name}`), name);
  assert.deepEqual(paths.filter((p) => !p.startsWith('native/') && !p.startsWith('types/')),
    ['README.md', 'index.js', 'package.json']);
  assert.ok(!fs.existsSync(path.join(repo, 'native')), 'the staged binaries are left in the checkout');

  const app = path.join(work, 'app');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', private: true }));
  await run('npm', ['install', '--offline', '--no-audit', '--no-fund', path.join(work, filename)],
    { cwd: app, env });
  const installed = path.join(app, 'node_modules/trellune-native-layer/native/linux-x64');
  // Stripped, with the debug info split off: no debug sections, a link to the debug file.
  for (const name of binaries) {
    const { stdout: sections } = await run('readelf', ['-S', '--wide', path.join(installed, name)]);
    assert.doesNotMatch(sections, /\.debug_info/, name);
    assert.match(sections, /\.gnu_debuglink/, name);
    assert.ok(fs.existsSync(path.join(buildDir, 'debug', `${name}.debug`)), name);
  }

  // The app's host runs with no build directory in sight, on a desktop of its own.
  const desktop = await startDesktop(t, { scene: 'plain-desk' });
  const appEnv = { ...desktop.env, TRELLUNE_CRASH_REPORT_URL: '' };
  delete appEnv.TRELLUNE_BUILD_DIR;
  fs.writeFileSync(path.join(app, 'host.js'), host);
  const { stdout } = await run(process.execPath, ['host.js'], { cwd: app, env: appEnv, timeout: 30000 });
  const seen = JSON.parse(stdout.trim().split('\n').at(-1));
  assert.deepEqual(seen.modules.map((file) => path.relative(installed, file)).sort(),
    ['libpty_host.node', 'libtrellune_native_plugin.node', 'trellune-native.node']);
  assert.equal(seen.overlay, path.join(installed, 'trellune-sharing-tab'));
  assert.equal(seen.output, 'hello from the terminal');
  assert.equal(seen.recordingAllowed, true);
});
