// Private key blocks (PEM, OpenSSH, SSH2, PGP armour) on the screen. Everything between a
// BEGIN and an END marker is key material; a pager shows a long key a page at a time, so a block
// whose BEGIN marker went by stays open until its END marker shows, and the rows that continue
// it from the top of the screen are key material too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace pty_host::filter {

enum class KeyMarker { None, Begin, End };
KeyMarker key_marker(std::string_view row_text);

// Whether a row can be part of a key block's body: base64 (the body, a PGP checksum), a header
// line ("Proc-Type: 4,ENCRYPTED", "Comment: ..."), possibly indented.
bool looks_like_key_body(std::string_view row_text);

class KeyBlocks {
 public:
  // Program output on its way to the screen: a BEGIN marker that scrolls away before the
  // screen is looked at still opens its block.
  void saw_output(std::string_view bytes);

  // The rows of `rows` that hold key material; `alternate` says which screen buffer they are,
  // since each buffer has its own blocks.
  std::vector<int> key_rows(const std::vector<screen::RowText>& rows, bool alternate);

 private:
  // Per buffer: a block began above the rows shown and has not ended yet.
  bool open_[2] = {false, false};
  bool was_alternate_ = false;
  // The last marker in the output since the rows were last looked at, and the end of the
  // output before, where a marker may have been cut.
  KeyMarker last_output_marker_ = KeyMarker::None;
  std::string output_tail_;
};

}  // namespace pty_host::filter
