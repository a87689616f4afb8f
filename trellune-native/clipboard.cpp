#include "clipboard.h"

#include "osx-remote-control/keyboard/keycodes.h"
#include "platform/platform.h"
#include "system_log.h"
#include "wait.h"

namespace trellune_native {

namespace {

constexpr uint16_t kCommandKey = 55;
constexpr double kAfterCommandDown = 0.01;
constexpr double kAfterLetterDown = 0.05;
constexpr double kAfterLetterUp = 0.01;

}  // namespace

PasteboardItemCopy::PasteboardItemCopy(const platform::PasteboardItemCopy& source) {
  for (const auto& type : source.types) {
    auto data = source.data.find(type);
    if (data == source.data.end()) continue;  // nothing to give back for it
    types_.push_back(type);
    dataMap_.emplace(type, data->second);
  }
}

std::optional<platform::Bytes> PasteboardItemCopy::provide_data(const std::string& type) {
  auto it = dataMap_.find(type);
  if (it == dataMap_.end()) return std::nullopt;
  return it->second;
}

platform::PasteboardItem PasteboardItemCopy::pasteboardItem() {
  platform::PasteboardItem item;
  item.provided_types = types_;
  item.provider = shared_from_this();
  return item;
}

PasteboardCopy PasteboardCopy::initWithPasteboard(platform::Pasteboard& pasteboard) {
  PasteboardCopy copy;
  for (const auto& item : pasteboard.ns_pasteboard_pasteboard_items())
    copy.items.push_back(std::make_shared<PasteboardItemCopy>(item));
  return copy;
}

void PasteboardCopy::restoreToPasteboard(platform::Pasteboard& pasteboard) const {
  std::vector<platform::PasteboardItem> written;
  written.reserve(items.size());
  for (const auto& item : items)
    written.push_back(item->pasteboardItem());
  if (!written.empty()) pasteboard.ns_pasteboard_write_objects(std::move(written));
}

PasteBoardItemProvider::PasteBoardItemProvider(std::string text, std::function<void()> finishBlock)
    : text_(std::move(text)), finishBlock_(std::move(finishBlock)) {}

std::optional<platform::Bytes> PasteBoardItemProvider::provide_data(const std::string& type) {
  if (type != platform::kNSPasteboardTypeString) return std::nullopt;
  return platform::Bytes(text_.begin(), text_.end());
}

void PasteBoardItemProvider::finished() {
  // The finish action may drop the last reference to this provider, so it is taken out first.
  auto finish = std::move(finishBlock_);
  finishBlock_ = nullptr;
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

std::vector<platform::Event> clipboardKeySequence(ClipboardLetter letter) {
  namespace flags = osx_remote_control::keyboard::platform_flags;
  auto& events = platform::events();
  std::vector<platform::Event> sequence;
  auto add = [&](uint16_t key, bool down, uint64_t eventFlags) {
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
  static constexpr double kPauseAfter[] = {kAfterCommandDown, kAfterLetterDown, kAfterLetterUp, 0};
  for (size_t i = 0; i < events.size(); ++i) {
    post(events[i]);
    if (i < std::size(kPauseAfter) && kPauseAfter[i] > 0) waitFor(kPauseAfter[i]);
  }
}

}  // namespace trellune_native
