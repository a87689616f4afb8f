#!/usr/bin/env node
// The native half of `npm pack` (package.json's prepack and postpack):
//   stage  copies the three modules and the overlay program from a build into
//          native/<platform>-<arch>/, stripped, with their debug info split off into
//          <build>/debug/ (each stripped file names its debug file in .gnu_debuglink; put the
//          .debug files beside the binaries, or in /usr/lib/debug, for gdb to find them);
//   clean  removes native/ again once the tarball is written.
// The build is $TRELLUNE_BUILD_DIR, else build/default.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.resolve(process.env.TRELLUNE_BUILD_DIR ?? path.join(repo, 'build/default'));
const nativeRoot = path.join(repo, 'native');
const target = path.join(nativeRoot, `${process.platform}-${process.arch}`);
const files = ['libtrellune_native_plugin.node', 'trellune-native.node', 'libpty_host.node',
  'trellune-sharing-tab'];

function stage() {
  const missing = files.filter((name) => !fs.existsSync(path.join(build, 'bin', name)));
  if (missing.length) {
    throw new Error(`npm pack needs a build: ${missing.join(', ')} missing in ${path.join(build, 'bin')} ` +
      '(run scripts/setup, or point TRELLUNE_BUILD_DIR at a build)');
  }
  const debugDir = path.join(build, 'debug');
  fs.rmSync(nativeRoot, { recursive: true, force: true });
  fs.mkdirSync(target, { recursive: true });
  fs.mkdirSync(debugDir, { recursive: true });
  for (const name of files) {
    const built = path.join(build, 'bin', name);
    const debug = path.join(debugDir, `${name}.debug`);
    const packed = path.join(target, name);
    execFileSync('objcopy', ['--only-keep-debug', built, debug]);
    execFileSync('objcopy', ['--strip-debug', '--strip-unneeded', `--add-gnu-debuglink=${debug}`, built, packed]);
    const mb = (file) => (fs.statSync(file).size / 1e6).toFixed(1);
    console.error(`pack-native: ${name} ${mb(built)} MB -> ${mb(packed)} MB (debug info: ${debug})`);
  }
}

const command = process.argv[2];
if (command === 'stage') {
  try {
    stage();
  } catch (error) {
    console.error(`pack-native: ${error.message}`);
    process.exit(1);
  }
} else if (command === 'clean') {
  fs.rmSync(nativeRoot, { recursive: true, force: true });
} else {
  console.error('usage: pack-native.mjs stage|clean');
  process.exit(2);
}
