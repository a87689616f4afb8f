#include "filter/pty_filter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/secret_samples.h"
#include "tests/terminal_streams.h"
#include "tests/vterm_reader.h"

namespace pty_host::filter {
namespace {

using test::VtermReader;

// A filter with an independent terminal on each of its streams, as a remote participant and
// the local user would have.
struct Harness {
  PtyFilter filter;
  VtermReader client;
  VtermReader host;

  Harness(int rows, int cols)
      : filter(std::move(PtyFilter::create(rows, cols)).value()),
        client(rows, cols),
        host(rows, cols) {}

  FilterOutput feed(std::string_view bytes) {
    auto out = filter.filter_pty(bytes);
    EXPECT_TRUE(out.ok());
    client.feed(out->client);
    host.feed(out->host);
    return *out;
  }
};

bool all_covered(const VtermReader& view, int row, int from, int count) {
  for (int c = from; c < from + count; ++c) {
    if (view.cell(row, c).chars[0] != '*' || !view.yellow_background(row, c)) return false;
  }
  return true;
}

bool any_yellow(const VtermReader& view) {
  for (int r = 0; r < view.rows(); ++r) {
    for (int c = 0; c < view.cols(); ++c) {
      if (view.yellow_background(r, c)) return true;
    }
  }
  return false;
}

TEST(PtyFilter, TokenRowIsCoveredForParticipantsAndHighlightedForTheUser) {
  Harness h(24, 80);
  const std::string row = "export GITHUB_TOKEN=ghp_" + test::alnum(36, 3);
  h.feed("$ " + row + "\r\n$ ");
  const int length = 2 + static_cast<int>(row.size());
  EXPECT_TRUE(all_covered(h.client, 0, 0, length)) << h.client.row(0);
  EXPECT_EQ(h.client.cell(0, length).chars[0], 0u);
  EXPECT_EQ(h.host.row(0).substr(0, length), "$ " + row);
  for (int c = 0; c < length; ++c)
    EXPECT_TRUE(h.host.yellow_background(0, c)) << c;
  EXPECT_EQ(h.client.row(1).substr(0, 2), "$ ");
  EXPECT_EQ(h.client.cursor(), (screen::Position{1, 2}));
}

TEST(PtyFilter, ExcludedPatternsAloneDoNotCoverARow) {
  Harness h(5, 80);
  h.feed("mail jane.doe@example.com at 192.168.0.1 or https://example.com/docs\r\n");
  EXPECT_FALSE(any_yellow(h.client)) << h.client.all_rows();
  EXPECT_EQ(h.client.row(0), h.host.row(0));
}

TEST(PtyFilter, WordRule) {
  struct Case {
    std::string name;
    std::string word;
    bool covered;
  };
  const std::string random = test::alnum(40, 11);
  std::string split;
  for (size_t i = 0; i < random.size(); i += 8)
    split += (i ? "/" : "") + random.substr(i, 8);
  const std::vector<Case> cases = {
      {"random mixed-case word", random, true},
      {"the same split by slashes", split, false},
      {"capitals and digits only", test::uppernum(48, 12), false},
      {"a long path", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30", false},
      {"a short word", "Kq8zP", false},
  };
  for (const auto& c : cases) {
    Harness h(5, 100);
    h.feed("value " + c.word + " end\r\n");
    const int width = static_cast<int>(c.word.size());
    EXPECT_EQ(all_covered(h.client, 0, 6, width), c.covered) << c.name << ": " << h.client.row(0);
    EXPECT_EQ(h.client.row(0).substr(0, 6), "value ") << c.name;
    EXPECT_EQ(h.client.row(0).substr(6 + width, 4), " end") << c.name;
    EXPECT_EQ(h.host.row(0).substr(6, width), c.word) << c.name;
    EXPECT_EQ(h.host.yellow_background(0, 6), c.covered) << c.name;
  }
}

TEST(PtyFilter, EveryOccurrenceOfAWordIsCovered) {
  Harness h(5, 120);
  const std::string word = test::alnum(40, 21);
  h.feed("a " + word + " b " + word + "\r\n");
  EXPECT_TRUE(all_covered(h.client, 0, 2, 40)) << h.client.row(0);
  EXPECT_TRUE(all_covered(h.client, 0, 45, 40)) << h.client.row(0);
  EXPECT_EQ(h.client.row(0).substr(42, 3), " b ");
}

TEST(PtyFilter, WideCharactersShiftTheColumn) {
  Harness h(5, 100);
  const std::string word = test::alnum(40, 31);
  h.feed("中文 " + word + " x\r\n");  // two wide characters: the word starts at column 5
  EXPECT_TRUE(all_covered(h.client, 0, 5, 40)) << h.client.row(0);
  EXPECT_EQ(h.client.row(0).substr(0, 7), "中文 ");
  EXPECT_EQ(h.client.row(0).substr(7 + 40, 2), " x");
  EXPECT_EQ(h.host.row(0).substr(7, 40), word);
}

TEST(PtyFilter, MultiByteSecretsGetOneAsteriskPerByte) {
  Harness h(5, 46);
  const std::string row = "ключ ghp_" + test::alnum(36, 41);  // 45 columns, 49 bytes
  h.feed(row);
  EXPECT_TRUE(all_covered(h.client, 0, 0, 46)) << h.client.row(0);
  EXPECT_TRUE(all_covered(h.client, 1, 0, 3)) << h.client.row(1);  // asterisks wrap on
  EXPECT_EQ(h.client.cell(1, 3).chars[0], 0u);
  EXPECT_EQ(h.host.row(0), row + " ");
}

TEST(PtyFilter, AsterisksStopAtTheLastCellOfTheScreen) {
  Harness h(3, 46);
  const std::string row = "ключ ghp_" + test::alnum(36, 42);  // 45 columns, 49 bytes
  h.feed("top row\r\nmiddle row\r\n" + row);
  EXPECT_EQ(h.client.row(0).substr(0, 7), "top row");  // nothing scrolled
  EXPECT_EQ(h.client.row(1).substr(0, 10), "middle row");
  EXPECT_TRUE(all_covered(h.client, 2, 0, 46)) << h.client.row(2);
}

TEST(PtyFilter, OnlyWhatRemainsVisibleIsDrawn) {
  Harness h(24, 80);
  std::string chunk;
  for (int i = 0; i < 100; ++i)
    chunk += fmt::format("line {:03}\r\n", i);
  auto out = h.feed(chunk);
  for (const std::string* stream : {&out.client, &out.host}) {
    EXPECT_EQ(stream->find("line 010"), std::string::npos);
    EXPECT_EQ(stream->find("line 076"), std::string::npos);
    EXPECT_NE(stream->find("line 077"), std::string::npos);
    EXPECT_NE(stream->find("line 099"), std::string::npos);
  }
  EXPECT_EQ(h.client.row(0).substr(0, 8), "line 077");
  EXPECT_EQ(h.client.row(22).substr(0, 8), "line 099");
}

TEST(PtyFilter, RedactionsFollowTheScreen) {
  Harness h(6, 80);
  h.feed("token ghp_" + test::alnum(36, 51) + "\r\n");
  EXPECT_TRUE(any_yellow(h.client));
  h.feed("\x1b[H\x1b[2Jclean");
  EXPECT_FALSE(any_yellow(h.client)) << h.client.all_rows();
  EXPECT_EQ(h.client.row(0).substr(0, 5), "clean");
  // Typing on a screen that holds a secret sends only the keystroke.
  h.feed("\r\nghp_" + test::alnum(36, 52) + "\r\n$ ");
  auto out = h.feed("l");
  EXPECT_EQ(out.client, "\x1b[0ml");
  EXPECT_EQ(out.host, "\x1b[0ml");
}

TEST(PtyFilter, MirrorsKeepRedactionsAcrossResize) {
  Harness h(10, 60);
  h.feed("secret " + test::alnum(40, 61) + "\r\n");
  FilterOutput resized = h.filter.resize(12, 70);
  VtermReader client(12, 70), host(12, 70);
  client.feed(resized.client);
  host.feed(resized.host);
  EXPECT_TRUE(all_covered(client, 0, 7, 40)) << client.row(0);
  EXPECT_EQ(host.row(0).substr(7, 40), test::alnum(40, 61));
  EXPECT_TRUE(host.yellow_background(0, 7));
  // The next chunk redraws for the new size.
  h.client.resize(12, 70);
  h.client.feed(resized.client);
  h.feed("more\r\n");
  EXPECT_TRUE(all_covered(h.client, 0, 7, 40));
}

TEST(PtyFilter, KeyFrameBringsANewViewerToTheParticipantsView) {
  Harness h(8, 50);
  for (uint32_t seed = 1; seed <= 5; ++seed)
    h.feed(test::random_terminal_stream(seed, 60, 8, 50));
  h.feed("\x1b[3;1Hkey ghp_" + test::alnum(36, 71));
  VtermReader viewer(8, 50);
  viewer.feed(h.filter.client_formatted_state());
  EXPECT_EQ(viewer.all_rows(), h.client.all_rows());
  EXPECT_EQ(viewer.cursor(), h.client.cursor());
  EXPECT_EQ(viewer.all_rows().find("ghp_"), std::string::npos);
}

// The first run of 8 characters of `secret` that `text` shows, if any.
std::string readable_piece(const std::string& text, const std::string& secret) {
  for (size_t i = 0; i + 8 <= secret.size(); ++i) {
    if (text.find(secret.substr(i, 8)) != std::string::npos) return secret.substr(i, 8);
  }
  return "";
}

// A secret, once found, is covered wherever 8 or more of its characters show again.
TEST(PtyFilter, PiecesOfARememberedSecretAreCovered) {
  const std::string token = "ghp_" + test::alnum(36, 5);
  struct Case {
    std::string name;
    std::string later;    // drawn after the token was found
    std::string visible;  // what must stay readable
  };
  const std::vector<Case> cases = {
      {"its second row after the first scrolled away", "\r\n1\r\n2\r\n3\r\n4", "4"},
      {"what is left after an erase", "\x1b[12D\x1b[K\r\nafter", "after"},
      {"a piece drawn elsewhere", "\x1b[H\x1b[2J\x1b[3;5H" + token.substr(9, 12) + " x9", " x9"},
      {"a piece in the title", "\x1b]2;" + token.substr(4, 10) + " title\x07", "title"},
  };
  for (const auto& c : cases) {
    Harness h(5, 40);
    h.feed("export GITHUB_TOKEN=" + token);  // 20 characters, then the token over two rows
    h.feed(c.later);
    const std::string shown = h.client.all_rows() + h.client.title();
    EXPECT_EQ(readable_piece(shown, token), "") << c.name << "\n" << shown;
    EXPECT_NE(shown.find(c.visible), std::string::npos) << c.name << "\n" << shown;
  }
}

// A token still being typed is covered from its prefix on while the cursor is on its row.
TEST(PtyFilter, AnUnfinishedTokenAtTheCursorIsCovered) {
  Harness h(5, 40);
  h.feed("$ export T=ghp_Ab3dE5");
  EXPECT_EQ(h.client.row(0).substr(0, 11), "$ export T=");
  EXPECT_TRUE(all_covered(h.client, 0, 11, 10)) << h.client.row(0);
  // Typed past the margin, it is still the cursor's text.
  h.feed(test::alnum(25, 6));
  EXPECT_TRUE(all_covered(h.client, 0, 11, 29)) << h.client.all_rows();
  EXPECT_TRUE(all_covered(h.client, 1, 0, 6)) << h.client.all_rows();
  // Finished as something else, it is no secret.
  Harness g(5, 40);
  g.feed("$ echo ghp_x\r\nghp_x\r\n$ ");
  EXPECT_EQ(g.client.row(1).substr(0, 5), "ghp_x");
}

// The BEGIN marker of a key may scroll away in the chunk that brings the key.
TEST(PtyFilter, AKeyWhoseBeginScrolledAwayIsCovered) {
  Harness h(5, 70);
  std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\r\n";
  for (uint32_t line = 0; line < 12; ++line)
    key += test::chars(64, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
                       line + 1) +
           "\r\n";
  h.feed(key);
  for (int r = 0; r < 4; ++r)
    EXPECT_TRUE(all_covered(h.client, r, 0, 64)) << h.client.all_rows();
  h.feed("-----END OPENSSH PRIVATE KEY-----\r\n$ ls\r\nAbCdEfGhIjKlMnOpQrStUv\r\n");
  EXPECT_EQ(h.client.row(3).substr(0, 22), "AbCdEfGhIjKlMnOpQrStUv") << "the block has ended";
}

TEST(PtyFilter, ConcealedTextIsNotSentToParticipants) {
  Harness h(3, 40);
  auto out = h.feed("PIN: \x1b[8mhunter2\x1b[0m \x1b[2;53mdim\x1b[0m");
  EXPECT_EQ(out.client.find("hunter2"), std::string::npos) << out.client;
  EXPECT_NE(out.host.find("\x1b[0;8mhunter2"), std::string::npos) << out.host;
  for (const std::string* stream : {&out.client, &out.host})
    EXPECT_NE(stream->find("\x1b[0;2;53mdim"), std::string::npos) << *stream;
  EXPECT_EQ(h.filter.client_formatted_state().find("hunter2"), std::string::npos);
}

TEST(PtyFilter, TitleIsScannedLikeARow) {
  Harness h(5, 40);
  const std::string title = "deploy ghp_" + test::alnum(36, 81);
  h.feed("\x1b]2;" + title + "\x07ok");
  EXPECT_EQ(h.client.title(), std::string(title.size(), '*'));
  EXPECT_EQ(h.host.title(), title);
  EXPECT_EQ(h.filter.client_formatted_state().find("ghp_"), std::string::npos);
  h.feed("\x1b]0;build " + test::alnum(40, 82) + " done\x07");
  EXPECT_EQ(h.client.title(), "build " + std::string(40, '*') + " done");
}

TEST(PtyFilter, WrappedSecretsAreJudgedWhole) {
  Harness h(6, 30);
  const std::string token = "ghp_" + test::alnum(36, 91);
  h.feed("export TOKEN=" + token + "\r\n");  // 53 characters over two rows
  EXPECT_TRUE(all_covered(h.client, 0, 0, 30)) << h.client.all_rows();
  EXPECT_TRUE(all_covered(h.client, 1, 0, 23)) << h.client.all_rows();
  Harness g(6, 30);
  const std::string word = test::alnum(40, 11);
  ASSERT_TRUE(looks_like_secret_not_path(word));
  g.feed("value: " + word + "\r\n");
  EXPECT_TRUE(all_covered(g.client, 0, 7, 23)) << g.client.all_rows();
  EXPECT_TRUE(all_covered(g.client, 1, 0, 17)) << g.client.all_rows();
}

// A filter remembers the secrets it has seen, so one that saw a stream in smaller pieces may
// cover more: what was whole in between and is left over in pieces at the end. `more` must
// cover every cell `base` covers, and show what `base` shows everywhere it covers nothing.
::testing::AssertionResult shows_the_same_or_covers_more(const VtermReader& more,
                                                         const VtermReader& base) {
  for (int r = 0; r < base.rows(); ++r) {
    for (int c = 0; c < base.cols(); ++c) {
      const bool covered = more.yellow_background(r, c);
      if (base.yellow_background(r, c) && !covered) {
        return ::testing::AssertionFailure() << "(" << r << ", " << c << ") is covered only in\n"
                                             << base.all_rows() << "not in\n"
                                             << more.all_rows();
      }
      if (!covered && !(more.cell(r, c) == base.cell(r, c))) {
        return ::testing::AssertionFailure() << "(" << r << ", " << c << ") differs:\n"
                                             << more.all_rows() << "against\n"
                                             << base.all_rows();
      }
    }
  }
  if (!(more.cursor() == base.cursor())) return ::testing::AssertionFailure() << "the cursor";
  return ::testing::AssertionSuccess();
}

// What a new viewer shows after the key frame of one side.
struct KeyFrames {
  VtermReader client;
  VtermReader host;
  explicit KeyFrames(const PtyFilter& filter, int rows, int cols)
      : client(rows, cols), host(rows, cols) {
    client.feed(filter.client_formatted_state());
    host.feed(filter.host_formatted_state());
  }
};

// Whether a stream arrives whole or cut anywhere, participants see the same, but for pieces of
// secrets that were whole in between.
TEST(PtyFilterProperty, ChunkingChangesNothingButWhatIsRemembered) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const int rows = 4 + seed % 6, cols = 20 + seed % 30;
    std::string stream = test::random_terminal_stream(seed, 120, rows, cols);
    stream += "\r\nsecret " + test::alnum(40, seed) + " and ghp_" + test::alnum(36, seed);
    Harness whole(rows, cols);
    whole.feed(stream);
    Harness bytewise(rows, cols);
    for (char b : stream)
      bytewise.feed(std::string_view(&b, 1));
    std::mt19937 rng(seed);
    Harness random_cuts(rows, cols);
    for (size_t i = 0; i < stream.size();) {
      size_t n = 1 + rng() % 17;
      random_cuts.feed(std::string_view(stream).substr(i, n));
      i += n;
    }
    const KeyFrames base(whole.filter, rows, cols);
    for (const Harness* cut : {&bytewise, &random_cuts}) {
      EXPECT_TRUE(shows_the_same_or_covers_more(cut->client, whole.client)) << "seed " << seed;
      const KeyFrames frames(cut->filter, rows, cols);
      EXPECT_TRUE(shows_the_same_or_covers_more(frames.client, base.client)) << "seed " << seed;
    }
  }
}

// Frames compare only the rows that changed since the last one. After every frame of a
// random stream with secrets, cut at random, both viewers see what the key frames show, and
// that is what they would see if the output so far had come in one chunk, but for what is
// remembered.
TEST(PtyFilterProperty, EveryFrameLeavesTheViewersWhereOneChunkWould) {
  for (uint32_t seed = 1; seed <= 7; ++seed) {
    const int rows = 4 + seed % 5, cols = 20 + seed % 25;
    std::string stream = test::random_terminal_stream(seed, 60, rows, cols);
    stream += "\r\nkey " + test::alnum(40, seed) + "\x1b[2;3Hghp_" + test::alnum(36, seed) +
              "\x1b[1;1H\x1b[2K" + test::random_terminal_stream(seed + 100, 30, rows, cols);
    std::mt19937 rng(seed);
    Harness framed(rows, cols);
    for (size_t fed = 0; fed < stream.size();) {
      const size_t at = std::min(stream.size(), fed + 1 + rng() % 23);
      framed.feed(std::string_view(stream).substr(fed, at - fed));
      fed = at;
      Harness whole(rows, cols);
      whole.feed(std::string_view(stream).substr(0, at));
      const std::string where = "seed " + std::to_string(seed) + " at " + std::to_string(at);
      const KeyFrames frames(framed.filter, rows, cols);
      ASSERT_EQ(framed.client.all_rows(), frames.client.all_rows()) << where;
      ASSERT_EQ(framed.host.all_rows(), frames.host.all_rows()) << where;
      ASSERT_TRUE(shows_the_same_or_covers_more(framed.client, whole.client)) << where;
      ASSERT_TRUE(shows_the_same_or_covers_more(framed.host, whole.host)) << where;
    }
  }
}

TEST(PtyFilterProperty, RecordedStreamInOneChunkOrByteByByte) {
  std::ifstream in(std::string(PTY_TEST_DATA_DIR) + "/top.rec", std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // The first full-screen frame of top, cut short to keep the test quick under sanitizers.
  const std::string stream =
      buffer.str().substr(0, 1800) + "\x1b[5;1Htoken ghp_" + test::alnum(36, 99);
  Harness whole(30, 100);
  whole.feed(stream);
  Harness bytewise(30, 100);
  for (char b : stream)
    bytewise.feed(std::string_view(&b, 1));
  EXPECT_TRUE(shows_the_same_or_covers_more(bytewise.client, whole.client));
  EXPECT_EQ(whole.client.all_rows(), bytewise.client.all_rows());
}

TEST(PtyFilterSteps, SplitWords) {
  auto words = split_words("a=b--c /x_y\\z");
  std::vector<std::string> texts;
  for (const auto& w : words)
    texts.emplace_back(w.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "", "c", "/x_y", "z"}));
  EXPECT_EQ(words[4].offset, 7u);
}

TEST(PtyFilterSteps, LooksLikeSecretNotPath) {
  EXPECT_TRUE(looks_like_secret_not_path(test::alnum(40, 5)));
  EXPECT_FALSE(looks_like_secret_not_path("/home/user/Projects/MyApp/src/Main.java"));
  EXPECT_FALSE(looks_like_secret_not_path(test::uppernum(60, 5)));
  EXPECT_TRUE(looks_like_secret_not_path("a*b*c*d*e*f"));   // 5 unportable + 10 case changes
  EXPECT_TRUE(looks_like_secret_not_path("ÀbÇdÈfĞhĪjĶl"));  // Unicode lower case counts
}

}  // namespace
}  // namespace pty_host::filter
