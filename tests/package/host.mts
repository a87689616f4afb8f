// A host written against the declarations: it must compile with `tsc --noEmit --strict`.
// It is compiled only, never run.
import {
  load,
  shareableWindowsJson,
  type CpuThrottlingStats,
  type LogRecord,
  type RemoteWindow,
  type ShareableWindowRecord,
  type SharingTabUserInput,
  type TrelluneDisplayBounds,
  type VisibleWindow,
  type WindowSnapshot,
} from 'trellune-native-layer';

const plugin = load('libtrellune_native_plugin', { buildDir: '/opt/trellune/build' });
const addon = load('trellune-native');
const pty = load('libpty_host');

// Logging bridge: JSON texts of log records.
plugin.initLogger((json) => {
  const record: LogRecord = JSON.parse(json);
  if (record.metadata.level === 'ERROR') console.error(record.metadata.target, record.message);
  // The overlay's own errors, relayed at INFO with their level in a field.
  if (record.overlay_level === 'ERROR') console.error(record.overlay_target, record.message);
});

// Sharing tab.
const tab = plugin.sharingTabStart((input: SharingTabUserInput) => {
  if (input.sharingTabRequest === 'StartSharing') plugin.sharingTabSetSharedWids.call(tab, [input.wid]);
});
plugin.sharingTabShow.call(tab, true, true, false);
plugin.sharingTabSetColor.call(tab, '#9D28B2');
plugin.sharingTabSetColor.call(tab, 4);
const shareable: ShareableWindowRecord[] = [{
  wid: 1010, title: 'Notes.txt', owner: 'TextEdit', level: 0, pid: 310, visible: true,
  bounds_x: 120, bounds_y: 90, bounds_w: 700, bounds_h: 500,
}];
plugin.sharingTabSetShareableWindowsJson.call(tab, JSON.stringify(shareable));
plugin.sharingTabSetShareableWids.call(tab, [1010]);
const remote: RemoteWindow = {
  localWid: 1020, remoteWid: 9, jid: 'ann@example.com', color: '#179D51', colorId: 4, userName: 'Ann',
};
plugin.sharingTabSetRemoteWindows.call(tab, [remote, { ...remote, browserUrl: 'https://a.test/' }]);
plugin.sharingTabSetRemoteWindowsInDrawMode.call(tab, [1020]);
plugin.sharingTabSetRemoteWindowsInRemoteControlMode.call(tab, []);
plugin.sharingTabShowOnlyOnDisplays.call(tab, [1]);
plugin.setCurrentMousePosition.call(tab, 10.5, 20);
plugin.sharingTabHide.call(tab);
plugin.sharingTabStop.call(tab);

// Window data reader.
const reader = plugin.startWindowDataReader();
plugin.setWindowIdsForUrlLookUp.call(reader, [1020]);
plugin.getWindowVisibleData.call(reader, (windows: WindowSnapshot[]) => {
  plugin.sharingTabSetShareableWindowsJson.call(tab, shareableWindowsJson(windows.filter((w) => !w.trellune)));
  for (const w of windows) {
    const url: string | undefined = w.browserUrlLookup?.url;
    const parent: number | undefined = w.parent;
    console.log(w.id, w.title, w.x + w.w, w.owningDisplayId, url, parent, w.mainShareBox === true);
  }
});
plugin.stopWindowDataReader.call(reader);

// Remote control through the plugin's emulator.
const rc = plugin.startRemoteControl();
plugin.sendMouseMove.call(rc, 'ann', false, 400, 300, 0);
plugin.sendMouseUpOrDown.call(rc, 'ann', true, 400, 300, 1, 1);
plugin.sendMouseWheel.call(rc, 'ann', 400, 300, 0, -3);
plugin.sendMouseDownToWid.call(rc, 'ann', 1011, 50, 40, 1, 1);
plugin.sendMouseMoveToWid.call(rc, 'ann', 1011, 60, 40);
plugin.sendMouseUpToWid.call(rc, 'ann', 1011, 60, 40, 1, 1);
plugin.sendMouseWheelToWid.call(rc, 'ann', 1011, 60, 40, 0, 2);
plugin.sendKeystrokeGlobal.call(rc, 'ann', 2, 'A', 'KeyA', true, false);
plugin.sendKeystrokeToWid.call(rc, 'ann', 1011, 0, 'a', 'KeyA', false, false);
plugin.trackWindow.call(rc, 1011);
plugin.stopRemoteControl.call(rc);
const scale: number = plugin.getDisplayScaleFactorForDisplayId(1);
const targeting: boolean = plugin.isTargetingTrelluneWindow();
plugin.capturerBooster(42);
plugin.cleanupCapturerBoosterMap(1);
console.log(scale, targeting);

// The window-tracking addon.
const display: TrelluneDisplayBounds = {
  displayId: 1, spaceId: 1, scaleFactor: 2,
  bounds: { x: 0, y: 0, width: 1440, height: 900 },
  workArea: { x: 0, y: 25, width: 1440, height: 805 },
};
const tick = setInterval(() => addon.runLoopTick(), 16);
addon.getWindowVisibleData((error, windows: VisibleWindow[]) => {
  const none: undefined = error;
  for (const w of windows) console.log(w.id, w.nativeSubrole, w.removed, w.fullscreen === 1, none);
});
addon.resetWindowData();
addon.updateFullDisplayBlacklistedApps(['Zoom']);
addon.sendMouseUpOrDown('ann', true, 400, 300, 1, 1, display);
addon.sendMouseMove('ann', false, 410, 300, 0, display);
addon.sendMouseWheel('ann', 410, 300, 0, 3, display);
addon.sendKeystrokeGlobal('ann', 0, 'a', 'KeyA', true, false);
addon.sendMouseDownToWid('ann', 1011, 50, 40, 1, 1);
addon.sendMouseMoveToWid('ann', 1011, 55, 40);
addon.sendMouseUpToWid('ann', 1011, 55, 40, 1, 1);
addon.sendMouseWheelToWid('ann', 1011, 55, 40, 0, 1);
addon.sendKeystrokeToWid('ann', 1011, 1, 'v', 'KeyV', true, false);
addon.pasteTextToWid('ann', 1011, 'hello');
addon.pasteTextIntoActiveWindow('ann', 'hello');
addon.copyToClipboard('ann', 1011, true);
addon.copyToClipboardFromActiveWindow('ann', false);
addon.bringWindowToTop('ann', 1011, 5, 5);
addon.moveWindowWithWid(1011, 10, 20, -1, -1, null, -1);
addon.minimizeWindowWithWid(1011);
const allowed: boolean = addon.remoteControlAllowed() && addon.recordingAllowed();
const space: number = addon.getSpaceIdForDisplay(1) + addon.getSpaceIdForWindow(1011);
const visible: boolean = addon.isOnVisibleSpace(1011);
const { screenRect, visibleRect } = addon.getScreenBoundsForDisplayId(1);
const stats: CpuThrottlingStats = addon.getCpuThrottlingStats();
const thermal: number | undefined = stats.osSpecificDetails.thermalWarningLevel;
console.log(allowed, space, visible, screenRect.width, visibleRect.y, stats.maxPercent, thermal);
addon.monitorMouseEvents();
for (const { x, y } of addon.fetchMouseEvents()) console.log(x, y);
addon.stopMonitoringMouseEvents();
addon.setDebugTracing('trellune-native/window-tracker', true);
const box: number = addon.createShareBox(100, 100, 400, 300);
const moved: null = addon.updateShareBoxBounds(box, 120, 100, 400, 300);
addon.closeShareBox();
console.log(moved);
clearInterval(tick);

// A filtered terminal.
const terminal = pty.spawn('/bin/sh', ['-i'], {
  env: { LANG: 'C.UTF-8' }, cols: 100, rows: 30, cwd: '/tmp', filter_secrets: true,
});
const reading = pty.onData(terminal, (client: string, host: string) => {
  console.log(client.length, host.length);
});
pty.onExit(terminal, () => console.log('exited', reading));
pty.write(terminal, 'echo hi\r');
const redraw = pty.resize(terminal, 120, 40);
if (redraw.host !== undefined) console.log(redraw.host.length, redraw.client?.length);
const keyFrame: string = pty.getIFrameData(terminal);
pty.stop(terminal);
console.log(keyFrame.length);
