// Runs scripts/demo for a test and collects what it printed: { status, stdout, stderr, out,
// marker }. The demo's processes carry `marker` in their environment (processesWith).
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildDir } from './native-modules.mjs';

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// Runs scripts/demo of `checkout` with the build under test; `onPrompt` answers each --step
// pause; `onStart` gets the child once it runs.
export function runDemo(args, { onPrompt, onStart, checkout = repo } = {}) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'trellune-demo-'));
  const marker = `TRELLUNE_DEMO_RUN=${crypto.randomUUID()}`;
  const [name, value] = marker.split('=');
  return new Promise((resolve, reject) => {
    // npm may answer from its cache: a clone installs the same packages the checkout has.
    const env = { ...process.env, [name]: value, npm_config_prefer_offline: 'true' };
    const child = spawn(path.join(checkout, 'scripts/demo'), ['--build', buildDir, '--out', out, ...args], {
      env, stdio: ['pipe', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      if (onPrompt && /press Enter for [^\n]* $/.test(stdout)) onPrompt(child);
    });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.on('close', (status) => resolve({ status, stdout, stderr, out, marker }));
    onStart?.(child, () => stdout);
  });
}
