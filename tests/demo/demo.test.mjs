// scripts/demo end to end on the build under test: it ends by itself with status 0, prints the
// host's callbacks, writes its screenshots and leaves no process behind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { repo, runDemo } from '../support/demo.mjs';
import { decodePng } from '../support/png.mjs';
import { processesWith } from '../support/processes.mjs';

// The checkout as a fresh clone has it: the files git tracks (and new ones not ignored), without
// node_modules or a build.
function freshClone() {
  const clone = fs.mkdtempSync(path.join(os.tmpdir(), 'trellune-clone-'));
  const files = execFileSync('git', ['ls-files', '-z', '--cached', '--others', '--exclude-standard'],
    { cwd: repo, encoding: 'utf8' }).split('\0').filter((f) => f && fs.existsSync(path.join(repo, f)));
  for (const file of files) {
    fs.mkdirSync(path.dirname(path.join(clone, file)), { recursive: true });
    fs.copyFileSync(path.join(repo, file), path.join(clone, file));
    fs.chmodSync(path.join(clone, file), fs.statSync(path.join(repo, file)).mode);
  }
  return clone;
}

// Yellow: the resting tab of a shareable window, the filter's secret cells.
const yellowish = (rgb) => (rgb >> 16) > 180 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) < 130;
const count = (png, [x0, y0, x1, y1], accept) => {
  let n = 0;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (accept(png.pixel(x, y))) n++;
  return n;
};

test('the demo plays the session from a fresh clone, writes pictures that show what it says, leaves nothing running', async (t) => {
  const clone = freshClone();
  t.after(() => fs.rmSync(clone, { recursive: true, force: true }));
  const { status, stdout, stderr, out, marker } = await runDemo([], { checkout: clone });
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
    const pictures = Object.fromEntries(['1a-tab', '1b-shared-tab', '2-remote-input', '3-share-box',
      '4-terminal'].map((name) => [name, decodePng(fs.readFileSync(path.join(out, `${name}.png`)))]));
    for (const name of ['1a-tab', '1b-shared-tab', '2-remote-input', '3-share-box']) {
      assert.deepEqual([pictures[name].width, pictures[name].height], [1440, 900], name);
    }
    // The tab above TextEdit's top edge (x 145, y 50): yellow at rest, then the user's purple.
    assert.ok(yellowish(pictures['1a-tab'].pixel(146, 70)), pictures['1a-tab'].pixel(146, 70).toString(16));
    assert.equal(pictures['1b-shared-tab'].pixel(146, 70), 0x9D28B2);
    // Ann's typing drawn in TextEdit's first text line, which was empty before.
    const firstLine = [125, 115, 400, 135];
    const dark = (rgb) => (rgb >> 16) < 80 && ((rgb >> 8) & 0xFF) < 80 && (rgb & 0xFF) < 80;
    assert.equal(count(pictures['1b-shared-tab'], firstLine, dark), 0);
    assert.ok(count(pictures['2-remote-input'], firstLine, dark) > 50);
    assert.match(stdout, /TextEdit shows the text typed into it: "hi there"\n/);
    // The terminal's two views side by side, each with its yellow secret cells.
    const terminal = pictures['4-terminal'];
    const half = Math.floor(terminal.width / 2);
    assert.ok(count(terminal, [0, 0, half, terminal.height], yellowish) > 100);
    assert.ok(count(terminal, [half, 0, terminal.width, terminal.height], yellowish) > 100);
    // The table tells window-local points from global ones.
    assert.match(stdout, / at \(global\) /);
    assert.match(stdout, /plugin +kCGEventLeftMouseDown +pid 310 +1010 +200,150 in window +clicks 1\n/);
    assert.match(stdout, /plugin +kCGEventLeftMouseUp +pid 310 +1010 +320,240 +clicks 1\n/);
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
  const { status, stdout, stderr, out } = await runDemo(['--step'], {
    onPrompt: (child) => {
      prompts.push(child.pid);
      child.stdin.write('\n');
    },
  });
  fs.rmSync(out, { recursive: true, force: true });
  assert.equal(status, 0, `${stdout}\n${stderr}`);
  const order = ['== 1.', 'press Enter for step 2', '== 2.', 'press Enter for step 3', '== 3.',
    'press Enter for step 4', '== 4.'].map((text) => stdout.indexOf(text));
  assert.ok(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1])), stdout);
  assert.equal(prompts.length, 3);
});
