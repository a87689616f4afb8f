// The output filter of a shared terminal: it keeps models of the screen, finds secrets in the
// visible text, and produces two terminal streams, `client` (secrets covered by asterisks on
// yellow, for remote participants) and `host` (secrets readable on yellow, for the local user).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/key_blocks.h"
#include "filter/lru_cache.h"
#include "filter/output_text.h"
#include "filter/row_joins.h"
#include "filter/secret_memory.h"
#include "filter/working_copy.h"
#include "patterns/secret_expression.h"
#include "patterns/unfinished_token.h"
#include "screen/screen.h"
#include "trellune-shared/result.h"

namespace pty_host::filter {

using trellune_shared::Result;

struct FilterOutput {
  std::string host;
  std::string client;
};

// What one side's terminal shows after every stream sent to it: a snapshot of the state, and a
// screen model that is brought up to date only when it is needed (a resize, a reader), because
// feeding the model every frame's difference would parse a whole screen per frame.
class Mirror {
 public:
  Mirror(uint16_t rows, uint16_t cols);

  // The bytes that take this side from what it shows to `target`'s state, which it then shows.
  // `target` is the same copy every time: its row stamps tell the rows that changed since.
  std::string send(const WorkingCopy& target);
  // A blank screen of the new size: the caller sends this side a whole new state next.
  void resize(uint16_t rows, uint16_t cols);
  std::string formatted() const;
  // A model of this side's terminal, made when first asked for (a large screen's model and
  // cells take many megabytes that the streams never need).
  const screen::Screen& screen() const;

 private:
  bool blank() const { return seen_.cells.empty(); }

  mutable std::optional<screen::Screen> screen_;
  // What this side shows; no cells while it shows a blank screen of its size.
  screen::ScreenState seen_;
  mutable bool stale_ = false;
  uint64_t sent_ = 0;  // the target's stamp when it was last sent
};

class PtyFilter {
 public:
  // Creates the screens and compiles the secret expression ("Failed to build secret
  // filter." when it does not compile).
  static Result<PtyFilter> create(uint16_t rows, uint16_t cols);

  // One chunk of program output in; the bytes that bring each side's terminal to the new,
  // redacted state out. Fails only when a process-wide cache lock is broken.
  Result<FilterOutput> filter_pty(std::string_view bytes);

  // The two halves of filter_pty, for output that arrives faster than it can be filtered:
  // absorb every piece of a frame into the raw screen, then render the frame once. Text that
  // scrolls past within one frame reaches neither side.
  // A device query (cursor position, device attributes, a colour, ...) goes to the local user's
  // terminal, which answers it as it would unfiltered: it is sent in the `host` stream right
  // after a render of the screen as it stood at the query, so that the answer describes that
  // screen. Queries beyond the first few of a frame go at its end.
  // A render judges the rows it has not judged before until `judge_until` (and at least one
  // row, and one search across rows, however late); rows it had no time for are covered whole
  // for the participants, and `judging` tells that a later render (with or without new output)
  // has rows left to judge. A frame's cost stays bounded however large the screen and however
  // fast it changes.
  using Clock = std::chrono::steady_clock;
  void absorb(std::string_view bytes, Clock::time_point judge_until = Clock::time_point::max());
  Result<FilterOutput> render(Clock::time_point judge_until = Clock::time_point::max());
  bool judging() const;

  // Resizes every screen (rows, then cols) and returns the formatted states of the host mirror
  // and the client mirror, which show the raw screen's new layout with its redactions.
  FilterOutput resize(uint16_t rows, uint16_t cols,
                      Clock::time_point judge_until = Clock::time_point::max());

  // What remote participants see, as a key frame for a new viewer.
  std::string client_formatted_state() const { return client_mirror_.formatted(); }
  std::string host_formatted_state() const { return host_mirror_.formatted(); }

  const screen::Screen& client_mirror() const { return client_mirror_.screen(); }
  const screen::Screen& host_mirror() const { return host_mirror_.screen(); }

 private:
  PtyFilter(uint16_t rows, uint16_t cols, patterns::SecretExpression expression,
            patterns::SecretExpression credentials, patterns::UnfinishedToken unfinished);

  // A stretch of a row's text that its scan covers.
  using Span = ByteSpan;

  Result<FilterOutput> render_state(Clock::time_point judge_until);
  void pass_query(std::string_view query);

  Result<void> scan(const std::vector<screen::RowText>& rows, const screen::ScreenState& state,
                    Clock::time_point judge_until);
  void cover_unjudged(int row_index, const screen::RowText& row);
  // The row's own scan covered all of its text.
  bool fully_covered(int row_index, const screen::RowText& row) const;
  Result<void> scan_row(int index, const screen::RowText& row, bool changed);
  Result<std::vector<Span>> spans_of(const screen::RowText& row);
  void cover_key_blocks(const std::vector<screen::RowText>& rows);
  // Until when a render judges, and how many searches no cache answered when it began: a render
  // out of time still makes one, so that judging gets on.
  struct JudgeTime {
    Clock::time_point until;
    uint64_t searches_before = 0;
  };
  bool out_of_time(const JudgeTime& time) const {
    return searches_ != time.searches_before && Clock::now() >= time.until;
  }
  Result<void> scan_chains(const std::vector<screen::RowText>& rows, std::vector<Chain>& chains,
                           bool all_changed, Clock::time_point judge_until);
  // No value when the time ran out before the chain was judged.
  Result<std::optional<std::vector<ChainSpan>>> spans_of_chain_cached(
      const std::vector<screen::RowText>& rows, const Chain& chain, const JudgeTime& time);
  // False when the time ran out before the chain was judged.
  Result<bool> spans_of_chain(const std::vector<screen::RowText>& rows, const Chain& chain,
                              const JudgeTime& time, std::vector<ChainSpan>& out);
  Result<void> scan_joined_pieces(const std::vector<screen::RowText>& rows, const Chain& chain,
                                  size_t from, size_t window, std::vector<ChainSpan>& out);
  Result<void> crossing_words(const std::vector<screen::RowText>& rows, const Chain& chain,
                              std::vector<ChainSpan>& out);
  void cover_unfinished_token(const std::vector<screen::RowText>& rows,
                              const screen::ScreenState& state, const std::vector<Chain>& chains);
  void cover_remembered(const std::vector<screen::RowText>& rows, const std::vector<Chain>& chains);
  Result<void> redact_title(const std::string& title);
  void redact(int row_index, const screen::RowText& row, size_t offset, size_t length);
  void redact_chain_spans(const std::vector<screen::RowText>& rows,
                          const std::vector<Piece>& pieces, const std::vector<ChainSpan>& spans);
  // Remembers a word the word rule covers, when it may be a token.
  void remember_word(std::string_view word);
  // Remembers the secrets in program output as it came, not only as the screen shows it at a
  // frame: what a program prints and erases or overwrites within a frame is never on the
  // screen whole, what is left of it may be. The runs of text that may still show in part
  // are kept until the frame is rendered.
  void absorb_output_runs(std::string_view bytes);
  void remember_output_secrets();
  // Remembers the secret of every match of `expression` in `text`.
  void remember_matches(const patterns::SecretExpression& expression, std::string_view text);

  screen::Screen raw_;
  // What each side is sent, prepared each frame: the raw screen's state with the redactions.
  // Participants are not sent text the program concealed.
  WorkingCopy client_{/*hides_concealed_text=*/true};
  WorkingCopy host_;
  Mirror client_mirror_;
  Mirror host_mirror_;
  patterns::SecretExpression expression_;
  // For rows joined by a fixed width, which may be separate lines after all.
  patterns::SecretExpression credentials_;
  patterns::UnfinishedToken unfinished_;
  SecretMemory memory_;
  OutputText output_text_;
  struct PendingRun {
    std::string text;
    OutputText::After after;
  };
  std::vector<PendingRun> pending_runs_;
  size_t pending_bytes_ = 0;
  static constexpr size_t kLongestPendingOutput = 64 * 1024;
  KeyBlocks key_blocks_;
  // The raw screen's stamp (see Screen::stamp) at the last render, and the rows it changed
  // since the render before.
  uint64_t raw_rendered_ = 0;
  screen::RowSet raw_changed_;
  // Piece hash -> whether a match could start in the piece and run into the next one, for the
  // full expression and for the credentials.
  LruCache<uint64_t, bool> runs_past_end_{4096};
  LruCache<uint64_t, bool> credentials_run_past_end_{4096};
  // Chain key -> the stretches of its pieces that its scan covers; and the chains of the last
  // render with theirs.
  LruCache<uint64_t, std::vector<ChainSpan>> chain_spans_{256};
  std::vector<Chain> last_chains_;
  std::vector<std::vector<ChainSpan>> last_chain_spans_;
  // Row hash -> the spans of the row that its scan covers. A row's verdict depends only
  // on its text, so a row seen in an earlier frame (a prompt, a line being typed, a screen that
  // did not change) is covered again without splitting, hashing and looking up its words.
  LruCache<uint64_t, std::vector<Span>> row_spans_{1024};
  // The spans of each row at the last render: a row the program did not change since keeps
  // them without hashing its text. Empty after a scan that failed part way.
  std::vector<std::vector<Span>> spans_of_row_;
  // What the renders for device queries produced in the frame so far, the queries included,
  // and queries left for the frame's end.
  static constexpr int kMaxQueryRendersPerFrame = 8;
  FilterOutput query_renders_;
  int query_render_count_ = 0;
  std::string queries_at_end_;
  std::optional<trellune_shared::Error> query_render_error_;
  Clock::time_point query_judge_until_ = Clock::time_point::max();
  // Rows the last render had no time to judge, covered whole for the participants, and whether
  // it left chains of rows (see find_chains) unjudged as one line.
  screen::RowSet unjudged_;
  bool runs_unjudged_ = false;
  // Rows this render has redacted whole (all of their text, on both sides), and rows it has
  // covered whole for the participants as not judged.
  screen::RowSet covered_whole_now_;
  screen::RowSet client_covered_now_;
  // Searches that no cache answered, counted so that a render out of time still makes one.
  uint64_t searches_ = 0;
  // The pieces of remembered secrets in each row at the last render, and the memory's
  // generation they were found with.
  std::vector<std::vector<Span>> remembered_in_row_;
  // Rows not searched for remembered secrets at the last render, being covered whole.
  screen::RowSet remembered_unsearched_;
  uint64_t remembered_generation_ = 0;
};

// ---- the steps of a scan, exposed for tests ----

struct Word {
  std::string_view text;
  size_t offset = 0;  // byte offset in the row text
};
// Splits at tab, line feed, carriage return, space and ! , - . : ; = ? @ \ ; empty words
// between adjacent separators are kept. "/" and "_" do not split.
std::vector<Word> split_words(std::string_view text);

// Whether a high-scoring word looks like a secret rather than a path: some "/"- or
// "-"-separated piece of it has more than 10 characters that cannot be in portable file names
// plus changes between lower-case and other characters.
bool looks_like_secret_not_path(std::string_view word);

// Draws one redaction, the `length` bytes at `offset` of row `row_index`'s text: asterisks, one
// per byte, on yellow into `client` from the first byte's column (running on into the next rows
// up to the last cell of the screen); the secret's own cells on yellow into `host`.
void redact_secret(WorkingCopy& host, WorkingCopy& client, int row_index,
                   const screen::RowText& row, size_t offset, size_t length);

// Reads the word score through ENTROPY_CACHE (its lock taken for the lookup or computation).
Result<int16_t> cached_entropy_score(std::string_view word);

// No word shorter than this (in bytes) can score above 5.
inline constexpr size_t kShortestCandidate = 31;
// A word longer than this (a line of many rows without a separator) is covered without judging.
inline constexpr size_t kLongestJudgedWord = 16384;

// The secret in a match of the secret expression, the part worth remembering: the token after
// its name ("aws_secret_access_key = KEY" gives KEY), or, when that is too short to be one, the
// match without the words that name it (a card number in groups; nothing for a marker line).
std::string_view secret_of_match(std::string_view match);

}  // namespace pty_host::filter
