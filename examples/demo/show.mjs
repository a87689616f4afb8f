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

// Posted events as a table; `via` names who posted each (by index into `events`).
export function eventTable(events, via) {
  return table(['#', 'via', 'event', 'posted to', 'window', 'at', 'detail'], events.map((e, i) => [
    i + 1,
    via(i),
    e.type === 13 && e.subtype === 1 ? 'activate (AppKit)' : e.type_name || e.type,
    e.target === 'pid' ? `pid ${e.pid}` : e.target,
    e.window || '',
    'kCGKeyboardEventKeycode' in (e.fields ?? {}) ? '' : `${Math.round(e.location.X)},${Math.round(e.location.Y)}`,
    detail(e),
  ]));
}

// A terminal stream as a person would see it on an 80-column screen: the text of its lines,
// with yellow-background runs (covered or highlighted secrets) between « and ».
export async function renderTerminal(stream, { cols = 80, rows = 6 } = {}) {
  const term = new xterm.Terminal({ cols, rows, allowProposedApi: true });
  await new Promise((resolve) => term.write(stream, resolve));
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
