#include "caches.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "filter/password_strength.h"

namespace pty_host::filter {

RegexSecretCache& REGEX_SECRET_CACHE() {
  static RegexSecretCache* cache = new RegexSecretCache;  // lives until the process ends
  return *cache;
}

EntropyCache& ENTROPY_CACHE() {
  static EntropyCache* cache = new EntropyCache;
  return *cache;
}

int16_t entropy_score(std::string_view word) {
  const PasswordInfo info = password_info(word);
  const auto length = static_cast<int16_t>(info.length);
  if (length < 2) return 0;
  const auto pool = static_cast<uint16_t>(length + info.has_space + info.has_digit +
                                          info.has_symbol + (info.has_upper && info.has_lower));
  const double step = 1.0 / std::log2(static_cast<double>(pool));
  double score = 0;
  for (int i = 1; i < length; ++i)
    score += step;
  score = std::clamp(score, static_cast<double>(std::numeric_limits<int16_t>::min()),
                     static_cast<double>(std::numeric_limits<int16_t>::max()));
  return static_cast<int16_t>(std::trunc(score));
}

}  // namespace pty_host::filter
