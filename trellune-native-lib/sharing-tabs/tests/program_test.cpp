/*
 * Exercises the sharing-tab program at three levels: pure functions (parse_args, log_directives,
 * remote_windows_for_mode), the in-process message loops (respond_to_child,
 * start_message_tx_rx_thread) driven over real channels, and whole runs of the built binary
 * through run_program. Parser tests expect either an Args holding its mode variant, or a ParseExit
 * whose status and text name the problem. The loop tests pre-load or feed one side of a channel,
 * then drop a sender or send an ending message and read back what came through, in order. The
 * binary runs search the child's stdout for expected log lines and compare its final status
 * string.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "bin/args.h"
#include "bin/logging.h"
#include "bin/standalone.h"
#include "bin/subprocess.h"
#include "sharing-tabs/tab_process.h"
#include "tests/read_all.h"
#include "trellune-shared/log_fmt.h"

namespace trellune_sharing_tab {
namespace {

using sharing_tabs::ChildProcess;
using sharing_tabs::testing::read_all;

// Holds stdout and stderr as read to end of file, and the exit status as display_string renders
// it, or the wait error's message; all three stay empty when spawning fails.
struct ProgramRun {
  std::string out;
  std::string err;
  std::string status;
};

// Runs the program to its end, reading its output on two threads so neither pipe fills.
ProgramRun run_program(const std::vector<std::string>& args) {
  // A spawn failure is recorded as a non-fatal expectation and an empty ProgramRun is returned, so
  // the calling test still runs and fails on its own comparisons.
  auto child = ChildProcess::spawn(SHARING_TAB_BIN, args);
  EXPECT_TRUE(child.ok()) << child.error_message();
  if (!child) return {};
  ProgramRun run;
  // The stderr descriptor is moved into the lambda, so the thread owns it; run is captured by
  // reference, and its err field is written only on that thread, before join.
  std::thread err_reader(
      [&, fd = child->take_stderr()]() mutable { run.err = read_all(std::move(fd)); });
  run.out = read_all(child->take_stdout());
  err_reader.join();
  // Waiting only after both reads reach end of file means all output is collected before the child
  // is reaped.
  auto status = child->wait();
  run.status = status ? sharing_tabs::display_string(*status) : status.error_message();
  return run;
}

// Covers repeated --display values kept in order, the uint32 maximum, comma splitting of
// --remote-window-mode, and flags that default to false when absent.
TEST(CommandLine, ParsesBothModes) {
  auto standalone = parse_args({"trellune-sharing-tab", "-v", "standalone", "--display", "1",
                                "--display", "4294967295", "-e", "5", "--remote-window-mode", "x,y",
                                "--hide-remote-tabs", "--enable-follow-mode"});
  ASSERT_TRUE(std::holds_alternative<Args>(standalone));
  const Args& a = std::get<Args>(standalone);
  EXPECT_TRUE(a.verbose);
  const auto& s = std::get<StandaloneArgs>(a.mode);
  // 4294967295 is the largest value a uint32_t holds, so it must parse rather than be rejected as
  // out of range.
  EXPECT_EQ(s.displays, (std::vector<uint32_t>{1, 4294967295u}));
  EXPECT_EQ(s.exit_after, 5u);
  EXPECT_EQ(s.remote_window_mode, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(s.hide_local_tabs);
  EXPECT_TRUE(s.hide_remote_tabs);
  EXPECT_TRUE(s.enable_follow_mode);

  // --remote-window-mode followed directly by another option takes no value and yields one empty
  // pattern, which remote_windows_for_mode treats as matching every window.
  auto alone = parse_args({"p", "standalone", "--remote-window-mode", "--display", "3"});
  ASSERT_TRUE(std::holds_alternative<Args>(alone));
  const auto& s2 = std::get<StandaloneArgs>(std::get<Args>(alone).mode);
  EXPECT_EQ(s2.remote_window_mode, (std::vector<std::string>{""}));
  EXPECT_EQ(s2.displays, (std::vector<uint32_t>{3}));
  // exit_after is optional: without -e it stays unset rather than being zero.
  EXPECT_FALSE(s2.exit_after);
  // Leading zeros are decimal, not octal.
  auto zeros = parse_args({"p", "standalone", "-e", "010", "--display", "09"});
  ASSERT_TRUE(std::holds_alternative<Args>(zeros));
  // 010 would be 8 as octal and 09 is not valid octal at all; both must read as decimal, giving 10
  // and 9.
  EXPECT_EQ(std::get<StandaloneArgs>(std::get<Args>(zeros).mode).exit_after, 10u);
  EXPECT_EQ(std::get<StandaloneArgs>(std::get<Args>(zeros).mode).displays,
            (std::vector<uint32_t>{9}));

  auto none = parse_args({"p", "standalone"});
  // With no --remote-window-mode flag the option stays unset, which differs from the
  // one-empty-pattern case above.
  EXPECT_FALSE(std::get<StandaloneArgs>(std::get<Args>(none).mode).remote_window_mode);

  // The launcher's argument order.
  auto sub = parse_args({"p", "--verbose", "subprocess", "--init-ipc-parent", "/i", "--ipc-parent",
                         "/r", "--restrict-to-shareable-windows"});
  ASSERT_TRUE(std::holds_alternative<Args>(sub));
  // Subprocess mode needs both IPC names; each must land in its own field whatever their order,
  // and the restrict flag must be set.
  const auto& p = std::get<SubprocessArgs>(std::get<Args>(sub).mode);
  EXPECT_EQ(p.init_ipc_parent, "/i");
  EXPECT_EQ(p.ipc_parent, "/r");
  EXPECT_TRUE(p.restrict_to_shareable_windows);
}

// Each case must give a ParseExit with a nonzero status whose error text contains the listed
// fragment, so the message names the offending subcommand, argument or option.
TEST(CommandLine, ErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> argv;
    std::string_view error;
  };
  // 4294967296 is one past the uint32 maximum and 18446744073709551616 is 2^64, one past what a
  // 64-bit unsigned value holds, so both must be rejected rather than wrapped.
  const Case cases[] = {
      {{"p"}, "a subcommand is required but one was not provided"},
      {{"p", "-v"}, "a subcommand is required but one was not provided"},
      {{"p", "dance"}, "dance"},
      {{"p", "subprocess"}, "the following required argument was not provided: ipc_parent"},
      {{"p", "subprocess", "--ipc-parent", "/r"},
       "the following required argument was not provided: init_ipc_parent"},
      {{"p", "standalone", "--display", "4294967296"}, "--display"},
      {{"p", "standalone", "--display", "-1"}, "--display"},
      {{"p", "standalone", "--exit-after", "soon"}, "--exit-after"},
      // Whole decimal numbers only: no sign (a negative would wrap around), no other base.
      {{"p", "standalone", "--exit-after", "-5"}, "--exit-after"},
      {{"p", "standalone", "-e", "0x10"}, "--exit-after"},
      {{"p", "standalone", "--exit-after", "18446744073709551616"}, "--exit-after"},
      {{"p", "standalone", "--display", "-4294967295"}, "--display"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_args(c.argv);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed)) << c.error;
    const auto& exit = std::get<ParseExit>(parsed);
    EXPECT_NE(exit.status, 0);
    EXPECT_NE(exit.err.find(c.error), std::string::npos) << exit.err;
  }
  // --help also ends parsing as a ParseExit, but with status 0 and the help text in out rather
  // than err.
  auto help = parse_args({"p", "standalone", "--help"});
  const auto& exit = std::get<ParseExit>(help);
  EXPECT_EQ(exit.status, 0);
  EXPECT_NE(exit.out.find("With --remote-window-mode x,y consider windows matching x or y in their "
                          "title or owner as remote windows."),
            std::string::npos)
      << exit.out;
}

// With no arguments at all, the real binary must print the parser's message plus the --help hint
// to stderr and exit with the parser's nonzero status, which here is 106.
TEST(CommandLine, ProgramWithoutArgumentsPrintsTheErrorAndExitsWithTheParserStatus) {
  auto run = run_program({});
  EXPECT_EQ(run.err,
            "a subcommand is required but one was not provided\nRun with --help for more "
            "information.\n");
  EXPECT_EQ(run.status, "exit status: 106");
}

// log_directives(verbose) builds a directive string; each case parses it into a LevelFilter and
// checks whether an event at that level and target passes.
TEST(Logging, DirectivesKeepOurTargetsAndQuietenTheGuiToolkit) {
  using trellune_shared::log::Level;
  struct Case {
    bool verbose;
    Level level;
    std::string_view target;
    bool kept;
  };
  // Without verbose, our own targets keep Info, gui::widgets keeps Warn but not Info, gui::render
  // keeps Error but not Warn, also for its child cairo, and other targets lose Debug. Verbose
  // raises our targets to Trace and other targets to Debug, while gui targets still drop Info.
  const Case cases[] = {
      {false, Level::Info, "sharing_tabs::controller", true},
      {false, Level::Debug, "sharing_tabs::tab_process", false},
      {false, Level::Info, "trellune_sharing_tab::subprocess", true},
      {false, Level::Debug, "trellune_window_reader::collector", false},
      {false, Level::Error, "gui::render", true},
      {false, Level::Warn, "gui::render::cairo", false},
      {false, Level::Warn, "gui::widgets", true},
      {false, Level::Info, "gui::widgets", false},
      {false, Level::Info, "sharing-tab-subprocess", true},
      {false, Level::Debug, "anything", false},
      {true, Level::Trace, "sharing_tabs::controller", true},
      {true, Level::Trace, "trellune_sharing_tab", true},
      {true, Level::Warn, "gui::render", true},
      {true, Level::Info, "gui::render", false},
      {true, Level::Info, "gui", false},
      {true, Level::Debug, "anything", true},
      {true, Level::Trace, "anything", false},
  };
  for (const auto& c : cases) {
    trellune_shared::log::LevelFilter filter(
        trellune_shared::log::parse_directives(log_directives(c.verbose)));
    EXPECT_EQ(filter.enabled(c.level, c.target), c.kept)
        << c.verbose << " " << c.target << " " << trellune_shared::log::level_name(c.level);
  }
}

// Window 13 has an empty owner and title, and ids 20 to 25 bring the list to ten windows, so the
// colour list must wrap.
TEST(Standalone, RemoteWindowModePicksMatchingWindowsWithCyclingColours) {
  using standalone::WindowRecord;
  std::vector<WindowRecord> windows = {
      {"Finder", "Downloads", 10}, {"Safari", "x news", 11}, {"Terminal", "zsh", 12}, {"", "", 13}};
  for (uint32_t id = 20; id < 26; ++id)
    windows.push_back({"Notes", "note", id});

  // One empty pattern matches all ten windows, including the one with empty strings; each result
  // keeps the source id as both local and remote id, and color_id is its position.
  auto every = standalone::remote_windows_for_mode(windows, {""});
  ASSERT_EQ(every.size(), windows.size());
  for (size_t i = 0; i < every.size(); ++i) {
    EXPECT_EQ(every[i].local_wid, windows[i].id);
    EXPECT_EQ(every[i].remote_wid, windows[i].id);
    EXPECT_EQ(every[i].jid, "jid");
    EXPECT_EQ(every[i].user_name, windows[i].owner_name);
    EXPECT_EQ(every[i].color_id, static_cast<int32_t>(i));
    EXPECT_FALSE(every[i].browser_url);
  }
  // The palette cycles with eight colours: index 7 is the last, index 8 wraps back to index 0's
  // colour, while color_id keeps counting up.
  EXPECT_EQ(every[0].color, "#9D28B2");
  EXPECT_EQ(every[7].color, "#0A8940");
  EXPECT_EQ(every[8].color, "#9D28B2");  // the ninth starts the cycle again
  EXPECT_EQ(every[8].color_id, 8);

  // Matching is a substring test on title or owner; colours and ids are assigned over the matches
  // only, so the second match gets the second colour and color_id 1.
  auto some = standalone::remote_windows_for_mode(windows, {"x", "Term"});
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0].local_wid, 11u);  // title match
  EXPECT_EQ(some[0].color, "#9D28B2");
  EXPECT_EQ(some[1].local_wid, 12u);  // owner match
  EXPECT_EQ(some[1].color, "#FF960C");
  EXPECT_EQ(some[1].color_id, 1);

  EXPECT_TRUE(standalone::remote_windows_for_mode(windows, {"nothing like it"}).empty());
}

// respond_to_child keeps a set of shared windows, one of draw-mode windows and one of
// remote-control windows; each click edits its set and sends the whole set back as one command.
TEST(Standalone, ClicksToggleTheirSetAndSendItBack) {
  using sharing_tabs::FromTabViewForTabOwner;
  using Kind = FromTabViewForTabOwner::Kind;
  auto requests = sharing_tabs::ipc_channel<sharing_tabs::TabProcessRequest>();
  auto responses = sharing_tabs::ipc_channel<sharing_tabs::TabProcessResponse>();
  ASSERT_TRUE(requests.ok() && responses.ok());
  auto& [request_tx, request_rx] = *requests;
  auto& [response_tx, response_rx] = *responses;
  // Seven clicks give six commands, because RequestFollow sends nothing back; shared windows are
  // listed sorted, so sharing 5 and then 3 gives [3, 5].
  const FromTabViewForTabOwner clicks[] = {
      {Kind::ShareWindow, 5},           {Kind::ShareWindow, 3},
      {Kind::UnshareWindow, 5},         {Kind::RequestFollow, 3},
      {Kind::EnableDrawingOnWindow, 7}, {Kind::DisableDrawingOnWindow, 7},
      {Kind::EnableRemoteControl, 9}};
  // The whole conversation is queued before the call: Connected, the clicks, then Disconnected,
  // which lets respond_to_child return on this thread instead of blocking.
  ASSERT_TRUE(response_tx.send({sharing_tabs::TabProcessResponse::Connected{}}).ok());
  for (const auto& click : clicks)
    ASSERT_TRUE(response_tx.send({click}).ok());
  ASSERT_TRUE(response_tx.send({sharing_tabs::TabProcessResponse::Disconnected{}}).ok());
  standalone::respond_to_child(response_rx, request_tx);
  // Resetting the request sender lets the recv loop below stop after the last queued request
  // instead of waiting for more.
  request_tx = {};

  std::vector<std::string> sent;
  while (auto request = request_rx.recv())
    sent.push_back(sharing_tabs::debug_string(*request));
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "Command(SetSharedWindows([5]))", "Command(SetSharedWindows([3, 5]))",
                      "Command(SetSharedWindows([3]))", "Command(SetRemoteWindowsInDrawMode([7]))",
                      "Command(SetRemoteWindowsInDrawMode([]))",
                      "Command(SetRemoteWindowsInRemoteControlMode([9]))"}));
}

// The message loop of subprocess mode between in-process ends of real channels. However it
// ends, the controller side gets Close and the parent gets Disconnected last.
TEST(SubprocessLoop, ForwardsBothWaysAndShutsDownInOrder) {
  using namespace sharing_tabs;
  // The three ways the loop can end: an Exit request from the parent, the tab view's queue
  // closing, or the parent's request sender going away.
  enum class End { ExitRequest, TabViewClosed, ParentGone };
  for (End end : {End::ExitRequest, End::TabViewClosed, End::ParentGone}) {
    auto requests = ipc_channel<TabProcessRequest>();
    auto responses = ipc_channel<TabProcessResponse>();
    ASSERT_TRUE(requests.ok() && responses.ok());
    auto [request_tx, request_rx] = std::move(*requests);
    auto [response_tx, response_rx] = std::move(*responses);
    // Bounded in-process queues stand in for the tab view: commands_rx receives what the view
    // would be told, and view_tx sends what the view would report.
    auto [commands_tx, commands_rx] =
        trellune_shared::bounded<TabCommand>(subprocess::queue_capacity);
    auto [view_tx, view_rx] =
        trellune_shared::bounded<MessageFromTabView>(subprocess::queue_capacity);
    // The loop blocks until one of the ends below, so it runs on its own thread; the channel and
    // queue ends are moved in, so they are released when the loop returns.
    std::thread loop(
        [&, channels = subprocess::ParentChannels{std::move(request_rx), std::move(response_tx)},
         commands = std::move(commands_tx), view = std::move(view_rx)]() mutable {
          subprocess::start_message_tx_rx_thread(std::move(channels), std::move(commands),
                                                 std::move(view));
        });

    // An Init after the bootstrap is only logged, so the first item on commands_rx must be Hide,
    // which shows the Init was skipped.
    ASSERT_TRUE(request_tx.send({TabProcessRequest::Init{}}).ok());  // logged and ignored
    ASSERT_TRUE(request_tx.send({TabCommand{TabCommand::Hide{}}}).ok());
    EXPECT_EQ(debug_string(*commands_rx.recv()), "Hide");
    // A view message travels the other way, wrapped as UserInput on the response channel.
    ASSERT_TRUE(view_tx.send({FromTabViewForTabOwner::Kind::ShareWindow, 300}));
    EXPECT_EQ(debug_string(*response_rx.recv()), "UserInput(ShareWindow(300))");

    switch (end) {
      case End::ExitRequest:
        ASSERT_TRUE(request_tx.send({TabProcessRequest::Exit{}}).ok());
        break;
      case End::TabViewClosed:
        view_tx.reset();
        break;
      case End::ParentGone:
        request_tx = {};
        break;
    }
    // Whichever end was chosen, the view must get Close before the parent gets Disconnected.
    EXPECT_EQ(debug_string(*commands_rx.recv()), "Close");
    EXPECT_EQ(debug_string(*response_rx.recv()), "Disconnected");
    loop.join();
    // Once the loop has returned, its response sender is gone, so a further recv reports the
    // closed channel instead of blocking.
    EXPECT_EQ(response_rx.recv().error_message(), "channel closed");
    EXPECT_FALSE(commands_rx.recv());
  }
}

// The harness drives a real child: commands go down, --exit-after makes the child disconnect,
// and both processes end cleanly; the child's lines appear in the harness's output.
TEST(Standalone, ExitAfterRunsToACleanEnd) {
  // Each case runs the binary, then lists text that must appear in its stdout and text that must
  // not.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string_view> present;
    std::vector<std::string_view> absent;
  };
  // The first case asks for display 3 and an empty window pattern, so the harness sends
  // SetSharedDisplays with 3 and an empty SetRemoteWindows; the second passes neither option, so
  // neither command may appear.
  const Case cases[] = {
      {{"-v", "standalone", "--exit-after", "1", "--display", "3", "--remote-window-mode"},
       {"Starting standalone mode", "Will automatically exit after 1 seconds.",
        "sharing-tab-subprocess: ",
        "command: Show { show_local_tabs: true, show_remote_tabs: true, enable_follow_mode: false "
        "}",
        "command: UserColor { color: Some(\"#9D28B2\"), color_id: 0 }",
        "command: SetSharedDisplays(DisplayIds([3]))", "command: SetRemoteWindows([])",
        "EXITING NOW", "sharing tab process disconnected",
        "sharing-tabp process exited with code exit status: 0"},
       {}},
      {{"-v", "standalone", "-e", "1", "--hide-local-tabs"},
       {"command: Show { show_local_tabs: false, show_remote_tabs: true, enable_follow_mode: "
        "false }",
        "sharing tab process disconnected"},
       {"SetSharedDisplays", "SetRemoteWindows"}},
  };
  for (const auto& c : cases) {
    auto run = run_program(c.args);
    // On a failed status both streams are printed, since the child's relayed log lines are in
    // stdout.
    EXPECT_EQ(run.status, "exit status: 0") << run.out << run.err;
    for (auto text : c.present)
      EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    for (auto text : c.absent)
      EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
}

// --remote-window-mode picks from the window server's on-screen list: here the scene's Chrome
// and Notes windows, and nothing of TextEdit's.
TEST(Standalone, RemoteWindowModeTakesMatchingOnScreenWindows) {
  ::setenv("TRELLUNE_DESKTOP_SCENE", TRELLUNE_SCENES_DIR "/plain-desk.json", 1);
  // The scene variable is set only around this one run and unset before any assertion can return
  // early, so no later test inherits it.
  auto run =
      run_program({"-v", "standalone", "-e", "1", "--remote-window-mode", "Chrome,Shopping"});
  ::unsetenv("TRELLUNE_DESKTOP_SCENE");
  EXPECT_EQ(run.status, "exit status: 0") << run.out << run.err;
  auto line_start = run.out.find("command: SetRemoteWindows(");
  ASSERT_NE(line_start, std::string::npos) << run.out;
  // Only the single SetRemoteWindows line is cut out, so ids or names elsewhere in the log cannot
  // satisfy the checks below; without a newline, the rest of the output is taken.
  std::string line = run.out.substr(line_start, run.out.find('\n', line_start) - line_start);
  // Each pattern must contribute a window, identified by its id and owner from the scene file, and
  // nothing owned by TextEdit may appear.
  EXPECT_NE(line.find("local_wid: 1020"), std::string::npos) << line;
  EXPECT_NE(line.find("user_name: \"Google Chrome\""), std::string::npos) << line;
  EXPECT_NE(line.find("local_wid: 1011"), std::string::npos) << line;
  EXPECT_EQ(line.find("TextEdit"), std::string::npos) << line;
}

}  // namespace
}  // namespace trellune_sharing_tab
