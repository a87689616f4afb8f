#include "gui/font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

namespace gui {
namespace {

// HarfBuzz positions are in 26.6 fixed point when the font scale is set to size * 64.
constexpr float kUnits = 64.0f;

// The FreeType library outlives every face made from it: cairo may keep a face (and so its
// FreeType face) in its caches after the book is gone.
struct Library {
  FT_Library ft = nullptr;
  Library() {
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

struct FaceOwner {
  FT_Face face;
  std::shared_ptr<Library> library;
};

// Shaping sets sizes on its own font; cairo keeps its size state for the face it draws with and
// must never see the size change behind its back, so each font has one of each. Fonts loaded
// from bytes are shaped through FreeType (which reads WOFF2); system fonts through HarfBuzz's
// own font functions, which also give the advances of bitmap-only (colour emoji) fonts.
struct Face {
  FT_Face shaping_ft = nullptr;  // fonts from bytes only
  hb_font_t* hb = nullptr;
  cairo_font_face_t* cairo = nullptr;
  Weight weight = Weight::Medium;
  std::string name;

  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face() {
    if (hb) hb_font_destroy(hb);
    // The cairo face holds its own reference on the FreeType face it draws with.
    if (cairo) cairo_font_face_destroy(cairo);
  }
};

std::string face_name(FT_Face face) {
  return std::string(face->family_name ? face->family_name : "") + " " +
         (face->style_name ? face->style_name : "");
}

// A cairo face drawing with `drawn`, which it releases when cairo lets go of the face.
cairo_font_face_t* cairo_face_for(FT_Face drawn, std::shared_ptr<Library> library, int load_flags) {
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(drawn, load_flags);
  static const cairo_user_data_key_t key{};
  auto* owner = new FaceOwner{drawn, std::move(library)};
  auto release = [](void* p) {
    auto* o = static_cast<FaceOwner*>(p);
    FT_Done_Face(o->face);
    delete o;
  };
  if (cairo_font_face_set_user_data(face, &key, owner, release) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    release(owner);
    return nullptr;
  }
  return face;
}

bool has_glyph(const Face& face, char32_t c) {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(face.hb, c, &glyph) && glyph != 0;
}

// Characters drawn with the character before them: marks, joiners, variation selectors, emoji
// modifiers and tags.
bool continues_cluster(char32_t c) {
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
      (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
      (c >= 0xE0020 && c <= 0xE007F))
    return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

// Pictographs that should come from a colour emoji font rather than a text font that happens to
// have a plain drawing of them.
bool is_emoji(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) ||
         (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0x2300 && c <= 0x23FF);
}

// The code points of UTF-8 text; an ill-formed byte stands alone as U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = byte(at);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 0;
    bool valid = length > 0 && lead <= 0xF4 && at + length <= text.size();
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; valid && i < length; ++i) {
      valid = (byte(at + i) & 0xC0) == 0x80;
      value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (!valid || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      out.push_back(0xFFFD);
      ++at;
      continue;
    }
    out.push_back(value);
    at += length;
  }
  return out;
}

// Embedding levels of one paragraph, its direction taken from its first strong character.
std::vector<FriBidiLevel> bidi_levels(const std::vector<char32_t>& text) {
  const auto n = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiLevel> levels(text.size(), 0);
  const bool any_rtl = std::any_of(text.begin(), text.end(), [](char32_t c) {
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    return FRIBIDI_IS_RTL(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type);
  });
  if (!any_rtl) return levels;
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) ==
      0) {
    std::fill(levels.begin(), levels.end(), 0);
  }
  return levels;
}

// The script of each character; common and inherited characters take the script around them.
std::vector<hb_script_t> scripts_of(const std::vector<char32_t>& text) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(text.size(), HB_SCRIPT_COMMON);
  hb_script_t current = HB_SCRIPT_COMMON;
  for (size_t i = 0; i < text.size(); ++i) {
    const hb_script_t s = hb_unicode_script(unicode, text[i]);
    if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) current = s;
    scripts[i] = current;
  }
  // Leading common characters take the first real script.
  const auto first = std::find_if(scripts.begin(), scripts.end(),
                                  [](hb_script_t s) { return s != HB_SCRIPT_COMMON; });
  if (first != scripts.end()) std::fill(scripts.begin(), first, *first);
  return scripts;
}

struct Run {
  size_t start = 0;
  size_t length = 0;
  FriBidiLevel level = 0;
  const Face* face = nullptr;
  hb_script_t script = HB_SCRIPT_COMMON;
};

// Runs from logical to visual order: from the highest level down to the lowest odd one, every
// stretch of runs at that level or above is reversed.
void to_visual_order(std::vector<Run>& runs) {
  if (runs.empty()) return;
  FriBidiLevel highest = 0, lowest_odd = 255;
  for (const Run& run : runs) {
    highest = std::max(highest, run.level);
    if (run.level % 2) lowest_odd = std::min(lowest_odd, run.level);
  }
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < runs.size() && runs[end].level >= level)
        ++end;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i),
                   runs.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
}

enum class Need { Text, Emoji };

}  // namespace

struct FontBook::Impl {
  std::shared_ptr<Library> library = std::make_shared<Library>();
  std::vector<std::unique_ptr<Face>> faces;   // loaded from bytes, in load order
  std::vector<std::unique_ptr<Face>> system;  // system fonts, loaded when first needed
  std::map<std::pair<std::string, int>, const Face*> system_by_file;
  std::unordered_map<uint64_t, const Face*> fallback_cache;  // (character, weight) -> face
  FcConfig* config = nullptr;
  std::map<std::pair<Need, Weight>, FcFontSet*> sorted;
  // Shaping sets the fonts' sizes and fills the caches; the book may be used from several
  // threads (the tab window's and the controller's).
  mutable std::mutex mutex;

  ~Impl() {
    for (auto& [key, set] : sorted)
      if (set) FcFontSetDestroy(set);
    if (config) FcConfigDestroy(config);
  }

  const Face* find(Weight weight) const {
    for (const auto& face : faces)
      if (face->weight == weight) return face.get();
    return faces.empty() ? nullptr : faces.front().get();
  }

  // The system fonts in fontconfig's order of preference for a sans-serif text of this weight,
  // or for emoji.
  FcFontSet* sorted_fonts(Need need, Weight weight) {
    auto [it, inserted] = sorted.try_emplace({need, weight}, nullptr);
    if (!inserted) return it->second;
    if (!config) config = FcInitLoadConfigAndFonts();
    if (!config) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(
        pattern, FC_FAMILY,
        reinterpret_cast<const FcChar8*>(need == Need::Emoji ? "emoji" : "sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        weight == Weight::Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    it->second = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    return it->second;
  }

  const Face* system_face(FcPattern* font, Weight weight) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    const std::pair<std::string, int> key{reinterpret_cast<const char*>(file), index};
    if (auto found = system_by_file.find(key); found != system_by_file.end()) return found->second;
    system_by_file[key] = nullptr;  // a file that fails is not tried again

    FT_Face drawn = nullptr;
    if (!library->ft || FT_New_Face(library->ft, key.first.c_str(), index, &drawn) != 0)
      return nullptr;
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(key.first.c_str());
    if (!blob) {
      FT_Done_Face(drawn);
      return nullptr;
    }
    hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(index));
    hb_blob_destroy(blob);
    auto face = std::make_unique<Face>();
    face->hb = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    face->weight = weight;
    face->name = face_name(drawn);
    FcBool color = FcFalse;
    FcPatternGetBool(font, FC_COLOR, 0, &color);
    face->cairo = cairo_face_for(drawn, library, color ? FT_LOAD_COLOR : FT_LOAD_DEFAULT);
    if (!face->cairo) return nullptr;
    const Face* out = face.get();
    system.push_back(std::move(face));
    system_by_file[key] = out;
    return out;
  }

  // The first font of the sorted list that has the character. For text the Noto Sans families
  // come first, then the other Noto families, then any; for emoji, fontconfig's own order (the
  // colour emoji font before symbol fonts that have plain drawings of some).
  const Face* first_with(FcFontSet* set, char32_t c, Weight weight, Need need) {
    if (!set) return nullptr;
    const auto preferences = need == Need::Emoji
                                 ? std::vector<std::string_view>{""}
                                 : std::vector<std::string_view>{"Noto Sans", "Noto", ""};
    for (std::string_view preferred : preferences) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcCharSet* chars = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
            !FcCharSetHasChar(chars, c))
          continue;
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch ||
            !std::string_view(reinterpret_cast<const char*>(family)).starts_with(preferred))
          continue;
        if (const Face* face = system_face(font, weight); face && has_glyph(*face, c)) return face;
      }
    }
    return nullptr;
  }

  const Face* fallback(char32_t c, Weight weight) {
    const uint64_t key = (uint64_t{c} << 1) | (weight == Weight::Bold ? 1 : 0);
    if (auto found = fallback_cache.find(key); found != fallback_cache.end()) return found->second;
    const Face* face = nullptr;
    if (is_emoji(c)) face = first_with(sorted_fonts(Need::Emoji, weight), c, weight, Need::Emoji);
    if (!face) face = first_with(sorted_fonts(Need::Text, weight), c, weight, Need::Text);
    fallback_cache.emplace(key, face);
    return face;
  }

  // The face each character is drawn with.
  std::vector<const Face*> faces_for(const std::vector<char32_t>& text, const Face& primary,
                                     Weight weight) {
    std::vector<const Face*> out(text.size(), &primary);
    for (size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      if (i > 0 && continues_cluster(c)) {
        out[i] = out[i - 1];
      } else if (!has_glyph(primary, c)) {
        const Face* face = fallback(c, weight);
        out[i] = face ? face : &primary;  // nothing has it: the face's own missing glyph
      }
    }
    return out;
  }

  void set_size(const Face& face, float size) {
    const auto scale = static_cast<int>(size * kUnits);
    hb_font_set_scale(face.hb, scale, scale);
    if (face.shaping_ft) {
      FT_Set_Char_Size(face.shaping_ft, 0, scale, 72, 72);
      hb_ft_font_changed(face.hb);
    }
  }

  void shape_run(const std::vector<char32_t>& text, const Run& run, float size, float& pen,
                 ShapedText& out) {
    set_size(*run.face, size);
    hb_buffer_t* buffer = hb_buffer_create();
    // The whole line goes in as context, so joining scripts join across run edges.
    hb_buffer_add_codepoints(buffer, reinterpret_cast<const hb_codepoint_t*>(text.data()),
                             static_cast<int>(text.size()), static_cast<unsigned>(run.start),
                             static_cast<int>(run.length));
    hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, run.script);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(run.face->hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
      out.glyphs.push_back({info[i].codepoint, pen + pos[i].x_offset / kUnits,
                            -pos[i].y_offset / kUnits, run.face->cairo});
      pen += pos[i].x_advance / kUnits;
    }
    hb_buffer_destroy(buffer);
  }
};

FontBook::FontBook() : impl_(std::make_unique<Impl>()) {}

FontBook::~FontBook() = default;

trellune_shared::Result<void> FontBook::load(std::span<const uint8_t> bytes) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->library->ft) return trellune_shared::make_error("font library unavailable");
  FT_Face ft = nullptr;
  FT_Face drawn = nullptr;
  const auto size = static_cast<FT_Long>(bytes.size());
  if (FT_New_Memory_Face(impl_->library->ft, bytes.data(), size, 0, &ft) != 0)
    return trellune_shared::make_error("not a font file");
  if (FT_New_Memory_Face(impl_->library->ft, bytes.data(), size, 0, &drawn) != 0) {
    FT_Done_Face(ft);
    return trellune_shared::make_error("not a font file");
  }
  auto face = std::make_unique<Face>();
  face->shaping_ft = ft;
  face->weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? Weight::Bold : Weight::Medium;
  face->name = face_name(ft);
  face->hb = hb_ft_font_create_referenced(ft);
  FT_Done_Face(ft);  // the HarfBuzz font holds its own reference
  face->cairo = cairo_face_for(drawn, impl_->library, 0);
  if (!face->cairo) return trellune_shared::make_error("font face could not be set up");
  impl_->faces.push_back(std::move(face));
  return trellune_shared::ok();
}

ShapedText FontBook::shape(std::string_view text, float size, Weight weight) const {
  std::lock_guard lock(impl_->mutex);
  ShapedText out;
  const Face* primary = impl_->find(weight);
  if (!primary || !(size > 0)) return out;
  impl_->set_size(*primary, size);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(primary->hb, &extents);
  out.ascent = extents.ascender / kUnits;
  out.descent = -extents.descender / kUnits;
  out.face = primary->cairo;

  const std::vector<char32_t> chars = decode_utf8(text);
  const std::vector<FriBidiLevel> levels = bidi_levels(chars);
  const std::vector<const Face*> faces = impl_->faces_for(chars, *primary, weight);
  const std::vector<hb_script_t> scripts = scripts_of(chars);
  std::vector<Run> runs;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (!runs.empty() && runs.back().level == levels[i] && runs.back().face == faces[i] &&
        runs.back().script == scripts[i]) {
      ++runs.back().length;
      continue;
    }
    runs.push_back({i, 1, levels[i], faces[i], scripts[i]});
  }
  to_visual_order(runs);
  out.glyphs.reserve(chars.size());
  float pen = 0;
  for (const Run& run : runs)
    impl_->shape_run(chars, run, size, pen, out);
  out.width = pen;
  return out;
}

bool FontBook::has_fonts() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->faces.empty();
}

std::vector<std::string> FontBook::loaded_names() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> names;
  for (const auto& face : impl_->faces)
    names.push_back(face->name);
  return names;
}

std::vector<std::string> FontBook::face_names(const ShapedText& text) const {
  std::lock_guard lock(impl_->mutex);
  std::unordered_map<const cairo_font_face_t*, std::string> by_face;
  for (const auto* list : {&impl_->faces, &impl_->system})
    for (const auto& face : *list)
      by_face.emplace(face->cairo, face->name);
  std::vector<std::string> names;
  for (const Glyph& glyph : text.glyphs) {
    auto found = by_face.find(glyph.face ? glyph.face : text.face);
    names.push_back(found == by_face.end() ? std::string() : found->second);
  }
  return names;
}

}  // namespace gui
