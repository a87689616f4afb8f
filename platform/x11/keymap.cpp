#include "platform/x11/keymap.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace platform::x11 {

namespace {

// Columns of the core map: group 1 levels 1 and 2, group 2 levels 1 and 2, then what XKB
// adds (levels 3 and 4 of group 1, ...).
constexpr int kColumns = 8;

}  // namespace

Keymap::Keymap(Connection& connection) : c_(connection) {}

Keymap::~Keymap() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (restorer_.joinable()) restorer_.join();
  restore_spares();
  if (symbols_) xcb_key_symbols_free(symbols_);
}

void Keymap::attach(EventThread& thread) {
  mapping_changes_ = thread.subscribe(
      EventFilter::response_type_of(XCB_MAPPING_NOTIFY), [this](const xcb_generic_event_t& event) {
        const auto& e = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        if (e.request != XCB_MAPPING_KEYBOARD) return;
        std::lock_guard lock(mutex_);
        stale_ = true;
      });
}

xcb_key_symbols_t* Keymap::symbols() {
  if (stale_ || !symbols_) {
    if (symbols_) xcb_key_symbols_free(symbols_);
    symbols_ = xcb_key_symbols_alloc(c_.get());
    stale_ = false;
  }
  return symbols_;
}

std::optional<Keymap::Position> Keymap::position_of(Keysym keysym) {
  std::unique_lock lock(mutex_);
  for (Spare& spare : spares_) {
    if (spare.keysym != keysym) continue;
    spare.last_used = Clock::now();
    return Position{spare.keycode, false};
  }
  if (auto position = mapped_position(keysym)) return position;
  return bind_spare(keysym, lock);
}

std::optional<Keymap::Position> Keymap::mapped_position_of(Keysym keysym) {
  std::lock_guard lock(mutex_);
  return mapped_position(keysym);
}

std::optional<Keymap::Position> Keymap::mapped_position(Keysym keysym) {
  xcb_key_symbols_t* map = symbols();
  if (!map) return std::nullopt;
  std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(xcb_key_symbols_get_keycode(map, keysym));
  if (!codes) return std::nullopt;
  std::optional<Position> shifted;
  for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code) {
    // The map may still show a binding of ours that was put back or changed since.
    const bool ours = std::any_of(spares_.begin(), spares_.end(),
                                  [&](const Spare& s) { return s.keycode == *code; });
    if (ours) continue;
    if (xcb_key_symbols_get_keysym(map, *code, 0) == keysym) return Position{*code, false};
    if (!shifted && xcb_key_symbols_get_keysym(map, *code, 1) == keysym)
      shifted = Position{*code, true};
  }
  return shifted;
}

std::vector<xcb_keycode_t> Keymap::empty_keycodes() {
  std::vector<xcb_keycode_t> empty;
  xcb_key_symbols_t* map = symbols();
  if (!map) return empty;
  const xcb_setup_t* setup = xcb_get_setup(c_.get());
  for (int code = setup->min_keycode; code <= setup->max_keycode; ++code) {
    const auto keycode = static_cast<xcb_keycode_t>(code);
    bool blank = true;
    for (int column = 0; column < kColumns && blank; ++column)
      blank = xcb_key_symbols_get_keysym(map, keycode, column) == XCB_NO_SYMBOL;
    const bool ours = std::any_of(spares_.begin(), spares_.end(),
                                  [&](const Spare& s) { return s.keycode == keycode; });
    if (blank && !ours) empty.push_back(keycode);
  }
  return empty;
}

std::optional<Keymap::Position> Keymap::bind_spare(Keysym keysym,
                                                   std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (stopping_) return std::nullopt;
    const auto now = Clock::now();
    auto empty = empty_keycodes();
    if (!empty.empty()) {
      const xcb_keycode_t keycode = empty.back();
      write_mapping(keycode, keysym);
      spares_.push_back(Spare{keycode, keysym, now});
      if (!restorer_.joinable()) restorer_ = std::thread([this] { restore_loop(); });
      changed_.notify_all();
      return Position{keycode, false};
    }
    if (spares_.empty()) return std::nullopt;
    auto oldest =
        std::min_element(spares_.begin(), spares_.end(),
                         [](const Spare& a, const Spare& b) { return a.last_used < b.last_used; });
    if (now - oldest->last_used >= kSpareHold) {
      write_mapping(oldest->keycode, keysym);
      oldest->keysym = keysym;
      oldest->last_used = now;
      changed_.notify_all();
      return Position{oldest->keycode, false};
    }
    changed_.wait_until(lock, oldest->last_used + kSpareHold);
  }
}

void Keymap::write_mapping(xcb_keycode_t keycode, Keysym keysym) {
  const std::array<xcb_keysym_t, 2> levels = {keysym, keysym};
  xcb_change_keyboard_mapping(c_.get(), 1, keycode, static_cast<uint8_t>(levels.size()),
                              levels.data());
}

void Keymap::restore_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (spares_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto now = Clock::now();
    const size_t before = spares_.size();
    std::erase_if(spares_, [&](const Spare& spare) {
      if (now - spare.last_used < kSpareHold) return false;
      write_mapping(spare.keycode, XCB_NO_SYMBOL);
      return true;
    });
    if (spares_.size() != before) {
      c_.flush();
      changed_.notify_all();
      continue;
    }
    auto oldest =
        std::min_element(spares_.begin(), spares_.end(),
                         [](const Spare& a, const Spare& b) { return a.last_used < b.last_used; });
    changed_.wait_until(lock, oldest->last_used + kSpareHold);
  }
}

void Keymap::restore_spares() {
  std::lock_guard lock(mutex_);
  if (spares_.empty()) return;
  for (const Spare& spare : spares_)
    write_mapping(spare.keycode, XCB_NO_SYMBOL);
  spares_.clear();
  c_.flush();
  changed_.notify_all();
}

size_t Keymap::bound_spares() const {
  std::lock_guard lock(mutex_);
  return spares_.size();
}

}  // namespace platform::x11
