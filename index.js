'use strict';
// The package entry: a host loads the native modules by name.
//
//   const trellune = require('trellune-native-layer');
//   const plugin = trellune.load('libtrellune_native_plugin');
//   const addon = trellune.load('trellune-native');
//   const pty = trellune.load('libpty_host');
//
// Where the modules are: `options.buildDir` (a CMake build), else $TRELLUNE_BUILD_DIR, else the
// binaries packed into this package (native/<platform>-<arch>, in an installed package), else
// build/default beside this file (a checkout). The platform backend is chosen when a module
// first talks to the OS: $TRELLUNE_DESKTOP names a desktop-sim server (see README.md).
const fs = require('node:fs');
const path = require('node:path');

const moduleNames = Object.freeze(['libtrellune_native_plugin', 'trellune-native', 'libpty_host']);

// The binaries `npm pack` puts into the package, with the overlay program beside them.
const packedDir = path.join(__dirname, 'native', `${process.platform}-${process.arch}`);

function buildDir(options = {}) {
  return path.resolve(options.buildDir ?? process.env.TRELLUNE_BUILD_DIR ?? path.join(__dirname, 'build', 'default'));
}

function moduleDir(options = {}) {
  if (options.buildDir === undefined && process.env.TRELLUNE_BUILD_DIR === undefined &&
      fs.existsSync(packedDir)) {
    return packedDir;
  }
  return path.join(buildDir(options), 'bin');
}

function modulePath(name, options = {}) {
  if (!moduleNames.includes(name)) {
    throw new TypeError(`trellune: unknown module "${name}"; the modules are ${moduleNames.join(', ')}`);
  }
  return path.join(moduleDir(options), `${name}.node`);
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

// The text for `sharingTabSetShareableWindowsJson` from windows of the plugin's window snapshot
// (`getWindowVisibleData`): back to front, since the overlay tries the windows from the end of
// the list and the first one under the pointer gets the tab.
function shareableWindowsJson(windows) {
  const backToFront = [...windows].sort((a, b) => b.order - a.order);
  return JSON.stringify(backToFront.map((w) => ({
    wid: w.id, title: w.title, owner: w.owner, level: w.level, pid: w.pid, visible: w.visible,
    bounds_x: w.x, bounds_y: w.y, bounds_w: w.w, bounds_h: w.h,
  })));
}

module.exports = { moduleNames, buildDir, modulePath, load, shareableWindowsJson };
