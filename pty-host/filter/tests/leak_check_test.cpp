// Leak check: every sample secret of every taking-part pattern, drawn in many ways, must never
// show in what remote participants receive; and a count of what ordinary output gets covered.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <unordered_set>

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
std::vector<Drawing> drawings(const std::string& secret, bool with_bytewise) {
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
  std::vector<Drawing> out = {
      {"plain", {plain}},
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
  if (with_bytewise) out.push_back({"byte by byte", bytewise});
  return out;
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
  if (window == 0 || text.size() < window) return false;
  std::unordered_set<std::string_view> pieces;
  for (size_t i = 0; i + window <= text.size(); ++i)
    pieces.insert(text.substr(i, window));
  for (size_t i = 0; i + window <= secret.size(); ++i) {
    if (pieces.contains(std::string_view(secret).substr(i, window))) return true;
  }
  return false;
}

std::vector<test::PatternSamples> taking_part_samples() {
  std::vector<test::PatternSamples> out;
  for (auto& samples : test::pattern_samples()) {
    if (patterns::takes_part_in_secret_expression(samples.name)) out.push_back(samples);
  }
  return out;
}

class LeakCheck : public ::testing::TestWithParam<test::PatternSamples> {};

TEST_P(LeakCheck, NoSampleSecretReachesParticipants) {
  const test::PatternSamples& samples = GetParam();
  for (const auto& sample : samples.matches) {
    const std::string secret = matched_part(sample);
    // Byte by byte is slow to check; once per pattern is enough.
    for (const auto& drawing : drawings(sample, &sample == &samples.matches.front())) {
      auto filter = std::move(PtyFilter::create(kRows, kCols)).value();
      VtermReader participant(kRows, kCols);
      const bool whole_chunks =
          drawing.name != "byte by byte" && drawing.name != "typed then redrawn";
      bool leaked = false;
      for (size_t i = 0; i < drawing.chunks.size(); ++i) {
        auto out = filter.filter_pty(drawing.chunks[i]);
        ASSERT_TRUE(out.ok());
        participant.feed(out->client);
        // Pieces of a secret still being typed may show until it is complete; a complete
        // secret never may. The screen of a byte-by-byte drawing is read now and then.
        if (whole_chunks) {
          leaked |= leaks(out->client, secret) || leaks(visible_text(participant), secret);
          continue;
        }
        leaked |= out->client.find(secret) != std::string::npos;
        if (i % 8 == 7 || i + 1 == drawing.chunks.size()) {
          leaked |= visible_text(participant).find(secret) != std::string::npos;
        }
      }
      VtermReader key_frame(kRows, kCols);
      key_frame.feed(filter.client_formatted_state());
      leaked |=
          leaks(filter.client_formatted_state(), secret) || leaks(visible_text(key_frame), secret);
      EXPECT_FALSE(leaked) << drawing.name << ": " << sample << "\n" << participant.all_rows();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryTakingPartPattern, LeakCheck,
                         ::testing::ValuesIn(taking_part_samples()),
                         [](const ::testing::TestParamInfo<test::PatternSamples>& info) {
                           std::string name;
                           for (char c : info.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

std::string read_recording(const std::string& name) {
  std::ifstream in(std::string(PTY_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The lines of a recording as a terminal shows them: control sequences out, blanks at the end
// dropped.
std::vector<std::string> recorded_lines(const std::string& bytes) {
  static const std::regex sequence("\x1b\\[[0-?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]");
  const std::string text = std::regex_replace(bytes, sequence, "");
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line, '\n');) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Ordinary output should rarely be covered. Each recording plays in small chunks, so that every
// line is shown whole at least once; a line counts as covered when any of its cells was on
// yellow at some point. The counts may fall but not grow.
TEST(FalsePositives, OnRecordedShellOutput) {
  struct Recording {
    std::string file;
    int rows, cols;
    size_t most_covered;
  };
  const std::vector<Recording> recordings = {
      {"ls-la.rec", 30, 100, 0},      {"git-log.rec", 30, 100, 5},
      {"build.rec", 30, 120, 0},      {"top.rec", 30, 100, 0},
      {"sha256sum.rec", 30, 120, 60}, {"package-lock.rec", 30, 120, 7},
      {"base64.rec", 30, 100, 397},   {"xxd.rec", 30, 100, 18},
      {"source.rec", 30, 100, 4}};
  for (const auto& recording : recordings) {
    const std::string bytes = read_recording(recording.file);
    ASSERT_FALSE(bytes.empty()) << recording.file;
    auto filter = std::move(PtyFilter::create(recording.rows, recording.cols)).value();
    VtermReader host(recording.rows, recording.cols);
    std::set<std::string> covered_rows;
    for (size_t i = 0; i < bytes.size(); i += 256) {
      auto out = filter.filter_pty(std::string_view(bytes).substr(i, 256));
      ASSERT_TRUE(out.ok());
      host.feed(out->host);
      for (int r = 0; r < recording.rows; ++r) {
        for (int c = 0; c < recording.cols; ++c) {
          if (host.yellow_background(r, c)) {
            std::string row = host.row(r);
            row.erase(row.find_last_not_of(' ') + 1);
            covered_rows.insert(row);
            break;
          }
        }
      }
    }
    const std::vector<std::string> lines = recorded_lines(bytes);
    std::vector<std::string> covered;
    for (const auto& line : lines) {
      if (covered_rows.contains(line)) covered.push_back(line);
    }
    std::cout << "false positives in " << recording.file << ": " << covered.size() << " of "
              << lines.size() << " lines covered\n";
    for (size_t i = 0; i < covered.size() && i < 3; ++i)
      std::cout << "  | " << covered[i] << "\n";
    EXPECT_LE(covered.size(), recording.most_covered) << recording.file;
  }
}

}  // namespace
}  // namespace pty_host::filter
