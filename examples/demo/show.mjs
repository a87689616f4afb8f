// Printing for the demo session: tables of windows and posted events, terminal views.
import xterm from '@xterm/headless';

// A plain text table: `rows` are arrays of cells under `headers`.
export function table(headers, rows) {
  const cells = [headers, ...rows].map((row) => row.map((cell) => String(cell ?? '')));
  const widths = headers.map((_, i) => Math.max(...cells.map((row) => row[i].length)));
  const line = (row) => row.map((cell, i) => cell.padEnd(widths[i])).join('  ').trimEnd();
  return [line(cells[0]), line(widths.map((w) => '-'.repeat(w))), ...cells.slice(1).map(line)]
    .map((text) => `    ${text}`).join('\n');
}

const MODIFIERS = [[0x100000, 'cmd'], [0x80000, 'opt'], [0x40000, 'ctrl'], [0x20000, 'shift']];
const modifierNames = (flags) => MODIFIERS.filter(([bit]) => flags & bit).map(([, name]) => name);

// What one posted event did, in a few words: its key and characters, or its button and clicks.
function detail(event) {
  const fields = event.fields ?? {};
  const parts = [];
  if ('kCGKeyboardEventKeycode' in fields) parts.push(`key ${fields.kCGKeyboardEventKeycode}`);
  if (event.characters) parts.push(JSON.stringify(event.characters));
  const modifiers = modifierNames(event.flags ?? 0);
  if (modifiers.length) parts.push(modifiers.join('+'));
  if (fields.kCGMouseEventClickState) parts.push(`clicks ${fields.kCGMouseEventClickState}`);
  return parts.join(' ');
}

// Where an event was posted: global display points, except a left press posted to a process,
// which carries its point in the window (from the window's top-left corner), as AppKit takes a
// press aimed at a window.
function place(e) {
  if ('kCGKeyboardEventKeycode' in (e.fields ?? {})) return '';
  const at = `${Math.round(e.location.X)},${Math.round(e.location.Y)}`;
  return e.type === 1 && e.target === 'pid' ? `${at} in window` : at;
}

// Posted events as a table; `via` names who posted each (by index into `events`).
export function eventTable(events, via) {
  return table(['#', 'via', 'event', 'posted to', 'window', 'at (global)', 'detail'], events.map((e, i) => [
    i + 1,
    via(i),
    e.type === 13 && e.subtype === 1 ? 'activate (AppKit)' : e.type_name || e.type,
    e.target === 'pid' ? `pid ${e.pid}` : e.target,
    e.window || '',
    place(e),
    detail(e),
  ]));
}

// A terminal that has taken `stream`.
async function terminalWith(stream, cols, rows) {
  const term = new xterm.Terminal({ cols, rows, allowProposedApi: true });
  await new Promise((resolve) => term.write(stream, resolve));
  return term;
}

// xterm's 16 colours, then the 6x6x6 cube and the grey ramp of the 256-colour palette.
const ANSI = ['000000', 'cd0000', '00cd00', 'cdcd00', '0000ee', 'cd00cd', '00cdcd', 'e5e5e5',
  '7f7f7f', 'ff0000', '00ff00', 'ffff00', '5c5cff', 'ff00ff', '00ffff', 'ffffff'];
function paletteHex(index) {
  if (index < 16) return `#${ANSI[index]}`;
  if (index >= 232) return `#${((index - 232) * 10 + 8).toString(16).padStart(2, '0').repeat(3)}`;
  const level = (n) => (n === 0 ? 0 : n * 40 + 55).toString(16).padStart(2, '0');
  const i = index - 16;
  return `#${level(Math.floor(i / 36))}${level(Math.floor(i / 6) % 6)}${level(i % 6)}`;
}
const rgbHex = (value) => `#${value.toString(16).padStart(6, '0')}`;

// A terminal stream's screen as cells for tools/terminal-picture: rows of {text, fg, bg, bold},
// colours as #rrggbb (absent: the terminal's default).
export async function terminalScreen(stream, { cols = 80, rows = 6 } = {}) {
  const term = await terminalWith(stream, cols, rows);
  const buffer = term.buffer.active;
  const cell = buffer.getNullCell();
  const screen = [];
  for (let y = 0; y < Math.min(buffer.length, rows); y++) {
    const line = buffer.getLine(y);
    const row = [];
    for (let x = 0; x < cols; x++) {
      line.getCell(x, cell);
      const colour = (palette, rgb, value) => (palette ? paletteHex(value) : rgb ? rgbHex(value) : undefined);
      let fg = colour(cell.isFgPalette(), cell.isFgRGB(), cell.getFgColor());
      let bg = colour(cell.isBgPalette(), cell.isBgRGB(), cell.getBgColor());
      if (cell.isInverse()) [fg, bg] = [bg ?? '#ffffff', fg ?? '#1c1c1f'];
      row.push({ text: cell.getChars(), fg, bg, bold: Boolean(cell.isBold()) });
    }
    screen.push(row);
  }
  term.dispose();
  return screen;
}

// A terminal stream as a person would see it on an 80-column screen: the text of its lines,
// with yellow-background runs (covered or highlighted secrets) between « and ».
export async function renderTerminal(stream, { cols = 80, rows = 6 } = {}) {
  const term = await terminalWith(stream, cols, rows);
  const buffer = term.buffer.active;
  const cell = buffer.getNullCell();
  const lines = [];
  for (let y = 0; y < buffer.length; y++) {
    const line = buffer.getLine(y);
    let text = '';
    let marked = false;
    for (let x = 0; x < cols; x++) {
      line.getCell(x, cell);
      const yellow = cell.isBgPalette() && [3, 11].includes(cell.getBgColor());
      if (yellow !== marked) text += yellow ? '«' : '»';
      marked = yellow;
      text += cell.getChars() || ' ';
    }
    if (marked) text += '»';
    lines.push(text.trimEnd());
  }
  term.dispose();
  while (lines.length && !lines.at(-1)) lines.pop();
  return lines;
}
