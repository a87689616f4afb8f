// Pasteboard facade: the general pasteboard (NSPasteboard) with items, types and data
// providers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kNSPasteboardTypeString = "public.utf8-plain-text";

using Bytes = std::vector<uint8_t>;

// NSPasteboardItemDataProvider: supplies data for a type when somebody reads it, and hears when
// the pasteboard no longer needs it. Both are called on the main thread, while its run loop runs.
class PasteboardDataProvider {
 public:
  virtual ~PasteboardDataProvider() = default;
  virtual std::optional<Bytes> provide_data(const std::string& type) = 0;
  virtual void finished() = 0;  // pasteboardFinishedWithDataProvider:
};

// NSPasteboardItem as written: data per type, and types promised by a provider.
struct PasteboardItem {
  std::map<std::string, Bytes> data;
  std::vector<std::string> provided_types;
  std::shared_ptr<PasteboardDataProvider> provider;
};

// NSPasteboardItem as read back: the types it declares and the data known for each.
struct PasteboardItemCopy {
  std::vector<std::string> types;
  std::map<std::string, Bytes> data;
};

// prepareForNewContentsWithOptions: options.
inline constexpr uint64_t kNSPasteboardContentsCurrentHostOnly = 1;

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  virtual int64_t ns_pasteboard_change_count() = 0;
  // clearContents / prepareForNewContentsWithOptions: the new change count.
  virtual int64_t ns_pasteboard_clear_contents() = 0;
  virtual int64_t ns_pasteboard_prepare_for_new_contents_with_options(uint64_t options) = 0;
  virtual bool ns_pasteboard_write_objects(std::vector<PasteboardItem> items) = 0;
  // pasteboardItems: each item's types and the data of every type (data that only a provider
  // can give is asked from it, in whichever process it lives).
  virtual std::vector<PasteboardItemCopy> ns_pasteboard_pasteboard_items() = 0;
  // pasteboardItems' types alone: what each item declares, no provider asked.
  virtual std::vector<std::vector<std::string>> ns_pasteboard_item_types() {
    std::vector<std::vector<std::string>> types;
    for (auto& item : ns_pasteboard_pasteboard_items())
      types.push_back(std::move(item.types));
    return types;
  }
  // NSPasteboardItem dataForType: of the item at `index` (a provider is asked, in whichever
  // process it lives); nothing when the item or the data is not there.
  virtual std::optional<Bytes> ns_pasteboard_item_data_for_type(size_t index,
                                                                const std::string& type) {
    auto items = ns_pasteboard_pasteboard_items();
    if (index >= items.size()) return std::nullopt;
    auto it = items[index].data.find(type);
    if (it == items[index].data.end()) return std::nullopt;
    return std::move(it->second);
  }
  virtual std::optional<Bytes> ns_pasteboard_data_for_type(const std::string& type) = 0;
  virtual std::optional<std::string> ns_pasteboard_string_for_type(const std::string& type) = 0;
  virtual bool ns_pasteboard_set_string(const std::string& text, const std::string& type) = 0;
};

}  // namespace platform
