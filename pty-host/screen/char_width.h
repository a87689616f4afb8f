// How many columns a character takes on a viewer's terminal. The tables are the C library's
// (glibc's wcwidth), which the terminals and programs that viewers use agree with; libvterm
// 0.1.4's own tables stop at Unicode 5 and would draw newer emoji one column wide.
#pragma once

#include <cstdint>

namespace pty_host::screen {

// 0 for U+0000 and characters that join the one before (combining marks, zero-width
// characters), -1 for C0 and C1 controls (as libvterm counts them), 2 for wide characters,
// 1 for everything else, unassigned code points included.
int char_width(uint32_t cp);

// libvterm counts these characters differently: it is given a stand-in that it counts as
// `char_width` says, and the character itself goes into the cell. The stand-ins themselves are
// among them, so that a stand-in in a cell always stands for something.
bool needs_stand_in(uint32_t cp);
uint32_t stand_in_for(uint32_t cp);
bool is_stand_in(uint32_t cp);

}  // namespace pty_host::screen
