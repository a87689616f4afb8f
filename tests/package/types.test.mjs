// The declarations in types/ against two hosts: one that uses every export as intended and must
// compile under --strict, and one of wrong calls, each marked with the error tsc must give it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const tsc = path.join(repo, 'node_modules/typescript/bin/tsc');

// Resolves with tsc's status and its diagnostics as [file, line, code] (a host imports the
// package by its own name, as a host would).
function compile(file) {
  const args = [tsc, '--noEmit', '--strict', '--pretty', 'false', '--module', 'nodenext',
    '--moduleResolution', 'nodenext', '--target', 'es2022', '--types', 'node', file];
  return new Promise((resolve) => {
    execFile(process.execPath, args, { cwd: repo }, (error, stdout) => {
      const diagnostics = [...stdout.matchAll(/^(.+?)\((\d+),\d+\): error (TS\d+):/gm)]
        .map(([, name, line, code]) => [name, Number(line), code]);
      resolve({ status: error ? error.code : 0, stdout, diagnostics });
    });
  });
}

test('a host using every export as intended compiles under --strict', async () => {
  const { status, stdout } = await compile('tests/package/host.mts');
  assert.equal(status, 0, stdout);
});

test('wrong calls fail to compile, each with its expected error and nothing else', async () => {
  const file = 'tests/package/wrong-calls.mts';
  const expected = fs.readFileSync(path.join(repo, file), 'utf8').split('\n')
    .map((text, i) => [i + 1, /\/\/ error (TS\d+)/.exec(text)?.[1]])
    .filter(([, code]) => code)
    .map(([line, code]) => `${line} ${code}`);
  assert.ok(expected.length > 20);
  const { status, stdout, diagnostics } = await compile(file);
  assert.notEqual(status, 0);
  assert.ok(diagnostics.every(([name]) => name === file), stdout);
  assert.deepEqual(diagnostics.map(([, line, code]) => `${line} ${code}`), expected, stdout);
});
