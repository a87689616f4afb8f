// Frames of filtered output: pieces read while output floods are filtered together, a frame
// ends by time, size or a pause, and a keystroke's echo after a pause is a frame of its own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>

#include "pty-host/terminal.h"
#include "tests/vterm_reader.h"

namespace pty_host {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using test::VtermReader;

// Output waiting to be read, piece by piece; an empty piece is a pause of `pause` (nothing
// waiting). Each read moves the fake clock on by `per_read`.
struct FakeOutput {
  std::deque<std::string> pieces;
  steady_clock::time_point now{};
  steady_clock::duration per_read = milliseconds(1);
  steady_clock::duration pause = milliseconds(2);
  std::string current;

  ReadWaiting reader() {
    return [this](steady_clock::duration wait) -> std::string_view {
      now += per_read;
      if (!pieces.empty() && pieces.front().empty()) {
        // A pause: the next output comes after `pause`, if the reader waits that long.
        pieces.pop_front();
        if (wait < pause) {
          now += wait;
          return {};
        }
        now += pause;
        wait -= pause;
      }
      if (pieces.empty()) {
        now += wait;
        return {};
      }
      current = std::move(pieces.front());
      pieces.pop_front();
      return current;
    };
  }
  FramePacer pacer(FrameLimits limits = {}) {
    return FramePacer(limits, [this] { return now; });
  }
  // The next frame, started by the next piece, as the reader thread takes it.
  filter::FilterOutput frame(filter::PtyFilter& filter, FrameLimits limits = {}) {
    std::string first = std::move(pieces.front());
    pieces.pop_front();
    std::mutex lock;
    FramePacer frames = pacer(limits);
    auto out = filter_frame(filter, lock, first, reader(), frames);
    EXPECT_TRUE(out.ok());
    return *out;
  }
};

std::string lines(int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i)
    out += fmt::format("line {} of a long listing\r\n", i);
  return out;
}

filter::PtyFilter make_filter(int rows, int cols) {
  return std::move(filter::PtyFilter::create(rows, cols)).value();
}

TEST(FilterFrame, FloodIsFilteredOncePerFrameAndEndsByTimeOrSize) {
  FakeOutput output;
  for (int i = 0; i < 20; ++i)
    output.pieces.push_back(lines(i * 10, 10));
  auto filter = make_filter(5, 40);
  VtermReader participant(5, 40);
  participant.feed(output.frame(filter).client);
  // The first piece plus the pieces read in 8 ms; only the last screenful is drawn.
  EXPECT_EQ(output.pieces.size(), 11u);
  EXPECT_EQ(participant.row(3).substr(0, 16), "line 89 of a lon");

  FrameLimits by_size{std::chrono::hours(1), std::chrono::hours(1), 3 * lines(0, 10).size()};
  output.per_read = {};
  participant.feed(output.frame(filter, by_size).client);
  EXPECT_EQ(output.pieces.size(), 8u);
  EXPECT_EQ(participant.row(3).substr(0, 17), "line 119 of a lon");
}

// Cut anywhere, the frames add up to what one pass over the whole output shows.
TEST(FilterFrame, FrameBoundaryInsideAnEscapeSequenceOrACharacter) {
  const std::string stream =
      "plain \x1b[1;31mred\x1b[0m \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \x1b]2;title\x07"
      "\x1b[2;3Hmoved \x1b[?2004h";
  auto whole = make_filter(4, 30);
  VtermReader expected(4, 30);
  expected.feed(whole.filter_pty(stream)->client);
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    FakeOutput output;
    output.per_read = {};
    output.pieces = {stream.substr(0, cut), stream.substr(cut)};
    auto filter = make_filter(4, 30);
    VtermReader participant(4, 30);
    // A frame of exactly the first piece, then one of the rest.
    participant.feed(
        output.frame(filter, FrameLimits{std::chrono::hours(1), std::chrono::hours(1), cut})
            .client);
    participant.feed(output.frame(filter).client);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 30; ++c)
        ASSERT_TRUE(participant.cell(r, c) == expected.cell(r, c)) << "cut " << cut;
    }
    EXPECT_EQ(filter.client_formatted_state(), whole.client_formatted_state()) << "cut " << cut;
  }
}

// A slow render lengthens the next frames, up to the limit and as far as the frame's goal leaves
// room; a fast one shortens them again.
TEST(FramePacer, FrameTimeFollowsTheLastRender) {
  steady_clock::time_point now{};
  FramePacer pacer(FrameLimits{}, [&] { return now; });
  auto frame_time = [&] {
    const auto start = now;
    FrameBudget budget = pacer.next_frame();
    while (!budget.full())
      now += std::chrono::microseconds(100);
    return now - start;
  };
  EXPECT_EQ(frame_time(), milliseconds(8));
  pacer.rendered(milliseconds(5));
  EXPECT_EQ(frame_time(), milliseconds(20));
  pacer.rendered(milliseconds(30));
  EXPECT_EQ(frame_time(), milliseconds(40));
  pacer.rendered(milliseconds(70));  // the frame with its render stays near its goal
  EXPECT_EQ(frame_time(), milliseconds(30));
  pacer.rendered(milliseconds(200));
  EXPECT_EQ(frame_time(), milliseconds(8));
  pacer.rendered(std::chrono::microseconds(50));
  EXPECT_EQ(frame_time(), milliseconds(8));
}

// A flood's frame waits out its time when the writer falls behind, instead of rendering each
// time the output stops for a moment; a small frame does not wait.
TEST(FilterFrame, FloodWaitsOutItsFrameWhenTheWriterFallsBehind) {
  FakeOutput output;
  output.per_read = {};
  output.pieces = {std::string(kFloodBytes, 'a'), "", "b", ""};
  auto filter = make_filter(5, 40);
  (void)output.frame(filter);
  EXPECT_EQ(output.now, steady_clock::time_point{} + milliseconds(8));
  EXPECT_TRUE(output.pieces.empty());  // "b" came after the pause, in the same frame

  output.pieces = {"x", "", "y"};
  const auto before = output.now;
  (void)output.frame(filter);
  EXPECT_EQ(output.now, before);
  EXPECT_EQ(output.pieces.front(), "y");
}

TEST(FilterFrame, KeystrokeEchoAfterAPauseIsAFrameOfItsOwn) {
  FakeOutput output;
  for (int i = 0; i < 12; ++i)
    output.pieces.push_back(lines(i * 10, 10));
  output.pieces.push_back("");  // the program pauses: the user types
  output.pieces.push_back("x");
  output.pieces.push_back("");
  for (int i = 12; i < 30; ++i)
    output.pieces.push_back(lines(i * 10, 10));
  auto filter = make_filter(5, 40);
  VtermReader participant(5, 40);
  participant.feed(output.frame(filter).client);  // 8 ms of the flood
  participant.feed(output.frame(filter).client);  // the rest, up to the pause
  ASSERT_EQ(output.pieces.front(), "x");
  const auto before = output.now;
  const filter::FilterOutput echo = output.frame(filter);
  // Sent as soon as nothing more was waiting, not at the end of a frame's time.
  EXPECT_EQ(output.now - before, milliseconds(1));
  EXPECT_EQ(echo.client, "\x1b[0mx");
  EXPECT_EQ(echo.host, "\x1b[0mx");
  participant.feed(echo.client);
  EXPECT_EQ(participant.row(4).substr(0, 1), "x");
  participant.feed(output.frame(filter).client);  // the flood goes on
  EXPECT_EQ(output.pieces.size(), 9u);
}

// A render out of time judges one new row; the rows it has no time for are covered whole for
// the participants (never shown before they are judged), and later renders judge them, also
// when no output comes; rows that wrap are judged as one line once their rows are.
TEST(FilterFrame, RowsARenderHasNoTimeForAreCoveredUntilJudged) {
  const std::string token = "ghp_" + std::string("Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2Ji1Hg0FeDcBa98");
  auto filter = make_filter(6, 30);
  VtermReader participant(6, 30);
  const auto too_late = steady_clock::now() - std::chrono::seconds(1);
  auto row = [&](int r) {
    std::string text = participant.row(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  filter.absorb("plain words\r\nGITHUB_TOKEN=" + token + "\r\nmore plain words\r\nend", too_late);
  participant.feed(filter.render(too_late)->client);
  EXPECT_TRUE(filter.judging());
  EXPECT_EQ(row(0), "plain words");  // judged: nothing to cover
  for (int r = 1; r < 5; ++r) {
    EXPECT_EQ(row(r).find_first_not_of('*'), std::string::npos) << row(r);
  }
  for (int round = 0; round < 20 && filter.judging(); ++round)
    participant.feed(filter.render(too_late)->client);
  EXPECT_FALSE(filter.judging());
  EXPECT_EQ(row(3), "more plain words");
  EXPECT_EQ(row(4), "end");
  EXPECT_EQ(participant.row(1).find("Zx9Yw8"), std::string::npos);
  EXPECT_EQ(participant.row(2).find("Zx9Yw8"), std::string::npos);
}

}  // namespace
}  // namespace pty_host
