// Loading the addon for the tests of this folder.
import fs from 'node:fs';
import path from 'node:path';
import { binDir, loadNativeModule } from '../support/native-modules.mjs';
import { scenesDir } from '../support/desktop-sim.mjs';

export const addonPath = path.join(binDir, 'trellune-native.node');
export const sceneFile = (name) => path.join(scenesDir, `${name}.json`);

export function loadAddon() {
  return loadNativeModule('trellune-native.node');
}

// A display as the host describes it.
export function display(overrides = {}) {
  return {
    displayId: 1, spaceId: 1, scaleFactor: 2,
    bounds: { x: 0, y: 0, width: 1440, height: 900 },
    workArea: { x: 0, y: 25, width: 1440, height: 805 },
    ...overrides,
  };
}

// A scene of one application with `count` windows on one space, each listed by its accessibility
// element (the first is the main window), written into `dir`; returns the file's path.
export function oneApplicationScene(dir, count) {
  const windows = [];
  const ax = [];
  for (let i = 0; i < count; i++) {
    const id = 5000 + i;
    windows.push({
      id, pid: 700, title: `Document ${i}`, spaces: [1],
      bounds: { X: (i * 37) % 1000, Y: 30 + ((i * 23) % 600), Width: 300 + (i % 200), Height: 200 + (i % 150) },
    });
    ax.push({ id: i + 1, role: 'AXWindow', subrole: 'AXStandardWindow', window: id, ...(i === 0 && { main: true }) });
  }
  const scene = {
    displays: [{ id: 1, frame: { X: 0, Y: 0, Width: 1440, Height: 900 } }],
    spaces: [{ id: 1, type: 0, display: 1 }],
    applications: [{ pid: 700, name: 'Editor', ax }],
    windows,
  };
  const file = path.join(dir, `one-application-${count}.json`);
  fs.writeFileSync(file, JSON.stringify(scene));
  return file;
}
