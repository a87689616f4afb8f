#!/usr/bin/env node
// The demo session on a real X desktop: its own Xvfb, openbox and xterms, with the same steps as
// the simulated session (session.mjs). Run it through `scripts/demo --x11`.
//
//   node examples/demo/x11-session.mjs [--step] [--out DIR]
//
// 1. The local user's pointer (a real X pointer, moved with xdotool) goes over the "notes" xterm;
//    the sharing tab appears above it; a real click on Share reaches the host as "StartSharing"
//    and the tab turns the user's colour.
// 2. Ann clicks and types into the xterm through the plugin's remote control and the addon, and
//    pastes through the addon (the local user's clipboard, held by xclip, comes back
//    afterwards); the xterm runs `cat`, which shows the text and, at Enter, writes it to a file.
// 3. A share box is opened over a screen region and paused with a real click on its caption.
// 4. The filtered terminal, as in the simulated session.
// Everything the session starts ends with it, also when it fails or is interrupted: the X
// programs here, the overlay with its tab, and the X server once this process has gone.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startX11 } from '../../tests/support/x11.mjs';
import {
  ANN, drained, isTab, loadModules, offerWindows, outDir, pause, PURPLE, say, sleep, snapshot,
  stopOverlay, strokes, terminal, until, USER_COLOUR, YELLOW, yellowish,
} from './common.mjs';

const [WIDTH, HEIGHT] = [1440, 900];
// xterm pastes PRIMARY with the middle button; here Control-V (what a remote Command-V
// becomes on X) pastes CLIPBOARD, as desktop terminals do.
const PASTE_WITH_CONTROL_V = 'XTerm*VT100.translations: #override Ctrl <Key>v: insert-selection(CLIPBOARD)';
const LOCAL_CLIPBOARD = 'the local clipboard';
const PASTED = 'pasted by Ann';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'trellune-demo-x11-'));
let x;
let plugin;
let addon;
let pty;
let logs;
let logged;
let ticking;
let tab;
let overlayPid;
const screenshots = [];

async function screenshot(name, what) {
  const file = path.join(outDir, `${name}.png`);
  await x.screenshot(file);
  screenshots.push([file, what]);
  say(`  screenshot: ${file} (${what})`);
}

const pixel = async (px, py) => (await x.screenshot(path.join(work, 'probe.png'))).pixel(px, py);
const xdotool = (...args) => x.run('xdotool', ...args);

// ---- step 1: the sharing tab -------------------------------------------------------------

async function shareFromTab(notes) {
  say('\n== 1. The sharing tab: the local user shares the "notes" xterm from its tab');
  const inputs = [];
  tab = plugin.sharingTabStart((input) => {
    say(`  host callback (sharing tab): ${input.sharingTabRequest} wid=${input.wid}`);
    inputs.push(input);
    if (input.sharingTabRequest === 'StartSharing') plugin.sharingTabSetSharedWids.call(tab, [input.wid]);
  });
  const started = await until(() => logged('initializing subprocess-client'), 'the overlay');
  overlayPid = started.pid;
  say(`  overlay started (pid ${started.pid})`);
  plugin.sharingTabShow.call(tab, true, true, true);
  plugin.sharingTabSetColor.call(tab, USER_COLOUR);
  const area = (await offerWindows(plugin, tab)).find((w) => w.id === notes.window);

  const [px, py] = [area.x + 120, area.y + 100];
  say(`  the local user moves the pointer over the xterm (${px}, ${py}) (xdotool mousemove)`);
  await xdotool('mousemove', px, py);
  const frame = await until(async () => {
    const t = (await snapshot(plugin)).find(isTab);
    const onXterm = t && t.x >= area.x && t.x < area.x + area.w && t.y + t.h === area.y;
    return onXterm && yellowish(await pixel(t.x + 1, t.y + 20)) ? t : null;
  }, 'the tab to show above the xterm');
  say(`  the tab shows at ${frame.x},${frame.y} ${frame.w}x${frame.h} (above the xterm's client area)`);
  await screenshot('1a-tab', 'the sharing tab above the xterm, in the colour of a window not yet shared');

  const [sx, sy] = [frame.x + 30, frame.y + 20];  // the Share control
  const edge = () => pixel(frame.x + 1, frame.y + 20);
  await xdotool('mousemove', sx, sy);
  await until(async () => await edge() === YELLOW, 'the tab to take the pointer');
  say(`  the local user clicks Share at ${sx},${sy} (xdotool click)`);
  await xdotool('click', 1);
  await until(() => inputs.length > 0, 'the StartSharing request');
  await until(async () => await edge() === PURPLE, "the tab to turn the user's colour");
  say(`  the shared tab is drawn in the user's colour ${USER_COLOUR}`);
  await screenshot('1b-shared-tab', `the xterm shared: its tab in the user's colour ${USER_COLOUR}`);
}

// ---- step 2: remote input and the clipboard -------------------------------------------------

// The clipboard's text as another X client reads it; null when nobody holds it.
const readClipboard = () =>
  x.run('timeout', '2', 'xclip', '-o', '-selection', 'clipboard').catch(() => null);

// The local user's clipboard: xclip holding `text` in the foreground until it is taken.
function holdClipboard(text) {
  const file = path.join(work, 'clipboard.txt');
  fs.writeFileSync(file, text);
  return x.spawn('xclip', '-quiet', '-selection', 'clipboard', '-i', file);
}

async function remoteInput(notes, notesFile) {
  say('\n== 2. Remote control: Ann clicks, types and pastes into the shared xterm (it runs `cat`)');
  say('  through the plugin (startRemoteControl, send*ToWid): a click at 200,150 (window-local), then "hi"');
  const rc = plugin.startRemoteControl();
  plugin.sendMouseDownToWid.call(rc, ANN, notes.window, 200, 150, 1, 1);
  plugin.sendMouseUpToWid.call(rc, ANN, notes.window, 200, 150, 1, 1);
  for (const [key, code, down] of strokes('hi')) {
    plugin.sendKeystrokeToWid.call(rc, ANN, notes.window, 0, key, code, down, false);
  }
  await drained({ plugin, logs }, rc);
  plugin.stopRemoteControl.call(rc);

  say('  through the addon (send*ToWid): a click at 240,150 (window-local), then " there "');
  addon.sendMouseDownToWid(ANN, notes.window, 240, 150, 1, 1);
  addon.sendMouseUpToWid(ANN, notes.window, 240, 150, 1, 1);
  for (const [key, code, down] of strokes(' there ')) {
    addon.sendKeystrokeToWid(ANN, notes.window, 0, key, code, down, false);
  }

  const local = holdClipboard(LOCAL_CLIPBOARD);
  await until(async () => await readClipboard() === LOCAL_CLIPBOARD, 'xclip to hold the clipboard', 5000);
  say(`  through the addon (pasteTextToWid): Ann pastes ${JSON.stringify(PASTED)}`);
  say(`    clipboard before: ${JSON.stringify(await readClipboard())} (xclip, the local user's)`);
  addon.pasteTextToWid(ANN, notes.window, PASTED);
  const during = await until(async () => {
    const text = await readClipboard();
    return text === PASTED ? text : null;
  }, 'the pasted text on the clipboard', 5000).catch(() => null);
  say(`    another X client (xclip -o) reads: ${JSON.stringify(during)}`);
  const pastedAt = Date.now();
  const restored = await until(async () => await readClipboard() === LOCAL_CLIPBOARD,
    'the clipboard to be restored', 5000).then(() => true, () => false);
  say(`    clipboard after:  ${JSON.stringify(await readClipboard())}` +
    (restored ? ` (restored within ${Date.now() - pastedAt} ms)` : ' (not restored)'));
  await x.end(local);

  say('  through the addon: Ann presses Enter, and `cat` writes the line to its file');
  addon.sendKeystrokeToWid(ANN, notes.window, 0, 'Enter', 'Enter', true, false);
  addon.sendKeystrokeToWid(ANN, notes.window, 0, 'Enter', 'Enter', false, false);
  const line = await until(() => {
    const text = fs.readFileSync(notesFile, 'utf8');
    return text.includes('\n') ? text.slice(0, text.indexOf('\n')) : null;
  }, 'the line in the file', 10000).catch(() => fs.readFileSync(notesFile, 'utf8'));
  const expected = `hi there ${PASTED}`;
  say(`  the xterm shows and \`cat\` received: ${JSON.stringify(line)}` +
    (line === expected ? '' : ` (expected ${JSON.stringify(expected)})`));
  await screenshot('2-remote-input', `the xterm showing Ann's typing ${JSON.stringify(line)}`);
  if (line !== expected) throw new Error('the xterm did not receive what Ann typed');
}

// ---- step 3: the share box ----------------------------------------------------------------

async function shareBoxWindow() {
  const ids = await xdotool('search', '--onlyvisible', '--name', '^Screen region to share').catch(() => '');
  const id = Number.parseInt(ids.trim().split('\n')[0], 10);
  if (!id) return null;
  const name = (await x.run('xprop', '-id', id, '_NET_WM_NAME').catch(() => '')).match(/= "(.*)"/)?.[1];
  return name ? { id, name, area: await x.area(id) } : null;
}

async function shareBox() {
  say('\n== 3. The share box: a screen region is shared, then paused with a click');
  // AppKit's frame: bottom-left origin, so on the 900-pixel screen the box's top is at 320.
  addon.createShareBox(860, 260, 480, 320);
  const box = await until(shareBoxWindow, 'the share box');
  const { x: bx, y: by, w: bw, h: bh } = box.area;
  say(`  share box at ${bx},${by},${bw},${bh}, title "${box.name}"`);
  const [px, py] = [bx + bw - 16, by + 12];  // play/pause, at the caption's right end
  say(`  the local user clicks play/pause at ${px},${py} (xdotool click)`);
  await xdotool('mousemove', px, py);
  await sleep(100);
  await xdotool('click', 1);
  const paused = await until(async () => {
    const w = await shareBoxWindow();
    return w?.name.endsWith(':pause') ? w : null;
  }, 'the share box to pause', 5000).catch(() => null);
  say(`  title now "${paused?.name ?? (await shareBoxWindow())?.name}"`);
  await xdotool('mousemove', 1100, 860);
  await sleep(200);
  await screenshot('3-share-box', 'the share box over the xterms, paused');
}

// ---- the session ---------------------------------------------------------------------------

// Ends what the session started; safe to call twice (an interruption during the ending).
let finishing;
function finish() {
  finishing ??= (async () => {
    clearInterval(ticking);
    addon?.closeShareBox();
    await stopOverlay(plugin, tab, overlayPid);
    await x?.stop();
    fs.rmSync(work, { recursive: true, force: true });
  })();
  return finishing;
}

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    console.error(`demo: ${signal}, ending what it started`);
    finish().finally(() => process.exit(130));
  });
}

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  x = await startX11({ width: WIDTH, height: HEIGHT });
  say(`X display ${x.display}: Xvfb ${WIDTH}x${HEIGHT}, openbox`);
  const notesFile = path.join(work, 'notes.txt');
  fs.writeFileSync(notesFile, '');
  const [notes, build] = await Promise.all([
    x.xterm({ title: 'notes', geometry: '80x18+160+150', command: ['sh', '-c', 'exec cat > "$0"', notesFile],
      resources: [PASTE_WITH_CONTROL_V] }),
    x.xterm({ title: 'build', geometry: '60x12+700+520',
      command: ['sh', '-c', 'echo "make: nothing to be done"; exec sleep 600'] }),
  ]);
  say(`  xterm "notes" (window ${notes.window}, pid ${notes.pid}) runs cat; xterm "build" (window ${build.window})`);
  await xdotool('windowactivate', '--sync', notes.window);
  // The modules pick their platform at first use: TRELLUNE_DESKTOP names the X display now.
  process.env.TRELLUNE_DESKTOP = `x11:${x.display}`;
  ({ plugin, addon, pty, logs, logged } = loadModules());
  ticking = setInterval(() => addon.runLoopTick(), 10);
  try {
    await shareFromTab(notes);
    await pause('step 2');
    await remoteInput(notes, notesFile);
    await pause('step 3');
    await shareBox();
    await pause('step 4');
    await terminal(pty, screenshots);
  } finally {
    await finish();
  }
  say(`\nscreenshots in ${outDir}:`);
  for (const [file, what] of screenshots) say(`  ${path.basename(file)}  ${what}`);
}

main().then(() => process.exit(0), async (error) => {
  console.error(`demo failed: ${error.stack ?? error}`);
  await finish().catch(() => {});
  process.exit(1);
});
