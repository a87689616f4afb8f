// Finding and loading the built plugin modules from Node tests.
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const buildDir = process.env.TRELLUNE_BUILD_DIR ?? path.join(repoRoot, 'build', 'default');
export const pluginPath = path.join(buildDir, 'bin', 'libtrellune_native_plugin.node');
// The same exports followed by test hooks (test*), built only for the tests.
export const testingPluginPath = path.join(buildDir, 'bin', 'libtrellune_native_plugin_testing.node');

const require = createRequire(import.meta.url);

// Tests report crashes only to a local endpoint they set themselves, never to the default one.
process.env.TRELLUNE_CRASH_REPORT_URL ??= '';

export function loadPlugin() {
  return require(pluginPath);
}

export function loadTestingPlugin() {
  return require(testingPluginPath);
}

// Runs `source` (an ES module text) in a fresh Node process, with PLUGIN and TESTING_PLUGIN in
// its environment. Resolves with { code, signal, stdout, stderr } once it has exited.
// `onStdoutLine` sees each line as it arrives.
// `noCoreDump` is for children expected to abort.
export function runNode(source, { env = {}, args = [], onStdoutLine, noCoreDump = false } = {}) {
  return new Promise((resolve, reject) => {
    const nodeArgs = [...args, '--input-type=module', '-e', source];
    const [command, commandArgs] = noCoreDump
      ? ['/bin/sh', ['-c', 'ulimit -c 0; exec "$0" "$@"', process.execPath, ...nodeArgs]]
      : [process.execPath, nodeArgs];
    const child = spawn(command, commandArgs, {
      env: { ...process.env, PLUGIN: pluginPath, TESTING_PLUGIN: testingPluginPath, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    let pending = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      pending += chunk;
      const lines = pending.split('\n');
      pending = lines.pop();
      if (onStdoutLine) lines.forEach((line) => onStdoutLine(line, child));
    });
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
    });
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
}

// The plugin's host channel does not keep the event loop alive (as in the real host, whose
// loop never idles); tests waiting for posted work hold it open themselves.
export async function keepingLoopAlive(promise) {
  const timer = setInterval(() => {}, 1000);
  try {
    return await promise;
  } finally {
    clearInterval(timer);
  }
}
