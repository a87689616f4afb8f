/*
 * Parses the trellune-sharing-tab command line with CLI11 into either Args or a ParseExit. The
 * command line takes at most one of two subcommands, standalone and subprocess, and giving neither
 * is turned into an error. Numeric options pass through a validator that accepts plain decimal
 * digits only. Remote-window patterns are split at commas. Every parse error or help request is
 * turned into a ParseExit that carries the status and the text, so the caller decides how the
 * process ends.
 */
#include "bin/args.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <sstream>

namespace trellune_sharing_tab {
namespace {

constexpr const char* about =
    "Utility that overlays a \"sharing tab\" window for Trellune. This binary can be used for "
    "testing (standalone) or in a subprocess for integration into Trellune.";
constexpr const char* standalone_group = "StandaloneArgs";

// Whole numbers in decimal digits only. The parser's own conversion would take "-5" as a huge
// number (the negative wraps around), "0x10" as hexadecimal and "010" as octal.
const CLI::Validator& decimal_digits() {
  // Rejects empty or non-digit text. It then strips leading zeros, so "010" becomes "10" and "000"
  // becomes "0", and requires the number to fit in 64 bits, so "18446744073709551616" is out of
  // range. The rewritten value is what the parser then converts.
  static const CLI::Validator validator(
      [](std::string& value) -> std::string {
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
          return "not a whole decimal number: " + value;
        const size_t first = value.find_first_not_of('0');
        value = first == std::string::npos ? "0" : value.substr(first);
        uint64_t number = 0;
        if (std::from_chars(value.data(), value.data() + value.size(), number).ec != std::errc())
          return "out of range: " + value;
        return {};
      },
      "");
  return validator;
}

// Empty parts are kept: "a,,b" gives a, "", b; "x," gives x, ""; "" gives one empty string.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::variant<Args, ParseExit> parse_args(const std::vector<std::string>& argv) {
  CLI::App app{about, "trellune-sharing-tab"};
  Args args;
  app.add_flag("-v,--verbose", args.verbose);
  // Allows zero or one subcommand. The zero case is rejected by hand after parsing.
  app.require_subcommand(0, 1);

  StandaloneArgs standalone;
  std::optional<uint64_t> exit_after;
  std::vector<std::string> remote_window_mode;
  auto* standalone_app = app.add_subcommand("standalone");
  standalone_app->add_option("--display", standalone.displays)
      ->transform(decimal_digits())
      ->type_name("DISPLAYS")
      ->group(standalone_group);
  standalone_app->add_option("-e,--exit-after", exit_after)
      ->transform(decimal_digits())
      ->type_name("EXIT_AFTER")
      ->group(standalone_group);
  // expected(0, 1) lets the option appear bare, and TakeAll gathers every occurrence.
  auto* remote_option =
      standalone_app
          ->add_option("--remote-window-mode", remote_window_mode,
                       "With --remote-window-mode consider all windows to be remote windows. "
                       "With --remote-window-mode x,y consider windows matching x or y in their "
                       "title or owner as remote windows.")
          ->type_name("REMOTE_WINDOW_MODE")
          ->expected(0, 1)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->group(standalone_group);
  standalone_app->add_flag("--hide-local-tabs", standalone.hide_local_tabs)
      ->group(standalone_group);
  standalone_app
      ->add_flag("--hide-remote-tabs", standalone.hide_remote_tabs,
                 "Hide tabs for \"remote\" windows, i.e. windows in `remote_window_mode`")
      ->group(standalone_group);
  standalone_app
      ->add_flag("--enable-follow-mode", standalone.enable_follow_mode,
                 "Enable the \"request to follow\"/spotlight button on local share tabs (part of "
                 "the WIP follow mode)")
      ->group(standalone_group);

  SubprocessArgs subprocess;
  auto* subprocess_app = app.add_subcommand("subprocess");
  auto* ipc_parent =
      subprocess_app->add_option("--ipc-parent", subprocess.ipc_parent)->type_name("IPC_PARENT");
  auto* init_ipc_parent =
      subprocess_app->add_option("--init-ipc-parent", subprocess.init_ipc_parent)
          ->type_name("INIT_IPC_PARENT");
  subprocess_app->add_flag("--restrict-to-shareable-windows",
                           subprocess.restrict_to_shareable_windows);

  // CLI11's vector overload of parse takes the arguments in reverse order. After reversing,
  // argv[0] is last, so pop_back drops it.
  std::vector<std::string> reversed(argv.rbegin(), argv.rend());
  if (!reversed.empty()) reversed.pop_back();  // the program name
  try {
    app.parse(reversed);
    if (standalone_app->parsed()) {
      // Example: "--remote-window-mode x,y --remote-window-mode z" gives x, y, z. A bare option
      // that leaves no value still gets one empty pattern.
      if (remote_option->count() > 0) {
        std::vector<std::string> patterns;
        for (const auto& value : remote_window_mode) {
          auto parts = split_commas(value);
          patterns.insert(patterns.end(), parts.begin(), parts.end());
        }
        if (patterns.empty()) patterns.push_back("");
        standalone.remote_window_mode = std::move(patterns);
      }
      standalone.exit_after = exit_after;
      args.mode = std::move(standalone);
    } else if (subprocess_app->parsed()) {
      // Both IPC names are checked only for the subprocess subcommand, after parsing.
      for (auto [option, name] :
           {std::pair{ipc_parent, "ipc_parent"}, std::pair{init_ipc_parent, "init_ipc_parent"}}) {
        if (option->count() == 0) {
          throw CLI::RequiredError(
              std::string("the following required argument was not provided: ") + name,
              CLI::ExitCodes::RequiredError);
        }
      }
      args.mode = std::move(subprocess);
    } else {
      throw CLI::RequiredError("a subcommand is required but one was not provided",
                               CLI::ExitCodes::RequiredError);
    }
  } catch (const CLI::ParseError& error) {
    std::ostringstream out, err;
    ParseExit exit;
    // app.exit writes the help or the error text into the matching stream and returns the exit
    // code. A help request also arrives here as a ParseError.
    exit.status = app.exit(error, out, err);
    exit.out = out.str();
    exit.err = err.str();
    return exit;
  }
  return args;
}

}  // namespace trellune_sharing_tab
