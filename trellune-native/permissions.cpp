/*
 * Checks screen recording and accessibility permission by asking the system on every call, with
 * nothing cached. It also requests accessibility and microphone access and opens the matching
 * privacy pane in system settings.
 */
#include "permissions.h"

#include <cstdint>

#include "platform/platform.h"
#include "system_log.h"

namespace trellune_native {

namespace {

constexpr uint32_t kPixelFormatBGRA = 0x42475241;  // 'BGRA'

constexpr const char* kScreenCaptureSettings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
constexpr const char* kMicrophoneSettings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
constexpr const char* kAccessibilitySettings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// A failure to open is only logged; callers are not told.
void open_settings(const char* url) {
  if (!platform::current().workspace().ns_workspace_open_url(url))
    system_log("Failed to open {}", url);
}

}  // namespace

bool screenRecordingAllowed() {
  auto& ws = platform::current().window_server();
  // Creating a stream only succeeds with the permission; it is released at once.
  return ws.cg_display_stream_create(ws.cg_main_display_id(), 1, 1, kPixelFormatBGRA);
}

bool remoteControlAllowed() {
  // Passing false checks without showing any prompt.
  return platform::current().accessibility().ax_is_process_trusted_with_options(false);
}

void requestRemoteControlAccess() {
  // The system shows its prompt; the answer comes from remoteControlAllowed later.
  (void)platform::current().accessibility().ax_is_process_trusted_with_options(true);
}

void requestAudioRecordingAccess() {
  // The answer is ignored by the empty callback; the outcome is only visible through later
  // permission checks.
  platform::current().system().av_capture_device_request_access_for_media_type(
      platform::kAVMediaTypeAudio, [](bool) {});
}

void openScreenRecordingPrivacySettings() {
  open_settings(kScreenCaptureSettings);
}

void openAudioPrivacySettings() {
  open_settings(kMicrophoneSettings);
}

void openAccessibilityPrivacySettings() {
  open_settings(kAccessibilitySettings);
}

}  // namespace trellune_native
