// The input modes and the window title, which libvterm's state layer keeps to itself, followed
// with a parser-only libvterm instance of their own; and what decides how text is drawn
// (character sets, insert mode, protection, left and right margins), so that plain text can be
// written into the screen without going through libvterm.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen.h"

struct VTerm;

namespace pty_host::screen {

// What libvterm's state layer does with printable text, as far as writing it directly needs to
// know. Kept on the safe side: a state this cannot be sure of counts as not plain.
struct TextState {
  // Character sets G0 to G3: true while one is ASCII.
  std::array<bool, 4> ascii_set{true, true, true, true};
  uint8_t gl = 0;            // the set invoked into GL (SI, SO, LS2, LS3)
  int8_t single_shift = -1;  // SS2 or SS3 waiting for the next character
  bool insert = false;
  bool protect = false;
  bool left_right_margins = false;

  // Printable ASCII is drawn as itself, one cell per byte, in the current pen, and leaves the
  // rest of the row where it is.
  bool plain() const {
    return ascii_set[gl] && (single_shift < 0 || ascii_set[single_shift]) && !insert && !protect &&
           !left_right_margins;
  }
  // A control: SO and SI switch the GL set; SS2 and SS3 (ESC N and ESC O, which libvterm's
  // parser hands on as C1 controls) shift the next character.
  void control(unsigned char c) {
    if (c == 0x0E) gl = 1;
    if (c == 0x0F) gl = 0;
    if (c == 0x8E) single_shift = 2;
    if (c == 0x8F) single_shift = 3;
  }
};

// The character attributes that libvterm 0.1.4 parses but drops: they are followed here, with
// the same resets, saves and restores that libvterm applies to its own pen.
struct ExtraAttrs {
  bool dim = false;
  bool conceal = false;
  bool overline = false;
  bool operator==(const ExtraAttrs&) const = default;
};

class ModeTracker {
 public:
  ModeTracker();
  ~ModeTracker();
  ModeTracker(const ModeTracker&) = delete;
  ModeTracker& operator=(const ModeTracker&) = delete;

  // Program output, or only its control sequences: text outside a sequence changes nothing
  // here, so a caller that knows where the sequences lie may leave the text out.
  void feed(std::string_view bytes);

  const Modes& modes() const { return modes_; }
  const std::string& title() const { return title_; }
  const ExtraAttrs& extra_attrs() const { return attrs_; }
  TextState& text() { return text_; }
  const TextState& text() const { return text_; }
  // A scroll region was set since the last `forget_scroll_region`.
  bool scroll_region_set() const { return scroll_region_set_; }
  void forget_scroll_region() { scroll_region_set_ = false; }

 private:
  static int on_csi(const char* leader, const long args[], int argcount, const char* intermed,
                    char command, void* user);
  static int on_escape(const char* bytes, size_t len, void* user);
  static int on_osc(const char* command, size_t len, void* user);
  static int on_control(unsigned char control, void* user);
  void set_private_mode(long mode, bool on);
  void set_mouse(MouseMode mode, bool on);
  void set_encoding(MouseEncoding encoding, bool on);
  void set_graphic_rendition(const long args[], int argcount);
  void save_attrs(bool save);

  VTerm* parser_ = nullptr;
  Modes modes_;
  std::string title_;
  TextState text_;
  ExtraAttrs attrs_;
  ExtraAttrs saved_attrs_;
  bool scroll_region_set_ = false;
};

}  // namespace pty_host::screen
