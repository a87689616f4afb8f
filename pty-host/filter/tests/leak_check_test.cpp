// Leak check: every sample secret of every taking-part pattern, drawn in many ways, must never
// show in what remote participants receive; and a count of what ordinary output gets covered.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "filter/pty_filter.h"
#include "patterns/secret_patterns.h"
#include "tests/secret_samples.h"
#include "tests/vterm_reader.h"

namespace pty_host::filter {
namespace {

using test::VtermReader;

constexpr int kRows = 24;
constexpr int kCols = 80;

struct Drawing {
  std::string name;
  std::vector<std::string> chunks;
};

// The ways a program may put `secret` on the screen.
std::vector<Drawing> drawings(const std::string& secret) {
  const size_t half = secret.size() / 2;
  std::string coloured;
  for (size_t i = 0; i < secret.size(); ++i) {
    coloured += fmt::format("\x1b[{}m", 31 + i % 6) + secret[i];
  }
  coloured += "\x1b[0m";
  const int wrap_col = kCols - static_cast<int>(half) + 1;
  std::vector<std::string> bytewise;
  const std::string plain = "$ echo " + secret + "\r\n$ ";
  for (char b : plain)
    bytewise.emplace_back(1, b);
  return {
      {"plain", {plain}},
      {"byte by byte", bytewise},
      {"in pieces with cursor moves",
       {fmt::format("\x1b[6;{}H{}\x1b[6;1H{}\x1b[10;1H", 1 + half, secret.substr(half),
                    secret.substr(0, half))}},
      {"overwritten", {std::string(secret.size(), 'x') + "\r" + secret + "\r\n"}},
      {"inside colour codes", {coloured + "\r\n"}},
      {"wrapped at the margin", {fmt::format("\x1b[8;{}H{}\r\n", std::max(1, wrap_col), secret)}},
      {"alternate screen", {"\x1b[?1049h\x1b[H", "x " + secret + " y", "\x1b[?1049l"}},
      {"typed then redrawn",
       {"$ " + secret.substr(0, half), secret.substr(half) + "\r\n", "\x1b[A"}},
  };
}

// The text a viewer could read: every row, and the rows run together for wrapped text.
std::string visible_text(const VtermReader& view) {
  std::string rows, joined;
  for (int r = 0; r < view.rows(); ++r) {
    std::string row = view.row(r);
    rows += row + "\n";
    joined += row;
  }
  return rows + joined;
}

// The part of a sample that the secret expression matches (a sample may carry context such as
// "Authorization: " that is not secret itself).
std::string matched_part(const std::string& sample) {
  static auto expression = std::move(patterns::SecretExpression::from_secret_patterns()).value();
  auto span = expression.find(sample, 0);
  EXPECT_TRUE(span.has_value()) << sample;
  return span ? sample.substr(span->begin, span->end - span->begin) : sample;
}

// A leak is the secret itself, or any 10-byte piece of it, readable by a participant.
bool leaks(std::string_view text, const std::string& secret) {
  const size_t window = std::min<size_t>(secret.size(), 10);
  for (size_t i = 0; i + window <= secret.size(); ++i) {
    if (text.find(secret.substr(i, window)) != std::string_view::npos) return true;
  }
  return false;
}

TEST(LeakCheck, NoSampleSecretReachesParticipants) {
  int leaks_found = 0;
  int drawings_checked = 0;
  for (const auto& samples : test::pattern_samples()) {
    if (!patterns::takes_part_in_secret_expression(samples.name)) continue;
    for (const auto& sample : samples.matches) {
      const std::string secret = matched_part(sample);
      for (const auto& drawing : drawings(sample)) {
        auto filter = std::move(PtyFilter::create(kRows, kCols)).value();
        VtermReader participant(kRows, kCols);
        const bool whole_chunks =
            drawing.name != "byte by byte" && drawing.name != "typed then redrawn";
        bool leaked = false;
        for (const auto& chunk : drawing.chunks) {
          auto out = filter.filter_pty(chunk);
          ASSERT_TRUE(out.ok());
          participant.feed(out->client);
          // Pieces of a secret still being typed may show until it is complete; a complete
          // secret never may.
          const std::string text = visible_text(participant);
          leaked |= whole_chunks ? leaks(out->client, secret) || leaks(text, secret)
                                 : out->client.find(secret) != std::string::npos ||
                                       text.find(secret) != std::string::npos;
        }
        VtermReader key_frame(kRows, kCols);
        key_frame.feed(filter.client_formatted_state());
        leaked |= leaks(filter.client_formatted_state(), secret) ||
                  leaks(visible_text(key_frame), secret);
        ++drawings_checked;
        if (leaked) {
          ++leaks_found;
          ADD_FAILURE() << samples.name << " / " << drawing.name << ": " << sample << "\n"
                        << participant.all_rows();
        }
      }
    }
  }
  std::cout << "leak check: " << drawings_checked << " drawings, " << leaks_found << " leaks\n";
  EXPECT_EQ(leaks_found, 0);
}

std::string read_recording(const std::string& name) {
  std::ifstream in(std::string(PTY_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Ordinary output should rarely be covered; the counts are reported, not judged.
TEST(LeakCheck, FalsePositivesOnOrdinaryOutput) {
  struct Recording {
    std::string file;
    int rows, cols;
  };
  const std::vector<Recording> recordings = {{"ls-la.rec", 30, 100},
                                             {"git-log.rec", 30, 100},
                                             {"build.rec", 30, 120},
                                             {"top.rec", 30, 100}};
  for (const auto& recording : recordings) {
    const std::string bytes = read_recording(recording.file);
    ASSERT_FALSE(bytes.empty()) << recording.file;
    auto filter = std::move(PtyFilter::create(recording.rows, recording.cols)).value();
    VtermReader host(recording.rows, recording.cols);
    // Every distinct row that was shown covered at some point while the recording played.
    std::set<std::string> covered_rows;
    for (size_t i = 0; i < bytes.size(); i += 256) {
      auto out = filter.filter_pty(std::string_view(bytes).substr(i, 256));
      ASSERT_TRUE(out.ok());
      host.feed(out->host);
      for (int r = 0; r < recording.rows; ++r) {
        for (int c = 0; c < recording.cols; ++c) {
          if (host.yellow_background(r, c)) {
            covered_rows.insert(host.row(r));
            break;
          }
        }
      }
    }
    std::cout << "false positives in " << recording.file << ": " << covered_rows.size()
              << " distinct rows covered\n";
    for (const auto& row : covered_rows)
      std::cout << "  | " << row << "\n";
  }
}

}  // namespace
}  // namespace pty_host::filter
