// Calls the declarations must reject. Each line marked "error TSnnnn" must fail with that code,
// and nothing else may fail (types.test.mjs compares both).
import { load, shareableWindowsJson, type RemoteWindow } from 'trellune-native-layer';

const plugin = load('libtrellune_native_plugin');
const addon = load('trellune-native');
const pty = load('libpty_host');
load('trellune_native'); // error TS2769: no such module

const tab = plugin.sharingTabStart(() => {});
const reader = plugin.startWindowDataReader();
const rc = plugin.startRemoteControl();

// Methods need their own object as `this`.
plugin.sharingTabShow(true, true, false); // error TS2684: called without its object
plugin.sharingTabShow.call(reader, true, true, false); // error TS2345: another plugin object
plugin.sendMouseDownToWid.call(tab, 'ann', 1011, 1, 2, 1, 1); // error TS2345: the tab is no remote control
plugin.getWindowVisibleData.call(rc, () => {}); // error TS2345: nor is remote control a reader
// Arguments: count, types, order.
plugin.sharingTabShow.call(tab, true, true); // error TS2554: three booleans
plugin.sharingTabSetSharedWids.call(tab, [5, 'x']); // error TS2322: ids are numbers
plugin.sharingTabSetColor.call(tab, { color: 'red' }); // error TS2345: a text or a number
plugin.sendMouseUpOrDown.call(rc, 'ann', 1, 10, 20, 1, 1); // error TS2345: isDown is a boolean
plugin.sendKeystrokeToWid.call(rc, 'ann', 1011, 0, 'a', 'KeyA', true); // error TS2554: composed missing
plugin.initLogger((record: { level: string }) => record); // error TS2345: records arrive as JSON text
shareableWindowsJson([{ id: 1010 }]); // error TS2740: whole snapshot windows
const noUrl: RemoteWindow = { localWid: 1, remoteWid: 2, jid: 'j', color: '#fff', colorId: 1 }; // error TS2741: userName missing
plugin.sharingTabSetRemoteWindows.call(tab, [{ ...noUrl, browserUrl: 5 }]); // error TS2322: browserUrl is a text
// Callback shapes.
plugin.sharingTabStart((input) => input.request); // error TS2339: the key is sharingTabRequest
plugin.getWindowVisibleData.call(reader, (windows) => windows[0].bounds); // error TS2339: x, y, w, h
addon.getWindowVisibleData((error, windows) => error.message + windows.length); // error TS18048: error is undefined
// The addon.
addon.sendMouseDownToWid('ann', '1011', 1, 2, 1, 1); // error TS2345: wid is a number
addon.sendMouseUpOrDown('ann', true, 400, 300, 1, 1); // error TS2554: the display is required
addon.sendMouseMove('ann', false, 1, 2, 0, { displayId: 1 }); // error TS2345: a display has bounds and work area
addon.sendKeystrokeGlobal('ann', 0, 'a', 'KeyA', true, false, 7); // error TS2554: exactly six
addon.createShareBox(0, 0, 100); // error TS2554: four numbers
const stats = addon.getCpuThrottlingStats();
const max: number = stats.maxPercent; // error TS2322: absent on machines that do not report it
// The terminal module.
pty.spawn('/bin/sh', [], { cols: 80 }); // error TS2345: env is required
pty.spawn('/bin/sh', [], { env: { A: 1 } }); // error TS2322: env values are texts
pty.write(reader, 'ls\r'); // error TS2345: a terminal handle
const terminal = pty.spawn('/bin/sh', [], { env: {} });
pty.onData(terminal, (client: string, host: number) => host); // error TS2345: both streams are texts
const frame: number = pty.getIFrameData(terminal); // error TS2322: a text
