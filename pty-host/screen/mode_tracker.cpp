/*
 * Follows the terminal state that libvterm's state layer keeps to itself, by running a parser-only
 * libvterm instance whose callbacks write into the tracker's fields. `feed` hands bytes to
 * `vterm_input_write`, and the parser calls `on_csi`, `on_escape`, `on_control` and `on_osc` with
 * `this` as user data. These set the input modes, the mouse mode and encoding, the text-drawing
 * state, the extra attributes and the title. ESC 7/8 and private modes 1048/1049 share one
 * saved-attributes slot, so the latest save is the one restored.
 */
#include "screen/mode_tracker.h"

#include <vterm.h>

#include "screen/utf8.h"

namespace pty_host::screen {

namespace {

void append_character(std::string& out, uint32_t cp) {
  // Surrogates and values above U+10FFFF are not valid characters, so they are encoded as U+FFFD
  // instead.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  append_utf8_sequence(out, cp);
}

// Keeps printable text only: a title is echoed inside a control string, so control characters
// in it would end that string early or act on the receiving terminal.
std::string printable_title(std::string_view raw) {
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    unsigned char b = static_cast<unsigned char>(raw[i]);
    // The length comes from the lead byte's high bits: 110xxxxx gives 2, 1110xxxx gives 3 and
    // 11110xxx gives 4. A stray continuation byte, or 0xF8 and above, gives 0 and is replaced.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > raw.size()) {
      append_character(out, 0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits: for len 2, 0x7F >> 2 = 0x1F keeps five; for len
    // 4, 0x7F >> 4 = 0x07 keeps three.
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    bool valid = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(raw[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      append_character(out, 0xFFFD);
      // Only the lead byte is consumed, so the byte that broke the sequence is read again as a
      // possible start.
      ++i;
      continue;
    }
    // C0 controls, DEL and C1 controls (U+0080 to U+009F) are dropped rather than replaced.
    if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) append_character(out, cp);
    i += len;
  }
  return out;
}

}  // namespace

ModeTracker::ModeTracker() {
  // The table is static and shared by every instance; each instance is told apart only by the
  // `this` passed as user data below.
  static VTermParserCallbacks callbacks = [] {
    VTermParserCallbacks c{};
    c.csi = on_csi;
    c.escape = on_escape;
    c.osc = on_osc;
    c.control = on_control;
    return c;
  }();
  // The size plays no part in parsing.
  parser_ = vterm_new(1, 2);
  vterm_set_utf8(parser_, 1);
  // Anything libvterm would write back is discarded.
  vterm_output_set_callback(
      parser_, [](const char*, size_t, void*) {}, nullptr);
  vterm_parser_set_callbacks(parser_, &callbacks, this);
}

ModeTracker::~ModeTracker() {
  vterm_free(parser_);
}

void ModeTracker::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(parser_, bytes.data(), bytes.size());
}

void ModeTracker::set_private_mode(long mode, bool on) {
  switch (mode) {
    case 1:
      modes_.application_cursor_keys = on;
      break;
    case 2004:
      modes_.bracketed_paste = on;
      break;
    case 9:
      set_mouse(MouseMode::X10, on);
      break;
    case 1000:
      set_mouse(MouseMode::Normal, on);
      break;
    case 1001:
      set_mouse(MouseMode::Highlight, on);
      break;
    case 1002:
      set_mouse(MouseMode::ButtonEvent, on);
      break;
    case 1003:
      set_mouse(MouseMode::AnyEvent, on);
      break;
    case 1005:
      set_encoding(MouseEncoding::Utf8, on);
      break;
    case 1006:
      set_encoding(MouseEncoding::Sgr, on);
      break;
    case 1015:
      set_encoding(MouseEncoding::Urxvt, on);
      break;
    case 69:
      text_.left_right_margins = on;
      break;
    case 1048:
    case 1049:
      save_attrs(on);  // as libvterm saves and restores its pen with the cursor
      break;
    default:
      break;
  }
}

// Turning a mode off clears only the active one: with 1002 on, resetting 1000 leaves 1002 in
// effect.
void ModeTracker::set_mouse(MouseMode mode, bool on) {
  if (on)
    modes_.mouse = mode;
  else if (modes_.mouse == mode)
    modes_.mouse = MouseMode::None;
}

void ModeTracker::set_encoding(MouseEncoding encoding, bool on) {
  if (on)
    modes_.mouse_encoding = encoding;
  else if (modes_.mouse_encoding == encoding)
    modes_.mouse_encoding = MouseEncoding::Default;
}

// Set saves the attributes and reset restores them.
void ModeTracker::save_attrs(bool save) {
  if (save)
    saved_attrs_ = attrs_;
  else
    attrs_ = saved_attrs_;
}

// Steps through the arguments as libvterm does, so that the colour arguments of 38 and 48 are
// not read as attributes; 58 (underline colour, which libvterm does not know) is skipped alike.
void ModeTracker::set_graphic_rendition(const long args[], int argcount) {
  for (int i = 0; i < argcount;) {
    const long arg = CSI_ARG(args[i]);
    switch (arg) {
      case CSI_ARG_MISSING:
      case 0:
        attrs_ = ExtraAttrs{};
        break;
      case 2:
        attrs_.dim = true;
        break;
      case 22:
        attrs_.dim = false;
        break;
      case 8:
        attrs_.conceal = true;
        break;
      case 28:
        attrs_.conceal = false;
        break;
      case 53:
        attrs_.overline = true;
        break;
      case 55:
        attrs_.overline = false;
        break;
      case 38:
      case 48:
      case 58:
        if (i + 1 < argcount) {
          const long kind = CSI_ARG(args[i + 1]);
          // For 38;5;196, i goes from 0 to 2 and the closing ++i lands on 3, past the index. For
          // 38;2;r;g;b, i goes to 4 and then 5. An unknown kind skips only itself.
          i += 1 + (kind == 5 ? 1 : kind == 2 ? 3 : 0);
        }
        break;
      default:
        break;
    }
    // Colon-joined sub-arguments carry CSI_ARG_HAS_MORE, so a group such as 38:2:r:g:b is passed
    // over whole, and the ++i then steps beyond its last element.
    while (i < argcount && CSI_ARG_HAS_MORE(args[i]))
      ++i;
    ++i;
  }
}

int ModeTracker::on_csi(const char* leader, const long args[], int argcount, const char* intermed,
                        char command, void* user) {
  auto* self = static_cast<ModeTracker*>(user);
  // The leader must be exactly "?", and nothing more.
  bool private_mode = leader && leader[0] == '?' && leader[1] == 0;
  bool no_intermediate = !intermed || intermed[0] == 0;
  if (private_mode && no_intermediate && (command == 'h' || command == 'l')) {
    for (int i = 0; i < argcount; ++i) {
      // Each mode in the sequence is applied, and missing arguments are skipped, so CSI ? h
      // changes nothing.
      if (!CSI_ARG_IS_MISSING(args[i])) self->set_private_mode(CSI_ARG(args[i]), command == 'h');
    }
  } else if ((!leader || !leader[0]) && intermed && intermed[0] == '!' && intermed[1] == 0 &&
             command == 'p') {
    // Soft reset.
    self->modes_.application_cursor_keys = false;
    self->modes_.application_keypad = false;
    // A soft reset clears only the fields this tracker follows and leaves the mouse modes as they
    // are.
    self->attrs_ = ExtraAttrs{};
  } else if ((!leader || !leader[0]) && no_intermediate && command == 'm') {
    self->set_graphic_rendition(args, argcount);
  } else if ((!leader || !leader[0]) && no_intermediate && command == 'r') {
    // The flag is set by any DECSTBM, including the bare form that resets the region, and stays
    // set until `forget_scroll_region`.
    self->scroll_region_set_ = true;
  } else if ((!leader || !leader[0]) && no_intermediate && (command == 'h' || command == 'l')) {
    for (int i = 0; i < argcount; ++i) {
      // Mode 4 is insert/replace.
      if (!CSI_ARG_IS_MISSING(args[i]) && CSI_ARG(args[i]) == 4)
        self->text_.insert = command == 'h';
    }
  } else if ((!leader || !leader[0]) && intermed && intermed[0] == '"' && intermed[1] == 0 &&
             command == 'q') {
    // DECSCA: 1 protects the cells written from now on; 0 and 2 do not.
    self->text_.protect = argcount > 0 && !CSI_ARG_IS_MISSING(args[0]) && CSI_ARG(args[0]) == 1;
  }
  return 1;
}

int ModeTracker::on_escape(const char* bytes, size_t len, void* user) {
  auto* self = static_cast<ModeTracker*>(user);
  if (len == 1 && bytes[0] == '=') self->modes_.application_keypad = true;
  if (len == 1 && bytes[0] == '>') self->modes_.application_keypad = false;
  // A full reset (ESC c) restores the modes, text state and attributes, but leaves `saved_attrs_`
  // and `title_` untouched.
  if (len == 1 && bytes[0] == 'c') {
    self->modes_ = Modes{};
    self->text_ = TextState{};
    self->attrs_ = ExtraAttrs{};
  }
  if (len == 1 && (bytes[0] == '7' || bytes[0] == '8')) self->save_attrs(bytes[0] == '7');
  TextState& text = self->text_;
  // Designations: ESC ( ) * + and a final byte; only 'B' is ASCII.
  if (len == 2 && bytes[0] >= '(' && bytes[0] <= '+')
    text.ascii_set[bytes[0] - '('] = bytes[1] == 'B';
  // The 96-character sets (ESC - . /) are never ASCII.
  if (len == 2 && bytes[0] >= '-' && bytes[0] <= '/') text.ascii_set[bytes[0] - ','] = false;
  if (len == 1 && bytes[0] == 'n') text.gl = 2;
  if (len == 1 && bytes[0] == 'o') text.gl = 3;
  return 1;
}

int ModeTracker::on_control(unsigned char control, void* user) {
  // Only SO, SI, SS2 and SS3 change anything in `TextState::control`; any other control is ignored
  // there.
  static_cast<ModeTracker*>(user)->text_.control(control);
  return 1;
}

int ModeTracker::on_osc(const char* command, size_t len, void* user) {
  auto* self = static_cast<ModeTracker*>(user);
  std::string_view text(command, len);
  // OSC 0 and OSC 2 set the title from the text after the semicolon, and a bare "0" or "2" clears
  // it; OSC 1 and others leave it alone.
  if (text.starts_with("0;") || text.starts_with("2;")) {
    self->title_ = printable_title(text.substr(2));
  } else if (text == "0" || text == "2") {
    self->title_.clear();
  }
  return 1;
}

}  // namespace pty_host::screen
