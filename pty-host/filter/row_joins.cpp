#include "filter/row_joins.h"

#include <algorithm>
#include <optional>

namespace pty_host::filter {

using screen::RowText;
using screen::ScreenState;

namespace {

// Rows narrower than this are not taken for pieces of a fixed-width word.
constexpr int kNarrowestFixedWidth = 8;

// U+2502, U+2503 and U+2551 in UTF-8: the vertical rules of tmux, screen and file managers
// (libvterm turns the line-drawing set's "x" into U+2502).
bool is_rule_at(const std::string& text, size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xE2) return false;
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  const auto b2 = static_cast<unsigned char>(text[i + 2]);
  return (b1 == 0x94 && (b2 == 0x82 || b2 == 0x83)) || (b1 == 0x95 && b2 == 0x91);
}

// The bytes of `row` drawn in columns [first, end).
std::pair<size_t, size_t> bytes_in(const RowText& row, int first, int end) {
  const auto& columns = row.columns;
  if (first == 0 && (columns.empty() || columns.back() < end)) return {0, columns.size()};
  const auto from = std::lower_bound(columns.begin(), columns.end(), first);
  const auto to = std::lower_bound(from, columns.end(), end);
  return {static_cast<size_t>(from - columns.begin()), static_cast<size_t>(to - columns.begin())};
}

// A row's text in a column range, without the blanks around it.
struct Trimmed {
  size_t begin = 0, end = 0;  // bytes
  int first_column = 0;
  int end_column = 0;  // one past the last character's column
};

std::optional<Trimmed> trimmed(const RowText& row, int first, int end) {
  auto [begin, stop] = bytes_in(row, first, end);
  while (begin < stop && row.text[begin] == ' ')
    ++begin;
  while (stop > begin && row.text[stop - 1] == ' ')
    --stop;
  if (begin == stop) return std::nullopt;
  return Trimmed{begin, stop, row.columns[begin], row.columns[stop - 1] + 1};
}

struct Link {
  Chain::Kind kind;
  Piece from, to;
  int width_end = 0;        // fixed width: where the upper row's text ends
  bool same_width = false;  // fixed width: the lower row's text ends there too
};

// How row `r` runs on into row `r + 1` in columns [first, end), if it does.
std::optional<Link> link_between(const ScreenState& state, const std::vector<RowText>& rows, int r,
                                 int first, int end) {
  const RowText& upper = rows[r];
  const RowText& lower = rows[r + 1];
  const bool margin = end == state.cols;
  // At the margin a wrapped line may end in blanks (the terminal wrapped after a space); at a
  // pane's edge a pane cleared with spaces would look wrapped on every row, so a character
  // must stand there.
  const screen::Cell& edge = state.at(r, end - 1);
  const bool reaches_edge = margin
                                ? upper.reaches_right_margin
                                : !edge.erased() && !(edge.chars[0] == ' ' && edge.chars[1] == 0);
  if (reaches_edge) {
    auto [from_begin, from_end] = bytes_in(upper, first, end);
    auto [to_begin, to_end] = bytes_in(lower, first, end);
    while (to_end > to_begin && lower.text[to_end - 1] == ' ')
      --to_end;  // blanks before a rule further right
    return Link{Chain::Kind::Wrapped,
                {r, from_begin, from_end, margin ? upper.trailing_blanks : 0},
                {r + 1, to_begin, to_end, 0}};
  }
  const auto a = trimmed(upper, first, end);
  const auto b = trimmed(lower, first, end);
  if (!a || !b || a->first_column != b->first_column || b->end_column > a->end_column ||
      a->end_column - a->first_column < kNarrowestFixedWidth)
    return std::nullopt;
  if (!is_token_char(upper.text[a->end - 1]) || !is_token_char(lower.text[b->begin]))
    return std::nullopt;
  return Link{Chain::Kind::FixedWidth,
              {r, a->begin, a->end, 0},
              {r + 1, b->begin, b->end, 0},
              a->end_column,
              b->end_column == a->end_column};
}

std::vector<int> common_columns(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// A chain that reaches the row being looked at, with the columns it runs in.
struct OpenChain {
  Chain chain;
  int first = 0, end = 0;
  int width_end = 0;
};

Chain finished(OpenChain open) {
  open.chain.first_column = open.first;
  open.chain.end_column = open.end;
  return std::move(open.chain);
}

}  // namespace

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=' || c == '_' || c == '-';
}

Piece piece_around(const RowText& row, int row_index, int column, int cols) {
  // A cursor on a rule waits to wrap in the pane to its left.
  int first = 0, end = cols;
  for (int rule : rule_columns(row)) {
    if (rule < column) first = rule + 1;
    if (rule >= column) {
      end = rule;
      break;
    }
  }
  auto [begin, stop] = bytes_in(row, first, end);
  return {row_index, begin, stop, 0};
}

std::vector<int> rule_columns(const RowText& row) {
  std::vector<int> columns;
  for (size_t i = row.text.find('\xE2'); i != std::string::npos; i = row.text.find('\xE2', i + 1)) {
    if (is_rule_at(row.text, i)) columns.push_back(row.columns[i]);
  }
  return columns;
}

std::vector<Chain> find_chains(const ScreenState& state, const std::vector<RowText>& rows) {
  std::vector<Chain> done;
  std::vector<OpenChain> open, still_open;
  const int row_count = static_cast<int>(rows.size());
  std::vector<int> rules_above, rules_below;
  if (row_count > 0) rules_below = rule_columns(rows[0]);
  for (int r = 0; r + 1 < row_count; ++r) {
    rules_above = std::move(rules_below);
    rules_below = rule_columns(rows[r + 1]);
    std::vector<int> edges = common_columns(rules_above, rules_below);
    edges.push_back(state.cols);
    int first = 0;
    for (int edge : edges) {
      const int end = edge;
      const int segment_first = first;
      first = edge + 1;
      if (end - segment_first < 2) continue;
      const auto link = link_between(state, rows, r, segment_first, end);
      if (!link) continue;
      auto continued = std::find_if(open.begin(), open.end(), [&](const OpenChain& o) {
        return o.first == segment_first && o.end == end && o.chain.kind == link->kind &&
               (link->kind == Chain::Kind::Wrapped || o.width_end == link->width_end);
      });
      if (continued != open.end()) {
        continued->chain.pieces.back() = link->from;
        continued->chain.pieces.push_back(link->to);
        continued->chain.ends_short = link->kind == Chain::Kind::FixedWidth && !link->same_width;
        still_open.push_back(std::move(*continued));
        open.erase(continued);
      } else if (link->kind == Chain::Kind::Wrapped || link->same_width) {
        // A fixed width shows in two rows of it; a shorter row may only end a run of them.
        still_open.push_back(OpenChain{Chain{link->kind, {link->from, link->to}}, segment_first,
                                       end, link->width_end});
      }
    }
    for (OpenChain& ended : open)
      done.push_back(finished(std::move(ended)));
    open = std::move(still_open);
    still_open.clear();
  }
  for (OpenChain& ended : open)
    done.push_back(finished(std::move(ended)));
  return done;
}

JoinedText::JoinedText(const std::vector<Piece>& pieces, const std::vector<RowText>& rows,
                       size_t first, size_t count) {
  const size_t last = std::min(pieces.size(), first + std::min(count, pieces.size()));
  for (size_t i = first; i < last; ++i) {
    const Piece& piece = pieces[i];
    starts.push_back(text.size());
    text.append(rows[piece.row].text, piece.begin, piece.end - piece.begin);
    if (i + 1 < last) text.append(piece.padding, ' ');
  }
}

size_t JoinedText::piece_at(size_t offset) const {
  auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  return static_cast<size_t>(after - starts.begin()) - 1;
}

}  // namespace pty_host::filter
