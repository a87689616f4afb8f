#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "filter/caches.h"
#include "filter/lru_cache.h"
#include "filter/password_strength.h"
#include "filter/pty_filter.h"
#include "filter/siphash.h"
#include "tests/secret_samples.h"

namespace pty_host::filter {
namespace {

// Published SipHash-1-3 vectors: key 00 01 .. 0f, message 00 01 .. (n-1).
TEST(SipHash13, MatchesPublishedVectors) {
  const std::vector<std::pair<size_t, uint64_t>> vectors = {
      {0, 0xabac0158050fc4dcULL},  {1, 0xc9f49bf37d57ca93ULL},  {7, 0xd3927d989bb11140ULL},
      {8, 0x369095118d299a8eULL},  {9, 0x25a48eb36c063de4ULL},  {15, 0xd320d86d2a519956ULL},
      {16, 0xcc4fdd1a7d908b66ULL}, {63, 0x9d199062b7bbb3a8ULL},
  };
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  for (const auto& [length, expected] : vectors) {
    std::string message;
    for (size_t i = 0; i < length; ++i)
      message += static_cast<char>(i);
    SipHasher13 whole(k0, k1);
    whole.write(message);
    EXPECT_EQ(whole.finish(), expected) << length;
    SipHasher13 pieces(k0, k1);  // the same bytes in uneven pieces
    for (size_t i = 0; i < length; i += 3)
      pieces.write(std::string_view(message).substr(i, 3));
    EXPECT_EQ(pieces.finish(), expected) << length;
  }
}

TEST(SipHash13, CacheHashAppendsTheEndByte) {
  SipHasher13 hasher;
  hasher.write("token");
  hasher.write("\xff");
  EXPECT_EQ(hash("token"), hasher.finish());
  EXPECT_NE(hash("token"), hash("token\xff"));  // "token\xff" gets a second end byte
  EXPECT_NE(hash(""), hash(" "));
}

TEST(LruCache, EvictsTheLeastRecentlyUsed) {
  LruCache<int, int> cache(3);
  cache.put(1, 10);
  cache.put(2, 20);
  cache.put(3, 30);
  EXPECT_EQ(cache.get(1), 10);  // 1 becomes the most recent; 2 is now the oldest
  cache.put(4, 40);
  EXPECT_FALSE(cache.get(2).has_value());
  EXPECT_EQ(cache.get(1), 10);
  EXPECT_EQ(cache.get(3), 30);
  EXPECT_EQ(cache.get(4), 40);
  cache.put(3, 33);  // an existing key is updated, nothing evicted
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.get(3), 33);
}

TEST(Caches, HaveTheStatedCapacities) {
  EXPECT_EQ(REGEX_SECRET_CACHE().rows.capacity(), 100000u);
  EXPECT_EQ(ENTROPY_CACHE().words.capacity(), 200000u);
  EXPECT_EQ(&REGEX_SECRET_CACHE(), &REGEX_SECRET_CACHE());
}

TEST(PasswordStrength, ShipsTheCommonPasswordList) {
  EXPECT_GT(common_password_count(), 3000u);
}

TEST(PasswordStrength, ReducesWeakMaterial) {
  struct Case {
    std::string word;
    std::string reduced;
  };
  const std::vector<Case> cases = {
      {"password", "p"},         // common password
      {"xPaSsWoRdx", "xPx"},     // common password inside, any case
      {"qwertz", "qz"},          // keyboard run
      {"x;lkjhx", "x;x"},        // keyboard run backwards
      {"1qaz2wsx", "1"},         // keyboard column walk (also a listed password)
      {"abcdef", "a"},           // alphabet run
      {"ZYXa", "Za"},            // alphabet run backwards, any case
      {"a98765b", "a9b"},        // digit run
      {"xaaaay", "xay"},         // repeated characters
      {"K7mq2ZpX", "K7mq2ZpX"},  // nothing weak
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reduce_weak_material(c.word), c.reduced) << c.word;
}

TEST(PasswordStrength, ReportsCharacterClasses) {
  PasswordInfo info = password_info("aB3");
  EXPECT_TRUE(info.has_lower && info.has_upper && info.has_digit);
  EXPECT_FALSE(info.has_symbol || info.has_space);
  info = password_info("a b");
  EXPECT_TRUE(info.has_space && info.has_symbol);
  info = password_info("é");
  EXPECT_TRUE(info.has_symbol);
  EXPECT_FALSE(info.has_lower);
  EXPECT_EQ(info.length, 2);  // bytes
}

TEST(EntropyScore, FollowsTheWorkedExamples) {
  // Reduced length 40, both cases and digits: pool 42, score 7 (a candidate).
  EXPECT_EQ(entropy_score(test::alnum(40, 77)), 7);
  // Reduced length 20: pool 22, score 4.
  EXPECT_EQ(entropy_score(test::alnum(20, 78)), 4);
  EXPECT_EQ(entropy_score(""), 0);
  EXPECT_EQ(entropy_score("a"), 0);
  EXPECT_EQ(entropy_score("password"), 0);  // reduced to one byte
  EXPECT_LE(entropy_score("/usr/local/lib/x86_64-linux-gnu"), 5);
}

// The filter skips the analyser for words shorter than kShortestCandidate: none of them can
// be a candidate. Lower-case letters alone score highest for their length (the smallest pool).
TEST(EntropyScore, NoWordBelowTheShortestCandidateScoresAboveFive) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  for (size_t length = 1; length < kShortestCandidate; ++length) {
    for (uint32_t seed = 0; seed < 20; ++seed) {
      for (const std::string& alphabet : {lower, std::string(test::kAlnum), std::string("x")}) {
        const std::string word = test::chars(length, alphabet, seed);
        EXPECT_LE(entropy_score(word), 5) << word;
      }
    }
  }
  int longest_scores = 0;
  for (uint32_t seed = 0; seed < 20; ++seed)
    longest_scores = std::max<int>(longest_scores, entropy_score(test::chars(31, lower, seed)));
  EXPECT_EQ(longest_scores, 6);  // the bound is tight
}

TEST(EntropyScore, CapitalsAndDigitsScoreHighToo) {
  EXPECT_GT(entropy_score(test::uppernum(48, 5)), 5);
}

TEST(Caches, ConcurrentUseInLockOrder) {
  auto work = [](int seed) {
    for (int i = 0; i < 2000; ++i) {
      std::string word = test::alnum(12, seed * 10000 + i);
      std::lock_guard rows(REGEX_SECRET_CACHE().mutex);
      REGEX_SECRET_CACHE().rows.put(hash(word), false);
      std::lock_guard words(ENTROPY_CACHE().mutex);
      if (!ENTROPY_CACHE().words.get(hash(word))) {
        ENTROPY_CACHE().words.put(hash(word), entropy_score(word));
      }
    }
  };
  std::thread a(work, 1), b(work, 2);
  a.join();
  b.join();
  std::lock_guard words(ENTROPY_CACHE().mutex);
  EXPECT_GE(ENTROPY_CACHE().words.size(), 4000u);
}

}  // namespace
}  // namespace pty_host::filter
