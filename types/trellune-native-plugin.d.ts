// libtrellune_native_plugin.node: window inventory, the sharing tab (it starts the overlay
// program), remote-control emulation, the logging bridge and the capturer booster.
//
// Methods are plain functions called with `this` bound to the object their start function
// returned: `plugin.sharingTabShow.call(tab, true, true, false)`. Numbers that stand for 32-bit
// ids are truncated toward zero and saturated (NaN gives 0).
//
// Errors: a wrong `this`, and a missing or ill-typed argument or array element where a method
// reads it, throw a TypeError ("not enough arguments", "failed to downcast any to number", ...).
// A few values read inside arrays and objects are checked harder and throw an Error whose message
// begins "trellune_native_plugin panicked: " (`setWindowIdsForUrlLookUp` with a non-number id,
// a `browserUrl` that is neither a string nor absent). Other failures throw an Error carrying the
// failure's text; a platform that cannot be selected (an unreachable `TRELLUNE_DESKTOP`) throws an
// Error "platform selection failed: …" from the export that needed it.
//
// On its own the module writes "initializing trellune-native-lib plugin" to stderr when it loads;
// everything else goes to the `initLogger` callback (the window inventory also prints
// "Exempt docked applications: [...]" to stdout once).

declare const sharingTabBrand: unique symbol;
declare const windowDataReaderBrand: unique symbol;
declare const remoteControlBrand: unique symbol;

/** The overlay child and its receive thread, from `sharingTabStart`. */
export interface SharingTabPlugin {
  readonly [sharingTabBrand]: true;
}
/** The window data reader and its two threads, from `startWindowDataReader`. */
export interface JsWindowDataReader {
  readonly [windowDataReaderBrand]: true;
}
/** A remote-control emulator thread, from `startRemoteControl`. */
export interface RemoteControlPlugin {
  readonly [remoteControlBrand]: true;
}

export type LogLevel = 'TRACE' | 'DEBUG' | 'INFO' | 'WARN' | 'ERROR';

/** One log event, as the JSON text handed to the `initLogger` callback parses. */
export interface LogRecord {
  metadata: {
    /** "event " + source file + ":" + line. */
    name: string;
    /** The emitting module path, such as "trellune_native_plugin::sharing_tab". */
    target: string;
    level: LogLevel;
    module_path: string | null;
    file: string | null;
    line: number | null;
    /** The event's field names in declaration order, normally starting with "message". */
    fields: string[];
    is_span: false;
    is_event: true;
  };
  message?: string;
  /**
   * Lines of the overlay program are relayed at INFO under the target "sharing-tab-subprocess";
   * a line in the overlay's own log format also carries its own level and target here
   * ("ERROR" for a shareable-windows JSON it could not read).
   */
  overlay_level?: LogLevel;
  overlay_target?: string;
  /** Further structured fields: strings, numbers, booleans, or debug texts. */
  [field: string]: unknown;
}

/** Called on the JS thread with the JSON text of one `LogRecord`; the result is ignored. */
export type LogCallback = (recordJson: string) => void;

export type SharingTabRequest =
  | 'StopSharing'
  | 'StartSharing'
  | 'StartDrawing'
  | 'StopDrawing'
  | 'AllowRemoteControl'
  | 'PreventRemoteControl'
  | 'RequestFollow';

/** What the user pressed on a tab, and the window the tab belongs to. */
export interface SharingTabUserInput {
  sharingTabRequest: SharingTabRequest;
  wid: number;
}

export type SharingTabCallback = (input: SharingTabUserInput) => void;

/** A remote participant's window shown locally, for `sharingTabSetRemoteWindows`. */
export interface RemoteWindow {
  localWid: number;
  remoteWid: number;
  jid: string;
  color: string;
  colorId: number;
  userName: string;
  /**
   * A string, or absent (or undefined) for no address. Any other value, null included, throws an
   * Error "trellune_native_plugin panicked: Failed to get browser url".
   */
  browserUrl?: string;
}

/**
 * One shareable window as the overlay expects it; `sharingTabSetShareableWindowsJson` takes a
 * JSON array of these (or of arrays of the ten values in this order). Make them from the window
 * data reader's snapshot (`shareableWindowsJson` in the package entry does): `wid` is the
 * snapshot's `id`, the bounds its `x`, `y`, `w`, `h`.
 */
export interface ShareableWindowRecord {
  wid: number;
  title: string;
  owner: string;
  /** Window layer, an integer. */
  level: number;
  /** An integer. */
  pid: number;
  visible: boolean;
  bounds_x: number;
  bounds_y: number;
  bounds_w: number;
  bounds_h: number;
}

export interface BrowserUrlLookup {
  /** Present only when the look-up found an address. */
  url?: string;
  wid: number;
  blocked: boolean;
  /** Milliseconds. */
  lookUpTime: number;
}

/** One classified window of a snapshot from `getWindowVisibleData`. */
export interface WindowSnapshot {
  id: number;
  level: number;
  /**
   * Stacking: the window's place in the on-screen list, 0 for the front-most window. Windows
   * that are not on screen get numbers after the on-screen ones (not necessarily unique).
   */
  order: number;
  spaceId: number;
  missionControl: boolean;
  fullscreen: boolean;
  menuBars: number;
  mainWindow: boolean;
  title: string;
  /** Present only when the window has a parent. */
  parent?: number;
  owner: string;
  /** 0, 2 or 3. */
  subrole: number;
  pid: number;
  visible: boolean;
  x: number;
  y: number;
  w: number;
  h: number;
  scaleFactor: 1;
  /** The window belongs to this application. */
  trellune: boolean;
  fullscreenGroupId: number;
  fullscreenGroupParentId: number;
  /**
   * The display a fullscreen window lies on. Only fullscreen windows are given one: every other
   * window has -1, and then the eight display keys below are 0.
   */
  owningDisplayId: number;
  owningDisplayBoundsX: number;
  owningDisplayBoundsY: number;
  owningDisplayBoundsW: number;
  owningDisplayBoundsH: number;
  owningDisplayWorkAreaX: number;
  owningDisplayWorkAreaY: number;
  owningDisplayWorkAreaW: number;
  owningDisplayWorkAreaH: number;
  /** Present only for windows in the URL look-up list that have a result. */
  browserUrlLookup?: BrowserUrlLookup;
  /** Present (true) only on the share box window. */
  mainShareBox?: true;
}

/** Called on the JS thread with the snapshot, in ascending window-id order. */
export type WindowSnapshotCallback = (windows: WindowSnapshot[]) => void;

/**
 * Web "which" numbering: 1 left, 2 middle, 3 right, 0 or negative left, 4 and above other.
 */
export type MouseButton = number;

/**
 * Modifier set (low 4 bits): 1 Command (Meta), 2 Shift, 4 Alt (Option), 8 Control.
 */
export type EventFlags = number;

export interface TrelluneNativePlugin {
  // ---- logging bridge ----
  /** Installs the bridge; later calls do nothing (the first callback stays). */
  initLogger(callback: LogCallback): void;

  // ---- window operations not offered on this platform ----
  /** Always throws "... not implemented". */
  bringWindowToTop(...args: unknown[]): never;
  /** Always throws "... not implemented". */
  minimizeWindowWithWid(...args: unknown[]): never;
  /** Always throws "... not implemented". */
  moveWindowWithWid(...args: unknown[]): never;
  isTargetingTrelluneWindow(...args: unknown[]): false;

  // ---- window data reader ----
  startWindowDataReader(): JsWindowDataReader;
  /** Joins the reader's threads; a second stop does nothing. */
  stopWindowDataReader(this: JsWindowDataReader): void;
  /** The snapshot arrives later through the callback; throws "unable to request window data" once stopped. */
  getWindowVisibleData(this: JsWindowDataReader, callback: WindowSnapshotCallback): void;
  /**
   * The windows whose browser address is looked up every 3 seconds. An element that is not a
   * number throws an Error "trellune_native_plugin panicked: Failed to cast a window ID to
   * JsNumber" (not a TypeError).
   */
  setWindowIdsForUrlLookUp(this: JsWindowDataReader, wids: number[]): void;

  // ---- remote control ----
  startRemoteControl(): RemoteControlPlugin;
  /** Logs only; the emulator runs until the object is collected. */
  stopRemoteControl(this: RemoteControlPlugin): void;
  sharingStarted(...args: unknown[]): void;
  sharingStopped(...args: unknown[]): void;
  /** Does nothing on this platform but log a warning; reads neither `this` nor its arguments. */
  trackWindow(...args: unknown[]): void;
  /** Does nothing on this platform but log a warning; reads neither `this` nor its arguments. */
  untrackWindow(...args: unknown[]): void;
  /** Does nothing on this platform but log a warning; reads neither `this` nor its arguments. */
  untrackAllWindows(...args: unknown[]): void;
  /** Global move to the screen point; `flag` and `z` are only logged. */
  sendMouseMove(this: RemoteControlPlugin, uid: string, flag: boolean, x: number, y: number, z: number): void;
  /** Global press or release at the screen point (button before clicks). */
  sendMouseUpOrDown(
    this: RemoteControlPlugin, uid: string, isDown: boolean, x: number, y: number,
    button: MouseButton, clicks: number): void;
  sendMouseWheel(
    this: RemoteControlPlugin, uid: string, x: number, y: number, deltaX: number, deltaY: number): void;
  /** Press at a point relative to the window's top-left corner (clicks before button). */
  sendMouseDownToWid(
    this: RemoteControlPlugin, uid: string, wid: number, x: number, y: number, clicks: number,
    button: MouseButton): void;
  sendMouseMoveToWid(this: RemoteControlPlugin, uid: string, wid: number, x: number, y: number): void;
  sendMouseUpToWid(
    this: RemoteControlPlugin, uid: string, wid: number, x: number, y: number, clicks: number,
    button: MouseButton): void;
  sendMouseWheelToWid(
    this: RemoteControlPlugin, uid: string, wid: number, x: number, y: number, deltaX: number,
    deltaY: number): void;
  /** `key` and `code` as in a web KeyboardEvent ("a", "KeyA"). */
  sendKeystrokeGlobal(
    this: RemoteControlPlugin, uid: string, flags: EventFlags, key: string, code: string,
    down: boolean, composed: boolean): void;
  sendKeystrokeToWid(
    this: RemoteControlPlugin, uid: string, wid: number, flags: EventFlags, key: string, code: string,
    down: boolean, composed: boolean): void;
  /** Does nothing on this platform but log a warning; reads neither `this` nor its arguments. */
  setPreferredPointerDevice(...args: unknown[]): void;
  /** Always throws on this platform. */
  fetchMouseEvents(...args: unknown[]): never;

  // ---- display scale and metrics ----
  getDisplayScaleFactorForDisplayId(...args: unknown[]): 100;
  getDisplayScaleFactorForWindow(...args: unknown[]): 100;
  /** Always throws "... not implemented" (the addon's `getCpuThrottlingStats` answers). */
  getCpuThrottlingStats(...args: unknown[]): never;

  // ---- sharing tab ----
  /** Starts the overlay program and waits until it is connected; throws the launcher's error. */
  sharingTabStart(callback: SharingTabCallback): SharingTabPlugin;
  /** Asks the overlay to exit (killed after 500 ms); a second stop does nothing. */
  sharingTabStop(this: SharingTabPlugin): void;
  sharingTabShow(
    this: SharingTabPlugin, showLocalTabs: boolean, showRemoteTabs: boolean,
    enableFollowMode: boolean): void;
  sharingTabHide(this: SharingTabPlugin): void;
  /** A colour text such as "#9D28B2", or a colour number (any other value sends no colour). */
  sharingTabSetColor(this: SharingTabPlugin, color: string | number): void;
  sharingTabSetSharedWids(this: SharingTabPlugin, wids: number[]): void;
  sharingTabSetShareableWids(this: SharingTabPlugin, wids: number[]): void;
  /**
   * The windows that may get a tab: a JSON array of `ShareableWindowRecord`s made from the
   * window data reader's snapshot (`getWindowVisibleData`), ordered back to front (by `order`
   * descending): the overlay tries them from the end of the list and the first one under the
   * pointer gets the tab. `shareableWindowsJson(snapshot)` of the package entry makes this text.
   * Send it again when the snapshot changes (windows open, close, or are raised); the overlay
   * keeps each listed window's bounds current by itself. The overlay's own tab window need not be
   * listed (the overlay knows it). The text is passed through unchanged; JSON the overlay cannot
   * read is logged (`overlay_level` "ERROR" on a "sharing-tab-subprocess" record) and the call
   * still returns undefined.
   */
  sharingTabSetShareableWindowsJson(this: SharingTabPlugin, json: string): void;
  sharingTabSetRemoteWindows(this: SharingTabPlugin, windows: RemoteWindow[]): void;
  sharingTabSetRemoteWindowsInDrawMode(this: SharingTabPlugin, wids: number[]): void;
  sharingTabSetRemoteWindowsInRemoteControlMode(this: SharingTabPlugin, wids: number[]): void;
  sharingTabShowOnlyOnDisplays(this: SharingTabPlugin, displayIds: number[]): void;
  /** Global display points. */
  setCurrentMousePosition(this: SharingTabPlugin, x: number, y: number): void;

  // ---- capturer booster ----
  /** Sends "cap:boost" to the capturer with this id. */
  capturerBooster(id: number): void;
  /** Removes the endpoint directory; a non-zero `force` also drops the cached connections. */
  cleanupCapturerBoosterMap(force: number): void;
}
