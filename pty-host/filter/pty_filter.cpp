#include "pty_filter.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "filter/caches.h"
#include "filter/siphash.h"

#include <fmt/format.h>

namespace pty_host::filter {

namespace {

constexpr int16_t kCandidateScore = 5;  // a word is a candidate above this score
constexpr int kPathCheckLimit = 10;

using trellune_shared::make_error;

// Decodes one UTF-8 character at `i` (the texts here come from screen cells, so they are
// valid); returns the code point and advances `i`.
uint32_t next_code_point(std::string_view text, size_t& i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + len > text.size()) len = 1;
  uint32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Unicode lower case, from the C library's UTF-8 character tables.
bool is_lower_case(uint32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return false;
  return iswlower_l(static_cast<wint_t>(cp), utf8) != 0;
}

bool is_word_separator(char c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '!':
    case ',':
    case '-':
    case '.':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
    case '\\':
      return true;
    default:
      return false;
  }
}

bool is_unportable_file_name_char(uint32_t cp) {
  switch (cp) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

int path_piece_count(std::string_view piece) {
  int count = 0;
  size_t i = 0;
  bool have_previous = false;
  bool previous_lower = false;
  while (i < piece.size()) {
    uint32_t cp = next_code_point(piece, i);
    if (is_unportable_file_name_char(cp)) ++count;
    bool lower = is_lower_case(cp);
    if (have_previous && lower != previous_lower) ++count;
    have_previous = true;
    previous_lower = lower;
  }
  return count;
}

// The secret expression's answer for a text, through REGEX_SECRET_CACHE; the caller holds the
// cache lock.
bool cached_match(const patterns::SecretExpression& expression, std::string_view text,
                  uint64_t* searches = nullptr) {
  auto& cache = REGEX_SECRET_CACHE().rows;
  const uint64_t key = hash(text);
  if (auto cached = cache.get(key)) return *cached;
  if (searches) ++*searches;
  bool matches = expression.matches(text);
  cache.put(key, matches);
  return matches;
}

Result<std::unique_lock<std::mutex>> lock_row_cache() {
  try {
    return std::unique_lock(REGEX_SECRET_CACHE().mutex);
  } catch (const std::system_error&) {
    return make_error("Regex cache lock failed.");
  }
}

bool is_candidate(std::string_view word, int16_t score) {
  return score > kCandidateScore && looks_like_secret_not_path(word);
}

// Whether the word rule covers `word`. A word's score is at most (L - 1) / log2(L) for its
// reduced length L, which is at most its length in bytes, and that stays below 6 up to 30
// bytes; so shorter words, most of what a terminal shows, need neither the analyser nor the
// word cache.
Result<bool> word_is_covered(std::string_view word) {
  if (word.size() < kShortestCandidate) return false;
  // Too long to judge within a frame (a line of thousands of rows without a separator): it is
  // covered unjudged.
  if (word.size() > kLongestJudgedWord) return true;
  auto score = cached_entropy_score(word);
  if (!score) return score.error();
  return is_candidate(word, *score);
}

}  // namespace

std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_word_separator(text[i])) {
      words.push_back({text.substr(start, i - start), start});
      start = i + 1;
    }
  }
  return words;
}

bool looks_like_secret_not_path(std::string_view word) {
  size_t start = 0;
  for (size_t i = 0; i <= word.size(); ++i) {
    if (i == word.size() || word[i] == '/' || word[i] == '-') {
      if (path_piece_count(word.substr(start, i - start)) > kPathCheckLimit) return true;
      start = i + 1;
    }
  }
  return false;
}

void redact_secret(WorkingCopy& host, WorkingCopy& client, int row_index,
                   const screen::RowText& row, size_t offset, size_t length) {
  if (length == 0 || offset + length > row.columns.size()) return;
  screen::Pen pen;
  pen.bg = {screen::Color::Kind::Indexed, 3};  // yellow
  const int first = row.columns[offset];
  host.highlight(row_index, first, row.columns[offset + length - 1], pen);
  // Asterisks that pass the right margin go on in the next row, but never past the last cell
  // of the screen: a scroll there would move every redaction drawn before this one.
  const screen::ScreenState& screen = client.state();
  const size_t cells_left =
      static_cast<size_t>(screen.rows - 1 - row_index) * screen.cols + (screen.cols - first);
  client.cover(row_index, first, std::min(length, cells_left), pen);
}

Result<int16_t> cached_entropy_score(std::string_view word) {
  const uint64_t key = hash(word);
  std::unique_lock<std::mutex> lock;
  try {
    lock = std::unique_lock(ENTROPY_CACHE().mutex);
  } catch (const std::system_error&) {
    return make_error("Entropy cache lock failed.");
  }
  auto& cache = ENTROPY_CACHE().words;
  if (auto cached = cache.get(key)) return *cached;
  int16_t score = entropy_score(word);
  cache.put(key, score);
  return score;
}

// ---- Mirror --------------------------------------------------------------------------------

Mirror::Mirror(uint16_t rows, uint16_t cols) {
  resize(rows, cols);
}

std::string Mirror::send(const WorkingCopy& target) {
  const screen::ScreenState& now = target.state();
  if (blank() || now.rows != seen_.rows || now.cols != seen_.cols) {
    // From a blank screen (or one of another size) the whole state is drawn.
    std::string out = now.rows != seen_.rows || now.cols != seen_.cols
                          ? screen::formatted_state(now)
                          : screen::difference_from_blank(now);
    seen_ = now;
    sent_ = target.stamp();
    stale_ = true;
    return out;
  }
  // What this side shows is `target` as it was sent last; only rows changed since can differ.
  // A row stamped since may still show the same cells (a row of asterisks over new text): it
  // is neither compared cell by cell nor copied.
  const size_t row_cells = now.cols;
  screen::RowSet changed(now.rows);
  for (size_t r = 0; r < now.rows; ++r) {
    changed[r] =
        target.row_stamp(static_cast<int>(r)) > sent_ &&
        !screen::same_row_bytes(&now.cells[r * row_cells], &seen_.cells[r * row_cells], now.cols);
  }
  std::string out = screen::state_difference(now, seen_, &changed);
  sent_ = target.stamp();
  if (out.empty()) return out;
  for (size_t r = 0; r < now.rows; ++r) {
    if (changed[r]) std::copy_n(&now.cells[r * row_cells], row_cells, &seen_.cells[r * row_cells]);
  }
  seen_.cursor = now.cursor;
  seen_.modes = now.modes;
  seen_.title = now.title;
  stale_ = true;
  return out;
}

std::string Mirror::formatted() const {
  if (!blank()) return screen::formatted_state(seen_);
  return screen::formatted_state(screen::ScreenState::blank(seen_.rows, seen_.cols));
}

const screen::Screen& Mirror::screen() const {
  if (!screen_) {
    screen_.emplace(seen_.rows, seen_.cols);
    stale_ = !blank();
  }
  if (stale_) {
    screen_->process(blank() ? formatted() : screen::state_difference(seen_, screen_->state()));
    stale_ = false;
  }
  return *screen_;
}

void Mirror::resize(uint16_t rows, uint16_t cols) {
  // The storage of the cells is kept for what is sent next.
  const screen::Size size = screen::model_size(rows, cols);
  seen_.rows = size.rows;
  seen_.cols = size.cols;
  seen_.cells.clear();
  seen_.cursor = {};
  if (screen_) screen_->resize(rows, cols);
  stale_ = screen_.has_value();
}

// ---- PtyFilter -----------------------------------------------------------------------------

PtyFilter::PtyFilter(uint16_t rows, uint16_t cols, patterns::SecretExpression expression,
                     patterns::SecretExpression credentials, patterns::UnfinishedToken unfinished)
    : raw_(rows, cols),
      client_mirror_(rows, cols),
      host_mirror_(rows, cols),
      expression_(std::move(expression)),
      credentials_(std::move(credentials)),
      unfinished_(std::move(unfinished)) {}

Result<PtyFilter> PtyFilter::create(uint16_t rows, uint16_t cols) {
  auto expression = patterns::SecretExpression::from_secret_patterns();
  if (!expression) {
    return make_error("Failed to build secret filter. " + expression.error_message());
  }
  auto credentials = patterns::SecretExpression::from_credential_patterns();
  if (!credentials) {
    return make_error("Failed to build secret filter. " + credentials.error_message());
  }
  auto unfinished = patterns::UnfinishedToken::compile();
  if (!unfinished) {
    return make_error("Failed to build secret filter. " + unfinished.error_message());
  }
  return PtyFilter(rows, cols, std::move(expression).value(), std::move(credentials).value(),
                   std::move(unfinished).value());
}

Result<FilterOutput> PtyFilter::filter_pty(std::string_view bytes) {
  absorb(bytes);
  return render();
}

void PtyFilter::absorb(std::string_view bytes, Clock::time_point judge_until) {
  query_judge_until_ = judge_until;
  absorb_output_runs(bytes);
  raw_.process(bytes, [this](std::string_view query) { pass_query(query); });
  key_blocks_.saw_output(bytes);
}

void PtyFilter::absorb_output_runs(std::string_view bytes) {
  // A run that the output after it scrolls away whole never shows in part: only the runs that
  // may are searched, when the frame is rendered.
  // (The screen's size, not its state: that would be read out of the model for every read.)
  const int rows = raw_.rows();
  const int cols = raw_.cols();
  const std::vector<OutputText::Run>& runs = output_text_.runs(bytes);
  for (PendingRun& pending : pending_runs_)
    pending.after.then(output_text_.last_output());
  std::erase_if(pending_runs_, [&](const PendingRun& pending) {
    const bool gone = pending.after.scrolled_off(rows, cols);
    if (gone) pending_bytes_ -= pending.text.size();
    return gone;
  });
  for (const OutputText::Run& run : runs) {
    if (!run.after.scrolled_off(rows, cols)) {
      pending_runs_.push_back({std::string(run.text), run.after});
      pending_bytes_ += run.text.size();
    }
  }
  // On a large screen little scrolls off within a frame, and the search of what piled up
  // would make the render as slow as the output was long: it is searched as it comes
  // instead, where the frame's time counts it and ends the frame in time.
  if (pending_bytes_ >= kLongestPendingOutput) remember_output_secrets();
}

void PtyFilter::remember_output_secrets() {
  // The search for the first match is the whole test of whether the text matches at all.
  for (const PendingRun& pending : pending_runs_)
    remember_matches(expression_, pending.text);
  pending_runs_.clear();
  pending_bytes_ = 0;
}

void PtyFilter::pass_query(std::string_view query) {
  if (query_render_count_ >= kMaxQueryRendersPerFrame || query_render_error_) {
    queries_at_end_ += query;
    return;
  }
  ++query_render_count_;
  auto out = render_state(query_judge_until_);
  if (!out) {
    query_render_error_ = out.error();
    queries_at_end_ += query;
    return;
  }
  query_renders_.client += out->client;
  query_renders_.host += out->host;
  query_renders_.host += query;
}

Result<FilterOutput> PtyFilter::render(Clock::time_point judge_until) {
  auto out = render_state(judge_until);
  FilterOutput frame = std::exchange(query_renders_, {});
  const std::string late_queries = std::exchange(queries_at_end_, {});
  const auto failed = std::exchange(query_render_error_, std::nullopt);
  query_render_count_ = 0;
  if (failed) return *failed;
  if (!out) return out.error();
  frame.client += out->client;
  frame.host += out->host + late_queries;
  return frame;
}

Result<FilterOutput> PtyFilter::render_state(Clock::time_point judge_until) {
  remember_output_secrets();
  // Both working copies return to the program's own state; earlier redactions are gone.
  const screen::ScreenState& raw = raw_.state();
  raw_changed_.resize(raw.rows);
  for (int r = 0; r < raw.rows; ++r)
    raw_changed_[r] = raw_.row_stamp(r) > raw_rendered_;
  raw_rendered_ = raw_.stamp();
  client_.bring_to(raw, raw_changed_);
  host_.bring_to(raw, raw_changed_);
  if (auto scanned = scan(raw_.row_texts(), raw, judge_until); !scanned) return scanned.error();

  FilterOutput out;
  out.client = client_mirror_.send(client_);
  out.host = host_mirror_.send(host_);
  return out;
}

FilterOutput PtyFilter::resize(uint16_t rows, uint16_t cols, Clock::time_point judge_until) {
  raw_.resize(rows, cols);
  host_mirror_.resize(rows, cols);
  client_mirror_.resize(rows, cols);
  // The raw screen laid its lines out again at the new width; each side takes that layout with
  // its redactions now, so that the key frames below show the text as it stands. (With the
  // caches broken the next chunk fails the same way and ends the reader.)
  (void)render(judge_until);
  return {host_mirror_.formatted(), client_mirror_.formatted()};
}

Result<void> PtyFilter::scan(const std::vector<screen::RowText>& rows,
                             const screen::ScreenState& state, Clock::time_point judge_until) {
  // The rows and the title are the raw screen's, which redactions never touch.
  const std::string& title = state.title;
  const int row_count = state.rows;
  const bool all_changed = spans_of_row_.size() != static_cast<size_t>(row_count);
  if (all_changed) spans_of_row_.assign(row_count, {});
  unjudged_.resize(row_count);
  covered_whole_now_.assign(row_count, 0);
  client_covered_now_.assign(row_count, 0);
  runs_unjudged_ = false;
  // However late the render began, it judges one row that no cache knew, so that judging
  // gets on.
  const uint64_t searches_before = searches_;
  auto in_time = [&] { return searches_ == searches_before || Clock::now() < judge_until; };
  for (int r = 0; r < row_count; ++r) {
    const bool changed = all_changed || raw_changed_[r] || unjudged_[r];
    unjudged_[r] = changed && !in_time();
    if (unjudged_[r]) {
      cover_unjudged(r, rows[r]);
      continue;
    }
    if (auto scanned = scan_row(r, rows[r], changed); !scanned) {
      spans_of_row_.clear();
      return scanned;
    }
  }
  cover_key_blocks(rows);
  // Rows that run on into the next are also read as one line, so that a secret the terminal
  // wrapped, a pane cut or a program printed in pieces is judged whole.
  std::vector<Chain> chains = find_chains(state, rows);
  if (auto scanned = scan_chains(rows, chains, all_changed, judge_until); !scanned) return scanned;
  cover_unfinished_token(rows, state, chains);
  // Last, when every secret of this frame is known.
  cover_remembered(rows, chains);
  return redact_title(title);
}

// A row there was no time to judge in this render is covered whole for the participants until
// a later render has judged it; the local user sees it as it is.
void PtyFilter::cover_unjudged(int row_index, const screen::RowText& row) {
  // Covered whole once per render: a row of a chain not judged yet is covered again as part of
  // the chain, and a redaction of all of its text covers at least as much.
  if (row.text.empty() || client_covered_now_[row_index] || covered_whole_now_[row_index]) return;
  client_covered_now_[row_index] = 1;
  screen::Pen pen;
  pen.bg = {screen::Color::Kind::Indexed, 3};  // yellow
  const screen::ScreenState& screen = client_.state();
  const int last = row.columns.back();
  const int cells = last + (screen.at(row_index, last).width == 2 ? 2 : 1);
  client_.cover(row_index, 0, static_cast<size_t>(std::min<int>(cells, screen.cols)), pen);
}

bool PtyFilter::judging() const {
  return runs_unjudged_ ||
         std::any_of(unjudged_.begin(), unjudged_.end(), [](uint8_t u) { return u != 0; });
}

bool PtyFilter::fully_covered(int row_index, const screen::RowText& row) const {
  return row.text.empty() ||
         std::any_of(
             spans_of_row_[row_index].begin(), spans_of_row_[row_index].end(),
             [&](const Span& span) { return span.offset == 0 && span.length >= row.text.size(); });
}

Result<void> PtyFilter::scan_row(int index, const screen::RowText& row, bool changed) {
  if (changed) {
    auto spans = spans_of(row);
    if (!spans) return spans.error();
    spans_of_row_[index] = std::move(spans).value();
  }
  // Each occurrence of a word is covered where it stands.
  for (const Span& span : spans_of_row_[index]) {
    redact(index, row, span.offset, span.length);
  }
  return {};
}

Result<std::vector<PtyFilter::Span>> PtyFilter::spans_of(const screen::RowText& row) {
  const uint64_t key = hash(row.text);
  if (std::optional<std::vector<Span>> cached = row_spans_.get(key)) return std::move(*cached);
  ++searches_;
  std::vector<Span> spans;
  auto lock = lock_row_cache();
  if (!lock) return lock.error();
  if (cached_match(expression_, row.text)) {
    spans.push_back({0, row.text.size()});
    remember_matches(expression_, row.text);
  } else {
    for (const Word& word : split_words(row.text)) {
      auto covered = word_is_covered(word.text);
      if (!covered) return covered.error();
      if (!*covered) continue;
      spans.push_back({word.offset, word.text.size()});
      remember_word(word.text);
    }
  }
  row_spans_.put(key, spans);
  return spans;
}

void PtyFilter::remember_matches(const patterns::SecretExpression& expression,
                                 std::string_view text) {
  size_t from = 0;
  while (auto match = expression.find(text, from)) {
    memory_.remember(secret_of_match(text.substr(match->begin, match->end - match->begin)));
    if (match->end >= text.size()) break;
    from = std::max(match->end, match->begin + 1);
  }
}

void PtyFilter::remember_word(std::string_view word) {
  // A word too long to judge is covered as text in bulk, not as a secret: its pieces (a screen
  // of base64 is half a million) would push every secret out of the memory, at a cost of tens
  // of milliseconds a frame.
  if (word.size() > kLongestJudgedWord) return;
  // A word with other characters than a token's is more likely code or a path that the word
  // rule took for a secret ("is_name_char(uint32_t"); its pieces would be covered everywhere.
  const bool token_like = std::all_of(word.begin(), word.end(), is_token_char);
  if (token_like) memory_.remember(word);
}

void PtyFilter::cover_key_blocks(const std::vector<screen::RowText>& rows) {
  for (int r : key_blocks_.key_rows(rows, raw_.alternate_screen())) {
    const std::string& text = rows[r].text;
    redact(r, rows[r], 0, text.size());
    const size_t indent = std::min(text.find_first_not_of(' '), text.size());
    if (text.find(": ") == std::string::npos)
      memory_.remember(std::string_view(text).substr(indent));
  }
}

// A search for a secret that runs on over pieces starts with enough pieces to hold this many
// characters, and takes in more while a match reaches the end of those it has.
constexpr int kLongestWrappedSecret = 320;
// A word of more than this many bytes across rows joined by a fixed width is text in a block
// (base64, hex), not one secret printed in pieces.
constexpr size_t kLongestFixedWidthWord = 256;

namespace {

// The key of a chain's verdict: its kind and its pieces' texts, where they divide and the blanks
// after them.
uint64_t chain_key(const std::vector<screen::RowText>& rows, const Chain& chain) {
  SipHasher13 hasher;
  const std::string shape =
      fmt::format("{}{}{},{};", chain.kind == Chain::Kind::Wrapped ? 'w' : 'f',
                  chain.ends_short ? 's' : 'e', chain.first_column, chain.end_column);
  hasher.write(shape);
  for (const Piece& piece : chain.pieces) {
    hasher.write(
        std::string_view(rows[piece.row].text).substr(piece.begin, piece.end - piece.begin));
    const char divide[2] = {'\x1f', static_cast<char>(piece.padding)};
    hasher.write(std::string_view(divide, 2));
  }
  return hasher.finish();
}

// Where a chain begins: its first row, columns and kind.
uint64_t chain_place(const Chain& chain) {
  return static_cast<uint64_t>(chain.pieces.front().row) << 34 |
         static_cast<uint64_t>(chain.first_column) << 18 |
         static_cast<uint64_t>(chain.end_column) << 2 |
         (chain.kind == Chain::Kind::Wrapped ? 0 : 1);
}

// Bytes [begin, end) of a joined text, as the stretches of the pieces they lie in.
void spans_in_pieces(const std::vector<Piece>& pieces, const JoinedText& line, size_t first_piece,
                     size_t begin, size_t end, std::vector<ChainSpan>& out) {
  for (size_t p = line.piece_at(begin); p < line.starts.size() && line.starts[p] < end; ++p) {
    const Piece& piece = pieces[first_piece + p];
    const size_t piece_start = line.starts[p];
    const size_t from = std::max(begin, piece_start) - piece_start;
    const size_t to = std::min(end - piece_start, piece.end - piece.begin);
    if (to > from) out.push_back({first_piece + p, from, to - from});
  }
}

}  // namespace

Result<void> PtyFilter::scan_chains(const std::vector<screen::RowText>& rows,
                                    std::vector<Chain>& chains, bool all_changed,
                                    Clock::time_point judge_until) {
  // A chain of the last frame whose rows did not change keeps its verdict.
  std::unordered_map<uint64_t, size_t> earlier;
  for (size_t i = 0; i < last_chains_.size(); ++i)
    earlier.emplace(chain_place(last_chains_[i]), i);
  auto any_row = [&](const Chain& chain, const screen::RowSet& set) {
    return std::any_of(chain.pieces.begin(), chain.pieces.end(),
                       [&](const Piece& piece) { return set[piece.row] != 0; });
  };
  const JudgeTime time{judge_until, searches_};
  std::vector<Chain> judged;
  std::vector<std::vector<ChainSpan>> spans;
  for (Chain& chain : chains) {
    std::optional<std::vector<ChainSpan>> chain_spans;
    auto found = earlier.find(chain_place(chain));
    if (!all_changed && found != earlier.end() && last_chains_[found->second] == chain &&
        !any_row(chain, raw_changed_)) {
      chain_spans = std::move(last_chain_spans_[found->second]);
    } else if (!any_row(chain, unjudged_)) {
      // A chain with rows not judged yet waits for them.
      auto scanned = spans_of_chain_cached(rows, chain, time);
      if (!scanned) {
        last_chains_.clear();
        return scanned.error();
      }
      chain_spans = std::move(scanned).value();
    }
    if (!chain_spans) {
      // Covered whole until a later render has judged it; it keeps no verdict until then.
      runs_unjudged_ = true;
      for (const Piece& piece : chain.pieces)
        cover_unjudged(piece.row, rows[piece.row]);
      continue;
    }
    redact_chain_spans(rows, chain.pieces, *chain_spans);
    judged.push_back(chain);
    spans.push_back(std::move(*chain_spans));
  }
  last_chains_ = std::move(judged);
  last_chain_spans_ = std::move(spans);
  return {};
}

Result<std::optional<std::vector<ChainSpan>>> PtyFilter::spans_of_chain_cached(
    const std::vector<screen::RowText>& rows, const Chain& chain, const JudgeTime& time) {
  // A chain's verdict depends only on its text: the same text in another place, or after a
  // change elsewhere, is covered again without searching.
  const uint64_t key = chain_key(rows, chain);
  if (std::optional<std::vector<ChainSpan>> cached = chain_spans_.get(key)) return cached;
  std::vector<ChainSpan> spans;
  auto found = spans_of_chain(rows, chain, time, spans);
  if (!found) return found.error();
  if (!*found) return std::optional<std::vector<ChainSpan>>();
  chain_spans_.put(key, spans);
  return std::optional(std::move(spans));
}

Result<bool> PtyFilter::spans_of_chain(const std::vector<screen::RowText>& rows, const Chain& chain,
                                       const JudgeTime& time, std::vector<ChainSpan>& out) {
  if (chain.ends_short) {
    // Judged without the short row first; with it, a word is covered into that row only when
    // the rows before do not hold a secret of their own ("done" after a token is no part of it).
    Chain head = chain;
    head.pieces.pop_back();
    head.ends_short = false;
    if (head.pieces.size() >= 2) {
      auto found = spans_of_chain(rows, head, time, out);
      if (!found || !*found) return found;
    }
  }
  // The expression, from every piece of the chain over the pieces that follow it. Each start
  // is searched on its own, because a match may need a word boundary where a row begins, which
  // joining to the piece before would take away. A piece in which no match can even begin and
  // run to its end needs no search.
  const bool guessed = chain.kind == Chain::Kind::FixedWidth;
  const patterns::SecretExpression& expression = guessed ? credentials_ : expression_;
  LruCache<uint64_t, bool>& runs_past_end = guessed ? credentials_run_past_end_ : runs_past_end_;
  const int width = std::max(1, chain.end_column - chain.first_column);
  const size_t window = std::max(2, (kLongestWrappedSecret + width - 1) / width + 1);
  for (size_t from = 0; from + 1 < chain.pieces.size(); ++from) {
    const Piece& piece = chain.pieces[from];
    std::string text = rows[piece.row].text.substr(piece.begin, piece.end - piece.begin);
    text.append(piece.padding, ' ');
    const uint64_t key = hash(text);
    std::optional<bool> runs_on = runs_past_end.get(key);
    if (!runs_on) {
      if (out_of_time(time)) return false;
      ++searches_;
      runs_on = expression.may_run_past_end(text);
      runs_past_end.put(key, *runs_on);
    }
    if (!*runs_on) continue;
    if (auto found = scan_joined_pieces(rows, chain, from, window, out); !found)
      return found.error();
  }
  if (auto crossing = crossing_words(rows, chain, out); !crossing) return crossing.error();
  return true;
}

Result<void> PtyFilter::scan_joined_pieces(const std::vector<screen::RowText>& rows,
                                           const Chain& chain, size_t from, size_t window,
                                           std::vector<ChainSpan>& out) {
  const bool guessed = chain.kind == Chain::Kind::FixedWidth;
  const patterns::SecretExpression& expression = guessed ? credentials_ : expression_;
  const size_t pieces_left = chain.pieces.size() - from;
  // Pieces that a match spans are covered whole, as a matching row is.
  std::vector<bool> covered(pieces_left, false);
  for (size_t count = window;; count *= 2) {
    const JoinedText line(chain.pieces, rows, from, count);
    bool matches = false;
    if (guessed) {
      ++searches_;
      matches = expression.matches(line.text);
    } else {
      auto lock = lock_row_cache();
      if (!lock) return lock.error();
      matches = cached_match(expression, line.text, &searches_);
    }
    if (!matches) return {};
    bool reaches_end = false;
    size_t at = 0;
    while (auto match = expression.find(line.text, at)) {
      const size_t end = std::min(std::max(match->end, match->begin + 1), line.text.size());
      const size_t start_piece = line.piece_at(match->begin);
      const size_t end_piece = line.piece_at(end - 1);
      if (start_piece != end_piece) {
        for (size_t p = start_piece; p <= end_piece; ++p)
          covered[p] = true;
        memory_.remember(secret_of_match(
            std::string_view(line.text).substr(match->begin, match->end - match->begin)));
      }
      reaches_end = end >= line.text.size();
      if (reaches_end) break;
      at = end;
    }
    if (!reaches_end || count >= pieces_left) break;
  }
  for (size_t p = 0; p < pieces_left; ++p) {
    const Piece& piece = chain.pieces[from + p];
    if (covered[p] && piece.end > piece.begin)
      out.push_back({from + p, 0, piece.end - piece.begin});
  }
  return {};
}

Result<void> PtyFilter::crossing_words(const std::vector<screen::RowText>& rows, const Chain& chain,
                                       std::vector<ChainSpan>& out) {
  const bool guessed = chain.kind == Chain::Kind::FixedWidth;
  const JoinedText line(chain.pieces, rows);
  auto lock = lock_row_cache();
  if (!lock) return lock.error();
  for (const Word& word : split_words(line.text)) {
    if (word.text.empty()) continue;
    const size_t start_piece = line.piece_at(word.offset);
    const size_t end_piece = line.piece_at(word.offset + word.text.size() - 1);
    if (start_piece == end_piece) continue;  // within one piece: the row scan has judged it
    if (guessed && word.text.size() > kLongestFixedWidthWord) continue;
    const size_t last = chain.pieces.size() - 1;
    if (chain.ends_short && end_piece != last) continue;  // judged without the short row
    auto covered = word_is_covered(word.text);
    if (!covered) return covered.error();
    if (!*covered) continue;
    if (chain.ends_short) {
      auto head_covered = word_is_covered(word.text.substr(0, line.starts[last] - word.offset));
      if (!head_covered) return head_covered.error();
      if (*head_covered) continue;
    }
    remember_word(word.text);
    spans_in_pieces(chain.pieces, line, 0, word.offset, word.offset + word.text.size(), out);
  }
  return {};
}

// A token being written is searched for in this much of the text before the cursor; a longer
// one arrives whole, not typed.
constexpr size_t kLongestUnfinishedToken = 1024;

void PtyFilter::cover_unfinished_token(const std::vector<screen::RowText>& rows,
                                       const screen::ScreenState& state,
                                       const std::vector<Chain>& chains) {
  // The text the cursor is in: its pane's part of the cursor row, with the rows that wrap
  // into it.
  const int row = state.cursor.row;
  const int column = state.cursor.col;
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  const std::vector<Piece>* pieces = nullptr;
  for (const Chain& chain : chains) {
    if (chain.kind == Chain::Kind::Wrapped && chain.pieces.back().row == row &&
        chain.first_column <= column && column < chain.end_column) {
      pieces = &chain.pieces;
      break;
    }
  }
  const std::vector<Piece> alone = {piece_around(rows[row], row, column, state.cols)};
  if (!pieces && column == 0 && row > 0 && alone.front().end == alone.front().begin) {
    // At the start of a blank row under rows of one width: a secret printed a line at a time
    // may go on in this row.
    for (const Chain& chain : chains) {
      if (chain.kind == Chain::Kind::FixedWidth && chain.pieces.back().row == row - 1 &&
          !chain.ends_short) {
        pieces = &chain.pieces;
        break;
      }
    }
  }
  if (!pieces) pieces = &alone;
  size_t first = pieces->size() - 1;
  for (size_t length = 0; first > 0; --first) {
    length += (*pieces)[first].end - (*pieces)[first].begin;
    if (length >= kLongestUnfinishedToken) break;
  }
  const JoinedText line(*pieces, rows, first);
  const size_t end = line.text.find_last_not_of(' ') + 1;  // npos + 1 == 0
  if (end == 0) return;
  if (auto start = unfinished_.start_at_end(std::string_view(line.text).substr(0, end))) {
    std::vector<ChainSpan> spans;
    spans_in_pieces(*pieces, line, first, *start, end, spans);
    redact_chain_spans(rows, *pieces, spans);
  }
}

void PtyFilter::cover_remembered(const std::vector<screen::RowText>& rows,
                                 const std::vector<Chain>& chains) {
  if (memory_.empty()) return;
  const bool all =
      remembered_generation_ != memory_.generation() || remembered_in_row_.size() != rows.size();
  if (all) {
    remembered_in_row_.assign(rows.size(), {});
    remembered_unsearched_.assign(rows.size(), 0);
  }
  remembered_generation_ = memory_.generation();
  // Rows covered whole already (a block of base64 floods a large screen with them) are not
  // searched; they are once they show some of their text.
  auto covered_whole = [&](int r) { return unjudged_[r] || fully_covered(r, rows[r]); };
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<Span>& spans = remembered_in_row_[r];
    if (all || raw_changed_[r] || remembered_unsearched_[r]) {
      spans.clear();
      remembered_unsearched_[r] = covered_whole(static_cast<int>(r));
      if (!remembered_unsearched_[r]) memory_.find_pieces(rows[r].text, spans);
    }
    for (const Span& span : spans)
      redact(static_cast<int>(r), rows[r], span.offset, span.length);
  }
  // Pieces of a secret that a row boundary cuts.
  std::vector<Span> found;
  std::vector<ChainSpan> spans;
  for (const Chain& chain : chains) {
    if (std::all_of(chain.pieces.begin(), chain.pieces.end(),
                    [&](const Piece& piece) { return covered_whole(piece.row); }))
      continue;
    const JoinedText line(chain.pieces, rows);
    found.clear();
    spans.clear();
    memory_.find_pieces(line.text, found);
    for (const Span& span : found)
      spans_in_pieces(chain.pieces, line, 0, span.offset, span.offset + span.length, spans);
    redact_chain_spans(rows, chain.pieces, spans);
  }
}

Result<void> PtyFilter::redact_title(const std::string& title) {
  if (title.empty()) return {};
  std::string covered = title;
  {
    auto lock = lock_row_cache();
    if (!lock) return lock.error();
    if (cached_match(expression_, title)) {
      covered.assign(title.size(), '*');
    } else {
      for (const Word& word : split_words(title)) {
        auto word_covered = word_is_covered(word.text);
        if (!word_covered) return word_covered.error();
        if (*word_covered) covered.replace(word.offset, word.text.size(), word.text.size(), '*');
      }
    }
  }
  std::vector<Span> remembered;
  memory_.find_pieces(title, remembered);
  for (const Span& span : remembered)
    covered.replace(span.offset, span.length, span.length, '*');
  if (covered != title) client_.set_title(std::move(covered));
  return {};
}

void PtyFilter::redact(int row_index, const screen::RowText& row, size_t offset, size_t length) {
  // A stretch of a row that this render has covered whole draws nothing new: its cells are
  // asterisks on both sides already (a row of base64 is covered by its own scan, by the chain
  // it wraps into and by the secrets remembered from it).
  const bool whole = offset == 0 && length >= row.text.size();
  if (covered_whole_now_[row_index] && offset + length <= row.text.size()) return;
  redact_secret(host_, client_, row_index, row, offset, length);
  if (whole) covered_whole_now_[row_index] = 1;
}

void PtyFilter::redact_chain_spans(const std::vector<screen::RowText>& rows,
                                   const std::vector<Piece>& pieces,
                                   const std::vector<ChainSpan>& spans) {
  for (const ChainSpan& span : spans) {
    const Piece& piece = pieces[span.piece];
    redact(piece.row, rows[piece.row], piece.begin + span.offset, span.length);
  }
}

std::string_view secret_of_match(std::string_view match) {
  const size_t cut = match.find_last_of(" \t=:\"'`");
  if (cut != std::string_view::npos && match.size() - cut - 1 >= SecretMemory::kPiece)
    return match.substr(cut + 1);
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t start = 0;
  while (start < match.size()) {
    size_t end = start;
    while (end < match.size() && is_letter(match[end]))
      ++end;
    if (end == start || (end < match.size() && match[end] != ' ')) break;
    if (end == match.size()) return {};  // only words: a name, no secret
    start = match.find_first_not_of(' ', end);
  }
  return start < match.size() ? match.substr(start) : std::string_view();
}

}  // namespace pty_host::filter
