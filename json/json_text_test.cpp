// The pieces of JSON text: strings escaped and always valid UTF-8, at every place of a run,
// the bytes beside a text that is not UTF-8, bodies without their quotes, byte arrays, and the
// pieces of text chosen from a table.
#include "json/json_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "testing/json_parse.h"
#include "testing/json_parsed.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::json_value;

std::string json_string(std::string_view text) {
  std::string json;
  output_buffer& out = testing::text_report(json);
  put_json_string(out, text);
  flush(out);
  return json;
}

using testing::parsed;

TEST(JsonText, StringsAreEscapedAndValidUtf8) {
  struct string_case {
    std::string_view text;
    std::string_view json;
    bool valid;
  };
  using namespace std::string_view_literals;
  const string_case cases[] = {
      {"plain.gif", "\"plain.gif\"", true},
      {"a \"quoted\" \\name", R"("a \"quoted\" \\name")", true},
      {"line\nbreak\ttab\rreturn\b\f", R"("line\nbreak\ttab\rreturn\b\f")", true},
      {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")", true},
      {"nul\0byte"sv, R"("nul\u0000byte")", true},
      {"\xC2\x85 C1", R"("\u0085 C1")", true},  // NEL, a C1 control
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
       true},
      {"\xC2\xA0", "\"\xC2\xA0\"", true},                     // the first that is no control
      {"bad\xFF", "\"bad\xEF\xBF\xBD\"", false},              // never in UTF-8
      {"\x80", "\"\xEF\xBF\xBD\"", false},                    // a stray continuation
      {"\xC3", "\"\xEF\xBF\xBD\"", false},                    // cut short at the end
      {"\xE2\x82x", "\"\xEF\xBF\xBD\xEF\xBF\xBDx\"", false},  // cut short inside
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},    // overlong '/'
      {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\"", true},  // U+10FFFF, the last
  };
  for (const string_case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const std::string json = json_string(c.text);
    EXPECT_EQ(json, c.json);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    // Whatever the text, a strict parser takes the string.
    EXPECT_EQ(parsed(json).type, json_value::kind::string);
  }
}

// Each byte that a string cannot hold as it is, at every place of a text of every length up to
// five vectors of 64 bytes and past, among plain bytes: the runs copied a vector or four at a
// time must stop at it, whichever vector it falls in, and not a byte too soon or too late.
TEST(JsonText, EveryEscapeAtEveryPlaceOfARun) {
  const auto escaped = [](unsigned char byte) -> std::string {
    switch (byte) {
      case '"':
        return "\\\"";
      case '\\':
        return "\\\\";
      case '\n':
        return "\\n";
      case 0x7F:
        return "\\u007f";
      default:
        return byte >= 0x80 ? "\xEF\xBF\xBD" : "\\u0001";  // the two below: not UTF-8, a control
    }
  };
  for (const int special : {0x22, 0x5C, 0x0A, 0x7F, 0x80, 0x01}) {  // " \ \n DEL, not UTF-8, SOH
    for (std::size_t length = 1; length <= 330; length += length < 70 ? 1 : 13) {
      for (std::size_t place = 0; place < length; ++place) {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        text[place] = static_cast<char>(special);
        std::string wanted = "\"";
        wanted.append(text, 0, place);
        wanted += escaped(static_cast<unsigned char>(special));
        wanted.append(text, place + 1, std::string::npos);
        wanted += '"';
        ASSERT_EQ(json_string(text), wanted) << "length " << length << ", place " << place;
      }
    }
  }
}

TEST(JsonText, TextThatIsNotUtf8KeepsItsBytesBeside) {
  std::string json = "{";
  output_buffer& out = testing::text_report(json);
  put_text_member(out, "path", "a\xFF\n.gif");
  put(out, ",");
  put_text_member(out, "version", "GIF89a");
  put(out, "}");
  flush(out);
  EXPECT_EQ(json,
            "{\"path\":\"a\xEF\xBF\xBD\\n.gif\",\"path_bytes\":[97,255,10,46,103,105,102],"
            "\"version\":\"GIF89a\"}");
  parsed(json);
}

// A body is the string without its quotes, byte for byte: a text written in pieces is the
// same as written whole.
TEST(JsonText, BodiesAreStringsWithoutTheirQuotes) {
  for (const std::string_view text : {std::string_view("plain"), std::string_view("a\"b\\c\n"),
                                      std::string_view("\x01\xC2\x85\xFF"),
                                      std::string_view("caf\xC3\xA9")}) {
    std::string body;
    output_buffer& out = testing::text_report(body);
    EXPECT_EQ(put_json_string_body(out, text), is_valid_utf8(text));
    flush(out);
    std::string quoted = "\"";
    quoted += body;
    quoted += '"';
    EXPECT_EQ(quoted, json_string(text)) << text;
  }
}

// Every byte value, in order, as the numbers of a JSON array.
TEST(JsonText, ByteArraysHoldEveryValue) {
  std::string text;
  std::string expected = "[";
  for (int byte = 0; byte < 256; ++byte) {
    text += static_cast<char>(byte);
    if (byte != 0) expected += ',';
    expected += std::to_string(byte);
  }
  expected += "]";
  std::string json;
  output_buffer& out = testing::text_report(json);
  put_byte_array(out, text);
  put_byte_array(out, "");
  flush(out);
  EXPECT_EQ(json, expected + "[]");
}

// The lengths of sequences and the sequences cut short: what a text cut at a byte limit keeps.
TEST(JsonText, Utf8SequencesAndTheirCuts) {
  struct sequence_case {
    std::string_view text;
    std::size_t length;  // of the sequence that starts it, 0 for none
    bool cut;            // a lead byte and what may follow it, short of its length
  };
  const sequence_case cases[] = {
      {"a", 1, false},
      {"\xC3\xA9", 2, false},
      {"\xC3", 0, true},
      {"\xE2\x82\xAC", 3, false},
      {"\xE2\x82", 0, true},
      {"\xF0\x9F\x98\x80", 4, false},
      {"\xF0\x9F\x98", 0, true},
      {"\x80", 0, false},
      {"\xC0\xAF", 0, false},  // overlong: no start of a character, cut or whole
      {"\xFF", 0, false},
  };
  for (const sequence_case& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    EXPECT_EQ(utf8_sequence_length(c.text), c.length);
    EXPECT_EQ(is_cut_utf8_sequence(c.text), c.cut);
  }
}

// A piece of text with figures of each length in it, made at compile time: it writes its own
// bytes and counts only them, whatever follows in its room.
TEST(JsonText, PiecesHoldTheirTextAndFigures) {
  static constexpr auto piece = [] {
    text_piece<48> made;
    made.add("{\"a\":");
    made.add_number(7);
    made.add(",\"b\":");
    made.add_number(42);
    made.add(",\"c\":");
    made.add_number(255);
    made.add(",\"d\":");
    made.add_number(65535);
    return made;
  }();
  const std::string_view expected = "{\"a\":7,\"b\":42,\"c\":255,\"d\":65535";
  std::array<char, 64> room;
  room.fill('#');
  const char* const end = write_piece(room.data(), piece);
  EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())), expected);
  EXPECT_EQ(std::string_view(room.data() + 48, 16), std::string(16, '#'));
}

}  // namespace
}  // namespace quarvel
