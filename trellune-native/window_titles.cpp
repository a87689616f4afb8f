/*
 * Reads a window's title from its window-server description and sorts it by fixed title prefixes
 * into share-box states. A window without a description or a title, or a title starting with
 * neither prefix, is kNoShareBox; the title test never yields kShareBoxCaption.
 */
#include "window_titles.h"

#include "platform/platform.h"

namespace trellune_native {

std::optional<std::string> getWindowTitle(platform::WindowId wid) {
  auto descriptions =
      platform::current().window_server().cg_window_list_create_description_from_array({wid});
  if (!descriptions || descriptions->empty()) return std::nullopt;
  return platform::get_string(descriptions->front(), platform::window_key::kName);
}

ShareBoxState shareBoxStateForTitle(std::string_view title) {
  if (title.starts_with("Screen region to share:play")) return kShareBoxPlaying;
  if (title.starts_with("Screen region to share:pause")) return kShareBoxPaused;
  return kNoShareBox;
}

ShareBoxState getShareBoxWindowState(platform::WindowId wid) {
  auto title = getWindowTitle(wid);
  return title ? shareBoxStateForTitle(*title) : kNoShareBox;
}

}  // namespace trellune_native
