// Finds the native modules of a build: TRELLUNE_BUILD_DIR, else build/default of this checkout.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = process.env.TRELLUNE_BUILD_DIR ?? path.join(repo, 'build/default');
export const binDir = path.join(buildDir, 'bin');

const require = createRequire(import.meta.url);
export function loadNativeModule(fileName) {
  return require(path.join(binDir, fileName));
}
