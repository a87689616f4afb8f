// Clipboard transfer for remote users: the saved clipboard contents and the items that serve a
// pasted text, and the Command-key shortcuts that make an application paste, copy or cut.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/pasteboard.h"

namespace trellune_native {

// One item of the clipboard as it was when saved. Written back, it promises its types and serves
// the saved data itself.
class PasteboardItemCopy final : public platform::PasteboardDataProvider,
                                 public std::enable_shared_from_this<PasteboardItemCopy> {
 public:
  explicit PasteboardItemCopy(const platform::PasteboardItemCopy& source);
  std::optional<platform::Bytes> provide_data(const std::string& type) override;
  void finished() override {}
  // The item to write: the saved types, provided by this copy.
  platform::PasteboardItem pasteboardItem();
  const std::map<std::string, platform::Bytes>& dataMap() const { return dataMap_; }

 private:
  std::vector<std::string> types_;
  std::map<std::string, platform::Bytes> dataMap_;
};

// The whole clipboard as it was when saved.
struct PasteboardCopy {
  std::vector<std::shared_ptr<PasteboardItemCopy>> items;

  static PasteboardCopy initWithPasteboard(platform::Pasteboard& pasteboard);
  void restoreToPasteboard(platform::Pasteboard& pasteboard) const;
};

// A text put on the clipboard for a paste: plain text, supplied when the application reads it.
// When the clipboard is done with it (read, or replaced), the finish action runs once, on the
// main queue.
class PasteBoardItemProvider final : public platform::PasteboardDataProvider {
 public:
  PasteBoardItemProvider(std::string text, std::function<void()> finishBlock);
  std::optional<platform::Bytes> provide_data(const std::string& type) override;
  void finished() override;
  static platform::PasteboardItem pasteboardItem(std::shared_ptr<PasteBoardItemProvider> provider);

 private:
  std::string text_;
  std::function<void()> finishBlock_;
};

// Virtual key codes of the shortcuts' letters.
enum ClipboardLetter : uint16_t { kCutLetter = 7, kCopyLetter = 8, kPasteLetter = 9 };

// Command down, the letter down and up with the Command flag, Command up (no event source).
std::vector<platform::Event> clipboardKeySequence(ClipboardLetter letter);
// Posts the sequence with the pauses an application needs to see Command held: 0.01 s after
// Command down, 0.05 s after the letter's down, 0.01 s after its up. The pauses block the caller.
void postClipboardKeySequence(std::vector<platform::Event> events,
                              const std::function<void(platform::Event&)>& post);

}  // namespace trellune_native
