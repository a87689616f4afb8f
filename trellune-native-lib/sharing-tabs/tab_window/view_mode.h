// What the tab shows.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace sharing_tabs {

struct LocalWindowTab {
  bool sharing = false;  // the target is one of the local user's shared windows
  bool enable_follow_mode = false;
  bool operator==(const LocalWindowTab&) const = default;
};

struct RemoteWindowTab {
  bool drawing = false;
  bool remote_control_allowed = false;
  std::string user_name;
  std::optional<std::string> browser_url;
  bool operator==(const RemoteWindowTab&) const = default;
};

struct ViewMode {
  // The tab window before its first update; the controller never produces it.
  struct Initial {
    bool operator==(const Initial&) const = default;
  };
  struct Hidden {
    bool operator==(const Hidden&) const = default;
  };
  struct LocalWindow {
    LocalWindowTab tab;
    bool operator==(const LocalWindow&) const = default;
  };
  struct RemoteWindow {
    RemoteWindowTab tab;
    bool operator==(const RemoteWindow&) const = default;
  };

  using Value = std::variant<Initial, Hidden, LocalWindow, RemoteWindow>;
  Value value;

  static ViewMode initial() { return {Initial{}}; }
  static ViewMode hidden() { return {Hidden{}}; }
  static ViewMode local(LocalWindowTab tab) { return {LocalWindow{std::move(tab)}}; }
  static ViewMode remote(RemoteWindowTab tab) { return {RemoteWindow{std::move(tab)}}; }

  // Initial or Hidden: nothing is drawn.
  bool is_invisible() const {
    return std::holds_alternative<Initial>(value) || std::holds_alternative<Hidden>(value);
  }
  const LocalWindowTab* local_window() const {
    const auto* mode = std::get_if<LocalWindow>(&value);
    return mode ? &mode->tab : nullptr;
  }
  const RemoteWindowTab* remote_window() const {
    const auto* mode = std::get_if<RemoteWindow>(&value);
    return mode ? &mode->tab : nullptr;
  }

  bool operator==(const ViewMode&) const = default;
};

// "Hidden", "LocalWindow(LocalWindowTab { sharing: true, enable_follow_mode: false })", ...
std::string debug_string(const ViewMode& mode);

}  // namespace sharing_tabs
