/*
 * Lists the screen's monitors. read asks RandR for its active monitors, or falls back to the whole
 * root screen. It puts the primary first and gives each monitor an id and a UUID hashed from its
 * name. monitors caches that list for at most a second, or until a RandR notice marks it stale.
 * Each returned copy has its visible frame clipped to the work area the window table tracks.
 * screen turns a monitor into an NSScreen-like record, with y flipped against the primary's
 * bottom.
 */
#include "platform/x11/displays.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/x11/window_table.h"

namespace platform::x11 {

namespace {

// The cached list is re-read after this age even without a RandR notice, e.g. when RandR is
// absent.
constexpr auto kLongestKept = std::chrono::seconds(1);

// 64-bit FNV-1a; the seed parameter lets the UUID chain a second hash off the first.
uint64_t fnv1a64(std::string_view s, uint64_t hash = 0xcbf29ce484222325ull) {
  for (unsigned char ch : s) {
    hash ^= ch;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

Rect intersection(const Rect& a, const Rect& b) {
  const double x = std::max(a.x(), b.x()), y = std::max(a.y(), b.y());
  const double right = std::min(a.max_x(), b.max_x()), bottom = std::min(a.max_y(), b.max_y());
  // Disjoint rects give a zero-size rect at the overlap corner rather than a negative size.
  if (right <= x || bottom <= y) return Rect::make(x, y, 0, 0);
  return Rect::make(x, y, right - x, bottom - y);
}

}  // namespace

DisplayId display_id_for_name(std::string_view name) {
  const uint64_t h = fnv1a64(name);
  // Folds the 64-bit hash by XORing its halves. 0 is remapped to 1, so no display gets id 0.
  const auto id = static_cast<DisplayId>(h ^ (h >> 32));
  return id == 0 ? 1 : id;
}

std::string display_uuid_for_name(std::string_view name) {
  // b is seeded with a, so the UUID's two halves differ for the same name.
  const uint64_t a = fnv1a64(name), b = fnv1a64(name, a);
  char text[37];
  // Version 5-style (name-based) layout: the version and variant nibbles are fixed.
  std::snprintf(text, sizeof text, "%08X-%04X-5%03X-%04X-%012llX", static_cast<uint32_t>(a >> 32),
                static_cast<uint32_t>(a >> 16) & 0xFFFF, static_cast<uint32_t>(a) & 0x0FFF,
                static_cast<uint32_t>(0x8000 | ((b >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

Rect flip_rect(const Rect& r, double primary_bottom) {
  // Converts between top-left and bottom-left origins. With primary_bottom 1080, a rect at y 0
  // with height 100 moves to y 980.
  return Rect::make(r.x(), primary_bottom - r.max_y(), r.width(), r.height());
}

Point flip_point(Point p, double primary_bottom) {
  return Point{p.x, primary_bottom - p.y};
}

Displays::Displays(Connection& connection, const WindowTable& windows)
    : c_(connection), windows_(windows) {}

void Displays::attach(EventThread& thread) {
  if (!c_.extension(Extension::RandR).present) return;
  xcb_randr_select_input(c_.get(), c_.root(),
                         XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                             XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                             XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
  auto invalidate = [this](const xcb_generic_event_t&) {
    std::lock_guard lock(mutex_);
    stale_ = true;
  };
  changes_[0] = thread.subscribe(
      EventFilter::extension_event(c_, Extension::RandR, XCB_RANDR_SCREEN_CHANGE_NOTIFY),
      invalidate);
  changes_[1] = thread.subscribe(
      EventFilter::extension_event(c_, Extension::RandR, XCB_RANDR_NOTIFY), invalidate);
}

std::vector<Monitor> Displays::monitors() {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Re-read on a RandR notice, or when the cache is more than a second old.
  if (stale_ || now - read_at_ > kLongestKept) {
    monitors_ = read();
    read_at_ = now;
    stale_ = false;
  }
  // The visible frames follow the work area, which the window table keeps current.
  std::vector<Monitor> out = monitors_;
  // Without a work area, visible stays the full frame.
  const auto workarea = windows_.snapshot()->desktop.current_workarea();
  for (Monitor& m : out)
    m.visible = workarea ? intersection(m.frame, *workarea) : m.frame;
  return out;
}

std::optional<Monitor> Displays::find(DisplayId id) {
  for (Monitor& m : monitors())
    if (m.id == id) return m;
  return std::nullopt;
}

Monitor Displays::primary() {
  // read always returns at least one monitor, so front() exists.
  return monitors().front();
}

NsScreen Displays::screen(const Monitor& m, double primary_bottom) const {
  NsScreen s;
  s.frame = flip_rect(m.frame, primary_bottom);
  s.visible_frame = flip_rect(m.visible, primary_bottom);
  // The scale is always 1.0, and the resolution is fixed at 72 by 72.
  s.backing_scale_factor = 1.0;
  s.device_description = Dictionary{
      {"NSScreenNumber", Value(m.id)},
      {"NSDeviceSize", Value(m.frame.size)},
      {"NSDeviceIsScreen", Value("YES")},
      {"NSDeviceResolution", Value(Size{72.0, 72.0})},
  };
  return s;
}

std::string Displays::atom_name(xcb_atom_t atom) {
  // Names are cached per atom. A failed lookup caches "monitor-<atom>" instead.
  if (auto it = atom_names_.find(atom); it != atom_names_.end()) return it->second;
  Reply<xcb_get_atom_name_reply_t> r(
      xcb_get_atom_name_reply(c_.get(), xcb_get_atom_name(c_.get(), atom), nullptr));
  std::string name = r ? std::string(xcb_get_atom_name_name(r.get()),
                                     static_cast<size_t>(xcb_get_atom_name_name_length(r.get())))
                       : "monitor-" + std::to_string(atom);
  atom_names_.emplace(atom, name);
  return name;
}

// The monitors as RandR lists them now; the whole screen when it lists none.
std::vector<Monitor> Displays::read() {
  std::vector<Monitor> out;
  if (c_.extension(Extension::RandR).present) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(
        c_.get(), xcb_randr_get_monitors(c_.get(), c_.root(), 1), &error));
    std::free(error);
    if (r) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        // Monitors with zero width or height are skipped.
        if (info.width == 0 || info.height == 0) continue;
        Monitor m;
        m.name = atom_name(info.name);
        m.frame = Rect::make(info.x, info.y, info.width, info.height);
        m.primary = info.primary;
        out.push_back(std::move(m));
      }
    }
  }
  if (out.empty()) {
    Monitor m;
    m.name = "screen";
    m.frame = Rect::make(0, 0, c_.screen()->width_in_pixels, c_.screen()->height_in_pixels);
    m.primary = true;
    out.push_back(m);
  }
  // The primary: RandR's, else the monitor at the root's origin, else the first.
  auto primary = std::find_if(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
  if (primary == out.end())
    primary = std::find_if(out.begin(), out.end(), [](const Monitor& m) {
      return m.frame.contains(Point{0, 0});
    });
  if (primary == out.end()) primary = out.begin();
  // Moves just the primary to the front and keeps the others' order: [A, B, P, C] becomes [P, A,
  // B, C].
  std::rotate(out.begin(), primary, std::next(primary));
  std::set<DisplayId> used;
  for (size_t i = 0; i < out.size(); ++i) {
    Monitor& m = out[i];
    // After the rotate, only the first entry keeps the primary flag, which clears any other RandR
    // flag.
    m.primary = i == 0;
    m.id = display_id_for_name(m.name);
    // Ids are settled in list order, so the primary keeps its plain hash and later duplicates step
    // up, skipping 0.
    while (!used.insert(m.id).second)
      m.id = m.id + 1 == 0 ? 1 : m.id + 1;  // two names of one hash: the later one moves on
    m.uuid = display_uuid_for_name(m.name);
  }
  return out;
}

}  // namespace platform::x11
