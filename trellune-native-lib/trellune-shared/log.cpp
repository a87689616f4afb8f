/*
 * Routes each event to one subscriber. That is the calling thread's scoped subscriber when one is
 * set, otherwise the process-wide default, which is installed once by an atomic compare-exchange.
 * Both enabled and dispatch look the subscriber up afresh on every call. With neither a scoped nor
 * a global subscriber set, nothing is enabled and events are dropped.
 */
#include "trellune-shared/log.h"

#include <atomic>

#include "trellune-shared/fatal.h"

namespace trellune_shared::log {
namespace {

std::atomic<Subscriber*> global_subscriber{nullptr};
// This is per thread, so a ScopedDefault on one thread leaves every other thread on the global
// default.
thread_local Subscriber* scoped_subscriber = nullptr;

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  // Reached only for a value outside the five enumerators.
  return "TRACE";
}

const Field* Event::find(std::string_view name) const {
  for (const auto& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::string_view Event::message() const {
  const Field* field = find("message");
  if (!field) return {};
  if (auto* text = std::get_if<std::string>(&field->value)) return *text;
  return {};
}

bool try_set_global_default(std::unique_ptr<Subscriber> subscriber) {
  Subscriber* expected = nullptr;
  // Only the first caller swaps null for its pointer. Later callers leave the slot as it is, and
  // their subscriber is destroyed on return.
  if (!global_subscriber.compare_exchange_strong(expected, subscriber.get())) return false;
  subscriber.release();  // lives for the rest of the process
  return true;
}

void set_global_default(std::unique_ptr<Subscriber> subscriber) {
  if (!try_set_global_default(std::move(subscriber))) {
    fatal("failed to set global default subscriber");
  }
}

// Saving the outer pointer lets nested scopes restore it, provided they end in reverse order of
// creation.
ScopedDefault::ScopedDefault(Subscriber& subscriber) : previous_(scoped_subscriber) {
  scoped_subscriber = &subscriber;
}

ScopedDefault::~ScopedDefault() {
  scoped_subscriber = previous_;
}

Subscriber* current_subscriber() {
  if (scoped_subscriber) return scoped_subscriber;
  return global_subscriber.load(std::memory_order_acquire);
}

bool enabled(Level level, std::string_view target) {
  Subscriber* subscriber = current_subscriber();
  return subscriber && subscriber->enabled(level, target);
}

void dispatch(const Event& event) {
  if (Subscriber* subscriber = current_subscriber()) subscriber->on_event(event);
}

}  // namespace trellune_shared::log
