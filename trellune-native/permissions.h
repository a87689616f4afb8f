// Screen-recording and accessibility permissions, capture-device requests and the privacy
// sections of the system settings.
#pragma once

namespace trellune_native {

bool screenRecordingAllowed();
bool remoteControlAllowed();
void requestRemoteControlAccess();
void requestAudioRecordingAccess();
void openScreenRecordingPrivacySettings();
void openAudioPrivacySettings();
void openAccessibilityPrivacySettings();

}  // namespace trellune_native
