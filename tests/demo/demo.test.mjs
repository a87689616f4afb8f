// scripts/demo end to end on the build under test: it ends by itself with status 0, prints the
// host's callbacks, writes its screenshots and leaves no process behind.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { buildDir } from '../support/native-modules.mjs';
import { decodePng } from '../support/png.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// Every process still running whose environment carries `marker` (children inherit it, and
// keep it when they are orphaned).
function processesWith(marker) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/environ`, 'latin1').includes(marker)) continue;
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (!/^\d+ \(.*\) Z/.test(stat)) found.push(stat.slice(0, stat.indexOf(')') + 1));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

// Runs scripts/demo; `onPrompt` answers each --step pause.
function runDemo(args, onPrompt) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'trellune-demo-'));
  const marker = `TRELLUNE_DEMO_RUN=${crypto.randomUUID()}`;
  const [name, value] = marker.split('=');
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(repo, 'scripts/demo'), ['--build', buildDir, '--out', out, ...args], {
      env: { ...process.env, [name]: value }, stdio: ['pipe', 'pipe', 'pipe'],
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
  });
}

test('the demo plays the session, writes a screenshot per step and leaves nothing running', async () => {
  const { status, stdout, stderr, out, marker } = await runDemo([]);
  try {
    assert.equal(status, 0, `${stdout}\n${stderr}`);
    assert.match(stdout, /host callback \(sharing tab\): StartSharing wid=1010\n/);
    assert.match(stdout, /the shared tab is drawn in the user's colour #9D28B2/);
    // The events Ann's remote control posted to TextEdit's process, as a table.
    assert.match(stdout, /plugin +kCGEventLeftMouseDown +pid 310 +1010 /);
    assert.match(stdout, /plugin +kCGEventKeyDown +pid 310 +1010 +key 4 "h"/);
    // The terminal: covered for the participants, readable and marked for the local user.
    assert.match(stdout, /\| deploying with GITHUB_TOKEN=«\*{40,}»\n/);
    assert.match(stdout, /\| deploying with GITHUB_TOKEN=«ghp_Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2Ji1Hg0FeDcBa98»\n/);
    assert.match(stdout, new RegExp(`screenshots in ${out}:`));
    for (const name of ['1a-tab', '1b-shared-tab', '2-remote-input', '3-share-box', '4-terminal']) {
      const png = decodePng(fs.readFileSync(path.join(out, `${name}.png`)));
      assert.deepEqual([png.width, png.height], [1440, 900], name);
    }
    // Every step ran for real: the addon's rows in the table, the paste read by TextEdit and the
    // clipboard back afterwards, the paused share box that takes no remote click.
    assert.doesNotMatch(stdout, /skipped/);
    assert.match(stdout, /addon +kCGEventLeftMouseDown +pid 310 +1010 /);
    assert.match(stdout, /addon +kCGEventKeyDown +pid 310 +1010 +key 17 "t"/);
    assert.match(stdout, /TextEdit reads: +"pasted by Ann"\n/);
    assert.match(stdout, /clipboard after: +"the local clipboard" \(restored within \d+ ms\)\n/);
    assert.match(stdout, /title now "Screen region to share:pause"\n/);
    assert.match(stdout, /Ann clicks inside the paused region .*\n +0 event\(s\) posted\n/);
    assert.deepEqual(processesWith(marker), []);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test('--step pauses before each later step and goes on at Enter', async () => {
  const prompts = [];
  const { status, stdout, stderr, out } = await runDemo(['--step'], (child) => {
    prompts.push(child.pid);
    child.stdin.write('\n');
  });
  fs.rmSync(out, { recursive: true, force: true });
  assert.equal(status, 0, `${stdout}\n${stderr}`);
  const order = ['== 1.', 'press Enter for step 2', '== 2.', 'press Enter for step 3', '== 3.',
    'press Enter for step 4', '== 4.'].map((text) => stdout.indexOf(text));
  assert.ok(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1])), stdout);
  assert.equal(prompts.length, 3);
});
