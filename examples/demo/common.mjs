// What both demo sessions share: the command line, printing and pauses, waiting, key presses as a
// browser sends them, the sharing tab's colours, and the filtered terminal (step 4), which needs
// no desktop.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';
import { alive } from '../../tests/support/processes.mjs';
import { renderTerminal, table, terminalScreen } from './show.mjs';

export const trellune = createRequire(import.meta.url)('trellune-native-layer');

const args = process.argv.slice(2);
export const stepping = args.includes('--step');
const outArg = args.indexOf('--out');
export const outDir = path.resolve(outArg >= 0 ? args[outArg + 1] : 'demo-output');

export const USER_COLOUR = '#9D28B2';
export const [YELLOW, PURPLE] = [0xFFD445, 0x9D28B2];  // the tab of a shareable window, the user's
export const ANN = 'ann';
export const say = (text = '') => console.log(text);
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function until(condition, what, limitMs = 20000) {
  for (const start = Date.now(); Date.now() - start < limitMs; await sleep(20)) {
    const value = await condition();
    if (value) return value;
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Lines typed by the person watching (--step), read one per pause; an ended input goes on.
let typed;
export async function pause(next) {
  if (!stepping) return;
  typed ??= readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();
  process.stdout.write(`\n[--step] press Enter for ${next} `);
  await typed.next();
}

// The resting tab of a shareable window: its yellow at 80% over whatever lies behind.
export const yellowish = (rgb) => (rgb >> 16) > 180 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) < 130;

// The overlay's tab window, as the window inventory lists it.
export const isTab = (w) => w.title === 'Trellune Tab' && w.owner === 'trellune-sharing-tab';

// Key presses for `text` as a browser sends them (US layout, lower case and space only).
export const strokes = (text) => [...text].flatMap((ch) => {
  const code = ch === ' ' ? 'Space' : `Key${ch.toUpperCase()}`;
  return [[ch, code, true], [ch, code, false]];
});

// The three modules as the host loads them (the platform is chosen at their first call), with
// the plugin's log records collected and its errors printed.
export function loadModules() {
  const modules = {
    plugin: trellune.load('libtrellune_native_plugin'),
    addon: trellune.load('trellune-native'),
    pty: trellune.load('libpty_host'),
    logs: [],
    logged: (message) => modules.logs.find((r) => r.message === message),
  };
  modules.plugin.initLogger((text) => {
    const record = JSON.parse(text);
    modules.logs.push(record);
    if (record.metadata.level === 'ERROR') say(`  plugin log: ERROR ${record.message}`);
  });
  return modules;
}

// One snapshot of the plugin's window inventory, as the host polls it.
export async function snapshot(plugin) {
  const reader = plugin.startWindowDataReader();
  const windows = await new Promise((resolve) => plugin.getWindowVisibleData.call(reader, resolve));
  plugin.stopWindowDataReader.call(reader);
  return windows;
}

// The windows the host offers for sharing: the snapshot's, except its own. The overlay knows its
// tab window and drops what never gets a tab (menu bar, Dock, desktop), so the host's only rule
// is its own choice; shareableWindowsJson orders them back to front.
export async function offerWindows(plugin, tab) {
  const windows = (await snapshot(plugin)).filter((w) => !w.trellune && !isTab(w));
  say('  window inventory (plugin getWindowVisibleData callback), back to front:');
  say(table(['id', 'owner', 'title', 'pid', 'bounds', 'order', 'level'], [...windows]
    .sort((a, b) => b.order - a.order)
    .map((w) => [w.id, w.owner, w.title, w.pid, `${w.x},${w.y} ${w.w}x${w.h}`, w.order, w.level])));
  plugin.sharingTabSetShareableWindowsJson.call(tab, trellune.shareableWindowsJson(windows));
  return windows;
}

// The remote-control emulator handles its queue in order and logs a message for a window that
// does not exist: once that line is in, everything queued before it has been posted.
const BARRIER_WID = 0xFFFFFFFE;
export async function drained({ plugin, logs }, rc) {
  const barrier = `found no window for wid ${BARRIER_WID}`;
  const seen = logs.filter((r) => r.message === barrier).length;
  plugin.sendMouseMoveToWid.call(rc, 'demo', BARRIER_WID, 0, 0);
  await until(() => logs.filter((r) => r.message === barrier).length > seen, 'the emulator');
}

// Stops the overlay the plugin started and waits (a while) until it has gone.
export async function stopOverlay(plugin, tab, overlayPid) {
  if (tab) plugin.sharingTabStop.call(tab);
  if (overlayPid) await until(() => !alive(overlayPid), 'the overlay to exit', 5000).catch(() => {});
}

// ---- step 4: the filtered terminal -----------------------------------------------------------

// Terminal streams drawn side by side into one PNG: [title, stream] pairs, each parsed by a
// terminal emulator, then drawn with the overlay's text renderer (tools/terminal-picture).
async function drawTerminals(file, views) {
  const screens = await Promise.all(views.map(async ([title, stream]) => ({
    title, rows: await terminalScreen(stream),
  })));
  const program = path.join(trellune.buildDir(), 'bin', 'terminal-picture');
  await new Promise((resolve, reject) => {
    const child = spawn(program, [file], { stdio: ['pipe', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`terminal-picture: ${stderr}`))));
    child.stdin.end(JSON.stringify({ screens }));
  });
}

// Runs the terminal step with the terminal module `pty`; the picture is added to `screenshots`.
export async function terminal(pty, screenshots) {
  say("\n== 4. A shared terminal: a token covered in the participants' view, highlighted locally");
  const token = 'ghp_' + 'Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2Ji1Hg0FeDcBa98';
  const term = pty.spawn('/bin/sh', ['-c', 'printf "deploying with GITHUB_TOKEN=%s\\n" "$DEMO_TOKEN"'], {
    env: { DEMO_TOKEN: token }, cols: 80, rows: 6, filter_secrets: true,
  });
  let client = '';
  let host = '';
  let chunks = 0;
  pty.onData(term, (c, h) => {
    chunks++;
    client += c;
    host += h;
  });
  await new Promise((resolve) => pty.onExit(term, resolve));
  await until(() => client.includes('GITHUB_TOKEN'), 'the output');
  pty.stop(term);
  say(`  host callbacks (onData): ${chunks} chunk(s) of (client, host) text, then onExit`);
  say("  participants' view (client stream), yellow cells between « »:");
  for (const line of await renderTerminal(client)) say(`    | ${line}`);
  say('  local view (host stream), yellow cells between « »:');
  for (const line of await renderTerminal(host)) say(`    | ${line}`);
  say(`  the key frame for a new viewer (getIFrameData) covers it too: ${!pty.getIFrameData(term).includes(token)}`);
  const file = path.join(outDir, '4-terminal.png');
  await drawTerminals(file, [
    ["participants' view (client stream): the token covered", client],
    ['local view (host stream): the token readable, highlighted', host],
  ]);
  screenshots.push([file, "the terminal's two views side by side: covered for the participants, highlighted locally"]);
  say(`  picture: ${file} (both views, drawn by tools/terminal-picture)`);
}
