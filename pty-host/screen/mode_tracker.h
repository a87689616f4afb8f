// The input modes and the window title, which libvterm's state layer keeps to itself, followed
// with a parser-only libvterm instance of their own.
#pragma once

#include <string>
#include <string_view>

#include "screen/screen.h"

struct VTerm;

namespace pty_host::screen {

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
  // A scroll region was set since the last `forget_scroll_region`.
  bool scroll_region_set() const { return scroll_region_set_; }
  void forget_scroll_region() { scroll_region_set_ = false; }

 private:
  static int on_csi(const char* leader, const long args[], int argcount, const char* intermed,
                    char command, void* user);
  static int on_escape(const char* bytes, size_t len, void* user);
  static int on_osc(const char* command, size_t len, void* user);
  void set_private_mode(long mode, bool on);
  void set_mouse(MouseMode mode, bool on);
  void set_encoding(MouseEncoding encoding, bool on);

  VTerm* parser_ = nullptr;
  Modes modes_;
  std::string title_;
  bool scroll_region_set_ = false;
};

}  // namespace pty_host::screen
