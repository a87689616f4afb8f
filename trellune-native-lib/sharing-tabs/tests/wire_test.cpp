/*
 * Pins down the byte format of TabProcessRequest and TabProcessResponse. Each fixed case is
 * encoded and compared with hand-written bytes, then decoded and compared with the value.
 * Malformed inputs must fail with given error texts, and every variant filled with edge values
 * must round-trip to the same bytes. debug_string must print given forms. hex() turns the readable
 * byte strings into Bytes, and command() and input() wrap a command or a user input into the
 * request or response that carries it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "sharing-tabs/tab_process_types.h"

namespace sharing_tabs {
namespace {

using C = TabCommand;
using Kind = FromTabViewForTabOwner::Kind;

// Reads whitespace-separated hex tokens, one byte each, so the doubled spaces in the cases only
// group fields for the reader; a token that is not hex makes std::stoul throw.
Bytes hex(std::string_view text) {
  Bytes bytes;
  std::istringstream in{std::string(text)};
  std::string byte;
  while (in >> byte)
    bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return bytes;
}

// Wraps a command variant into the request that carries it; in every command case that request
// shows as the leading 01 00 00 00.
TabProcessRequest command(C::Value value) {
  return {TabCommand{std::move(value)}};
}

// Wraps an input kind and a wid into a response; the cases show such a response as variant 2, then
// the kind as a u32, then the wid.
TabProcessResponse input(Kind kind, uint32_t wid) {
  return {FromTabViewForTabOwner{kind, wid}};
}

// Fixed values with only the URL varying, so round-trip cases differ in whether the URL is absent,
// empty or non-ASCII; the debug form names the fields in order: local_wid, remote_wid, jid, color,
// color_id, user_name, browser_url.
RemoteWindowInfo remote_window(std::optional<std::string> url) {
  return {1, 2, "j", "#FF960C", -1, "Zoë", std::move(url)};
}

// Layout the cases bear out: variant indexes and u32 values take four little-endian bytes, lengths
// and counts eight, bools one byte, and an optional a 00 or 01 tag before its value. An f64 takes
// its eight IEEE 754 bytes, little-endian. For example SetSharedWindows{{5, 7}} is request 01,
// command 03, count 02 in eight bytes, then 05 and 07 in four bytes each.
TEST(WireEncoding, RequestsEncodeToTheseExactBytesAndBack) {
  struct Case {
    TabProcessRequest request;
    std::string_view bytes;
  };
  // Strings carry their UTF-8 bytes after the length, so "é" has length 2 (C3 A9), and UserColor's
  // color_id -1 goes out as FF FF FF FF.
  const Case cases[] = {
      {{TabProcessRequest::Init{}}, "00 00 00 00"},
      {{TabProcessRequest::Exit{}}, "02 00 00 00"},
      {command(C::Close{}), "01 00 00 00 0C 00 00 00"},
      {command(C::Hide{}), "01 00 00 00 01 00 00 00"},
      {command(C::Show{true, false, true}), "01 00 00 00  00 00 00 00  01 00 01"},
      {command(C::SetSharedWindows{{5, 7}}),
       "01 00 00 00  03 00 00 00  02 00 00 00 00 00 00 00  05 00 00 00  07 00 00 00"},
      {command(C::SetSharedWindows{{}}), "01 00 00 00  03 00 00 00  00 00 00 00 00 00 00 00"},
      {command(C::UserColor{std::nullopt, 3}), "01 00 00 00  02 00 00 00  00  03 00 00 00"},
      {command(C::UserColor{"#9D28B2", -1}),
       "01 00 00 00  02 00 00 00  01  07 00 00 00 00 00 00 00  23 39 44 32 38 42 32  FF FF FF FF"},
      {command(C::SetShareableWindowsJson{"é"}),
       "01 00 00 00  05 00 00 00  02 00 00 00 00 00 00 00  C3 A9"},
      {command(C::SetRemoteWindows{{{10, 20, "j", "c", 3, "u", std::nullopt}}}),
       "01 00 00 00  06 00 00 00  01 00 00 00 00 00 00 00  0A 00 00 00  14 00 00 00"
       "  01 00 00 00 00 00 00 00 6A  01 00 00 00 00 00 00 00 63  03 00 00 00"
       "  01 00 00 00 00 00 00 00 75  00"},
      {command(C::SetRemoteWindowsInDrawMode{{1}}),
       "01 00 00 00  07 00 00 00  01 00 00 00 00 00 00 00  01 00 00 00"},
      {command(C::SetRemoteWindowsInRemoteControlMode{{}}),
       "01 00 00 00  08 00 00 00  00 00 00 00 00 00 00 00"},
      {command(C::SetSharedDisplays{{ShowOnDisplays::All{}}}),
       "01 00 00 00 09 00 00 00 00 00 00 00"},
      {command(C::SetSharedDisplays{{ShowOnDisplays::None{}}}),
       "01 00 00 00 09 00 00 00 01 00 00 00"},
      {command(C::SetSharedDisplays{{ShowOnDisplays::DisplayIds{}}}),
       "01 00 00 00 09 00 00 00 02 00 00 00  00 00 00 00 00 00 00 00"},
      {command(C::MousePosition{1.5, -2.0}),
       "01 00 00 00  0A 00 00 00  00 00 00 00 00 00 F8 3F  00 00 00 00 00 00 00 C0"},
  };
  // Checks both directions, so a decoder that accepts the bytes but builds a different value fails
  // as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.request));
    EXPECT_EQ(encode_request(c.request), hex(c.bytes));
    auto decoded = decode_request(hex(c.bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.error_message();
    EXPECT_EQ(*decoded, c.request);
  }
}

// Responses follow the same scheme: wid 300 is 0x12C, hence 2C 01 00 00, and 0xFFFFFFFF checks the
// top of the u32 range.
TEST(WireEncoding, ResponsesEncodeToTheseExactBytesAndBack) {
  struct Case {
    TabProcessResponse response;
    std::string_view bytes;
  };
  const Case cases[] = {
      {{TabProcessResponse::Connected{}}, "00 00 00 00"},
      {{TabProcessResponse::Disconnected{}}, "01 00 00 00"},
      {input(Kind::ShareWindow, 300), "02 00 00 00  01 00 00 00  2C 01 00 00"},
      {input(Kind::RequestFollow, 0xFFFFFFFF), "02 00 00 00  06 00 00 00  FF FF FF FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.response));
    EXPECT_EQ(encode_response(c.response), hex(c.bytes));
    auto decoded = decode_response(hex(c.bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.error_message();
    EXPECT_EQ(*decoded, c.response);
  }
}

// Messages are matched by prefix. Truncated data, and counts or lengths far beyond the remaining
// bytes such as 2^64-1 or 0x8000000000000000, must all end in the end-of-file error.
TEST(WireEncoding, MalformedRequestsFailWithTheseErrors) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::string_view error;
  };
  const std::string_view eof = "io error: unexpected end of file";
  // Command index 11 is followed by a further u32 variant index that no value satisfies, so it
  // fails with end of file alone and with an empty index range once four more bytes follow. The
  // UTF-8 cases match invalid_utf8_index: 61 C0 80 fails at index 1 because C0 never leads a
  // sequence, and ED A0 80 fails because after ED the second byte may only go up to 9F.
  const Case cases[] = {
      {"empty input", "", eof},
      {"cut inside the index", "01 00", eof},
      {"request index 3", "03 00 00 00",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"command index 13", "01 00 00 00 0D 00 00 00",
       "invalid value: integer `13`, expected variant index 0 <= i < 13"},
      {"reserved command 11 alone", "01 00 00 00 0B 00 00 00", eof},
      {"reserved command 11 with a payload", "01 00 00 00 0B 00 00 00 00 00 00 00",
       "invalid value: integer `0`, expected variant index 0 <= i < 0"},
      {"bool byte 2", "01 00 00 00 00 00 00 00 01 02 00",
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"Show cut short", "01 00 00 00 00 00 00 00 01 00", eof},
      {"option tag 2", "01 00 00 00 02 00 00 00 02 03 00 00 00",
       "tag for enum is not valid, found 2"},
      {"invalid UTF-8 byte", "01 00 00 00 05 00 00 00 01 00 00 00 00 00 00 00 FF",
       "string is not valid utf8: invalid utf-8 sequence from index 0"},
      {"overlong encoding", "01 00 00 00 05 00 00 00 03 00 00 00 00 00 00 00 61 C0 80",
       "string is not valid utf8: invalid utf-8 sequence from index 1"},
      {"UTF-16 surrogate", "01 00 00 00 05 00 00 00 03 00 00 00 00 00 00 00 ED A0 80",
       "string is not valid utf8"},
      {"truncated UTF-8 sequence", "01 00 00 00 05 00 00 00 02 00 00 00 00 00 00 00 E2 82",
       "string is not valid utf8"},
      {"string longer than the input", "01 00 00 00 05 00 00 00 05 00 00 00 00 00 00 00 61", eof},
      {"string length 2^64-1", "01 00 00 00 05 00 00 00 FF FF FF FF FF FF FF FF", eof},
      {"huge id count", "01 00 00 00 03 00 00 00 00 00 00 00 00 00 00 80 05 00 00 00", eof},
      {"id count one more than given",
       "01 00 00 00 03 00 00 00 02 00 00 00 00 00 00 00 05 00 00 00", eof},
      {"huge remote window count", "01 00 00 00 06 00 00 00 FF FF FF FF FF FF FF 0F", eof},
      {"remote window cut in its URL",
       "01 00 00 00 06 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00"
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00"
       " 00 00 00 00 00 00 00 00 01 05 00 00 00 00 00 00 00 68 74",
       eof},
      {"display list index 3", "01 00 00 00 09 00 00 00 03 00 00 00",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"mouse position cut short", "01 00 00 00 0A 00 00 00 00 00 00 00 00 00 F8 3F 00", eof},
      {"trailing byte after Exit", "02 00 00 00 00", "trailing bytes after message: 1 bytes left"},
      {"trailing bytes after Close", "01 00 00 00 0C 00 00 00 0C 00 00 00",
       "trailing bytes after message: 4 bytes left"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_request(hex(c.bytes));
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_TRUE(decoded.error_message().starts_with(c.error))
        << c.name << ": " << decoded.error_message();
  }
}

// Here the whole message must be equal, not only its prefix, so nothing may be appended to a
// response error.
TEST(WireEncoding, MalformedResponsesFailWithTheseErrors) {
  struct Case {
    std::string_view bytes;
    std::string_view error;
  };
  const Case cases[] = {
      {"03 00 00 00", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"02 00 00 00 07 00 00 00 01 00 00 00",
       "invalid value: integer `7`, expected variant index 0 <= i < 7"},
      {"02 00 00 00 01 00 00 00 2C 01", "io error: unexpected end of file"},
      {"00 00 00 00 00", "trailing bytes after message: 1 bytes left"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_response(hex(c.bytes));
    ASSERT_FALSE(decoded.ok()) << c.bytes;
    EXPECT_EQ(decoded.error_message(), c.error) << c.bytes;
  }
}

// Round trips compare re-encoded bytes and debug forms rather than values, because NaN never
// equals itself; the byte comparison also keeps -0.0 apart from 0.0, which == treats as equal.
TEST(WireEncoding, EveryVariantRoundTripsWithEdgeValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string wide = "Zoë 日本語 🎉 \"quoted\" \\ \n";
  const std::vector<TabProcessRequest> requests = {
      {TabProcessRequest::Init{}},
      {TabProcessRequest::Exit{}},
      command(C::Show{false, true, false}),
      command(C::Hide{}),
      command(C::UserColor{"", std::numeric_limits<int32_t>::min()}),
      command(C::UserColor{wide, std::numeric_limits<int32_t>::max()}),
      command(C::SetSharedWindows{{0, 0xFFFFFFFF}}),
      command(C::SetShareableWindows{{}}),
      command(C::SetShareableWindowsJson{""}),
      command(C::SetShareableWindowsJson{wide}),
      command(C::SetRemoteWindows{{}}),
      command(C::SetRemoteWindows{{remote_window(std::nullopt), remote_window(""),
                                   remote_window("https://example.com/ü")}}),
      command(C::SetRemoteWindowsInDrawMode{{}}),
      command(C::SetRemoteWindowsInRemoteControlMode{{3, 2, 1}}),
      command(C::SetSharedDisplays{{ShowOnDisplays::DisplayIds{{0, 0xFFFFFFFF}}}}),
      command(C::MousePosition{nan, -inf}),
      command(C::MousePosition{inf, -0.0}),
      command(C::MousePosition{std::numeric_limits<double>::denorm_min(), 1e300}),
      command(C::Close{}),
  };
  for (const auto& request : requests) {
    Bytes bytes = encode_request(request);
    auto decoded = decode_request(bytes);
    ASSERT_TRUE(decoded.ok()) << debug_string(request) << ": " << decoded.error_message();
    EXPECT_EQ(encode_request(*decoded), bytes) << debug_string(request);
    EXPECT_EQ(debug_string(*decoded), debug_string(request));
  }
  // Covers every kind below kind_count; the wid 0xFFFFFFFF - kind keeps each value near the top of
  // the u32 range.
  for (uint32_t kind = 0; kind < FromTabViewForTabOwner::kind_count; ++kind) {
    TabProcessResponse response = input(static_cast<Kind>(kind), 0xFFFFFFFF - kind);
    auto decoded = decode_response(encode_response(response));
    ASSERT_TRUE(decoded.ok()) << decoded.error_message();
    EXPECT_EQ(*decoded, response);
  }
}

TEST(WireEncoding, DebugFormsReadLikeTheProtocolNames) {
  struct Case {
    std::string text;
    std::string_view expected;
  };
  const Case cases[] = {
      {debug_string(command(C::Show{true, false, true})),
       "Command(Show { show_local_tabs: true, show_remote_tabs: false, enable_follow_mode: true "
       "})"},
      {debug_string(command(C::UserColor{"#9D28B2", 0})),
       "Command(UserColor { color: Some(\"#9D28B2\"), color_id: 0 })"},
      {debug_string(command(C::UserColor{std::nullopt, -1})),
       "Command(UserColor { color: None, color_id: -1 })"},
      {debug_string(command(C::SetSharedWindows{{5, 7}})), "Command(SetSharedWindows([5, 7]))"},
      {debug_string(command(C::SetSharedDisplays{{ShowOnDisplays::DisplayIds{{1, 2}}}})),
       "Command(SetSharedDisplays(DisplayIds([1, 2])))"},
      {debug_string(command(C::SetRemoteWindows{{{7, 7, "jid", "#9D28B2", 0, "Fin\"der", {}}}})),
       "Command(SetRemoteWindows([RemoteWindowInfo { local_wid: 7, remote_wid: 7, jid: \"jid\", "
       "color: \"#9D28B2\", color_id: 0, user_name: \"Fin\\\"der\", browser_url: None }]))"},
      {debug_string(
           command(C::MousePosition{std::nan(""), -std::numeric_limits<double>::infinity()})),
       "Command(MousePosition { x: NaN, y: -inf })"},
      {debug_string(command(C::MousePosition{2.0, 0.25})),
       "Command(MousePosition { x: 2.0, y: 0.25 })"},
      {debug_string(command(C::SetShareableWindowsJson{"a\n\x01"})),
       "Command(SetShareableWindowsJson(\"a\\n\\u{1}\"))"},
      {debug_string(command(C::Close{})), "Command(Close)"},
      {debug_string(input(Kind::ShareWindow, 300)), "UserInput(ShareWindow(300))"},
      {debug_string(TabProcessResponse{TabProcessResponse::Disconnected{}}), "Disconnected"},
      {debug_f64(1e16), "1e16"},
      {debug_f64(1.5e-7), "1.5e-7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace sharing_tabs
