// The process-wide caches shared by every filter: the row answers of the secret expression and
// the entropy scores of words. Lock order, always: terminal lock, REGEX_SECRET_CACHE lock,
// ENTROPY_CACHE lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "filter/lru_cache.h"

namespace pty_host::filter {

inline constexpr size_t kRegexSecretCacheCapacity = 100000;
inline constexpr size_t kEntropyCacheCapacity = 200000;

struct RegexSecretCache {
  std::mutex mutex;
  LruCache<uint64_t, bool> rows{kRegexSecretCacheCapacity};  // row hash -> expression matches
};

struct EntropyCache {
  std::mutex mutex;
  LruCache<uint64_t, int16_t> words{kEntropyCacheCapacity};  // word hash -> entropy score
};

// Created on first use, never cleared.
RegexSecretCache& REGEX_SECRET_CACHE();
EntropyCache& ENTROPY_CACHE();

// The entropy score of a word: the analyser's reduced length L and its character classes give
// a pool size; the score is (L - 1) / log2(pool), summed in steps as a 16-bit integer, 0 for
// L < 2. A word scoring more than 5 is a candidate secret.
int16_t entropy_score(std::string_view word);

}  // namespace pty_host::filter
