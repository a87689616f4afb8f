// scripts/demo --x11 end to end: the session on its own X desktop ends by itself with status 0,
// its pictures show the tab over a real xterm and Ann's text in it, and nothing it started is
// left running, also when it is interrupted.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { runDemo } from '../support/demo.mjs';
import { decodePng } from '../support/png.mjs';
import { processesWith } from '../support/processes.mjs';

const yellowish = (rgb) => (rgb >> 16) > 180 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) < 130;
const dark = (rgb) => (rgb >> 16) < 80 && ((rgb >> 8) & 0xFF) < 80 && (rgb & 0xFF) < 80;
const count = (png, [x0, y0, x1, y1], accept) => {
  let n = 0;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (accept(png.pixel(x, y))) n++;
  return n;
};
const numbers = (stdout, pattern) => stdout.match(pattern)?.slice(1).map(Number) ?? assert.fail(`${pattern}\n${stdout}`);

// The X server goes a moment after the demo's process (its watchdog looks every 0.2 s).
async function nothingLeft(marker) {
  for (let waited = 0; waited < 3000 && processesWith(marker).length; waited += 100) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return processesWith(marker);
}

test('the demo plays the session on a real X desktop and leaves nothing running', async () => {
  const { status, stdout, stderr, out, marker } = await runDemo(['--x11']);
  try {
    assert.equal(status, 0, `${stdout}\n${stderr}`);
    const [notes] = numbers(stdout, /xterm "notes" \(window (\d+), pid \d+\)/);
    assert.match(stdout, new RegExp(`host callback \\(sharing tab\\): StartSharing wid=${notes}\\n`));
    assert.match(stdout, /the shared tab is drawn in the user's colour #9D28B2/);
    assert.match(stdout, /the xterm shows and `cat` received: "hi there pasted by Ann"\n/);
    assert.match(stdout, /another X client \(xclip -o\) reads: "pasted by Ann"\n/);
    assert.match(stdout, /clipboard after: +"the local clipboard" \(restored within \d+ ms\)\n/);
    assert.match(stdout, /title now "Screen region to share:pause"\n/);
    assert.match(stdout, /\| deploying with GITHUB_TOKEN=«\*{40,}»\n/);

    const picture = (name) => decodePng(fs.readFileSync(path.join(out, `${name}.png`)));
    const [tabX, tabY] = numbers(stdout, /the tab shows at (\d+),(\d+) /);
    const [x, y] = numbers(stdout, new RegExp(`${notes} +XTerm +notes +\\d+ +(\\d+),(\\d+) `));
    // The tab above the xterm: yellow at rest, then the user's purple.
    const [resting, shared, typing] = ['1a-tab', '1b-shared-tab', '2-remote-input'].map(picture);
    assert.ok(yellowish(resting.pixel(tabX + 1, tabY + 20)), resting.pixel(tabX + 1, tabY + 20).toString(16));
    assert.equal(shared.pixel(tabX + 1, tabY + 20), 0x9D28B2);
    // Ann's text in the xterm's first line (black on white), right of the cursor's first cell.
    const firstLine = [x + 8, y, x + 300, y + 12];
    assert.equal(count(shared, firstLine, dark), 0);
    assert.ok(count(typing, firstLine, dark) > 40, String(count(typing, firstLine, dark)));
    assert.deepEqual(await nothingLeft(marker), []);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test('an interrupted demo ends everything it started', async () => {
  const { status, stdout, out, marker } = await runDemo(['--x11'], {
    onStart: (child, printed) => {
      const poll = setInterval(() => {
        if (!/overlay started/.test(printed())) return;
        clearInterval(poll);
        child.kill('SIGINT');
      }, 50);
      child.once('exit', () => clearInterval(poll));
    },
  });
  fs.rmSync(out, { recursive: true, force: true });
  assert.match(stdout, /overlay started/);
  assert.notEqual(status, 0);
  assert.deepEqual(await nothingLeft(marker), []);
});
