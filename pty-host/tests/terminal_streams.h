// Random terminal byte streams for property tests: text (with wide and combining characters),
// cursor moves, attributes, erases, inserts and deletes, scroll regions, the alternate screen,
// input modes and titles.
#pragma once

#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

namespace pty_host::test {

inline std::string random_terminal_stream(uint32_t seed, int ops, int rows, int cols) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  static const std::vector<std::string> words = {"hello",
                                                 "ls -la",
                                                 "é",
                                                 "中文",
                                                 "e\xcc\x81",
                                                 "\xf0\x9f\x98\x80",
                                                 "  ",
                                                 "x",
                                                 "\t",
                                                 "ab|cd",
                                                 "ghp_0123456789abcdefABCDEF0123456789abcd",
                                                 "/usr/lib/x86_64",
                                                 "ñandú"};
  static const std::vector<std::string> modes = {
      "\x1b[?1h",    "\x1b[?1l",    "\x1b=",       "\x1b>",       "\x1b[?2004h", "\x1b[?2004l",
      "\x1b[?1000h", "\x1b[?1002h", "\x1b[?1003l", "\x1b[?1006h", "\x1b[?1006l", "\x1b[?1005h",
      "\x1b[?25l",   "\x1b[?25h",   "\x1b[?9h",    "\x1b[?1000l", "\x1b[!p"};
  std::string out;
  for (int i = 0; i < ops; ++i) {
    switch (pick(16)) {
      case 0:
      case 1:
      case 2:
        out += words[pick(words.size())];
        break;
      case 3:
        out += fmt::format("\x1b[{};{}H", pick(rows + 2) + 1, pick(cols + 2) + 1);
        break;
      case 4: {
        static const std::vector<std::string> sgr = {
            "0",          "1",  "3",  "4",  "21", "5",   "7",        "9",       "22",
            "24",         "27", "31", "42", "95", "104", "38;5;200", "48;5;17", "38;2;10;20;30",
            "48;2;1;2;3", "39", "49", "12"};
        out += "\x1b[" + sgr[pick(sgr.size())] + "m";
        break;
      }
      case 5:
        out += fmt::format("\x1b[{}K", pick(3));
        break;
      case 6:
        out += fmt::format("\x1b[{}J", pick(3));
        break;
      case 7:
        out += fmt::format("\x1b[{}X", pick(5) + 1);
        break;
      case 8: {
        static const char cmds[] = {'@', 'P', 'L', 'M', 'S', 'T'};
        out += fmt::format("\x1b[{}{}", pick(3) + 1, cmds[pick(6)]);
        break;
      }
      case 9:
        out += pick(2) ? "\r\n" : "\n";
        break;
      case 10: {
        int top = pick(rows) + 1;
        out += pick(3) == 0 ? std::string("\x1b[r")
                            : fmt::format("\x1b[{};{}r", top, top + pick(rows));
        break;
      }
      case 11:
        out += pick(2) ? "\x1b[?1049h" : "\x1b[?1049l";
        break;
      case 12:
        out += modes[pick(modes.size())];
        break;
      case 13:
        out += fmt::format("\x1b]{};title {}\x07", pick(2) ? 0 : 2, pick(100));
        break;
      case 14:
        out += pick(2) ? "\x1bM" : "\b";
        break;
      case 15:
        out += std::string(cols - 1, "abc=-"[pick(5)]);
        break;
    }
  }
  return out;
}

}  // namespace pty_host::test
