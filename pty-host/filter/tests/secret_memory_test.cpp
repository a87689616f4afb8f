#include "filter/secret_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/pty_filter.h"
#include "tests/secret_samples.h"

namespace pty_host::filter {
namespace {

std::vector<std::string> pieces_in(const SecretMemory& memory, const std::string& text) {
  std::vector<ByteSpan> spans;
  memory.find_pieces(text, spans);
  std::vector<std::string> out;
  for (const ByteSpan& span : spans)
    out.push_back(text.substr(span.offset, span.length));
  return out;
}

TEST(SecretMemory, FindsRunsOfEightOrMoreCharactersOfASecret) {
  SecretMemory memory;
  EXPECT_TRUE(memory.empty());
  memory.remember("ghp_Ab3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dE3fG5");
  const uint64_t generation = memory.generation();
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"token: ghp_Ab3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dE3fG5 ok",
       {"ghp_Ab3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dE3fG5"}},
      {"Q3sT5vW7yZ9bC1dE3fG5", {"Q3sT5vW7yZ9bC1dE3fG5"}},  // the second row of it
      {"a 9dE3fG5 b", {}},                                 // seven characters
      {"x 7jK9mN1p y E3fG5", {"7jK9mN1p"}},
      {"5vW7yZ9bC1dE.3sT5vW7y", {"5vW7yZ9bC1dE", "3sT5vW7y"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pieces_in(memory, c.text), c.pieces) << c.text;
  memory.remember("ghp_Ab3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dE3fG5");
  EXPECT_EQ(memory.generation(), generation) << "nothing new";
}

TEST(SecretMemory, PiecesOfOrdinaryTextAreNotRemembered) {
  SecretMemory memory;
  memory.remember("4000 0000 0000 0000");  // digits alone: xxd and card patterns share them
  memory.remember("sha_value_of_it");      // small letters alone
  memory.remember("short");
  EXPECT_TRUE(memory.empty());
  EXPECT_TRUE(pieces_in(memory, "0000 0000 sha_value_of_it").empty());
}

TEST(SecretMemory, TheOldestSecretsGoFirst) {
  SecretMemory memory;
  auto secret = [](int i) { return test::alnum(24, i + 1); };  // 17 pieces each
  const int count = SecretMemory::kMaxPieces / 17 * 2;
  for (int i = 0; i < count; ++i)
    memory.remember(secret(i));
  EXPECT_TRUE(pieces_in(memory, secret(0)).empty());
  EXPECT_FALSE(pieces_in(memory, secret(count - 1)).empty());
}

TEST(SecretMemory, TheSecretOfAMatch) {
  struct Case {
    std::string match;
    std::string secret;
  };
  const std::vector<Case> cases = {
      {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
      {"ghp_Ab3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dE3fG5", "ghp_Ab3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dE3fG5"},
      {"Bearer eyJhbGciOi.eyJzdWIi", "eyJhbGciOi.eyJzdWIi"},
      {"4111 1111 1111 1111", "4111 1111 1111 1111"},
      {"Bearer abcd", ""},
      {"BEGIN PGP PRIVATE KEY BLOCK", ""},
      {"xoxp-", "xoxp-"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(secret_of_match(c.match), c.secret) << c.match;
}

}  // namespace
}  // namespace pty_host::filter
