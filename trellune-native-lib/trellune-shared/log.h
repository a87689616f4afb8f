// Structured logging: events with a level, a target (the emitting module path), a message and
// named, typed fields. Subscribers decide what to keep and how to write it.
//
// In a source file:
//   namespace { constexpr std::string_view log_target = "sharing_tabs::controller"; }
//   TLOG_INFO("tab moved to {}", x).field("wid", wid);
//   TLOG_EVENT(Level::Warn, "other::target").field("pid", pid).message("gone");
// Nothing is formatted when no subscriber wants the event.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace trellune_shared::log {

// Ordered from least to most verbose.
enum class Level : uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

struct Metadata {
  Level level = Level::Info;
  std::string_view target;
  std::optional<std::string_view> module_path;
  std::optional<std::string_view> file;
  std::optional<uint32_t> line;
};

// A value that is none of the plain kinds, kept as its debug form.
struct DebugValue {
  std::string text;
};

using FieldValue = std::variant<std::string, int64_t, uint64_t, double, bool, DebugValue>;

struct Field {
  std::string name;
  FieldValue value;
};

struct Event {
  Metadata metadata;
  std::vector<Field> fields;  // in recording order; "message" first when present

  const Field* find(std::string_view name) const;
  std::string_view message() const;  // empty when the event has none
};

class Subscriber {
 public:
  virtual ~Subscriber() = default;
  // Whether an event of this level and target would be kept; false skips all formatting.
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void on_event(const Event& event) = 0;
};

// Installs the process-wide default subscriber, at most once; false when one is already set.
// The subscriber is never destroyed (events may arrive during process exit).
bool try_set_global_default(std::unique_ptr<Subscriber> subscriber);
// As above; a second attempt ends the process with "failed to set global default subscriber".
void set_global_default(std::unique_ptr<Subscriber> subscriber);

// Routes this thread's events to `subscriber` instead of the global default while alive.
class ScopedDefault {
 public:
  explicit ScopedDefault(Subscriber& subscriber);
  ~ScopedDefault();
  ScopedDefault(const ScopedDefault&) = delete;
  ScopedDefault& operator=(const ScopedDefault&) = delete;

 private:
  Subscriber* previous_;
};

// The subscriber that receives this thread's events, or null.
Subscriber* current_subscriber();

bool enabled(Level level, std::string_view target);
void dispatch(const Event& event);

template <class T>
FieldValue to_field_value(const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, bool>) {
    return value;
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    return static_cast<int64_t>(value);
  } else if constexpr (std::is_integral_v<V>) {
    return static_cast<uint64_t>(value);
  } else if constexpr (std::is_floating_point_v<V>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return std::string(std::string_view(value));
  } else {
    return DebugValue{fmt::format("{}", value)};
  }
}

// Collects one event at a call site; used through the TLOG_ macros.
class EventBuilder {
 public:
  EventBuilder(Level level, std::string_view target, std::string_view module_path,
               std::string_view file, uint32_t line)
      : pending_(enabled(level, target)) {
    if (pending_) event_.metadata = Metadata{level, target, module_path, file, line};
  }

  bool pending() const { return pending_; }

  template <class... Args>
  EventBuilder& message(fmt::format_string<Args...> format, Args&&... args) {
    event_.fields.insert(event_.fields.begin(),
                         Field{"message", fmt::format(format, std::forward<Args>(args)...)});
    return *this;
  }

  template <class T>
  EventBuilder& field(std::string_view name, const T& value) {
    event_.fields.push_back(Field{std::string(name), to_field_value(value)});
    return *this;
  }

  void finish() {
    dispatch(event_);
    pending_ = false;
  }

 private:
  Event event_;
  bool pending_;
};

}  // namespace trellune_shared::log

// A general event: TLOG_EVENT(level, target).message(...).field(...);
// `log_target` in scope names the emitting module (its module path).
#define TLOG_EVENT(level, target)                                                                \
  for (::trellune_shared::log::EventBuilder tlog_event_((level), (target), log_target, __FILE__, \
                                                        __LINE__);                               \
       tlog_event_.pending(); tlog_event_.finish())                                              \
  tlog_event_

#define TLOG_ERROR(...) \
  TLOG_EVENT(::trellune_shared::log::Level::Error, log_target).message(__VA_ARGS__)
#define TLOG_WARN(...) \
  TLOG_EVENT(::trellune_shared::log::Level::Warn, log_target).message(__VA_ARGS__)
#define TLOG_INFO(...) \
  TLOG_EVENT(::trellune_shared::log::Level::Info, log_target).message(__VA_ARGS__)
#define TLOG_DEBUG(...) \
  TLOG_EVENT(::trellune_shared::log::Level::Debug, log_target).message(__VA_ARGS__)
#define TLOG_TRACE(...) \
  TLOG_EVENT(::trellune_shared::log::Level::Trace, log_target).message(__VA_ARGS__)
