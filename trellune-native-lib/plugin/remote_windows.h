// The host's remote-window objects as the overlay's RemoteWindowInfo. The reading is written
// against a host-value interface so that it runs without Node too (the fuzz target reads JSON
// through it). `Host` provides the types Value, Object and Array and, as static functions:
// as_object, as_number, as_string (each throws the host's argument error for a value of another
// kind), is_undefined, is_string, get(Object, name), length/at for arrays, and panic(text) for
// a browser address that is present but not text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugin/convert.h"
#include "sharing-tabs/commands.h"

namespace trellune_native_plugin::remote_windows {

template <class Host>
std::optional<std::string> read_browser_url(const typename Host::Object& object) {
  auto url = Host::get(object, "browserUrl");
  if (Host::is_undefined(url)) return std::nullopt;
  if (!Host::is_string(url)) Host::panic("Failed to get browser url");
  return Host::as_string(url);
}

template <class Host>
sharing_tabs::RemoteWindowInfo read_remote_window(const typename Host::Value& value) {
  auto object = Host::as_object(value);
  sharing_tabs::RemoteWindowInfo info;
  info.local_wid = convert::to_u32(Host::as_number(Host::get(object, "localWid")));
  info.remote_wid = convert::to_u32(Host::as_number(Host::get(object, "remoteWid")));
  info.jid = Host::as_string(Host::get(object, "jid"));
  info.color = Host::as_string(Host::get(object, "color"));
  info.color_id = convert::to_i32(Host::as_number(Host::get(object, "colorId")));
  info.user_name = Host::as_string(Host::get(object, "userName"));
  info.browser_url = read_browser_url<Host>(object);
  return info;
}

template <class Host>
std::vector<sharing_tabs::RemoteWindowInfo> read_remote_windows(const typename Host::Array& array) {
  std::vector<sharing_tabs::RemoteWindowInfo> windows;
  for (uint32_t i = 0; i < Host::length(array); ++i)
    windows.push_back(read_remote_window<Host>(Host::at(array, i)));
  return windows;
}

}  // namespace trellune_native_plugin::remote_windows
