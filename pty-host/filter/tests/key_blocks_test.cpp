#include "filter/key_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pty_host::filter {
namespace {

std::vector<screen::RowText> rows_of(const std::vector<std::string>& texts) {
  std::vector<screen::RowText> rows;
  for (const auto& text : texts) {
    screen::RowText row;
    row.text = text;
    rows.push_back(row);
  }
  return rows;
}

const std::string kBody = "MIIEowIBAAKCAQEAx9aFq3ZyPm6cGs+/d8Xk2WnLrT0hVbE4uYoJ1cPzQ5iRtS7vKw";
const std::string kBegin = "-----BEGIN RSA PRIVATE KEY-----";
const std::string kEnd = "-----END RSA PRIVATE KEY-----";

TEST(KeyBlocks, Markers) {
  EXPECT_EQ(key_marker(kBegin), KeyMarker::Begin);
  EXPECT_EQ(key_marker("  -----END OPENSSH PRIVATE KEY-----"), KeyMarker::End);
  EXPECT_EQ(key_marker("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----"), KeyMarker::Begin);
  EXPECT_EQ(key_marker("-----BEGIN PGP PRIVATE KEY BLOCK-----"), KeyMarker::Begin);
  EXPECT_EQ(key_marker("-----BEGIN PUBLIC KEY-----"), KeyMarker::None);
  EXPECT_EQ(key_marker("grep 'BEGIN PRIVATE KEY' *.pem"), KeyMarker::None);
}

TEST(KeyBlocks, RowsOfKeyMaterial) {
  struct Case {
    std::string name;
    std::vector<std::string> rows;
    std::vector<int> key_rows;
  };
  const std::vector<Case> cases = {
      {"a whole block: everything between the markers",
       {"$ cat key", kBegin, kBody, "not base64 but inside", "AbC=", kEnd, "$ "},
       {2, 3, 4}},
      {"a block cut by the bottom of the screen",
       {"$ less key", kBegin, kBody, kBody, ":"},
       {2, 3}},
      {"a block whose start scrolled away", {kBody, "xY9+/Zq==", kEnd, "$ ls"}, {0, 1}},
      {"headers and the blank line after them",
       {kBegin, "Proc-Type: 4,ENCRYPTED", "DEK-Info: AES-128-CBC,0F2A", "", kBody, "$"},
       {1, 2, 4}},
      {"no markers, no block open", {kBody, kBody}, {}},
  };
  for (const auto& c : cases) {
    KeyBlocks blocks;
    EXPECT_EQ(blocks.key_rows(rows_of(c.rows), false), c.key_rows) << c.name;
  }
}

// A pager shows the middle pages of a key without either marker.
TEST(KeyBlocks, ABlockStaysOpenUntilItsEnd) {
  KeyBlocks blocks;
  EXPECT_EQ(blocks.key_rows(rows_of({kBegin, kBody, ":"}), true), (std::vector<int>{1}));
  EXPECT_EQ(blocks.key_rows(rows_of({kBody, kBody, ":"}), true), (std::vector<int>{0, 1}));
  EXPECT_EQ(blocks.key_rows(rows_of({kBody, kEnd, "(END)"}), true), (std::vector<int>{0}));
  EXPECT_EQ(blocks.key_rows(rows_of({kBody, kBody, ":"}), true), (std::vector<int>{}));
  // Each buffer has its own; a program entering the alternate buffer starts it afresh.
  EXPECT_EQ(blocks.key_rows(rows_of({kBegin, kBody}), false), (std::vector<int>{1}));
  EXPECT_EQ(blocks.key_rows(rows_of({kBody, "$ ls"}), true), (std::vector<int>{}));
  EXPECT_EQ(blocks.key_rows(rows_of({kBody, "$ ls"}), false), (std::vector<int>{0}));
  blocks.key_rows(rows_of({kBegin, kBody}), true);
  blocks.key_rows(rows_of({"$"}), false);
  EXPECT_EQ(blocks.key_rows(rows_of({kBody}), true), (std::vector<int>{}));
}

}  // namespace
}  // namespace pty_host::filter
