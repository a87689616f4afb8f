'use strict';
// The package entry: a host loads the native modules by name from a build of this checkout.
//
//   const trellune = require('trellune-native-layer');
//   const plugin = trellune.load('libtrellune_native_plugin');
//   const addon = trellune.load('trellune-native');
//   const pty = trellune.load('libpty_host');
//
// The build is `options.buildDir`, else $TRELLUNE_BUILD_DIR, else build/default beside this file.
// The platform backend is chosen when a module first talks to the OS: $TRELLUNE_DESKTOP names
// a desktop-sim server (see README.md).
const fs = require('node:fs');
const path = require('node:path');

const moduleNames = Object.freeze(['libtrellune_native_plugin', 'trellune-native', 'libpty_host']);

function buildDir(options = {}) {
  return path.resolve(options.buildDir ?? process.env.TRELLUNE_BUILD_DIR ?? path.join(__dirname, 'build', 'default'));
}

function modulePath(name, options = {}) {
  if (!moduleNames.includes(name)) {
    throw new TypeError(`trellune: unknown module "${name}"; the modules are ${moduleNames.join(', ')}`);
  }
  return path.join(buildDir(options), 'bin', `${name}.node`);
}

function load(name, options = {}) {
  const file = modulePath(name, options);
  if (!fs.existsSync(file)) {
    const error = new Error(
      `trellune: ${name}.node is not built (no ${file}). Run scripts/setup to install what is ` +
      'missing and build it, or point TRELLUNE_BUILD_DIR at another build.');
    error.code = 'TRELLUNE_NOT_BUILT';
    throw error;
  }
  return require(file);
}

module.exports = { moduleNames, buildDir, modulePath, load };
