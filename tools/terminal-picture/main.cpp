// terminal-picture OUT.png < screens.json
//
// Draws terminal screens side by side, each under its title, into one PNG, with the overlay's
// fonts and text renderer. The screens come as JSON, already parsed by a terminal emulator:
//   {"screens": [{"title": "…", "rows": [[{"text": "a", "fg": "#rrggbb", "bg": "#rrggbb",
//                                          "bold": true}, …], …]}, …]}
// A cell without "fg" or "bg" takes the terminal's default colours; "text" is one character
// (empty for a blank cell).
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "gui/font.h"
#include "gui/render.h"
#include "sharing-tabs/assets/assets.h"

namespace {

using nlohmann::json;

// Layout in image pixels: a screen of C columns and L lines takes C*8 + 24 by L*18 + 24 below its
// 30-pixel title band, and screens sit 16 apart and 16 from every edge of the image.
constexpr float cell_width = 8;
constexpr float line_height = 18;
constexpr float text_size = 13;
constexpr float title_height = 30;
constexpr float padding = 12;
constexpr float gap = 16;
// A light terminal, as the platform's own Terminal starts: dark text on white.
constexpr gui::Color default_fg{0.11, 0.11, 0.12, 1};
constexpr gui::Color default_bg{1, 1, 1, 1};
// Fills the whole image first, so it shows between screens and behind the titles, which are drawn
// in white.
constexpr gui::Color page{0.22, 0.23, 0.25, 1};

// An unset fg draws in default_fg; an unset bg fills nothing, leaving the screen's default_bg
// showing through.
struct Cell {
  std::string text;
  std::optional<gui::Color> fg;
  std::optional<gui::Color> bg;
  bool bold = false;
};

struct Screen {
  std::string title;
  std::vector<std::vector<Cell>> rows;
  // Rows may be ragged, so the widest row sets the width; a screen with no rows has 0 columns.
  size_t columns() const {
    size_t n = 0;
    for (const auto& row : rows)
      n = std::max(n, row.size());
    return n;
  }
};

// An absent or null key gives nullopt, so the cell takes the default colour. For "#336699" the
// value is 0x336699, giving r = 0x33/255 = 0.2, g = 0.4 and b = 0.6. A non-string value throws
// from get, and a wrong length or missing '#' throws invalid_argument; main reports both as bad
// input.
std::optional<gui::Color> parse_colour(const json& cell, const char* key) {
  auto found = cell.find(key);
  if (found == cell.end() || found->is_null()) return std::nullopt;
  std::string hex = found->get<std::string>();
  if (hex.size() != 7 || hex[0] != '#')
    throw std::invalid_argument("colour " + hex + " is not #rrggbb");
  unsigned value = std::stoul(hex.substr(1), nullptr, 16);
  return gui::Color{((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f,
                    (value & 0xFF) / 255.0f, 1};
}

// A missing "screens", "title" or "rows" throws from at(). A cell missing "text" or "bold" gets an
// empty string or false.
std::vector<Screen> parse_screens(const json& input) {
  std::vector<Screen> screens;
  for (const auto& s : input.at("screens")) {
    Screen screen{s.at("title").get<std::string>(), {}};
    for (const auto& r : s.at("rows")) {
      std::vector<Cell> row;
      for (const auto& c : r)
        row.push_back(Cell{c.value("text", std::string()), parse_colour(c, "fg"),
                           parse_colour(c, "bg"), c.value("bold", false)});
      screen.rows.push_back(std::move(row));
    }
    screens.push_back(std::move(screen));
  }
  // Rejected here because write_png would otherwise produce an image holding nothing but the outer
  // gap.
  if (screens.empty()) throw std::invalid_argument("no screens");
  return screens;
}

void fill(cairo_t* cr, gui::Rect r, gui::Color c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_fill(cr);
}

// One screen at (x, y): its title above, then the cells on the terminal's background. Each
// character is centred in its cell, so columns line up although the face is proportional.
void draw_screen(cairo_t* cr, const gui::FontBook& fonts, const Screen& screen, float x, float y,
                 float width, size_t lines) {
  // The title is shaped at 14 points bold and drawn in white within the title band directly above
  // the screen's area.
  auto title = fonts.shape(screen.title, 14, gui::Weight::Bold);
  gui::draw_text(cr, title, {x, y, width, title_height}, 14, {1, 1, 1, 1});
  // The height uses `lines`, the tallest screen's row count, so every screen gets a background of
  // the same height even when it has fewer rows.
  gui::Rect area{x, y + title_height, width, static_cast<float>(lines) * line_height + 2 * padding};
  fill(cr, area, default_bg);
  for (size_t row = 0; row < screen.rows.size(); ++row) {
    for (size_t col = 0; col < screen.rows[row].size(); ++col) {
      const Cell& cell = screen.rows[row][col];
      gui::Rect box{area.x + padding + static_cast<float>(col) * cell_width,
                    area.y + padding + static_cast<float>(row) * line_height, cell_width,
                    line_height};
      // The background is filled before the glyph, so the glyph is drawn over it.
      if (cell.bg) fill(cr, box, *cell.bg);
      // Blank and space cells skip shaping entirely; at most their background is drawn.
      if (cell.text.empty() || cell.text == " ") continue;
      auto run =
          fonts.shape(cell.text, text_size, cell.bold ? gui::Weight::Bold : gui::Weight::Medium);
      // The cell's spare width is split equally on both sides: a 6-pixel run in an 8-pixel cell
      // starts 1 pixel in, and a run wider than 8 overhangs by the same amount on each side.
      gui::Rect centred{box.x + (box.width - run.width) / 2, box.y, run.width, box.height};
      gui::draw_text(cr, run, centred, text_size, cell.fg.value_or(default_fg));
    }
  }
}

cairo_status_t write_png(const std::vector<Screen>& screens, const gui::FontBook& fonts,
                         const std::string& out) {
  // Both start at 1, so screens with no rows still give a surface of nonzero size.
  size_t columns = 1, lines = 1;
  for (const auto& s : screens) {
    columns = std::max(columns, s.columns());
    lines = std::max(lines, s.rows.size());
  }
  const float screen_width = static_cast<float>(columns) * cell_width + 2 * padding;
  // Example: two screens of 80 columns and 24 lines give screen_width 80*8 + 24 = 664, width 16 +
  // 2*(664 + 16) = 1376 and height 16 + 30 + 432 + 24 + 16 = 518.
  const float width = gap + static_cast<float>(screens.size()) * (screen_width + gap);
  const float height =
      gap + title_height + static_cast<float>(lines) * line_height + 2 * padding + gap;
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  cairo_t* cr = cairo_create(surface);
  fill(cr, {0, 0, width, height}, page);
  for (size_t i = 0; i < screens.size(); ++i)
    draw_screen(cr, fonts, screens[i], gap + static_cast<float>(i) * (screen_width + gap), gap,
                screen_width, lines);
  // The drawing context is released before the surface is written. The status from writing is
  // returned to main, which reports any failure.
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(surface, out.c_str());
  cairo_surface_destroy(surface);
  return status;
}

}  // namespace

// Exits with 2 on a usage error, and with 1 on bad input, a font that fails to load, or a PNG that
// cannot be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: terminal-picture OUT.png < screens.json\n";
    return 2;
  }
  std::vector<Screen> screens;
  try {
    screens = parse_screens(json::parse(std::cin));
  } catch (const std::exception& error) {
    std::cerr << "terminal-picture: bad input: " << error.what() << "\n";
    return 1;
  }
  // Both faces must be loaded before drawing, because draw_screen asks for Medium for plain cells
  // and Bold for titles and bold cells.
  gui::FontBook fonts;
  for (auto bytes : {sharing_tabs::assets::font_ibm_plex_sans_medium(),
                     sharing_tabs::assets::font_ibm_plex_sans_bold()}) {
    if (auto loaded = fonts.load(bytes); !loaded) {
      std::cerr << "terminal-picture: font: " << loaded.error_message() << "\n";
      return 1;
    }
  }
  cairo_status_t status = write_png(screens, fonts, argv[1]);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::cerr << "terminal-picture: " << argv[1] << ": " << cairo_status_to_string(status) << "\n";
    return 1;
  }
  return 0;
}
