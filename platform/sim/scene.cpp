/*
 * Turns a JSON scene into a DesktopSpec, checking every part and stopping at the first fault,
 * which is reported with a path such as windows[2].bounds. It also converts raw platform Values to
 * and from JSON, and writes posted events as JSON. load_scene_text hands each section of the root
 * object to a reader (displays, spaces, applications, windows, then trust, power, pointer and
 * os_version). Each reader wraps its JSON in an Object, which records every key asked for so that
 * check_unknown can reject the rest. All readers share one SceneError, and only its first fault is
 * kept. Raw values map JSON types onto Value, with one-key "$" objects for the types JSON lacks;
 * to_json writes them back in that same tagged form.
 */
#include "platform/sim/scene.h"

#include "platform/sim/desktop_state.h"

#include <fmt/format.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace platform::sim {

namespace {

using json = nlohmann::json;
using trellune_shared::make_error;
using trellune_shared::Result;

// A scene fault: where (a path such as windows[2].bounds) and why.
struct Fault {
  // Empty only when the fault concerns the root itself, for example when the whole text is not an
  // object.
  std::string path;
  std::string why;
};

// Collects a single fault for a whole read. Readers keep going after a failure and fill in
// defaults, but later fail calls change nothing, so the message always names the earliest problem
// found.
class SceneError {
 public:
  bool failed() const { return fault_.has_value(); }
  void fail(std::string path, std::string why) {
    if (!fault_) fault_ = Fault{std::move(path), std::move(why)};
  }
  std::string message() const {
    if (!fault_) return {};
    // A root that is an array gives "scene: expected an object, found an array".
    if (fault_->path.empty()) return "scene: " + fault_->why;
    return fmt::format("scene: {}: {}", fault_->path, fault_->why);
  }

 private:
  std::optional<Fault> fault_;
};

// join("", "displays") gives "displays", and join("windows[2]", "bounds") gives
// "windows[2].bounds". index("windows", 2) gives "windows[2]".
std::string join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}
std::string index(const std::string& path, size_t i) {
  return fmt::format("{}[{}]", path, i);
}

// Signed and unsigned integers share one wording, because nlohmann stores non-negative integers as
// unsigned and the scene writer should not see that difference.
std::string_view kind(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "an integer";
    case json::value_t::number_float:
      return "a fractional number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "an unusable value";
  }
}

// Reads one JSON object, checking that no unknown key is present.
class Object {
 public:
  // A non-object fails here but still yields a usable reader: every get then returns null, so the
  // caller's fields keep their defaults while the fault stands.
  Object(const json& j, std::string path, SceneError& err)
      : j_(j), path_(std::move(path)), err_(err) {
    if (!j_.is_object()) err_.fail(path_, fmt::format("expected an object, found {}", kind(j_)));
  }
  ~Object() = default;

  const json* get(std::string_view key) {
    // The key is recorded before the type check and even when it is absent, so any key the reader
    // asks for, present or not, counts as known to check_unknown.
    known_.emplace_back(key);
    if (!j_.is_object()) return nullptr;
    auto it = j_.find(std::string(key));
    return it == j_.end() ? nullptr : &*it;
  }
  std::string path(std::string_view key) const { return join(path_, key); }
  const std::string& path() const { return path_; }

  // After every key has been read: anything else is a typo or a key of another version.
  void check_unknown() {
    if (!j_.is_object()) return;
    for (auto it = j_.begin(); it != j_.end(); ++it) {
      if (std::find(known_.begin(), known_.end(), it.key()) == known_.end()) {
        err_.fail(path(it.key()),
                  fmt::format("unknown key; expected one of: {}", fmt::join(known_, ", ")));
        return;
      }
    }
  }

  // Returns false and leaves out untouched when the key is absent or faulty, so a default set
  // before the call survives.
  template <class T>
  bool integer(std::string_view key, T& out) {
    const json* v = get(key);
    if (!v) return false;
    if (!v->is_number_integer()) {
      err_.fail(path(key), fmt::format("expected an integer, found {}", kind(*v)));
      return false;
    }
    // Unsigned values are checked only against T's maximum. Signed values are checked against the
    // minimum, and non-negative ones against the maximum through uint64_t, so no comparison mixes
    // signs. Example for uint8_t: 300 fails the maximum, and -1 fails the minimum of 0. For
    // int32_t, 3000000000 arrives unsigned and exceeds INT32_MAX.
    bool fits = v->is_number_unsigned()
                    ? v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max())
                    : v->get<int64_t>() >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                          (v->get<int64_t>() < 0 ||
                           static_cast<uint64_t>(v->get<int64_t>()) <=
                               static_cast<uint64_t>(std::numeric_limits<T>::max()));
    if (!fits) {
      err_.fail(path(key), fmt::format("{} is out of range", v->dump()));
      return false;
    }
    // The range check has passed, so either cast keeps the value exactly.
    out = v->is_number_unsigned() ? static_cast<T>(v->get<uint64_t>())
                                  : static_cast<T>(v->get<int64_t>());
    return true;
  }

  // Integers are accepted as well and converted to double, so {"scale": 2} reads as 2.0.
  bool number(std::string_view key, double& out) {
    const json* v = get(key);
    if (!v) return false;
    if (!v->is_number()) {
      err_.fail(path(key), fmt::format("expected a number, found {}", kind(*v)));
      return false;
    }
    out = v->get<double>();
    return true;
  }

  bool boolean(std::string_view key, bool& out) {
    const json* v = get(key);
    if (!v) return false;
    if (!v->is_boolean()) {
      err_.fail(path(key), fmt::format("expected true or false, found {}", kind(*v)));
      return false;
    }
    out = v->get<bool>();
    return true;
  }

  bool string(std::string_view key, std::string& out) {
    const json* v = get(key);
    if (!v) return false;
    if (!v->is_string()) {
      err_.fail(path(key), fmt::format("expected a string, found {}", kind(*v)));
      return false;
    }
    out = v->get<std::string>();
    return true;
  }

  // Returns null both when the key is absent and when it has the wrong type. Only the second case
  // records a fault.
  const json* array(std::string_view key) {
    const json* v = get(key);
    if (v && !v->is_array()) {
      err_.fail(path(key), fmt::format("expected an array, found {}", kind(*v)));
      return nullptr;
    }
    return v;
  }

 private:
  // A reference: an Object must not outlive the json it reads.
  const json& j_;
  std::string path_;
  SceneError& err_;
  std::vector<std::string> known_;
};

// {"X": .., "Y": .., "Width": .., "Height": ..}: the platform's rectangle dictionary.
std::optional<Rect> read_rect(const json& j, const std::string& path, SceneError& err) {
  // A key of the wrong type fails first, so the fault names that key rather than the rectangle as
  // a whole.
  Object o(j, path, err);
  double x = 0, y = 0, w = 0, h = 0;
  // Every key is read (so that each gets its own fault) before the four are required.
  const bool has_x = o.number("X", x);
  const bool has_y = o.number("Y", y);
  const bool has_w = o.number("Width", w);
  const bool has_h = o.number("Height", h);
  const bool ok = has_x && has_y && has_w && has_h;
  if (err.failed()) return std::nullopt;
  // {"X": 0, "Y": 0, "Width": 10} reaches here and faults at the rectangle's own path.
  if (!ok) {
    err.fail(path, "a rectangle needs X, Y, Width and Height");
    return std::nullopt;
  }
  // Unknown keys are checked only once all four are present, since an earlier fault would hide
  // this one anyway.
  o.check_unknown();
  return Rect::make(x, y, w, h);
}

// Works like read_rect, with two keys.
std::optional<Point> read_point(const json& j, const std::string& path, SceneError& err) {
  Object o(j, path, err);
  double x = 0, y = 0;
  const bool has_x = o.number("X", x);
  const bool has_y = o.number("Y", y);
  const bool ok = has_x && has_y;
  if (err.failed()) return std::nullopt;
  if (!ok) {
    err.fail(path, "a point needs X and Y");
    return std::nullopt;
  }
  o.check_unknown();
  return Point{x, y};
}

// A raw platform value. JSON maps onto CF types; the types JSON lacks are written as a
// one-key object: {"$url": "..."}, {"$element": node}, {"$point": [x, y]}, {"$size": [w, h]},
// {"$rect": [x, y, w, h]}, {"$data": "text"}.
Value read_value(const json& j, const std::string& path, Pid pid, SceneError& err, int depth = 0);

// Raw values nest no deeper than this, so that reading them never exhausts the stack.
constexpr int kMaxValueDepth = 64;

// Yields a value only for an array of exactly count numbers. For example, [1, "2"] or [1, 2, 3]
// with count 2 gives nullopt.
std::optional<std::vector<double>> numbers(const json& j, size_t count) {
  if (!j.is_array() || j.size() != count) return std::nullopt;
  std::vector<double> out;
  for (const auto& item : j) {
    if (!item.is_number()) return std::nullopt;
    out.push_back(item.get<double>());
  }
  return out;
}

// Each branch returns on success, or records a fault and falls through to a null Value. Typed
// bodies are never read through read_value, so they add no nesting depth.
Value read_typed(const std::string& tag, const json& body, const std::string& path, Pid pid,
                 SceneError& err) {
  if (tag == "$url") {
    if (body.is_string()) return Value(Url{body.get<std::string>()});
    err.fail(path, "$url needs a string");
  } else if (tag == "$element") {
    // A bare id belongs to the process whose scene entry is being read: {"$element": 7} under pid
    // 412 gives AxElement{412, 7}. Negative ids are rejected.
    if (body.is_number_unsigned() || (body.is_number_integer() && body.get<int64_t>() >= 0))
      return Value(AxElement{pid, body.get<uint64_t>()});
    // The pair form names the process explicitly. Its pid must fit in 32 bits, and its element id
    // must be non-negative, which nlohmann stores as unsigned.
    if (body.is_array() && body.size() == 2 && body[0].is_number_integer() &&
        body[1].is_number_unsigned() && body[0].get<int64_t>() >= INT32_MIN &&
        body[0].get<int64_t>() <= INT32_MAX)
      return Value(AxElement{body[0].get<int32_t>(), body[1].get<uint64_t>()});
    err.fail(path, "$element needs an element id, or [pid, element id]");
  } else if (tag == "$point") {
    if (auto n = numbers(body, 2)) return Value(Point{(*n)[0], (*n)[1]});
    err.fail(path, "$point needs [x, y]");
  } else if (tag == "$size") {
    if (auto n = numbers(body, 2)) return Value(Size{(*n)[0], (*n)[1]});
    err.fail(path, "$size needs [width, height]");
  } else if (tag == "$rect") {
    if (auto n = numbers(body, 4)) return Value(Rect::make((*n)[0], (*n)[1], (*n)[2], (*n)[3]));
    err.fail(path, "$rect needs [x, y, width, height]");
  } else if (tag == "$data") {
    if (body.is_string()) {
      auto text = body.get<std::string>();
      // The bytes are those of the string's UTF-8 text, with no decoding step.
      return Value(Data{std::vector<uint8_t>(text.begin(), text.end())});
    }
    err.fail(path, "$data needs a string");
  } else {
    err.fail(path, fmt::format("unknown typed value {}; expected $url, $element, $point, $size, "
                               "$rect or $data",
                               tag));
  }
  return Value();
}

Value read_value(const json& j, const std::string& path, Pid pid, SceneError& err, int depth) {
  // Depth grows by one per array or dictionary level, so a 65-level nest faults at its innermost
  // path instead of recursing further.
  if (depth > kMaxValueDepth) {
    err.fail(path, fmt::format("nested deeper than {} levels", kMaxValueDepth));
    return Value();
  }
  switch (j.type()) {
    case json::value_t::null:
      return Value();
    case json::value_t::boolean:
      return Value(j.get<bool>());
    case json::value_t::number_integer:
      return Value(j.get<int64_t>());
    case json::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      // Value keeps integers as signed 64-bit. 9223372036854775808 faults here instead of wrapping
      // to a negative number.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        err.fail(path, fmt::format("{} does not fit a signed 64-bit number", u));
        return Value();
      }
      return Value(static_cast<int64_t>(u));
    }
    case json::value_t::number_float:
      return Value(j.get<double>());
    case json::value_t::string:
      return Value(j.get<std::string>());
    case json::value_t::array: {
      Array items;
      // Element paths read like attributes.AXChildren[3], so a fault points at the exact item.
      for (size_t i = 0; i < j.size(); ++i)
        items.push_back(read_value(j[i], index(path, i), pid, err, depth + 1));
      return Value(std::move(items));
    }
    case json::value_t::object: {
      // Only a one-key object whose key starts with "$" is a typed value. {"$url": "a", "b": 1} is
      // read as an ordinary dictionary.
      if (j.size() == 1 && j.begin().key().starts_with("$"))
        return read_typed(j.begin().key(), j.begin().value(), path, pid, err);
      Dictionary d;
      for (auto it = j.begin(); it != j.end(); ++it)
        d[it.key()] = read_value(it.value(), join(path, it.key()), pid, err, depth + 1);
      return Value(std::move(d));
    }
    default:
      err.fail(path, "unusable JSON value");
      return Value();
  }
}

// An absent key gives an empty dictionary with no fault. Any other non-object is a fault.
Dictionary read_dictionary(const json* j, const std::string& path, Pid pid, SceneError& err) {
  if (!j) return {};
  if (!j->is_object()) {
    err.fail(path, fmt::format("expected an object, found {}", kind(*j)));
    return {};
  }
  Value v = read_value(*j, path, pid, err);
  // A one-key "$" object reads as a typed value rather than a dictionary, so the result is then
  // empty.
  return v.as_dictionary() ? *v.as_dictionary() : Dictionary{};
}

DisplaySpec read_display(const json& j, const std::string& path, SceneError& err) {
  Object o(j, path, err);
  DisplaySpec d;
  // Set before reading, so the key below only overrides this default.
  d.menu_bar_height = 25;
  o.integer("id", d.id);
  if (const json* frame = o.get("frame")) {
    if (auto r = read_rect(*frame, o.path("frame"), err)) d.frame = *r;
  } else if (!err.failed()) {
    err.fail(o.path("frame"), "missing; every display needs its frame");
  }
  o.number("menu_bar_height", d.menu_bar_height);
  if (const json* visible = o.get("visible"))
    d.visible = read_rect(*visible, o.path("visible"), err);
  o.string("uuid", d.uuid);
  o.number("scale", d.scale);
  o.integer("current_space", d.current_space);
  d.device_description =
      read_dictionary(o.get("device_description"), o.path("device_description"), 0, err);
  // The id is checked last, so type faults on the other keys are reported before the missing id.
  if (!o.get("id") && !err.failed()) err.fail(o.path("id"), "missing; every display needs an id");
  o.check_unknown();
  return d;
}

// Both id and display are required, while type keeps its default. Space ids are not checked
// against displays here.
SpaceSpec read_space(const json& j, const std::string& path, SceneError& err) {
  Object o(j, path, err);
  SpaceSpec s;
  o.integer("id", s.id);
  o.integer("type", s.type);
  o.integer("display", s.display);
  if (!err.failed() && (!o.get("id") || !o.get("display")))
    err.fail(path, "a space needs an id and a display");
  o.check_unknown();
  return s;
}

// Key order matters here. The description is absorbed first, and the named keys then overwrite
// what it set. That includes "onscreen", which overrides the off-screen inference.
WindowSpec read_window(const json& j, const std::string& path, SceneError& err) {
  Object o(j, path, err);
  WindowSpec w;
  o.integer("id", w.id);
  o.integer("pid", w.pid);
  std::string owner;
  if (o.string("owner", owner)) w.owner_name = owner;
  // The description comes first: the named keys below say what the window server holds and
  // replace what a recorded description said about the same thing.
  w.description = read_dictionary(o.get("description"), o.path("description"), w.pid, err);
  // A whole recorded description (one with its window number) that has no
  // kCGWindowIsOnscreen was taken of a window that was not on screen.
  const bool recorded_off_screen = w.description.count(std::string(window_key::kNumber)) &&
                                   !w.description.count(std::string(window_key::kIsOnscreen));
  absorb_description(w);
  // Applied after absorb_description, so it stands unless the "onscreen" key below sets ordered_in
  // again.
  if (recorded_off_screen) w.ordered_in = false;
  w.properties = read_dictionary(o.get("properties"), o.path("properties"), w.pid, err);
  if (const json* title = o.get("title")) {
    if (title->is_string()) {
      w.name = title->get<std::string>();
    } else {
      // A title of another type is kept as recorded: the description's name and the private
      // title property both answer it.
      Value raw = read_value(*title, o.path("title"), w.pid, err);
      w.description[std::string(window_key::kName)] = raw;
      w.properties[std::string(window_key::kCGSWindowTitle)] = raw;
    }
  }
  if (const json* bounds = o.get("bounds")) {
    Value raw = read_value(*bounds, o.path("bounds"), w.pid, err);
    auto r = rect_from_dictionary(raw);
    // Taken as real bounds only when the dictionary is exactly the four rectangle keys. With a
    // fifth key, such as {"X":0,"Y":0,"Width":9,"Height":9,"Z":1}, the whole value goes into the
    // description instead.
    if (r && raw.as_dictionary()->size() == 4) {
      w.bounds = *r;
    } else {
      // Not the platform's rectangle dictionary: answered as recorded, the real bounds zero.
      w.description[std::string(window_key::kBounds)] = raw;
    }
  }
  o.integer("level", w.level);
  o.number("alpha", w.alpha);
  o.boolean("onscreen", w.ordered_in);
  if (const json* spaces = o.get("spaces")) {
    // The string "all" is the only accepted non-array. Space ids are not checked against the
    // scene's spaces here.
    if (spaces->is_string() && spaces->get<std::string>() == "all") {
      w.all_spaces = true;
    } else if (spaces->is_array()) {
      for (size_t i = 0; i < spaces->size(); ++i) {
        const json& s = (*spaces)[i];
        // Zero and negative ids are rejected. [3, 0] faults at spaces[1], and reading stops there,
        // keeping only 3.
        if (!s.is_number_unsigned() && !(s.is_number_integer() && s.get<int64_t>() > 0)) {
          err.fail(index(o.path("spaces"), i),
                   fmt::format("expected a space id, found {}", kind(s)));
          break;
        }
        w.spaces.push_back(s.get<uint64_t>());
      }
    } else {
      err.fail(o.path("spaces"),
               fmt::format("expected an array of space ids or \"all\", found {}", kind(*spaces)));
    }
  }
  o.integer("parent", w.parent);
  o.integer("sharing_state", w.sharing_state);
  o.boolean("ignores_mouse", w.ignores_mouse);
  // Each rectangle is read on its own; a bad one is skipped and records a fault.
  if (const json* region = o.array("input_region")) {
    for (size_t i = 0; i < region->size(); ++i)
      if (auto r = read_rect((*region)[i], index(o.path("input_region"), i), err))
        w.input_region.push_back(*r);
  }
  o.check_unknown();
  return w;
}

// Accepts either a name from the table or any integer from -25214 to -25200, which is cast
// straight to AxError. Anything else faults and yields Failure.
AxError read_ax_error(const json& j, const std::string& path, SceneError& err) {
  static const std::pair<std::string_view, AxError> names[] = {
      {"kAXErrorFailure", AxError::Failure},
      {"kAXErrorIllegalArgument", AxError::IllegalArgument},
      {"kAXErrorInvalidUIElement", AxError::InvalidUIElement},
      {"kAXErrorCannotComplete", AxError::CannotComplete},
      {"kAXErrorAttributeUnsupported", AxError::AttributeUnsupported},
      {"kAXErrorNotImplemented", AxError::NotImplemented},
      {"kAXErrorAPIDisabled", AxError::APIDisabled},
      {"kAXErrorNoValue", AxError::NoValue},
  };
  if (j.is_number_integer() && j.get<int64_t>() <= -25200 && j.get<int64_t>() >= -25214)
    return static_cast<AxError>(j.get<int32_t>());
  if (j.is_string())
    for (const auto& [name, code] : names)
      if (j.get<std::string>() == name) return code;
  err.fail(path,
           "expected an accessibility error: a kAXError name or a code from -25214 to -25200");
  return AxError::Failure;
}

// Accessibility trees may be deep (web pages are), but not without end.
constexpr int kMaxTreeDepth = 1024;

AxNodeSpec read_node(const json& j, const std::string& path, ApplicationSpec& app, SceneError& err,
                     int depth = 0) {
  AxNodeSpec node;
  // Checked before the Object is built, so a tree that is too deep stops here with an empty node
  // instead of recursing further.
  if (depth > kMaxTreeDepth) {
    err.fail(path, fmt::format("accessibility tree deeper than {} levels", kMaxTreeDepth));
    return node;
  }
  Object o(j, path, err);
  o.integer("id", node.id);
  // The attributes are read first. The shorthand keys below use emplace, which never replaces an
  // entry, so an explicit AXRole in attributes beats "role". Windows work the other way round,
  // where named keys win.
  node.attributes = read_dictionary(o.get("attributes"), o.path("attributes"), app.pid, err);
  std::string text;
  if (o.string("role", text)) node.attributes.emplace(ax::kRole, Value(text));
  if (o.string("subrole", text)) node.attributes.emplace(ax::kSubrole, Value(text));
  if (o.string("title", text)) node.attributes.emplace(ax::kTitle, Value(text));
  // The url shorthand is stored as a Url value, not as a string.
  if (o.string("url", text)) node.attributes.emplace(ax::kURL, Value(Url{text}));
  WindowId window = 0;
  if (o.integer("window", window)) node.window_number = window;
  bool main = false, focused = false;
  o.boolean("main", main);
  o.boolean("focused", focused);
  if (const json* errors = o.get("read_errors")) {
    if (!errors->is_object()) {
      err.fail(o.path("read_errors"), fmt::format("expected an object, found {}", kind(*errors)));
    } else {
      for (auto it = errors->begin(); it != errors->end(); ++it)
        node.read_errors[it.key()] =
            read_ax_error(it.value(), join(o.path("read_errors"), it.key()), err);
    }
  }
  if (const json* settable = o.array("settable")) {
    for (size_t i = 0; i < settable->size(); ++i) {
      if (!(*settable)[i].is_string()) {
        err.fail(index(o.path("settable"), i), "expected an attribute name");
        break;
      }
      // A set: repeated names merge. The actions below stay in a vector, which keeps their order
      // and any repeats.
      node.settable.insert((*settable)[i].get<std::string>());
    }
  }
  if (const json* actions = o.array("actions")) {
    for (size_t i = 0; i < actions->size(); ++i) {
      if (!(*actions)[i].is_string()) {
        err.fail(index(o.path("actions"), i), "expected an action name");
        break;
      }
      node.actions.push_back((*actions)[i].get<std::string>());
    }
  }
  // Children are read before main and focused are applied below. If a parent and one of its
  // children are both marked main, the parent's id is the one left in app.main_window.
  if (const json* children = o.array("children")) {
    for (size_t i = 0; i < children->size(); ++i)
      node.children.push_back(
          read_node((*children)[i], index(o.path("children"), i), app, err, depth + 1));
  }
  // Zero is the default id, so a marked node without an id would otherwise name no window.
  if ((main || focused) && node.id == 0 && !err.failed())
    err.fail(path, "an element marked main or focused needs an id");
  if (main) app.main_window = node.id;
  if (focused) app.focused_window = node.id;
  o.check_unknown();
  return node;
}

// The pid is read first because the attribute and tree readers below use app.pid for bare $element
// ids. The tree readers also write main_window and focused_window into app.
ApplicationSpec read_application(const json& j, const std::string& path, SceneError& err) {
  Object o(j, path, err);
  ApplicationSpec app;
  o.integer("pid", app.pid);
  if (!o.get("pid") && !err.failed())
    err.fail(o.path("pid"), "missing; every application needs a pid");
  o.string("name", app.name);
  o.string("bundle_id", app.bundle_identifier);
  o.integer("activation_policy", app.activation_policy);
  o.boolean("frontmost", app.frontmost);
  o.boolean("hidden", app.hidden);
  app.ax.attributes = read_dictionary(o.get("attributes"), o.path("attributes"), app.pid, err);
  if (const json* windows = o.array("ax")) {
    for (size_t i = 0; i < windows->size(); ++i)
      app.ax.children.push_back(read_node((*windows)[i], index(o.path("ax"), i), app, err));
  }
  if (const json* errors = o.get("read_errors")) {
    if (errors->is_object()) {
      for (auto it = errors->begin(); it != errors->end(); ++it)
        app.ax.read_errors[it.key()] =
            read_ax_error(it.value(), join(o.path("read_errors"), it.key()), err);
    } else {
      err.fail(o.path("read_errors"), fmt::format("expected an object, found {}", kind(*errors)));
    }
  }
  o.check_unknown();
  return app;
}

// Three cases: an absent key keeps the fallback, null clears it to nullopt, and an object replaces
// it.
std::optional<Dictionary> read_optional_dictionary(Object& o, std::string_view key,
                                                   std::optional<Dictionary> fallback,
                                                   SceneError& err) {
  const json* j = o.get(key);
  if (!j) return fallback;
  if (j->is_null()) return std::nullopt;
  return read_dictionary(j, o.path(key), 0, err);
}

// Each field starts from default_power_spec, so a "power" object that names one key keeps the
// defaults for the others.
PowerSpec read_power(const json& j, const std::string& path, SceneError& err) {
  Object o(j, path, err);
  PowerSpec defaults = default_power_spec();
  PowerSpec p;
  p.cpu_power_status =
      read_optional_dictionary(o, "cpu_power_status", defaults.cpu_power_status, err);
  p.load_advisory = read_optional_dictionary(o, "load_advisory", defaults.load_advisory, err);
  p.thermal_warning_level = defaults.thermal_warning_level;
  if (const json* level = o.get("thermal_warning_level")) {
    if (level->is_null()) {
      p.thermal_warning_level = std::nullopt;
    } else {
      uint32_t value = 0;
      // A non-integer level faults here, and the default is kept.
      if (o.integer("thermal_warning_level", value)) p.thermal_warning_level = value;
    }
  }
  o.check_unknown();
  return p;
}

// The loop stops at the first fault, so in a later list nothing is read once any item has failed.
template <class T, class F>
void read_list(Object& o, std::string_view key, std::vector<T>& out, SceneError& err, F read) {
  if (const json* list = o.array(key)) {
    for (size_t i = 0; i < list->size() && !err.failed(); ++i)
      out.push_back(read((*list)[i], index(o.path(key), i), err));
  }
}

// A SAX handler that keeps only the parser's error text.
struct ErrorOnlySax : nlohmann::json_sax<json> {
  std::string detail = "not valid JSON";
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    detail = e.what();
    return false;
  }
};

}  // namespace

Result<DesktopSpec> load_scene_text(std::string_view text) {
  // Parses without exceptions. Failure shows as a discarded value instead.
  json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) {
    // Parse again for the parser's own account of where it failed.
    ErrorOnlySax sax;
    (void)json::sax_parse(text, &sax);
    return make_error("scene: " + sax.detail);
  }
  SceneError err;
  Object o(root, "", err);
  DesktopSpec spec;
  spec.power = default_power_spec();
  // The sections are read in a fixed order. Once one of them faults, read_list reads nothing from
  // the later lists, and the remaining keys still run but cannot replace the first fault.
  read_list(o, "displays", spec.displays, err, read_display);
  read_list(o, "spaces", spec.spaces, err, read_space);
  read_list(o, "applications", spec.applications, err, read_application);
  read_list(o, "windows", spec.windows, err, read_window);
  if (const json* trust = o.get("trust")) {
    Object t(*trust, "trust", err);
    t.boolean("accessibility", spec.trust.accessibility);
    t.boolean("screen_recording", spec.trust.screen_recording);
    t.boolean("input_monitoring", spec.trust.input_monitoring);
    t.check_unknown();
  }
  if (const json* power = o.get("power")) spec.power = read_power(*power, "power", err);
  if (const json* pointer = o.get("pointer")) {
    if (auto p = read_point(*pointer, "pointer", err)) spec.pointer = *p;
  }
  if (const json* version = o.get("os_version")) {
    Object v(*version, "os_version", err);
    v.integer("major", spec.os_version.major);
    v.integer("minor", spec.os_version.minor);
    v.integer("patch", spec.os_version.patch);
    v.check_unknown();
  }
  std::string note;  // free text for the reader of the file
  // Read only so that check_unknown accepts the key; its text is dropped.
  o.string("description", note);
  o.check_unknown();
  if (err.failed()) return make_error(err.message());
  // Applied after validation, so "displays": [] and a scene with no displays key both get the
  // default displays.
  if (spec.displays.empty()) {
    DesktopSpec fallback = default_desktop_spec();
    spec.displays = fallback.displays;
  }
  return spec;
}

Result<DesktopSpec> load_scene_file(const std::string& path) {
  // Read as binary, so the text reaches the parser byte for byte.
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(fmt::format("scene {}: cannot be read", path));
  std::ostringstream text;
  text << in.rdbuf();
  auto spec = load_scene_text(text.str());
  // The scene's own message is kept, with the file path added in parentheses.
  if (!spec) return make_error(fmt::format("{} ({})", spec.error_message(), path));
  return spec;
}

namespace {

json to_json(const Value& v) {
  switch (v.type()) {
    case ValueType::Null:
      return nullptr;
    case ValueType::Boolean:
      return *v.as_bool();
    case ValueType::Number: {
      Number n = *v.as_number();
      // Floats stay fractional, and every other number is written as a signed 64-bit integer.
      if (n.is_float()) return n.to_f64();
      return *n.to_i64();
    }
    case ValueType::String:
      return *v.as_string();
    case ValueType::Data: {
      const auto& bytes = v.as_data()->bytes;
      // The raw bytes become a JSON string. Bytes that are not valid UTF-8 are replaced only when
      // the text is dumped.
      return json{{"$data", std::string(bytes.begin(), bytes.end())}};
    }
    case ValueType::Url:
      return json{{"$url", v.as_url()->absolute_string}};
    case ValueType::Array: {
      json out = json::array();
      for (const Value& item : *v.as_array())
        out.push_back(to_json(item));
      return out;
    }
    case ValueType::Dictionary: {
      json out = json::object();
      for (const auto& [key, item] : *v.as_dictionary())
        out[key] = to_json(item);
      return out;
    }
    case ValueType::Element: {
      AxElement e = *v.as_element();
      // Always written in the pair form, so the pid is kept even where read_value's caller would
      // supply another.
      return json{{"$element", json::array({e.pid, e.node})}};
    }
    case ValueType::Point: {
      Point p = *v.as_point();
      return json{{"$point", json::array({p.x, p.y})}};
    }
    case ValueType::Size: {
      Size s = *v.as_size();
      return json{{"$size", json::array({s.width, s.height})}};
    }
    case ValueType::Rect: {
      Rect r = *v.as_rect();
      return json{{"$rect", json::array({r.x(), r.y(), r.width(), r.height()})}};
    }
  }
  // Reached only if the type matches no case above.
  return nullptr;
}

}  // namespace

// element_pid is the process that bare {"$element": id} values belong to. Fault paths start at
// "value".
Result<Value> value_from_json_text(std::string_view text, Pid element_pid) {
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    ErrorOnlySax sax;
    (void)json::sax_parse(text, &sax);
    return make_error("value: " + sax.detail);
  }
  SceneError err;
  Value v = read_value(j, "value", element_pid, err);
  if (err.failed()) return make_error(err.message());
  return v;
}

std::string value_to_json_text(const Value& value) {
  // Strings that are not valid UTF-8 are written with replacement characters, never thrown.
  return to_json(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string posted_event_to_json_text(const PostedEvent& posted) {
  const Event& e = posted.event;
  json fields = json::object();
  for (const auto& [field, value] : e.fields)
    fields[event_field_name(field)] = std::visit([](auto x) { return json(x); }, value);
  json out{
      {"target", std::string(post_target_name(posted.target))},
      {"pid", posted.pid},
      {"poster_pid", posted.poster_pid},
      {"window_under_pointer", posted.window_under_pointer},
      {"window", posted.window},
      {"type", e.type},
      {"type_name", std::string(event_type_name(e.type))},
      {"location", json{{"X", e.location.x}, {"Y", e.location.y}}},
      {"flags", e.flags},
      {"timestamp", e.timestamp},
      {"fields", fields},
  };
  // Window number and characters are written only when set. Subtype and data1/data2 appear only
  // for AppKit-defined events.
  if (e.window_number != 0) out["window_number"] = e.window_number;
  if (!e.characters.empty()) out["characters"] = e.characters;
  if (!e.characters_ignoring_modifiers.empty())
    out["characters_ignoring_modifiers"] = e.characters_ignoring_modifiers;
  if (e.type == event_type::kAppKitDefined) {
    out["subtype"] = e.subtype;
    out["data1"] = e.data1;
    out["data2"] = e.data2;
  }
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace platform::sim
