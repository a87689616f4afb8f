/*
 * Saves, replaces and restores the clipboard around remote pastes, and builds the Command-key
 * events that trigger them. PasteboardKeeper::putTextForPaste saves the contents through
 * PasteboardCopy::initWithPasteboard, which reads them on a separate thread within a time budget.
 * It then writes a lazily served PasteBoardItemProvider item and records the change count. When
 * the provider finishes, or the unread delay runs out, a run-loop timer calls restorePasteBoard,
 * which writes the saved copy back only if the change count still matches. clipboardKeySequence
 * and postClipboardKeySequence build the four key events and post them with pauses.
 */
#include "clipboard.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "osx-remote-control/keyboard/keycodes.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "system_log.h"
#include "wait.h"

namespace trellune_native {

namespace {

// The Command key's virtual key code, pressed around the letter.
constexpr uint16_t kCommandKey = 55;
// Pauses in seconds after each event, picked by position in postClipboardKeySequence.
constexpr double kAfterCommandDown = 0.01;
constexpr double kAfterLetterDown = 0.05;
constexpr double kAfterLetterUp = 0.01;

// What the reading thread has got so far. The caller takes it when the reading is done or its
// time is up; a reader left behind stops before its next type.
struct PasteboardRead {
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::vector<std::string>> types;
  std::vector<std::map<std::string, platform::Bytes>> data;
  // done is set by the reader when it has finished; abandoned is set by the caller when it stops
  // waiting, after which the reader writes nothing more.
  bool done = false;
  bool abandoned = false;
};

// The types are read here too: where the clipboard's owner is another program (X), even they
// come only when it answers.
void readItems(platform::Pasteboard& pasteboard, PasteboardRead& read) {
  // Read without the lock, since it can block until the clipboard's owner answers.
  const auto types = pasteboard.ns_pasteboard_item_types();
  {
    std::lock_guard lock(read.mutex);
    if (read.abandoned) return;
    read.types = types;
    // Sized to the item count so that data[item] exists for every item index the loop below fills.
    read.data.resize(types.size());
  }
  for (size_t item = 0; item < types.size(); ++item) {
    for (const auto& type : types[item]) {
      {
        std::lock_guard lock(read.mutex);
        if (read.abandoned) return;
      }
      // Outside the lock for the same reason: a lazy provider can take long, and the caller may
      // give up meanwhile.
      auto data = pasteboard.ns_pasteboard_item_data_for_type(item, type);
      std::lock_guard lock(read.mutex);
      if (read.abandoned) return;  // the caller has taken what there was
      if (data) read.data[item].emplace(type, std::move(*data));
    }
  }
}

}  // namespace

platform::PasteboardItem PasteboardItemCopy::pasteboardItem() const {
  platform::PasteboardItem item;
  item.data = dataMap;
  return item;
}

PasteboardCopy PasteboardCopy::initWithPasteboard(platform::Pasteboard& pasteboard,
                                                  double budgetSeconds) {
  auto read = std::make_shared<PasteboardRead>();
  // The PasteboardRead is shared, so it stays alive for a detached reader after this function
  // returns.
  std::thread reader([&pasteboard, read] {
    readItems(pasteboard, *read);
    std::lock_guard lock(read->mutex);
    read->done = true;
    read->finished.notify_all();
  });
  std::vector<std::vector<std::string>> types;
  std::vector<std::map<std::string, platform::Bytes>> data;
  bool done;
  {
    std::unique_lock lock(read->mutex);
    // The predicate form returns false when the budget (0.5 s from the keeper) runs out before
    // done is set.
    done = read->finished.wait_for(lock, std::chrono::duration<double>(budgetSeconds),
                                   [&] { return read->done; });
    // Set under the same lock as the moves, so a reader still running cannot write into the
    // vectors taken here.
    read->abandoned = true;
    types = std::move(read->types);
    data = std::move(read->data);
  }
  // A reader still waiting for a provider ends on its own, once that read has timed out.
  if (done) {
    reader.join();
  } else {
    reader.detach();
  }

  PasteboardCopy copy;
  size_t missing = 0;
  // A type without data is counted and dropped, and an item left with no types is dropped
  // entirely: an item declaring {a, b} with only a read is saved with a alone and missing becomes
  // 1.
  for (size_t item = 0; item < types.size(); ++item) {
    PasteboardItemCopy saved;
    for (const auto& type : types[item]) {
      auto it = data[item].find(type);
      if (it == data[item].end()) {
        ++missing;
        continue;
      }
      saved.types.push_back(type);
      saved.dataMap.emplace(type, std::move(it->second));
    }
    if (!saved.types.empty()) copy.items.push_back(std::move(saved));
  }
  if (missing)
    system_log("Saved pasteboard contents without {} types that were not given", missing);
  return copy;
}

void PasteboardCopy::restoreToPasteboard(platform::Pasteboard& pasteboard) const {
  std::vector<platform::PasteboardItem> written;
  written.reserve(items.size());
  for (const auto& item : items)
    written.push_back(item.pasteboardItem());
  // An empty copy writes nothing, and a failed write is only logged.
  if (!written.empty() && !pasteboard.ns_pasteboard_write_objects(std::move(written)))
    system_log("Failed to write the saved pasteboard contents");
}

PasteBoardItemProvider::PasteBoardItemProvider(std::string text, std::function<void()> finishBlock)
    : text_(std::move(text)), finishBlock_(std::move(finishBlock)) {}

std::optional<platform::Bytes> PasteBoardItemProvider::provide_data(const std::string& type) {
  // Only plain text is served; any other type gets nothing.
  if (type != platform::kNSPasteboardTypeString) return std::nullopt;
  return platform::Bytes(text_.begin(), text_.end());
}

void PasteBoardItemProvider::finished() {
  // The finish action may drop the last reference to this provider, so it is taken out first.
  auto finish = std::move(finishBlock_);
  // A moved-from std::function is left unspecified, so it is nulled explicitly; a second
  // finished() then posts a call that does nothing.
  finishBlock_ = nullptr;
  // The finish action runs on the main queue, not on whichever thread the clipboard calls
  // finished() from.
  platform::run_loops().dispatch_async_main([finish = std::move(finish)] {
    system_log("Finished getting item");
    if (finish) finish();
  });
}

platform::PasteboardItem PasteBoardItemProvider::pasteboardItem(
    std::shared_ptr<PasteBoardItemProvider> provider) {
  platform::PasteboardItem item;
  item.provided_types = {platform::kNSPasteboardTypeString};
  item.provider = std::move(provider);
  return item;
}

// ---- PasteboardKeeper ----

PasteboardKeeper::~PasteboardKeeper() {
  cancelRestore();
}

bool PasteboardKeeper::holdsPastedText(platform::Pasteboard& pasteboard) const {
  // False when no paste has been recorded yet.
  return pastedChangeCount_ && pasteboard.ns_pasteboard_change_count() == *pastedChangeCount_;
}

void PasteboardKeeper::cancelRestore() {
  platform::run_loops().cf_run_loop_timer_invalidate(restoreTimer_);
  restoreTimer_.reset();
}

void PasteboardKeeper::putTextForPaste(const std::string& text) {
  cancelRestore();
  auto& pasteboard = platform::current().pasteboard();
  // Contents saved for an earlier paste stay only while its text is still there: anything
  // newer is the user's now.
  if (!pasteboardCopy_ || !holdsPastedText(pasteboard))
    pasteboardCopy_ = PasteboardCopy::initWithPasteboard(pasteboard, kSaveBudget);
  // Marks the new contents as for this host only.
  pasteboard.ns_pasteboard_prepare_for_new_contents_with_options(
      platform::kNSPasteboardContentsCurrentHostOnly);
  // Each paste gets a number, and a provider's finish action compares it with the current one:
  // paste 1's provider finishing while pasteNumber_ is 2 schedules nothing.
  const uint64_t paste = ++pasteNumber_;
  // A weak pointer keeps pending callbacks from holding the keeper alive; for a keeper not owned
  // by a shared_ptr it is empty, and those callbacks do nothing.
  std::weak_ptr<PasteboardKeeper> weak = weak_from_this();
  auto provider = std::make_shared<PasteBoardItemProvider>(text, [weak, paste] {
    auto self = weak.lock();
    if (self && self->pasteNumber_ == paste) self->restorePasteboardDelayed(kRestoreDelay);
  });
  pasteboard.ns_pasteboard_write_objects({PasteBoardItemProvider::pasteboardItem(provider)});
  // Taken right after the write, so any later copy by the user changes the count and blocks the
  // restore.
  pastedChangeCount_ = pasteboard.ns_pasteboard_change_count();
  // An application that never reads the text must not keep the user's contents away for good.
  restorePasteboardDelayed(kUnreadRestoreDelay);
}

void PasteboardKeeper::restorePasteboardDelayed(double delay) {
  cancelRestore();
  auto& loops = platform::run_loops();
  std::weak_ptr<PasteboardKeeper> weak = weak_from_this();
  // An interval of 0 makes a one-shot timer firing at uptime plus delay.
  restoreTimer_ = loops.cf_run_loop_timer_create(platform::Clock::uptime() + delay, 0,
                                                 [weak](platform::RunLoopTimer&) {
                                                   if (auto self = weak.lock())
                                                     self->restorePasteBoard();
                                                 });
  loops.cf_run_loop_add_timer(loops.cf_run_loop_get_current(), restoreTimer_,
                              platform::kCFRunLoopDefaultMode);
}

void PasteboardKeeper::restorePasteBoard() {
  // The timer has fired, so the stored handle is dropped first.
  restoreTimer_.reset();
  auto& pasteboard = platform::current().pasteboard();
  if (!holdsPastedText(pasteboard)) {
    // Somebody copied since the paste: that is the user's clipboard now.
    if (pasteboardCopy_) system_log("Pasteboard changed since the paste, not restoring it");
    pasteboardCopy_.reset();
    pastedChangeCount_.reset();
    return;
  }
  // The clipboard is cleared before the saved items go back; with no saved copy it stays cleared.
  pastedChangeCount_.reset();
  pasteboard.ns_pasteboard_clear_contents();
  if (!pasteboardCopy_) {
    system_log("Can't restore pasteboard, no copy!");
    return;
  }
  pasteboardCopy_->restoreToPasteboard(pasteboard);
  pasteboardCopy_.reset();
  system_log("Restored pasteboard contents");
}

std::vector<platform::Event> clipboardKeySequence(ClipboardLetter letter) {
  namespace flags = osx_remote_control::keyboard::platform_flags;
  auto& events = platform::events();
  std::vector<platform::Event> sequence;
  auto add = [&](uint16_t key, bool down, uint64_t eventFlags) {
    // No event source; an event that cannot be created is skipped, so the sequence can hold fewer
    // than four.
    auto event = events.cg_event_create_keyboard_event(nullptr, key, down);
    if (!event) return;
    if (eventFlags) events.cg_event_set_flags(*event, eventFlags);
    sequence.push_back(*event);
  };
  add(kCommandKey, true, 0);
  add(letter, true, flags::kCommand);
  add(letter, false, flags::kCommand);
  add(kCommandKey, false, 0);
  return sequence;
}

void postClipboardKeySequence(std::vector<platform::Event> events,
                              const std::function<void(platform::Event&)>& post) {
  // Pause i follows event i; events beyond the table, and the last one, get no pause.
  static constexpr double kPauseAfter[] = {kAfterCommandDown, kAfterLetterDown, kAfterLetterUp, 0};
  for (size_t i = 0; i < events.size(); ++i) {
    post(events[i]);
    if (i < std::size(kPauseAfter) && kPauseAfter[i] > 0) waitFor(kPauseAfter[i]);
  }
}

}  // namespace trellune_native
