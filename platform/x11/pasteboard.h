// The pasteboard facade on X. The CLIPBOARD selection is not built yet: the pasteboard is
// empty and cannot be written, as a pasteboard the process may not reach answers.
#pragma once

#include "platform/pasteboard.h"
#include "platform/x11/session.h"

namespace platform::x11 {

class X11Pasteboard final : public Pasteboard {
 public:
  explicit X11Pasteboard(Session& session);

  int64_t ns_pasteboard_change_count() override;
  int64_t ns_pasteboard_clear_contents() override;
  int64_t ns_pasteboard_prepare_for_new_contents_with_options(uint64_t options) override;
  bool ns_pasteboard_write_objects(std::vector<PasteboardItem> items) override;
  std::vector<PasteboardItemCopy> ns_pasteboard_pasteboard_items() override;
  std::optional<Bytes> ns_pasteboard_data_for_type(const std::string& type) override;
  std::optional<std::string> ns_pasteboard_string_for_type(const std::string& type) override;
  bool ns_pasteboard_set_string(const std::string& text, const std::string& type) override;

 private:
  Session& s_;
};

}  // namespace platform::x11
