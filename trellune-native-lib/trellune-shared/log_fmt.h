// A subscriber that writes one formatted line per event, filtered by per-target directives.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "trellune-shared/log.h"

namespace trellune_shared::log {

// "target=level" keeps events of targets beginning with `target` up to `level`; a bare "level"
// applies to every target. "off" keeps nothing.
struct Directive {
  std::string target_prefix;       // empty: every target
  std::optional<Level> max_level;  // nullopt: off
};

// Parses one directive; nullopt when it cannot be understood.
std::optional<Directive> parse_directive(std::string_view text);
// Parses a list, skipping what cannot be understood.
std::vector<Directive> parse_directives(const std::vector<std::string>& texts);

class LevelFilter {
 public:
  explicit LevelFilter(std::vector<Directive> directives);
  // The most specific (longest) matching prefix decides; without a match nothing is kept.
  bool enabled(Level level, std::string_view target) const;

 private:
  std::vector<Directive> directives_;
};

// Lines look like: 2026-12-13T08:50:00.123456Z  INFO sharing_tabs::controller: text wid=5
std::string format_line(const Event& event);

// The level and target at the start of a line written by format_line (surrounding whitespace
// already removed); nullopt for a line of any other form.
struct LineHeader {
  Level level;
  std::string_view target;
};
std::optional<LineHeader> parse_line_header(std::string_view line);

class FormattedLineWriter : public Subscriber {
 public:
  FormattedLineWriter(LevelFilter filter, std::FILE* out);
  bool enabled(Level level, std::string_view target) const override;
  void on_event(const Event& event) override;

 private:
  LevelFilter filter_;
  std::FILE* out_;
  std::mutex mutex_;
};

}  // namespace trellune_shared::log
