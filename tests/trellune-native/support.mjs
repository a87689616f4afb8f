// Loading the addon for the tests of this folder.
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
