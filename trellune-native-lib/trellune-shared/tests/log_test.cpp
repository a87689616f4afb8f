/*
 * Tests for the logging layer: directive parsing and level filtering, the TLOG macros that build
 * events, the JSON record writer, and the line formatter with its header parser. A Recorder
 * subscriber, installed as the default through ScopedDefault, keeps every event it receives so the
 * tests can read its metadata and fields. Its `wanted` flag is the answer to every enabled check,
 * which lets one test show that a macro's arguments are never evaluated when no subscriber wants
 * the event. The remaining tests build Event values by hand and compare the serialized or
 * formatted text exactly.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "trellune-shared/log.h"
#include "trellune-shared/log_fmt.h"
#include "trellune-shared/log_json.h"

namespace trellune_shared::log {
namespace {

// The macro test below expects both the target and the module path of a macro-built event to equal
// this value.
constexpr std::string_view log_target = "trellune_native_plugin::sharing_tab";

// Subscriber that says yes or no to every level and target alike and appends each event it is
// handed, in arrival order.
class Recorder : public Subscriber {
 public:
  bool enabled(Level, std::string_view) const override { return wanted; }
  void on_event(const Event& event) override { events.push_back(event); }
  bool wanted = true;
  std::vector<Event> events;
};

// Matching is by plain string prefix, so "sharing_tab" also covers "sharing_tabs::commands" (Info
// kept, Debug dropped). Where two prefixes match, the longer wins:
// "sharing_tabs::controller=trace" beats "sharing_tab=info", so Trace passes. Targets that match
// no prefix ("zmq", "x") fall back to the bare "warn" level, so Warn passes and Info does not.
// "gui=off" drops even Error. Lines that fail to parse ("not a directive", "x=loud") are ignored
// and do not disturb the rest.
TEST(LevelFilter, MostSpecificMatchingPrefixWins) {
  LevelFilter filter(
      parse_directives({"sharing_tab=info", "trellune=info", "sharing_tabs::controller=trace",
                        "not a directive", "x=loud", "warn", "gui=off"}));
  struct Case {
    Level level;
    std::string_view target;
    bool kept;
  };
  const Case cases[] = {
      {Level::Info, "sharing_tabs::commands", true},
      {Level::Debug, "sharing_tabs::commands", false},
      {Level::Trace, "sharing_tabs::controller", true},
      {Level::Debug, "trellune_window_reader::collector", false},
      {Level::Info, "trellune_sharing_tab", true},
      {Level::Warn, "zmq", true},
      {Level::Info, "zmq", false},
      {Level::Error, "gui::widgets", false},
      {Level::Info, "x", false},  // "x=loud" was skipped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter.enabled(c.level, c.target), c.kept) << c.target << " " << level_name(c.level);
  }
  // With no directives there is no default level either, so even Error is rejected.
  EXPECT_FALSE(LevelFilter({}).enabled(Level::Error, "anything"));
}

// The formatted message is always field 0, named "message", and the `.field` calls follow in the
// order they are written: four fields in all here. The call site's file path is recorded as well.
TEST(Logging, MacrosRecordMessageFirstThenFieldsWithCallSite) {
  Recorder recorder;
  ScopedDefault scope(recorder);
  uint32_t wid = 42;
  TLOG_INFO("window {} shared", wid).field("wid", wid).field("ok", true).field("ratio", 0.5);
  ASSERT_EQ(recorder.events.size(), 1u);
  const Event& event = recorder.events[0];
  EXPECT_EQ(event.metadata.target, log_target);
  EXPECT_EQ(event.metadata.module_path, log_target);
  EXPECT_EQ(event.metadata.level, Level::Info);
  EXPECT_EQ(event.metadata.file, "trellune-native-lib/trellune-shared/tests/log_test.cpp");
  ASSERT_EQ(event.fields.size(), 4u);
  EXPECT_EQ(event.fields[0].name, "message");
  EXPECT_EQ(event.message(), "window 42 shared");
  // The uint32_t field comes back as uint64_t, so unsigned integers are widened when they are
  // stored.
  EXPECT_EQ(std::get<uint64_t>(event.fields[1].value), 42u);
}

// Because `wanted` is false, neither the format argument nor the field value may run: one
// evaluation would leave `formatted` at 1 or 2.
TEST(Logging, NothingIsFormattedWhenNoSubscriberWantsTheEvent) {
  Recorder recorder;
  recorder.wanted = false;
  ScopedDefault scope(recorder);
  int formatted = 0;
  auto count = [&] { return ++formatted; };
  TLOG_DEBUG("{}", count()).field("n", count());
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE(recorder.events.empty());
}

// The record's "name" is "event " followed by file, a colon and line. The level is written in
// upper case, "fields" lists the field names in order, and the embedded quotes in the message are
// escaped.
TEST(JsonRecord, EventWithMessageAndWid) {
  Event event;
  event.metadata = {Level::Info, "trellune_native_plugin::sharing_tab",
                    "trellune_native_plugin::sharing_tab", "trellune-native-lib/plugin/src/logging",
                    83};
  event.fields.push_back({"message", std::string("tab \"moved\"")});
  event.fields.push_back({"wid", uint64_t{42}});
  auto json = serialize_event_json(event);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, R"({"metadata":{"name":"event trellune-native-lib/plugin/src/logging:83",)"
                   R"("target":"trellune_native_plugin::sharing_tab","level":"INFO",)"
                   R"("module_path":"trellune_native_plugin::sharing_tab",)"
                   R"("file":"trellune-native-lib/plugin/src/logging","line":83,)"
                   R"("fields":["message","wid"],"is_span":false,"is_event":true},)"
                   R"("message":"tab \"moved\"","wid":42})");
}

// With no file, line or module path, the name falls back to "event :0" and the three keys are
// written as null. A negative integer, a double, a bool and a DebugValue (written as a JSON
// string) each keep their own JSON form.
TEST(JsonRecord, EventWithoutFileInformationAndOtherKinds) {
  Event event;
  event.metadata = {Level::Warn, "log", std::nullopt, std::nullopt, std::nullopt};
  event.fields.push_back({"message", std::string("x")});
  event.fields.push_back({"delta", int64_t{-3}});
  event.fields.push_back({"scale", 1.5});
  event.fields.push_back({"done", false});
  event.fields.push_back({"point", DebugValue{"Point { x: 1, y: 2 }"}});
  auto json = serialize_event_json(event);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, R"({"metadata":{"name":"event :0","target":"log","level":"WARN",)"
                   R"("module_path":null,"file":null,"line":null,)"
                   R"("fields":["message","delta","scale","done","point"],"is_span":false,)"
                   R"("is_event":true},"message":"x","delta":-3,"scale":1.5,"done":false,)"
                   R"("point":"Point { x: 1, y: 2 }"})");
}

// A message that is not valid UTF-8 has to come back as a failed result carrying a non-empty
// message; the serializer must not abort.
TEST(JsonRecord, InvalidUtf8IsAnErrorNotACrash) {
  Event event;
  event.fields.push_back({"message", std::string("\xff\xfe")});
  auto json = serialize_event_json(event);
  EXPECT_FALSE(json.ok());
  EXPECT_FALSE(json.error_message().empty());
}

// find is used instead of equality because the formatted line has text before the level. The level
// is preceded by two spaces, integers are written bare and strings are quoted, and the line ends
// with a newline.
TEST(FormattedLine, CarriesLevelTargetMessageAndFields) {
  Event event;
  event.metadata = {Level::Warn, "sharing_tabs::controller", std::nullopt, std::nullopt,
                    std::nullopt};
  event.fields.push_back({"message", std::string("command channel closed")});
  event.fields.push_back({"pid", int64_t{12}});
  event.fields.push_back({"name", std::string("a b")});
  std::string line = format_line(event);
  EXPECT_NE(
      line.find("  WARN sharing_tabs::controller: command channel closed pid=12 name=\"a b\"\n"),
      std::string::npos)
      << line;
}

// Round trip: every level written by format_line has to parse back to the same level and target.
// The strip on the next lines is needed because parse_line_header is given the line without its
// trailing newline.
TEST(FormattedLine, HeaderReadsBackLevelAndTargetOfEachLevelAndNothingElse) {
  for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
    Event event;
    event.metadata = {level, "sharing_tabs::controller", std::nullopt, std::nullopt, std::nullopt};
    event.fields.push_back({"message", std::string("Failed: x")});
    const std::string line = format_line(event);
    const std::string without_newline = line.substr(0, line.size() - 1);  // the header views it
    auto header = parse_line_header(without_newline);
    ASSERT_TRUE(header.has_value()) << line;
    EXPECT_EQ(header->level, level);
    EXPECT_EQ(header->target, "sharing_tabs::controller");
  }
  // Lines of other forms: the child's own stderr, a panic, a level that is not one.
  for (const char* line :
       {"fatal error: running sharing tab window", "", "INFO target: text",
        "2026-12-13T08:50:00Z NOTICE target: text", "2026-12-13T08:50:00Z  INFO target text",
        "2026-12-13T08:50:00Z ERROR bad/target: text", "12:00:00Z ERROR"}) {
    // Each of these lines either lacks part of the header or has a part the parser does not
    // accept, so it must yield nothing.
    EXPECT_FALSE(parse_line_header(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace trellune_shared::log
