#include "pty_filter.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "filter/caches.h"
#include "filter/siphash.h"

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
  screen::RowSet changed(now.rows);
  for (int r = 0; r < now.rows; ++r)
    changed[r] = target.row_stamp(r) > sent_;
  std::string out = screen::state_difference(now, seen_, &changed);
  sent_ = target.stamp();
  if (out.empty()) return out;
  const size_t row_cells = now.cols;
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

PtyFilter::PtyFilter(uint16_t rows, uint16_t cols, patterns::SecretExpression expression)
    : raw_(rows, cols),
      client_mirror_(rows, cols),
      host_mirror_(rows, cols),
      expression_(std::move(expression)) {}

Result<PtyFilter> PtyFilter::create(uint16_t rows, uint16_t cols) {
  auto expression = patterns::SecretExpression::from_secret_patterns();
  if (!expression) {
    return make_error("Failed to build secret filter. " + expression.error_message());
  }
  return PtyFilter(rows, cols, std::move(expression).value());
}

Result<FilterOutput> PtyFilter::filter_pty(std::string_view bytes) {
  absorb(bytes);
  return render();
}

void PtyFilter::absorb(std::string_view bytes, Clock::time_point judge_until) {
  query_judge_until_ = judge_until;
  raw_.process(bytes, [this](std::string_view query) { pass_query(query); });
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
  const int cols = state.cols;
  const bool all_changed = spans_of_row_.size() != static_cast<size_t>(row_count);
  if (all_changed) spans_of_row_.assign(row_count, {});
  unjudged_.resize(row_count);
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
  // Rows that run on past the right margin are also read as one line, so that a secret the
  // terminal wrapped is judged whole.
  for (int first = 0; first < row_count;) {
    int last = first;
    while (last + 1 < row_count && rows[last].reaches_right_margin)
      ++last;
    if (last > first) {
      // A run with rows not judged yet waits for them; those rows are covered meanwhile.
      bool judged = std::none_of(unjudged_.begin() + first, unjudged_.begin() + last + 1,
                                 [](uint8_t unjudged) { return unjudged != 0; });
      if (judged) {
        auto scanned = scan_wrapped_rows(rows, first, last, cols, judge_until);
        if (!scanned) return scanned.error();
        judged = *scanned;
        for (int r = first; !judged && r <= last; ++r)
          cover_unjudged(r, rows[r]);
      }
      runs_unjudged_ = runs_unjudged_ || !judged;
    }
    first = last + 1;
  }
  return redact_title(title);
}

// A row there was no time to judge in this render is covered whole for the participants until
// a later render has judged it; the local user sees it as it is.
void PtyFilter::cover_unjudged(int row_index, const screen::RowText& row) {
  if (row.text.empty()) return;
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
  } else {
    for (const Word& word : split_words(row.text)) {
      auto covered = word_is_covered(word.text);
      if (!covered) return covered.error();
      if (*covered) spans.push_back({word.offset, word.text.size()});
    }
  }
  row_spans_.put(key, spans);
  return spans;
}

namespace {

// Rows [first, last] read as one line: every row but the last runs to the right margin, so
// its blank cells up to the margin count as spaces.
struct JoinedRows {
  std::string text;
  std::vector<size_t> starts;  // byte offset of each row in `text`
  int first = 0;

  JoinedRows(const std::vector<screen::RowText>& rows, int first_row, int last_row)
      : first(first_row) {
    for (int r = first_row; r <= last_row; ++r) {
      starts.push_back(text.size());
      text += rows[r].text;
      if (r < last_row) text.append(rows[r].trailing_blanks, ' ');
    }
  }

  int row_of(size_t offset) const {
    auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return first + static_cast<int>(after - starts.begin()) - 1;
  }
};

}  // namespace

// A search for a wrapped secret spans enough rows to hold this many characters.
constexpr int kLongestWrappedSecret = 320;

Result<bool> PtyFilter::scan_wrapped_rows(const std::vector<screen::RowText>& rows, int first,
                                          int last, int cols, Clock::time_point judge_until) {
  // The expression, from every row of the run over the rows that follow it. Each start is
  // searched on its own, because a match may need a word boundary where a row begins, which
  // joining to the row before would take away. A row in which no match can even begin and run
  // to its end needs no search.
  const int window = std::max(2, (kLongestWrappedSecret + cols - 1) / cols + 1);
  // Rows that their own scan covered whole have nothing a search across rows could still cover.
  std::vector<uint8_t> whole(static_cast<size_t>(last - first + 1));
  for (int r = first; r <= last; ++r)
    whole[r - first] = fully_covered(r, rows[r]);
  auto all_whole = [&](int from, int to) {
    return std::all_of(whole.begin() + (from - first), whole.begin() + (to - first) + 1,
                       [](uint8_t w) { return w != 0; });
  };
  const uint64_t searches_before = searches_;  // however late, one search no cache knew gets on
  for (int from = first; from < last; ++from) {
    if (all_whole(from, std::min(last, from + window - 1))) continue;
    if (searches_ != searches_before && Clock::now() >= judge_until) return false;
    const uint64_t key = hash(rows[from].text);
    std::optional<bool> runs_on = runs_past_end_.get(key);
    if (!runs_on) {
      ++searches_;
      runs_on = expression_.may_run_past_end(rows[from].text +
                                             std::string(rows[from].trailing_blanks, ' '));
      runs_past_end_.put(key, *runs_on);
    }
    if (!*runs_on) continue;
    if (auto scanned = scan_joined_rows(rows, from, std::min(last, from + window - 1)); !scanned) {
      return scanned.error();
    }
  }
  // The word rule: words that cross a row boundary of the whole run.
  if (all_whole(first, last)) return true;
  const JoinedRows line(rows, first, last);
  auto lock = lock_row_cache();
  if (!lock) return lock.error();
  for (const Word& word : split_words(line.text)) {
    if (word.text.empty()) continue;
    const int start_row = line.row_of(word.offset);
    const int end_row = line.row_of(word.offset + word.text.size() - 1);
    if (start_row == end_row) continue;  // within one row: the row scan has judged it
    auto covered = word_is_covered(word.text);
    if (!covered) return covered.error();
    if (!*covered) continue;
    for (int r = start_row; r <= end_row; ++r) {
      const size_t row_start = line.starts[r - first];
      const std::string& text = rows[r].text;
      const size_t begin = std::max(word.offset, row_start) - row_start;
      const size_t end = std::min(word.offset + word.text.size(), row_start + text.size());
      if (end <= row_start + begin) continue;
      redact(r, rows[r], begin, end - row_start - begin);
    }
  }
  return true;
}

Result<void> PtyFilter::scan_joined_rows(const std::vector<screen::RowText>& rows, int first,
                                         int last) {
  const JoinedRows line(rows, first, last);
  auto lock = lock_row_cache();
  if (!lock) return lock.error();
  if (!cached_match(expression_, line.text, &searches_)) return {};
  // Rows that a match spans are covered whole, as a matching row is.
  std::vector<bool> covered(last - first + 1, false);
  size_t from = 0;
  while (auto match = expression_.find(line.text, from)) {
    const size_t end = std::max(match->end, match->begin + 1);
    const int start_row = line.row_of(match->begin);
    const int end_row = line.row_of(std::min(end, line.text.size()) - 1);
    if (start_row != end_row) {
      for (int r = start_row; r <= end_row; ++r)
        covered[r - first] = true;
    }
    if (end >= line.text.size()) break;
    from = end;
  }
  for (int r = first; r <= last; ++r) {
    if (!covered[r - first] || rows[r].text.empty()) continue;
    redact(r, rows[r], 0, rows[r].text.size());
  }
  return {};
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
  if (covered != title) client_.set_title(std::move(covered));
  return {};
}

void PtyFilter::redact(int row_index, const screen::RowText& row, size_t offset, size_t length) {
  redact_secret(host_, client_, row_index, row, offset, length);
}

}  // namespace pty_host::filter
