// Types of the package entry (index.js) and of the three native modules it loads.
import type { TrelluneNativePlugin, WindowSnapshot } from './trellune-native-plugin';
import type { TrelluneNative } from './trellune-native';
import type { PtyHost } from './pty-host';

export * from './trellune-native-plugin';
export type {
  TrelluneNative, TrelluneDisplayBounds, Rect, VisibleWindow, VisibleWindowCallback,
  PointerPosition, ScreenBounds, CpuThrottlingStats,
} from './trellune-native';
export * from './pty-host';

export type ModuleName = 'libtrellune_native_plugin' | 'trellune-native' | 'libpty_host';

export interface LoadOptions {
  /**
   * A CMake build directory (the modules are in its bin/). Default: $TRELLUNE_BUILD_DIR, else the
   * binaries packed into an installed package, else build/default of a checkout.
   */
  buildDir?: string;
}

export declare const moduleNames: readonly ModuleName[];
export declare function buildDir(options?: LoadOptions): string;
export declare function modulePath(name: ModuleName, options?: LoadOptions): string;

/** Loads a built module; throws an Error naming scripts/setup when it is not built. */
export declare function load(name: 'libtrellune_native_plugin', options?: LoadOptions): TrelluneNativePlugin;
export declare function load(name: 'trellune-native', options?: LoadOptions): TrelluneNative;
export declare function load(name: 'libpty_host', options?: LoadOptions): PtyHost;

/**
 * The text for `sharingTabSetShareableWindowsJson`: the given windows of a plugin window snapshot
 * (`getWindowVisibleData`), those the host offers for sharing, ordered back to front (`order`
 * descending) as the overlay needs them.
 */
export declare function shareableWindowsJson(windows: readonly WindowSnapshot[]): string;
