// trellune-native.node: window tracking, per-window and global injection of remote users'
// input, clipboard transfer, the screen-region share box, permissions and system status.
//
// Arguments are checked in order; the first bad one throws a TypeError with a fixed text
// ("Not enough parameters", "Invalid uid parameter", "Invalid wid parameter", ...). A window id
// of 0 makes a window export return without doing anything. A display object that is missing a
// property, or has one of the wrong kind, throws a plain Error with Node-API's message (the
// TypeError "Invalid display parameter" is only for a display that is not an object); so do
// non-number arguments of the share-box exports. A platform that cannot be selected (an
// unreachable `TRELLUNE_DESKTOP`) throws an Error "<export>: platform selection failed: …".
//
// Window-local coordinates (exports ending in ToWid) are relative to the window's top-left
// corner; the others are global display points (top-left origin), except the AppKit frames of
// the share box and of `getScreenBoundsForDisplayId` (bottom-left origin, y upwards). The host
// calls `runLoopTick` periodically: the addon's windows, timers and taps only work while it does.
//
// On its own the module writes to stderr: its system-log lines (failed accessibility look-ups,
// a failed poll, event logging when TRELLUNE_DEBUG_EVENT_INJECTION is set), a few lines of the
// global input exports ("[remote-control] no actual target window found at (x, y)", …) and of
// the pointer monitor.

/** A display as the host describes it. */
export interface TrelluneDisplayBounds {
  displayId: number;
  spaceId: number;
  scaleFactor: number;
  bounds: Rect;
  workArea: Rect;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One window of a poll: new, moved, restacked or moved to another space, or closed (`removed`). */
export interface VisibleWindow {
  x: number;
  y: number;
  w: number;
  h: number;
  /** -1 when it could not be read. */
  level: number;
  title: string;
  owner: string;
  /** The accessibility subrole, or "AXUnreadableWindow" / "AXNone". */
  nativeSubrole: string;
  id: number;
  /** Position among this poll's windows, 0 = front-most. */
  order: number;
  removed: boolean;
  /** -1 when unknown. */
  pid: number;
  /** -1 when unknown. */
  spaceId: number;
  mainWindow: boolean;
  /** Mission Control is showing (judged from the Dock's windows). */
  missionControl: boolean;
  /** Menu-bar windows on screen. */
  menuBars: number;
  /** 1 on a fullscreen space, else 0. */
  fullscreen: 0 | 1;
}

/** Called on the JS thread after a poll; the first argument is always undefined. */
export type VisibleWindowCallback = (error: undefined, windows: VisibleWindow[]) => void;

export interface PointerPosition {
  x: number;
  y: number;
}

/**
 * A display's frame and visible frame (without menu bar and Dock) as AppKit gives them: origin
 * at the bottom-left corner of the primary display, y upwards, truncated to whole points.
 */
export interface ScreenBounds {
  screenRect: Rect;
  visibleRect: Rect;
}

export interface CpuThrottlingStats {
  /** Scheduler limit in percent; absent when the machine does not report it. */
  maxPercent?: number;
  /** Speed limit in percent; absent when the machine does not report it. */
  curPercent?: number;
  osSpecificDetails: {
    batteryLevel: number;
    userLevel: number;
    thermalLevel: number;
    /** Present only when the system reports a thermal warning level. */
    thermalWarningLevel?: number;
  };
}

/**
 * Modifier set (low 4 bits): 1 Command (Meta), 2 Shift, 4 Alt (Option), 8 Control. Bit 0x20000
 * says the key's characters already carry the modifiers.
 */
export type EventFlags = number;

/** 1 left, 2 middle, 3 right. */
export type MouseButton = number;

export interface TrelluneNative {
  // ---- windows ----
  /** Raises the window for a remote user and fronts its application (x, y: window-local). */
  bringWindowToTop(uid: string, wid: number, x: number, y: number): void;
  minimizeWindowWithWid(wid: number): void;
  /**
   * Moves (and, unless w and h are -1, resizes) the window; a spaceId other than -1 moves it to
   * that space. The sixth argument is not read.
   */
  moveWindowWithWid(
    wid: number, x: number, y: number, w: number, h: number, unused: unknown, spaceId: number): void;

  // ---- permissions ----
  remoteControlAllowed(): boolean;
  recordingAllowed(): boolean;
  openAccessibilityPrivacySettings(): void;
  openAudioPrivacySettings(): void;
  requestRemoteControlAccess(): void;
  requestAudioRecordingAccess(): void;
  requestScreenRecordingAccess(): void;

  // ---- global injection (global display points) ----
  /**
   * Applications whose display-filling windows remote input never targets. Elements that are
   * not strings are converted as String(value) does, not rejected.
   */
  updateFullDisplayBlacklistedApps(names: string[]): void;
  sendMouseUpOrDown(
    uid: string, isButtonPressed: boolean, x: number, y: number, button: MouseButton, clicks: number,
    display: TrelluneDisplayBounds): void;
  sendMouseMove(
    uid: string, isButtonPressed: boolean, x: number, y: number, button: MouseButton,
    display: TrelluneDisplayBounds): void;
  sendMouseWheel(
    uid: string, x: number, y: number, deltaX: number, deltaY: number,
    display: TrelluneDisplayBounds): void;
  /** Goes to the window the user last targeted when it is a main window, else globally. */
  sendKeystrokeGlobal(
    uid: string, flags: EventFlags, key: string, code: string, keyDown: boolean,
    isComposed: boolean): void;

  // ---- injection aimed at one window (window-local integer points) ----
  sendMouseDownToWid(uid: string, wid: number, x: number, y: number, clicks: number, button: MouseButton): void;
  sendMouseMoveToWid(uid: string, wid: number, x: number, y: number): void;
  sendMouseUpToWid(uid: string, wid: number, x: number, y: number, clicks: number, button: MouseButton): void;
  sendMouseWheelToWid(uid: string, wid: number, x: number, y: number, deltaX: number, deltaY: number): void;
  sendKeystrokeToWid(
    uid: string, wid: number, flags: EventFlags, key: string, code: string, keyDown: boolean,
    isComposed: boolean): void;

  // ---- visible window data ----
  /** The next poll reports every on-screen window again. */
  resetWindowData(): void;
  /**
   * Polls on the worker pool; the callback gets only what changed since the last poll. Without a
   * function (nothing, or another value) the poll still runs and counts as the last poll; its
   * result is dropped.
   */
  getWindowVisibleData(callback?: VisibleWindowCallback): void;

  // ---- diagnostics and the run loop ----
  /** Turns event logging on or off for the namespace "trellune-native/window-tracker". */
  setDebugTracing(name: string, enable: boolean): void;
  /** Collects the local user's hardware pointer positions (at most 257 between fetches). */
  monitorMouseEvents(): void;
  /** The positions collected since the last fetch, in order; empties the list. */
  fetchMouseEvents(): PointerPosition[];
  stopMonitoringMouseEvents(): void;
  /** Dispatches the application events already queued; call it periodically on the main thread. */
  runLoopTick(): void;
  /** Writes stack traces of SIGSEGV/SIGABRT to ./segfaults when that directory exists. */
  registerSegfaultHandler(): void;
  /** Does nothing. */
  leaveTrellune(): void;

  // ---- clipboard for remote users ----
  /** Pastes with Command-V into the window; the earlier clipboard comes back 0.5 s after the paste. */
  pasteTextToWid(uid: string, wid: number, text: string): void;
  /** Pastes into the active window; the text stays on the clipboard. */
  pasteTextIntoActiveWindow(uid: string, text: string): void;
  /** Command-C (or Command-X when `cut`) in the window; the host reads the clipboard itself. */
  copyToClipboard(uid: string, wid: number, cut: boolean): void;
  copyToClipboardFromActiveWindow(uid: string, cut: boolean): void;

  // ---- spaces and displays ----
  /** Throws "Unable to obtain space id" for an unknown display. */
  getSpaceIdForDisplay(displayId: number): number;
  /** -1 unless the window is on exactly one space. */
  getSpaceIdForWindow(wid: number): number;
  isOnVisibleSpace(wid: number): boolean;
  /** Throws "Unable to locate matching display ID." for an unknown display. */
  getScreenBoundsForDisplayId(displayId: number): ScreenBounds;
  /** Throws "Unable to load CPU Throttling Stats." when the system answers badly. */
  getCpuThrottlingStats(): CpuThrottlingStats;

  // ---- share box ----
  /**
   * Opens a share box over the rectangle, playing, and returns its index. The rectangle is a
   * window frame as AppKit gives it: origin at the bottom-left of the primary display, y
   * upwards. Fewer than four arguments throw a TypeError "Wrong number of arguments"; arguments
   * after the fourth are ignored.
   */
  createShareBox(x: number, y: number, width: number, height: number): number;
  /** Closes every share box. */
  closeShareBox(): null;
  /**
   * The same kind of frame as `createShareBox`; an index outside the list does nothing. Fewer
   * than five arguments throw a TypeError "Wrong number of arguments".
   */
  updateShareBoxBounds(index: number, x: number, y: number, width: number, height: number): null;
}
