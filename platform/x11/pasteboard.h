// The pasteboard facade on X: the CLIPBOARD selection.
//
// Writing makes this process the selection's owner (clearContents takes it, with nothing on it;
// writeObjects adds items). Other clients' requests are answered from the items: data written
// at once from the connection thread, data that only a provider gives asked of the provider on
// the main run loop, each request refused when the main thread has not answered it within
// kPatience. The provider hears "finished" once every type it promised has been read, or when
// the contents go (replaced here, or the selection taken by another client). Reading another
// owner's contents converts the selection (TARGETS, then the best target for the type) and
// waits at most kPatience for each step. The change count follows XFixes selection events.
#pragma once

#include <chrono>
#include <memory>

#include "platform/pasteboard.h"
#include "platform/x11/session.h"

namespace platform::x11 {

class X11Pasteboard final : public Pasteboard {
 public:
  // How long a reader waits for an owner at each step: another client's answer, or this
  // process's main thread serving a provider for another client.
  static constexpr std::chrono::milliseconds kPatience{2000};

  explicit X11Pasteboard(Session& session);
  ~X11Pasteboard() override;

  int64_t ns_pasteboard_change_count() override;
  int64_t ns_pasteboard_clear_contents() override;
  int64_t ns_pasteboard_prepare_for_new_contents_with_options(uint64_t options) override;
  bool ns_pasteboard_write_objects(std::vector<PasteboardItem> items) override;
  std::vector<PasteboardItemCopy> ns_pasteboard_pasteboard_items() override;
  std::vector<std::vector<std::string>> ns_pasteboard_item_types() override;
  std::optional<Bytes> ns_pasteboard_item_data_for_type(size_t index,
                                                        const std::string& type) override;
  std::optional<Bytes> ns_pasteboard_data_for_type(const std::string& type) override;
  std::optional<std::string> ns_pasteboard_string_for_type(const std::string& type) override;
  bool ns_pasteboard_set_string(const std::string& text, const std::string& type) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::x11
