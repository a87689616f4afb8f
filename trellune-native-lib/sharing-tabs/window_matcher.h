// A test on one text (a window title or owner name). Case-sensitive byte comparisons.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace sharing_tabs {

struct NameConstraint {
  struct Never {};
  struct Exact {
    std::string text;  // an empty text matches only the empty text
  };
  struct Contains {
    std::string text;  // an empty text matches every text
  };
  struct EndsWith {
    std::string text;
  };

  std::variant<Never, Exact, Contains, EndsWith> value;

  bool matches(std::string_view text) const;
};

}  // namespace sharing_tabs
