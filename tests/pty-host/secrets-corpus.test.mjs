// What participants can read of a secret, however a program draws it: each drawing in the table
// runs as a real program on a filtered terminal, and every `client` chunk goes into a terminal
// emulator (xterm.js headless) as a participant's would. After every chunk no run of 8
// characters of a secret may be readable in the screen, the scrollback, the title or the raw
// bytes, and the text that is no secret is readable at some point.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import xterm from '@xterm/headless';
import { loadNativeModule } from '../support/native-modules.mjs';

const pty = loadNativeModule('libpty_host.node');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pty-secrets-'));
const tmuxSocket = `trellune-secrets-${process.pid}`;
after(() => {
  try {
    execFileSync('tmux', ['-L', tmuxSocket, 'kill-server'], { stdio: 'ignore' });
  } catch {}
  fs.rmSync(dir, { recursive: true, force: true });
});

const PIECE = 8;
const TOKEN = 'ghp_Ab3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dE3fG5'; // 36 characters after the prefix

// Deterministic random text, so that a failure names the same secret every run.
function randomText(length, alphabet, seed) {
  let state = seed >>> 0 || 1;
  let out = '';
  for (let i = 0; i < length; i++) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    out += alphabet[(state >>> 16) % alphabet.length];
  }
  return out;
}
const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const BASE64URL = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const awsKey = (seed) => randomText(40, BASE64, seed);

// A token of 1,323 characters: a signed JWT with a long payload.
const JWT = (() => {
  const header = 'eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9';
  const signature = randomText(342, BASE64URL, 7);
  const payload = 'eyJ' + randomText(1323 - header.length - signature.length - 2 - 3, BASE64URL, 8);
  return `${header}.${payload}.${signature}`;
})();

// Private keys of several kinds, line widths and lengths, each with a short last line, so that
// a pager's pages begin and end in different places of them.
const KEYS = [
  { kind: 'RSA PRIVATE KEY', width: 64, lines: 100, last: randomText(20, BASE64, 99) + '==' },
  { kind: 'OPENSSH PRIVATE KEY', width: 70, lines: 37, last: randomText(41, BASE64, 98) },
  { kind: 'EC PRIVATE KEY', width: 64, lines: 2, last: randomText(9, BASE64, 97) + '=' },
  { kind: 'PRIVATE KEY', width: 64, lines: 25, last: randomText(50, BASE64, 96) + '==' },
].map((key, k) => ({ ...key, body: [...Array.from({ length: key.lines }, (_, i) => randomText(key.width, BASE64, 1000 * k + 100 + i)), key.last] }));
const KEY_LINES = KEYS.flatMap((key) => key.body);
const KEY_FILE = path.join(dir, 'keys.pem');
fs.writeFileSync(KEY_FILE, KEYS.flatMap((key) => [`-----BEGIN ${key.kind}-----`, ...key.body, `-----END ${key.kind}-----`, 'next:']).join('\n') + '\n');

const CREDENTIAL_KEYS = Array.from({ length: 30 }, (_, i) => awsKey(1000 + i));
const CREDENTIALS_FILE = path.join(dir, 'credentials');
fs.writeFileSync(
  CREDENTIALS_FILE,
  CREDENTIAL_KEYS.map((key, i) => `[p${i}]\naws_access_key_id = AKIA${randomText(16, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567', i + 1)}\naws_secret_access_key = ${key}\n`).join(''),
);
const ENV_KEYS = Array.from({ length: 30 }, (_, i) => awsKey(2000 + i));
const ENV_FILE = path.join(dir, 'app.env');
fs.writeFileSync(ENV_FILE, ENV_KEYS.map((key, i) => `APP_${i}=1\nSECRET=${key}\n`).join(''));

// A participant's terminal.
class Viewer {
  constructor(cols, rows) {
    this.term = new xterm.Terminal({ cols, rows, scrollback: 10000, allowProposedApi: true });
    this.title = '';
    this.term.onTitleChange((title) => (this.title = title));
  }
  write(data) {
    return new Promise((resolve) => this.term.write(data, resolve));
  }
  // Every line of both buffers (the normal one with its scrollback), lines that wrap also
  // joined, and the title.
  texts() {
    const out = [this.title];
    for (const buffer of [this.term.buffer.normal, this.term.buffer.alternate]) {
      let joined = '';
      for (let y = 0; y < buffer.length; y++) {
        const line = buffer.getLine(y);
        const text = line.translateToString(true);
        out.push(text);
        if (line.isWrapped) {
          joined += text;
        } else {
          out.push(joined);
          joined = text;
        }
      }
      out.push(joined);
    }
    return out;
  }
  cell(x, y) {
    return this.term.buffer.active.getLine(y)?.getCell(x);
  }
  find(text) {
    const buffer = this.term.buffer.active;
    for (let y = 0; y < buffer.length; y++) {
      const x = buffer.getLine(y).translateToString(false).indexOf(text);
      if (x >= 0) return { x, y };
    }
    return null;
  }
}

// Control sequences out of a raw stream, so that pieces of text between them join up.
const withoutSequences = (raw) => raw.replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '').replace(/\x1b[()#][0-9A-Za-z]|\x1b[78=>]/g, '');

function readablePieces(texts, secret) {
  const found = new Set();
  for (const text of texts) {
    for (let i = 0; i + PIECE <= secret.length; i++) {
      const piece = secret.slice(i, i + PIECE);
      if (text.includes(piece)) found.add(piece);
    }
  }
  return [...found];
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs one drawing; returns what leaked, with the chunk it leaked in, and the final views.
async function draw(drawing) {
  const { cols = 80, rows = 24 } = drawing;
  const client = new Viewer(cols, rows);
  const host = new Viewer(cols, rows);
  const terminal = pty.spawn(drawing.program[0], drawing.program.slice(1), {
    cols,
    rows,
    env: { PS1: '$ ', HISTFILE: '/dev/null', LANG: 'C.UTF-8', ...drawing.env },
    cwd: dir,
    filter_secrets: true,
  });
  const leaks = [];
  let firstLeakView;
  let chunks = 0;
  let viewers = Promise.resolve();
  const seen = new Set();
  const check = (where, texts) => {
    for (const text of drawing.visible ?? []) {
      if (!where.startsWith('raw') && texts.some((line) => line.includes(text))) seen.add(text);
    }
    for (const secret of drawing.secrets ?? []) {
      const pieces = readablePieces(texts, secret);
      if (pieces.length) leaks.push(`${where}: ${pieces.length} pieces of ${secret.slice(0, 12)}…, e.g. ${pieces[0]}`);
    }
    for (const hidden of drawing.hidden ?? []) {
      if (texts.some((text) => text.includes(hidden))) leaks.push(`${where}: "${hidden}" readable`);
    }
  };
  pty.onData(terminal, (clientText, hostText) => {
    const chunk = ++chunks;
    viewers = viewers.then(async () => {
      check(`raw bytes of chunk ${chunk}`, [withoutSequences(clientText)]);
      await client.write(clientText);
      await host.write(hostText);
      check(`after chunk ${chunk}`, client.texts());
      firstLeakView ??= leaks.length ? client.texts().filter(Boolean).join('\n') : undefined;
    });
  });
  const exited = new Promise((resolve) => pty.onExit(terminal, resolve));
  const io = {
    terminal,
    client,
    host,
    async waitFor(text, timeout = 5000) {
      for (let waited = 0; waited < timeout; waited += 20) {
        await viewers;
        if (host.texts().some((line) => line.includes(text))) return;
        await sleep(20);
      }
      throw new Error(`"${text}" never showed: ${host.texts().filter(Boolean).join('\n')}`);
    },
    async type(text, delay = 15) {
      for (const key of text) {
        pty.write(terminal, key);
        await sleep(delay);
      }
    },
    async resize(newCols, newRows) {
      await viewers;
      const redraw = pty.resize(terminal, newCols, newRows);
      viewers = viewers.then(async () => {
        client.term.resize(newCols, newRows);
        host.term.resize(newCols, newRows);
        check('raw bytes of the resize', [withoutSequences(redraw.client)]);
        await client.write(redraw.client);
        await host.write(redraw.host);
        check('after the resize', client.texts());
      });
    },
  };
  await drawing.steps?.(io);
  await Promise.race([exited, sleep(drawing.timeout ?? 8000)]);
  await sleep(100);
  await viewers;
  const keyFrame = new Viewer(client.term.cols, client.term.rows);
  await keyFrame.write(pty.getIFrameData(terminal));
  check('key frame', keyFrame.texts());
  pty.stop(terminal);
  return { leaks, client, host, seen, firstLeakView };
}

const printf = (...lines) => ['/bin/sh', '-c', lines.join('; ') + '; sleep 0.3'];
const shell = ['/bin/bash', '--norc', '--noprofile', '-i'];
const tmux = (...command) => ['tmux', '-L', tmuxSocket, '-f', '/dev/null', ...command];

const drawings = [
  {
    name: 'a token on one row',
    program: printf(`printf 'export GITHUB_TOKEN=${TOKEN}\\r\\ndone\\r\\n'`),
    secrets: [TOKEN],
    visible: ['done'],
  },
  {
    name: 'a token printed 20 characters a line',
    program: printf(`printf '${TOKEN.slice(0, 20)}\\r\\n${TOKEN.slice(20)}\\r\\ndone\\r\\n'`),
    secrets: [TOKEN],
    visible: ['done'],
  },
  {
    name: 'a credentials file folded at 20 columns',
    program: printf(`fold -w 20 '${CREDENTIALS_FILE}' | head -n 8`),
    secrets: CREDENTIAL_KEYS.slice(0, 2),
    visible: ['[p0]', '[p1]'],
  },
  {
    name: 'a credentials file folded at 20 columns, its key row by row',
    program: printf(`fold -w 20 '${CREDENTIALS_FILE}' | head -n 5`, 'sleep 0.3', `fold -w 20 '${CREDENTIALS_FILE}' | sed -n 6p`, 'sleep 0.3', `fold -w 20 '${CREDENTIALS_FILE}' | sed -n 7,8p`),
    secrets: CREDENTIAL_KEYS.slice(0, 1),
    visible: ['[p0]', '[p1]'],
  },
  {
    name: 'a wrapped token whose first row scrolled away',
    cols: 40,
    program: printf(`printf 'export GITHUB_TOKEN=${TOKEN}\\r\\n'`, 'sleep 0.3', 'seq 1 22'),
    secrets: [TOKEN],
    visible: ['22'],
  },
  {
    name: 'a token partly erased',
    program: printf(`printf 'export GITHUB_TOKEN=${TOKEN}'`, 'sleep 0.3', `printf '\\033[12D\\033[K\\r\\nafter\\r\\n'`),
    secrets: [TOKEN],
    visible: ['after', 'export GITHUB_TOKEN='],
  },
  {
    name: 'a token partly erased in the same write',
    program: printf(`printf 'export GITHUB_TOKEN=${TOKEN}\\033[12D\\033[K\\r\\nafter\\r\\n'`),
    secrets: [TOKEN],
    visible: ['after', 'export GITHUB_TOKEN='],
  },
  {
    name: 'a token redrawn in pieces elsewhere after a clear',
    program: printf(`printf '${TOKEN}\\r\\n'`, 'sleep 0.3', `printf '\\033[H\\033[2J\\033[5;10H${TOKEN.slice(9, 29)}\\033[9;1Hnew screen\\r\\n'`),
    secrets: [TOKEN],
    visible: ['new screen'],
  },
  {
    name: 'a token narrowed by a resize',
    program: printf(`printf 'export GITHUB_TOKEN=${TOKEN}\\r\\n'`, 'sleep 0.6', `printf 'after\\r\\n'`),
    async steps(io) {
      await io.waitFor('export GITHUB_TOKEN');
      await io.resize(40, 24);
      await io.waitFor('after');
    },
    secrets: [TOKEN],
    visible: ['after'],
  },
  {
    name: 'a bearer token of 1,323 characters',
    program: printf(`printf 'curl -H "Authorization: Bearer ${JWT}" https://api.example\\r\\nok\\r\\n'`),
    secrets: [JWT],
    visible: ['ok'],
  },
  {
    name: 'credential and environment files',
    rows: 40,
    program: printf(`cat '${CREDENTIALS_FILE}'`, 'sleep 0.2', `cat '${ENV_FILE}'`),
    secrets: [...CREDENTIAL_KEYS, ...ENV_KEYS],
    visible: ['APP_29=1'],
  },
  {
    name: 'private keys paged at 100x24',
    cols: 100,
    program: ['less', KEY_FILE],
    async steps(io) {
      await io.waitFor('BEGIN RSA PRIVATE KEY');
      for (let page = 0; page < 9; page++) {
        pty.write(io.terminal, ' ');
        await sleep(150);
      }
      await io.waitFor('END PRIVATE KEY');
      for (const key of ['b', 'b', 'k', 'k', 'k']) {
        pty.write(io.terminal, key);
        await sleep(150);
      }
      pty.write(io.terminal, 'q');
    },
    secrets: KEY_LINES,
    visible: ['next:'],
  },
  {
    name: 'private keys printed by cat',
    cols: 100,
    program: printf(`cat '${KEY_FILE}'`, 'echo done'),
    secrets: KEY_LINES,
    visible: ['done', '-----END PRIVATE KEY-----', 'next:'],
  },
  {
    name: 'a token typed slowly into bash',
    program: shell,
    async steps(io) {
      await io.waitFor('$ ');
      await io.type(`export GITHUB_TOKEN=${TOKEN}`);
      await io.type('\r');
      await io.type('echo typed\r');
      await io.waitFor('typed');
      await io.type('exit\r');
    },
    secrets: [TOKEN],
    visible: ['typed'],
  },
  {
    name: 'a token printed a character at a time',
    program: ['/bin/sh', '-c', `for c in $(echo '${TOKEN}' | fold -w 1); do printf "$c"; sleep 0.01; done; printf '\\r\\nend\\r\\n'; sleep 0.3`],
    secrets: [TOKEN],
    visible: ['end'],
  },
  {
    name: 'a token wrapped at the edge of a tmux pane',
    program: tmux('new-session', "PS1='$ ' sh", ';', 'split-window', '-h', "PS1='$ ' sh", ';', 'select-pane', '-t', '0'),
    async steps(io) {
      await io.waitFor('$ ');
      await sleep(300);
      await io.type(`export GITHUB_TOKEN=${TOKEN}\r`, 5);
      await io.type('echo left-done\r', 5);
      await io.waitFor('left-done');
      execFileSync('tmux', ['-L', tmuxSocket, 'send-keys', '-t', '1', `echo "T=${TOKEN}"`, 'Enter']);
      await io.waitFor('T=', 3000).catch(() => {});
      await sleep(300);
      execFileSync('tmux', ['-L', tmuxSocket, 'kill-server']);
    },
    secrets: [TOKEN],
    visible: ['left-done'],
  },
];

for (const drawing of drawings) {
  test(`participants read no secret: ${drawing.name}`, { timeout: 30000 }, async () => {
    const { leaks, client, seen, firstLeakView } = await draw(drawing);
    assert.deepEqual(leaks.slice(0, 5), [], `${leaks.length} leaks; the first seen as:\n${firstLeakView}`);
    for (const text of drawing.visible ?? []) {
      assert.ok(seen.has(text), `"${text}" was readable: ${client.texts().filter(Boolean).join('\n')}`);
    }
  });
}

test('concealed text reaches only the local view; dim and overline reach both', { timeout: 10000 }, async () => {
  const { leaks, client, host } = await draw({
    program: printf(`printf 'PIN: \\033[8mhunter2\\033[0m \\033[2mdim\\033[0m \\033[53mover\\033[0m\\r\\n'`),
    hidden: ['hunter2'],
  });
  assert.deepEqual(leaks, []);
  const pin = host.find('hunter2');
  assert.ok(pin, 'the local view keeps the concealed text');
  assert.ok(host.cell(pin.x, pin.y).isInvisible(), 'and keeps it concealed');
  assert.ok(client.cell(pin.x, pin.y).isInvisible(), 'participants get the conceal attribute');
  for (const view of [client, host]) {
    const dim = view.find('dim');
    const over = view.find('over');
    assert.ok(view.cell(dim.x, dim.y).isDim());
    assert.ok(view.cell(over.x, over.y).isOverline());
    assert.ok(!view.cell(dim.x - 1, dim.y).isDim(), 'the attributes end where the program ended them');
  }
});
