/*
 * Builds the JSON record of an event with nlohmann's ordered_json, so keys keep their insertion
 * order: metadata first, then one key per field. Each field maps to JSON by its variant type, and
 * debug values become plain strings. event_debug_form gives a text form of the same event for when
 * serialisation fails.
 */
#include "trellune-shared/log_json.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace trellune_shared::log {
namespace {

using ordered_json = nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string_view>& text) {
  // An absent optional becomes JSON null rather than an omitted key.
  return text ? ordered_json(std::string(*text)) : ordered_json(nullptr);
}

ordered_json field_json(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> ordered_json {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, DebugValue>) {
          return v.text;
        } else {
          return v;
        }
      },
      value);
}

std::string field_debug_form(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, DebugValue>) {
          return v.text;
        } else if constexpr (std::is_same_v<V, std::string>) {
          return fmt::format("{:?}", v);
        } else {
          return fmt::format("{}", v);
        }
      },
      value);
}

}  // namespace

Result<std::string> serialize_event_json(const Event& event) {
  const Metadata& meta = event.metadata;
  ordered_json names = ordered_json::array();
  for (const auto& field : event.fields)
    names.push_back(field.name);

  ordered_json record;
  record["metadata"] = {
      {"name", fmt::format("event {}:{}", meta.file.value_or(""), meta.line.value_or(0))},
      {"target", std::string(meta.target)},
      {"level", std::string(level_name(meta.level))},
      {"module_path", optional_text(meta.module_path)},
      {"file", optional_text(meta.file)},
      {"line", meta.line ? ordered_json(*meta.line) : ordered_json(nullptr)},
      {"fields", std::move(names)},
      {"is_span", false},
      {"is_event", true},
  };
  // A repeated field name leaves one key holding its last value, while the names list above keeps
  // every entry.
  for (const auto& field : event.fields)
    record[field.name] = field_json(field.value);

  try {
    std::string text;
    text.reserve(128);
    // dump throws a type_error when a string holds invalid UTF-8; the handler below turns that
    // into an Error carrying the exception text.
    text = record.dump();
    return text;
  } catch (const nlohmann::json::exception& e) {
    return make_error(e.what());
  }
}

std::string event_debug_form(const Event& event) {
  // Doubled braces print literal braces, and the target is quoted, e.g. Event { level: INFO,
  // target: "net", wid: 5 }.
  std::string out = fmt::format("Event {{ level: {}, target: {:?}",
                                level_name(event.metadata.level), event.metadata.target);
  for (const auto& field : event.fields) {
    out += fmt::format(", {}: {}", field.name, field_debug_form(field.value));
  }
  out += " }";
  return out;
}

}  // namespace trellune_shared::log
