#include "platform/x11/pasteboard.h"

namespace platform::x11 {

X11Pasteboard::X11Pasteboard(Session& session) : s_(session) {
  (void)s_;
}

int64_t X11Pasteboard::ns_pasteboard_change_count() {
  return 0;
}

int64_t X11Pasteboard::ns_pasteboard_clear_contents() {
  return 0;
}

int64_t X11Pasteboard::ns_pasteboard_prepare_for_new_contents_with_options(uint64_t) {
  return 0;
}

bool X11Pasteboard::ns_pasteboard_write_objects(std::vector<PasteboardItem>) {
  return false;
}

std::vector<PasteboardItemCopy> X11Pasteboard::ns_pasteboard_pasteboard_items() {
  return {};
}

std::optional<Bytes> X11Pasteboard::ns_pasteboard_data_for_type(const std::string&) {
  return std::nullopt;
}

std::optional<std::string> X11Pasteboard::ns_pasteboard_string_for_type(const std::string&) {
  return std::nullopt;
}

bool X11Pasteboard::ns_pasteboard_set_string(const std::string&, const std::string&) {
  return false;
}

}  // namespace platform::x11
