// Clipboard transfer for remote users: the saved clipboard contents and the items that serve a
// pasted text, the keeper that puts the user's contents back after a paste, and the Command-key
// shortcuts that make an application paste, copy or cut.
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
#include "platform/run_loop.h"

namespace trellune_native {

// One item of the clipboard as it was when saved: the data of each type that could be read.
struct PasteboardItemCopy {
  std::vector<std::string> types;  // in the order the item declared them
  std::map<std::string, platform::Bytes> dataMap;

  // The item to write back: the data itself, so that it stays on the clipboard whatever
  // becomes of this process.
  platform::PasteboardItem pasteboardItem() const;
};

// The whole clipboard as it was when saved.
struct PasteboardCopy {
  std::vector<PasteboardItemCopy> items;

  // Reads every type of every item. The types and the data, which another application may give
  // lazily, are read on a thread of its own, and what has not come within `budgetSeconds` is
  // left out: the caller (the JavaScript thread) never waits for a provider's full time-out.
  static PasteboardCopy initWithPasteboard(platform::Pasteboard& pasteboard, double budgetSeconds);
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

// The user's clipboard across the remote pastes into windows (there is one clipboard, whichever
// window a paste goes to). The contents are saved before the first paste of a series and written
// back half a second after the application has read the last pasted text, or after a bound when
// it never reads it; never once the clipboard holds something newer than that text.
class PasteboardKeeper : public std::enable_shared_from_this<PasteboardKeeper> {
 public:
  static constexpr double kRestoreDelay = 0.5;
  static constexpr double kUnreadRestoreDelay = 5.0;
  static constexpr double kSaveBudget = 0.5;

  ~PasteboardKeeper();

  // Saves what the clipboard holds (unless it still holds the previous paste's text, whose
  // saved contents then stay) and puts `text` there.
  void putTextForPaste(const std::string& text);
  // Schedules the restore (replacing a pending one) `delay` seconds from now.
  void restorePasteboardDelayed(double delay);
  void restorePasteBoard();
  bool hasPasteboardCopy() const { return pasteboardCopy_.has_value(); }

 private:
  bool holdsPastedText(platform::Pasteboard& pasteboard) const;
  void cancelRestore();

  std::optional<PasteboardCopy> pasteboardCopy_;
  // The clipboard's change count right after the last paste's text was written.
  std::optional<int64_t> pastedChangeCount_;
  // Which paste the clipboard's text belongs to: a text replaced by a later paste does not
  // schedule the restore, the later one does once the application has read it.
  uint64_t pasteNumber_ = 0;
  std::shared_ptr<platform::RunLoopTimer> restoreTimer_;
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
