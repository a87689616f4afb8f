#!/usr/bin/env node
// A short session of the whole system on a simulated desktop, played by a Node host the way the
// desktop app drives the native modules. Run it through scripts/demo, which builds first.
//
//   node examples/demo/session.mjs [--step] [--out DIR]
//
// 1. The local user's pointer moves over TextEdit; the sharing tab appears above it; a click on
//    Share reaches the host as "StartSharing", and the shared tab turns the user's colour.
// 2. Ann, a remote participant, clicks and types into the shared window through the plugin's
//    remote control and through the window-tracking addon, and pastes text (the clipboard comes
//    back afterwards); the posted events are printed as a table.
// 3. A share box is opened over a screen region and paused with a click on its caption.
// 4. A filtered terminal prints a token: the participants' view covers it, the local view
//    highlights it.
// A screenshot of the desktop is written after steps 1 to 3 (the scene's windows show the text
// typed into them); step 4 draws the terminal's two views side by side into a picture.
// The host uses only what the modules give it: the shareable windows come from the plugin's
// window inventory and the tab window from the same inventory.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { desktopSimPath, startDesktop } from '../../tests/support/desktop-sim.mjs';
import { decodePng } from '../../tests/support/png.mjs';
import {
  ANN, drained, isTab, loadModules, offerWindows, outDir, pause, PURPLE, say, snapshot, stopOverlay,
  strokes, terminal, until, USER_COLOUR, YELLOW, yellowish,
} from './common.mjs';
import { eventTable } from './show.mjs';

const TEXTEDIT = 1010;  // "Notes.txt" at (120, 90, 700, 500) on the plain desk
let desktop;
let plugin;
let addon;
let pty;
let logs;
let logged;
const screenshots = [];

async function screenshot(name, what) {
  const file = path.join(outDir, `${name}.png`);
  await desktop.screenshot(file);
  screenshots.push([file, what]);
  say(`  screenshot: ${file} (${what})`);
}

// ---- step 1: the sharing tab -------------------------------------------------------------

const pixel = async (x, y) => decodePng(Buffer.from(await desktop.call('desktop.screenshot'), 'base64')).pixel(x, y);

async function shareFromTab() {
  say('\n== 1. The sharing tab: the local user shares TextEdit from its tab');
  const inputs = [];
  const tab = plugin.sharingTabStart((input) => {
    say(`  host callback (sharing tab): ${input.sharingTabRequest} wid=${input.wid}`);
    inputs.push(input);
    // The host starts sharing, then tells the overlay which windows are shared.
    if (input.sharingTabRequest === 'StartSharing') plugin.sharingTabSetSharedWids.call(tab, [input.wid]);
  });
  const started = await until(() => logged('initializing subprocess-client'), 'the overlay');
  say(`  overlay started (pid ${started.pid})`);
  plugin.sharingTabShow.call(tab, true, true, true);
  plugin.sharingTabSetColor.call(tab, USER_COLOUR);
  const windows = await offerWindows(plugin, tab);

  say('  the local user moves the pointer over TextEdit (200, 300)');
  await desktop.move(200, 300);
  // The tab window, from the window inventory, once it stands on TextEdit's top edge and is
  // drawn in the colour of a shareable window.
  const textEdit = windows.find((w) => w.id === TEXTEDIT);
  const frame = await until(async () => {
    const t = (await snapshot(plugin)).find(isTab);
    const onTextEdit = t && t.x >= textEdit.x && t.x < textEdit.x + textEdit.w && t.y + t.h === textEdit.y;
    return onTextEdit && yellowish(await pixel(t.x + 1, t.y + 20)) ? t : null;
  }, 'the tab to show above TextEdit');
  say(`  the tab shows at ${frame.x},${frame.y} ${frame.w}x${frame.h} (above TextEdit's top edge)`);
  await screenshot('1a-tab', 'the sharing tab above TextEdit, in the colour of a window not yet shared');

  const [x, y] = [frame.x + 30, frame.y + 20];  // the Share control
  const edge = () => pixel(frame.x + 1, frame.y + 20);
  await desktop.move(x, y);
  await until(async () => await edge() === YELLOW, 'the tab to take the pointer').catch(async (e) => {
    throw new Error(`${e.message} (edge ${(await edge()).toString(16)})`);
  });
  say(`  the local user clicks Share at ${x},${y} (hardware click)`);
  await desktop.click(x, y);
  await until(() => inputs.length > 0, 'the StartSharing request');
  await until(async () => await edge() === PURPLE, "the tab to turn the user's colour");
  say(`  the shared tab is drawn in the user's colour ${USER_COLOUR}`);
  await screenshot('1b-shared-tab', `TextEdit shared: its tab in the user's colour ${USER_COLOUR}`);
  return { tab, overlayPid: started.pid, tabFrame: frame };
}

// ---- step 2: remote input and the clipboard -------------------------------------------------

const pasteboardText = async () => {
  const data = await desktop.call('ns_pasteboard_data_for_type', { type: 'public.utf8-plain-text' });
  return data === null ? null : Buffer.from(data, 'base64').toString('utf8');
};

// The clipboard's text as another application reads it: `desktop-sim pasteboard`, a process of
// its own, while this host keeps serving its run loop (the addon's item answers there).
function readAsAnotherApplication() {
  return new Promise((resolve) => {
    const child = spawn(desktopSimPath, ['pasteboard'], { env: desktop.env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => { out += chunk; });
    child.on('close', (code) => resolve(code === 0 ? out.replace(/\n$/, '') : null));
  });
}

async function remoteInput() {
  say('\n== 2. Remote control: Ann clicks, types and pastes into the shared TextEdit window');
  const eventsFrom = (await desktop.call('desktop.posted_events', { since: 0 })).next;
  const ranges = [];

  say('  through the plugin (startRemoteControl, send*ToWid): a click at 200,150 (window-local:');
  say("    from TextEdit's top-left corner), then \"hi\"");
  const rc = plugin.startRemoteControl();
  plugin.sendMouseDownToWid.call(rc, ANN, TEXTEDIT, 200, 150, 1, 1);
  plugin.sendMouseUpToWid.call(rc, ANN, TEXTEDIT, 200, 150, 1, 1);
  for (const [key, code, down] of strokes('hi')) {
    plugin.sendKeystrokeToWid.call(rc, ANN, TEXTEDIT, 0, key, code, down, false);
  }
  await drained({ plugin, logs }, rc);
  plugin.stopRemoteControl.call(rc);
  ranges.push(['plugin', (await desktop.call('desktop.posted_events', { since: 0 })).next]);

  say('  through the addon (send*ToWid): a click at 240,150 (window-local), then " there"');
  addon.sendMouseDownToWid(ANN, TEXTEDIT, 240, 150, 1, 1);
  addon.sendMouseUpToWid(ANN, TEXTEDIT, 240, 150, 1, 1);
  for (const [key, code, down] of strokes(' there')) {
    addon.sendKeystrokeToWid(ANN, TEXTEDIT, 0, key, code, down, false);
  }
  ranges.push(['addon', (await desktop.call('desktop.posted_events', { since: 0 })).next]);

  say('  through the addon (pasteTextToWid): Ann pastes "pasted by Ann"');
  await desktop.call('ns_pasteboard_clear_contents');
  await desktop.call('ns_pasteboard_set_string', { text: 'the local clipboard', type: 'public.utf8-plain-text' });
  say(`    clipboard before: ${JSON.stringify(await pasteboardText())}`);
  addon.pasteTextToWid(ANN, TEXTEDIT, 'pasted by Ann');
  // TextEdit takes Command-V and reads the clipboard: the addon's item gives the text.
  say(`    TextEdit reads:   ${JSON.stringify(await readAsAnotherApplication())}`);
  // Half a second after the clipboard is done with the item, the earlier contents come back.
  const pastedAt = Date.now();
  const restored = await until(async () => await readAsAnotherApplication() === 'the local clipboard',
    'the clipboard to be restored', 5000).catch(() => false);
  say(`    clipboard after:  ${JSON.stringify(await readAsAnotherApplication())}` +
    (restored ? ` (restored within ${Date.now() - pastedAt} ms)` : ' (not restored)'));
  ranges.push(['addon', (await desktop.call('desktop.posted_events', { since: 0 })).next]);

  const events = await desktop.events(eventsFrom);
  const via = (i) => ranges.find(([, end]) => eventsFrom + i < end)?.[0] ?? '';
  say(`  posted events (${events.length}); "at" is where each was posted, in global display points,`);
  say('  except a press posted to a process, which carries its point in the window:');
  say(eventTable(events, via));
  const shown = (await desktop.call('desktop.windows')).find((w) => w.id === TEXTEDIT)?.typed_text ?? '';
  say(`  TextEdit shows the text typed into it: ${JSON.stringify(shown)}`);
  await screenshot('2-remote-input', `TextEdit showing Ann's typing ${JSON.stringify(shown)}`);
}

// ---- step 3: the share box ----------------------------------------------------------------

const shareBoxWindow = async () => (await desktop.call('desktop.windows'))
  .find((w) => typeof w.name === 'string' && w.name.startsWith('Screen region to share') && w.ordered_in && !w.closed);

async function shareBox() {
  say('\n== 3. The share box: a screen region is shared, then paused with a click');
  // AppKit's frame: bottom-left origin, so on the 900-point display the box's top is at 320.
  addon.createShareBox(860, 260, 480, 320);
  const box = await until(shareBoxWindow, 'the share box');
  await until(async () => (await shareBoxWindow())?.has_contents, 'the share box to draw', 5000)
    .catch(() => {});
  say(`  share box at ${box.bounds.join(',')}, title "${box.name}"`);
  // The play/pause button sits at the caption's right end.
  const [x, y] = [box.bounds[0] + box.bounds[2] - 16, box.bounds[1] + 12];
  say(`  the local user clicks play/pause at ${x},${y}`);
  await desktop.click(x, y);
  const paused = await until(async () => {
    const w = await shareBoxWindow();
    return w?.name.endsWith(':pause') ? w : null;
  }, 'the share box to pause', 5000).catch(() => null);
  say(`  title now "${paused?.name ?? (await shareBoxWindow())?.name}"`);
  // Remote input into a paused region is dropped.
  const since = (await desktop.call('desktop.posted_events', { since: 0 })).next;
  const [mx, my] = [Math.round(box.bounds[2] / 2), Math.round(box.bounds[3] / 2)];
  say('  Ann clicks inside the paused region (addon send*ToWid)');
  addon.sendMouseDownToWid(ANN, box.id, mx, my, 1, 1);
  addon.sendMouseUpToWid(ANN, box.id, mx, my, 1, 1);
  say(`    ${(await desktop.events(since)).length} event(s) posted`);
  // The pointer leaves the box, so the play button is drawn without its hover colour.
  const hovered = await pixel(x, y);
  await desktop.move(1100, 780);
  await until(async () => await pixel(x, y) !== hovered, 'the play button to redraw', 2000).catch(() => {});
  await screenshot('3-share-box', 'the share box over Chrome, paused');
}

// ---- the session ---------------------------------------------------------------------------

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  desktop = await startDesktop(null, { scene: 'plain-desk' });
  say(`desktop-sim serving examples/scenes/plain-desk.json at ${desktop.socketPath}`);
  // The modules pick their platform at first use: TRELLUNE_DESKTOP names the server now.
  ({ plugin, addon, pty, logs, logged } = loadModules());
  // The host's main loop: the addon's windows and timers run while it ticks.
  const ticking = setInterval(() => addon.runLoopTick(), 10);
  let tab;
  let overlayPid;
  try {
    ({ tab, overlayPid } = await shareFromTab());
    await pause('step 2');
    await remoteInput();
    await pause('step 3');
    await shareBox();
    await pause('step 4');
    await terminal(pty, screenshots);
  } finally {
    clearInterval(ticking);
    addon.closeShareBox();
    await stopOverlay(plugin, tab, overlayPid);
    await desktop.stop();
  }
  say(`\nscreenshots in ${outDir}:`);
  for (const [file, what] of screenshots) say(`  ${path.basename(file)}  ${what}`);
}

main().then(() => process.exit(0), (error) => {
  console.error(`demo failed: ${error.stack ?? error}`);
  process.exit(1);
});
