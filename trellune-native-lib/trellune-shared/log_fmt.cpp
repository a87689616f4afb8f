/*
 * Parses per-target level directives into a filter, formats events as single text lines, and reads
 * the level and target back from such lines. FormattedLineWriter joins these pieces. Its filter
 * answers enabled before any formatting happens. on_event builds the whole line before taking the
 * lock, so writers on several threads serialise only the write and flush.
 */
#include "trellune-shared/log_fmt.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace trellune_shared::log {
namespace {

// An outer nullopt means the word is unknown; an engaged but empty inner value means "off". Case
// is ignored, so "WARN" and "warn" both give Level::Warn.
std::optional<std::optional<Level>> parse_level(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  if (lower == "off") return std::optional<Level>{};
  return std::nullopt;
}

// Accepts only non-empty names made of letters, digits and the characters _ : - . such as
// "sharing_tabs::controller".
bool valid_target(std::string_view target) {
  return !target.empty() && std::all_of(target.begin(), target.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

std::string field_text(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, DebugValue>) {
          return v.text;
        } else if constexpr (std::is_same_v<V, std::string>) {
          // Strings take fmt's quoted, escaped debug form, so a value containing spaces prints as
          // "a b".
          return fmt::format("{:?}", v);
        } else {
          return fmt::format("{}", v);
        }
      },
      value);
}

}  // namespace

std::optional<Directive> parse_directive(std::string_view text) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos) {
    auto level = parse_level(text);
    if (!level) return std::nullopt;
    // Without '=', the whole text is a level for every target, recorded with an empty prefix.
    return Directive{"", *level};
  }
  std::string_view target = text.substr(0, eq);
  auto level = parse_level(text.substr(eq + 1));
  // An empty or invalid target, as in "=info" or "a b=info", rejects the whole directive.
  if (!level || !valid_target(target)) return std::nullopt;
  return Directive{std::string(target), *level};
}

std::vector<Directive> parse_directives(const std::vector<std::string>& texts) {
  std::vector<Directive> directives;
  for (const auto& text : texts) {
    if (auto directive = parse_directive(text)) directives.push_back(std::move(*directive));
  }
  return directives;
}

LevelFilter::LevelFilter(std::vector<Directive> directives) : directives_(std::move(directives)) {}

bool LevelFilter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& directive : directives_) {
    if (!target.starts_with(directive.target_prefix)) continue;
    // Because of >=, a later directive with an equal prefix length replaces an earlier one. With
    // "info" and "net=debug", the target "net::io" picks "net" (length 3 beats 0) and so keeps
    // Debug.
    if (!best || directive.target_prefix.size() >= best->target_prefix.size()) best = &directive;
  }
  // No match, or a matching "off", keeps nothing. Otherwise a level passes when it is no more
  // verbose than the maximum, e.g. Warn (2) under Info (3).
  return best && best->max_level && level <= *best->max_level;
}

std::string format_line(const Event& event) {
  auto now =
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  // The level is right-aligned in five columns, so "INFO" gains a leading space and sits two
  // spaces after the time.
  std::string line = fmt::format("{:%Y-%m-%dT%H:%M:%S}Z {:>5} {}:", now,
                                 level_name(event.metadata.level), event.metadata.target);
  for (const auto& field : event.fields) {
    if (field.name == "message") {
      line += ' ';
      // The message prints bare, without a name, at whatever position its field holds in the list.
      line += event.message();
    } else {
      line += fmt::format(" {}={}", field.name, field_text(field.value));
    }
  }
  line += '\n';
  return line;
}

std::optional<LineHeader> parse_line_header(std::string_view line) {
  auto next_word = [&line]() {
    // Leading spaces are skipped, so the padded level after the time is still read as one word.
    while (!line.empty() && line.front() == ' ')
      line.remove_prefix(1);
    auto end = std::min(line.find(' '), line.size());
    auto word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
  };
  auto time = next_word();
  // The time word only has to start with a digit and end with 'Z'; its inner form is not checked.
  if (time.size() < 2 || !std::isdigit(static_cast<unsigned char>(time.front())) ||
      time.back() != 'Z') {
    return std::nullopt;
  }
  auto level_word = next_word();
  std::optional<Level> level;
  for (Level l : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
    if (level_word == level_name(l)) level = l;
  }
  auto target = next_word();
  if (!level || !target.ends_with(':')) return std::nullopt;
  target.remove_suffix(1);
  if (!valid_target(target)) return std::nullopt;
  return LineHeader{*level, target};
}

FormattedLineWriter::FormattedLineWriter(LevelFilter filter, std::FILE* out)
    : filter_(std::move(filter)), out_(out) {}

bool FormattedLineWriter::enabled(Level level, std::string_view target) const {
  return filter_.enabled(level, target);
}

void FormattedLineWriter::on_event(const Event& event) {
  std::string line = format_line(event);
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace trellune_shared::log
