// The JSON writer: the object of a small file key by key, exact numbers past 2^53, --colors and --summary, side arrays
// long enough to move to a temporary file, and the examples held to their reports.
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/json_checks.h"
#include "testing/json_parse.h"
#include "testing/json_parsed.h"
#include "json/json_text.h"
#include "testing/lzw_reference.h"
#include "testing/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quarvel {
namespace {

using testing::gif_bytes;
using testing::json_value;

using testing::parsed;

std::string json_line(std::span<const unsigned char> gif, const json_options& options = {},
                      std::string_view path = "small.gif") {
  return checks::json_in_memory(gif, path, options).text;
}

TEST(JsonWriter, SmallFileHasEveryKeyInOrder) {
  EXPECT_EQ(json_line(testing::small_file()),
            "{\"path\":\"small.gif\",\"version\":\"GIF87a\","
            "\"screen\":{\"width\":2,\"height\":2,\"global_color_table\":true,"
            "\"color_resolution\":1,\"background\":0,\"bits_per_pixel\":1,\"colors\":2,"
            "\"pixel_aspect_ratio\":null},\"extensions\":[],"
            "\"images\":[{\"offset\":19,\"left\":0,\"top\":0,\"width\":2,\"height\":2,"
            "\"interlaced\":false,\"local_color_table\":false,\"bits_per_pixel\":1,"
            "\"lzw_min_code_size\":2,\"data_bytes\":2,\"possible_bytes\":0,\"control\":null}],"
            "\"unexpected\":[],\"warnings\":[],\"findings\":[],"
            "\"animation\":{\"frames\":1,\"loop_count\":null,\"plays\":1,\"duration_cs\":0,"
            "\"played_ms\":100,\"max_frame_pixels\":4,\"total_pixels\":4},"
            "\"playback\":{\"opens\":true,\"canvas\":{\"width\":2,\"height\":2},"
            "\"frames\":[{\"image\":0,\"delay_ms\":100}],\"loop_count\":null,\"plays\":1,"
            "\"duration_ms\":100,\"all_plays_ms\":100},\"complete\":null,"
            "\"cost\":{\"canvas_pixels\":4,\"frames\":1,\"total_pixels\":4,\"area_sum\":4,"
            "\"frame_pixels\":4,\"rgba_bytes\":16,\"data_bytes\":2,\"data_pixels\":null},"
            "\"terminator\":true,\"bytes\":35,\"status\":0}\n");
}

// Everything a scan can end in, each with the keys of every object and what that end shows.
TEST(JsonWriter, EveryEndOfAScan) {
  gif_bytes stray = testing::small_file();
  stray.insert(stray.end() - 1, {'x', 'y'});  // before the terminator
  stray.insert(stray.end(), {'z'});           // after it
  gif_bytes no_terminator = testing::small_file();
  no_terminator.back() = 'q';  // a stray byte, at the end, that no warning names
  const gif_bytes whole = testing::small_file();
  // Stray bytes after the terminator, then an extension cut short: the fatal message comes
  // before any warning could tell them (a case the fuzzer found).
  gif_bytes cut_after_terminator = whole;
  cut_after_terminator.insert(cut_after_terminator.end(), {'x', 'y', '!', 0xFE, 5, 'a'});
  struct end_case {
    const char* name;
    gif_bytes bytes;
    std::uint64_t status;
    std::string_view unexpected;
    std::string_view warnings;
  };
  const end_case cases[] = {
      {"empty", {}, 1, "[]", R"(["NOT a GIF file"])"},
      {"not a GIF", {'P', 'N', 'G'}, 1, "[]", R"(["NOT a GIF file"])"},
      {"cut in the data", gif_bytes(whole.begin(), whole.begin() + 32), 2, "[]",
       R"(["EOF reached inside image data block."])"},
      {"cut at a length", gif_bytes(whole.begin(), whole.begin() + 33), 3, "[]",
       R"(["EOF reached before zero byte count of image was read."])"},
      {"stray bytes", stray, 0, R"([{"bytes":2,"before":"terminator"},{"bytes":1,"before":"end"}])",
       R"(["2 bytes of unexpected data found before GIF file terminator.",)"
       R"("1 bytes of unexpected data found after GIF file terminator."])"},
      {"no terminator", no_terminator, 0, R"([{"bytes":1,"before":"end"}])",
       R"(["GIF file terminator ';' was not found."])"},
      {"cut after the terminator", cut_after_terminator, 2, R"([{"bytes":2,"before":"end"}])",
       R"(["EOF reached inside extension data block."])"},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = json_line(c.bytes);
    const json_value object = parsed(line);
    for (const char* key : {"path", "version", "screen", "images", "extensions", "unexpected",
                            "warnings", "terminator", "bytes", "status"}) {
      EXPECT_NE(object.find(key), nullptr) << key << " in " << line;
    }
    EXPECT_TRUE(checks::detail::is_number(object.find("status"), c.status)) << line;
    EXPECT_NE(line.find(std::string("\"unexpected\":") + std::string(c.unexpected)), line.npos)
        << line;
    EXPECT_NE(line.find(std::string("\"warnings\":") + std::string(c.warnings)), line.npos) << line;
    EXPECT_EQ(checks::json_breach(c.bytes, checks::scan_in_memory(c.bytes, color_opt::hexadecimal)),
              "");
  }
}

// Figures a scan gives as 64-bit counts, handed to the listener straight: exact past 2^53,
// which a double would round.
TEST(JsonWriter, CountsPast2To53AreExact) {
  std::string line;
  output_buffer& out = testing::text_report(line);
  {
    json_listener listener(out, "huge.gif", {});
    header_info header;
    header.version = "GIF89a";
    listener.header(header);
    image_info image;
    image.offset = 9007199254740993;  // 2^53 + 1
    listener.image(image);
    listener.code_size({});
    image_data_info data;
    data.data_bytes = UINT64_MAX;
    data.possible_bytes = UINT32_MAX;
    listener.image_data(data);
    scan_end end;
    end.bytes = UINT64_MAX - 1;
    listener.end(end);
  }
  flush(out);
  const json_value object = parsed(line);
  const json_value& image = object.find("images")->items.at(0);
  EXPECT_TRUE(checks::detail::is_number(image.find("offset"), 9007199254740993u));
  EXPECT_TRUE(checks::detail::is_number(image.find("data_bytes"), UINT64_MAX));
  EXPECT_TRUE(checks::detail::is_number(image.find("possible_bytes"), UINT32_MAX));
  EXPECT_TRUE(checks::detail::is_number(object.find("bytes"), UINT64_MAX - 1));
}

// A global table of 2 entries and an image with a local one of 4 (robustness' small file).
gif_bytes file_with_two_tables() {
  gif_bytes gif = testing::screen(2, 2, 0x80);
  testing::append(gif, {0, 0, 0, 255, 255, 255});
  testing::append(gif, {'!', 0xF9});
  testing::append_chain(gif, {4});
  testing::append_image_descriptor(gif, 0, 0, 2, 2, 0x81);
  testing::append_colors(gif, 4);
  testing::append(gif, {2});
  testing::append_chain(gif, {3, 2});
  testing::append(gif, {'x', ';'});
  return gif;
}

TEST(JsonWriter, ColorsAddEachTable) {
  const json_value object = parsed(json_line(file_with_two_tables(), {.colors = true}));
  const json_value* global = object.find("screen")->find("color_table");
  ASSERT_NE(global, nullptr);
  ASSERT_EQ(global->items.size(), 2u);
  EXPECT_EQ(global->items[1].items.at(2).integer, 255u);
  const json_value* local = object.find("images")->items.at(0).find("color_table");
  ASSERT_NE(local, nullptr);
  ASSERT_EQ(local->items.size(), 4u);
  // Entry i is (i, 255 - i, 7i).
  EXPECT_EQ(local->items[3].items.at(0).integer, 3u);
  EXPECT_EQ(local->items[3].items.at(1).integer, 252u);
  EXPECT_EQ(local->items[3].items.at(2).integer, 21u);
  EXPECT_EQ(parsed(json_line(file_with_two_tables())).find("screen")->find("color_table"), nullptr);
}

// Screen 4x1 with a table of 4 colours; image 1 holds sound LZW data, image 2 a code past the
// next free entry, image 3 is cut inside its data. Code size 2: 4 is clear, 5 end.
gif_bytes file_for_verify() {
  gif_bytes gif = testing::screen(4, 1, 0x81);  // 0..12
  testing::append_colors(gif, 4);               // 13..24
  const auto append_image = [&gif](const std::vector<int>& codes) {
    testing::append_image_descriptor(gif, 0, 0, 4, 1, 0x00);
    const std::vector<unsigned char> data = reference::pack(codes, 2).bytes;
    testing::append(gif, {2, static_cast<int>(data.size())});
    gif.insert(gif.end(), data.begin(), data.end());
  };
  append_image({4, 0, 1, 6, 5});  // ',' at 25, code size at 35, data at 37 and 38
  testing::append(gif, {0});
  append_image({4, 0, 7, 5});  // ',' at 40, code size at 50, data at 52 and 53; 7 at bit 6 of 52
  testing::append(gif, {0});
  append_image({4, 0, 1, 6, 5});  // ',' at 55, data at 67, cut after its first byte
  gif.pop_back();
  return gif;
}

TEST(JsonWriter, VerifyAddsEachImagesLzw) {
  const std::string line = json_line(file_for_verify(), {.verify = true});
  const auto lzw_of = [&line](std::size_t image) {
    std::size_t at = 0;
    for (std::size_t i = 0; i <= image; ++i) at = line.find(",\"lzw\":", at + 1);
    return line.substr(at, line.find("}", line.find("first_fault", at)) + 1 - at);
  };
  EXPECT_EQ(lzw_of(0),
            ",\"lzw\":{\"pixels\":4,\"image_pixels\":4,\"codes\":5,\"clear_codes\":1,"
            "\"end_code\":true,\"bytes_after_end\":0,\"largest_index\":1,\"first_fault\":null}");
  EXPECT_EQ(lzw_of(1),
            ",\"lzw\":{\"pixels\":1,\"image_pixels\":4,\"codes\":3,\"clear_codes\":1,"
            "\"end_code\":false,\"bytes_after_end\":0,\"largest_index\":0,\"first_fault\":"
            "{\"kind\":\"undefined_code\",\"offset\":52,\"bit\":6,\"code\":7}");
  // Cut after the clear code, 0 and two bits of 1: the next code would have started at bit 6.
  EXPECT_EQ(lzw_of(2),
            ",\"lzw\":{\"pixels\":1,\"image_pixels\":4,\"codes\":2,\"clear_codes\":1,"
            "\"end_code\":false,\"bytes_after_end\":0,\"largest_index\":0,\"first_fault\":"
            "{\"kind\":\"too_few_pixels\",\"offset\":67,\"bit\":6,\"code\":null}");
  EXPECT_EQ(parsed(line).find("images")->items.size(), 3u);
  // A finding for each fault, with --summary too.
  constexpr std::string_view findings =
      "\"findings\":[{\"offset\":52,\"code\":\"lzw_undefined_code\",\"text\":\"LZW code 7 past "
      "the next free entry of the code table.\"},{\"offset\":40,\"code\":"
      "\"frame_breaks_firefox_stops\",\"text\":\"Frame whose LZW codes break or end early: "
      "Chromium shows the frames after it, Firefox none.\"},"
      "{\"offset\":67,\"code\":\"lzw_too_few_pixels\","
      "\"text\":\"LZW data ends after 1 of the image's 4 pixels.\"},{\"offset\":68,"
      "\"code\":\"no_trailer\",\"text\":\"File ends without a trailer.\"}]";
  EXPECT_NE(line.find(findings), std::string::npos) << line;
  const std::string summary = json_line(file_for_verify(), {.summary = true, .verify = true});
  EXPECT_NE(summary.find(findings), std::string::npos) << summary;
  // Without the option no image has lzw, and there is no finding; with --summary no image has.
  const std::string plain = json_line(file_for_verify());
  EXPECT_EQ(plain.find("\"lzw\""), std::string::npos);
  // The file ends inside the last image: no trailer, which is no LZW finding.
  EXPECT_NE(plain.find("\"findings\":[{\"offset\":68,\"code\":\"no_trailer\","),
            std::string::npos)
      << plain;
  EXPECT_EQ(summary.find("\"lzw\""), std::string::npos);
}

// Each kind of LZW fault through the writer: the image's lzw.first_fault names it as the
// finding does, lzw_ and the kind, and where its code starts. Code size 2 (4 clear, 5 end) but
// for the minimum code size past 11; each image 2 x 1 at 0, 0.
TEST(JsonWriter, VerifyNamesEachKindOfFaultAsItsFinding) {
  struct fault_case {
    const char* kind;
    std::vector<int> codes;
    int screen_flags;  // 0x81: a global table of 4 colours; 0x80: of 2; 0: none
    int code_size;
  };
  const fault_case cases[] = {
      {"code_size", {0}, 0x81, 12},
      {"undefined_code", {4, 0, 7, 5}, 0x81, 2},
      {"index_past_table", {4, 0, 3, 5}, 0x80, 2},
      {"no_color_table", {4, 0, 1, 5}, 0x00, 2},
      {"too_many_pixels", {4, 0, 1, 6, 5}, 0x81, 2},
      {"too_few_pixels", {4, 0, 5}, 0x81, 2},
      {"no_end_code", {4, 0, 1}, 0x81, 2},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.kind);
    gif_bytes gif = testing::screen(2, 1, c.screen_flags, 0, 0, "GIF89a");
    if ((c.screen_flags & 0x80) != 0) testing::append_colors(gif, 2 << (c.screen_flags & 7));
    const std::uint64_t image_at = gif.size();
    testing::append_image_descriptor(gif, 0, 0, 2, 1, 0x00);
    const std::vector<unsigned char> data = reference::pack(c.codes, c.code_size).bytes;
    testing::append(gif, {c.code_size, static_cast<int>(data.size())});
    gif.insert(gif.end(), data.begin(), data.end());
    testing::append(gif, {0, ';'});
    const json_value object = parsed(json_line(gif, {.verify = true}));
    const json_value* fault = object.find("images")->items.at(0).find("lzw")->find("first_fault");
    ASSERT_NE(fault, nullptr);
    ASSERT_NE(fault->find("kind"), nullptr);
    EXPECT_EQ(fault->find("kind")->text, c.kind);
    // The fault's own finding, first; the findings of what browsers make of the image (an index
    // drawn differently, a frame that breaks or is left out) come after it.
    const json_value& findings = *object.find("findings");
    ASSERT_GE(findings.items.size(), 1u);
    std::size_t lzw_findings = 0;
    for (const json_value& finding : findings.items) {
      if (finding.find("code")->text.starts_with("lzw_")) ++lzw_findings;
    }
    EXPECT_EQ(lzw_findings, 1u);
    EXPECT_EQ(findings.items[0].find("code")->text, std::string("lzw_") + c.kind);
    EXPECT_TRUE(checks::detail::is_number(findings.items[0].find("offset"),
                                          fault->find("offset")->integer));
    // The code size byte, or the data after it and its length byte.
    EXPECT_GE(fault->find("offset")->integer, image_at + 10);
  }
}

// An image cut inside its data has no total in the report: its possible bytes come from its
// width and height and its bits per pixel all the same, whatever its place.
TEST(JsonWriter, ImageCutInsideItsDataHasItsPossibleBytes) {
  struct cut_case {
    unsigned left, top, width, height;
    int flags;  // of the descriptor: a local table of 2 << (flags & 7) colours when 0x80 is set
    std::uint64_t possible;
  };
  const cut_case cases[] = {
      {0, 0, 40, 10, 0x00, 100},     // the screen's 2 bits: 4 pixels a byte
      {3, 7, 40, 10, 0x00, 100},
      {39, 2, 5, 9, 0x87, 45},       // 8 bits of its own
      {65535, 65535, 16, 16, 0x80, 32},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left << "," << c.top << " " << c.width << "x"
                                      << c.height);
    gif_bytes gif = testing::screen(64, 64, 0x81);
    testing::append_colors(gif, 4);
    testing::append_image_descriptor(gif, c.left, c.top, c.width, c.height, c.flags);
    if ((c.flags & 0x80) != 0) testing::append_colors(gif, 2 << (c.flags & 7));
    testing::append(gif, {2, 10, 0x4C, 0x01});  // a sub-block of 10 bytes, cut after 2
    for (const json_options options : {json_options{}, json_options{.verify = true}}) {
      const json_value object = parsed(json_line(gif, options));
      EXPECT_TRUE(checks::detail::is_number(object.find("status"), 2));
      const json_value& image = object.find("images")->items.at(0);
      EXPECT_TRUE(checks::detail::is_number(image.find("possible_bytes"), c.possible));
      EXPECT_TRUE(checks::detail::is_number(image.find("data_bytes"), 10));
    }
  }
}

// Images whose layout or control is the one of the image before are written again from its
// JSON: a table of frames that change one field at a time, or none, each held to the figures it
// was built with and to the report, with and without tables, checks and a temporary file.
TEST(JsonWriter, ImagesThatRepeatTheLayoutOrControlBeforeThem) {
  struct control_case {
    int flags;
    int delay;
    int index;
  };
  struct frame {
    unsigned left, top, width, height;
    int flags;      // of the descriptor: 0x40 interlaced, 0x80 + n a local table of 2^(n+1)
    int code_size;
    std::optional<control_case> control;
  };
  const control_case leave{0x04, 5, 0};
  const frame frames[] = {
      {0, 0, 2, 2, 0x00, 2, leave},  {0, 0, 2, 2, 0x00, 2, leave},
      {0, 0, 2, 2, 0x00, 2, {}},     {0, 0, 2, 2, 0x00, 2, leave},
      {1, 0, 2, 2, 0x00, 2, leave},  {1, 1, 2, 2, 0x00, 2, leave},
      {1, 1, 3, 2, 0x00, 2, leave},  {1, 1, 3, 3, 0x00, 2, leave},
      {1, 1, 3, 3, 0x40, 2, leave},  {1, 1, 3, 3, 0x81, 2, leave},
      {1, 1, 3, 3, 0x81, 2, leave},  {1, 1, 3, 3, 0x82, 2, leave},
      {1, 1, 3, 3, 0x82, 3, leave},  {1, 1, 3, 3, 0x00, 3, {{0x04, 6, 0}}},
      {1, 1, 3, 3, 0x00, 3, {{0x05, 6, 3}}}, {1, 1, 3, 3, 0x00, 3, {{0x05, 6, 3}}},
      {1, 1, 3, 3, 0x00, 3, {{0x09, 6, 3}}}, {1, 1, 3, 3, 0x00, 3, {}},
      {1, 1, 3, 3, 0x00, 3, {{0x09, 6, 3}}}, {65535, 1, 3, 3, 0x00, 3, {{0x09, 6, 3}}},
  };
  gif_bytes gif = testing::screen(4, 4, 0x81, 0, 0, "GIF89a");
  testing::append_colors(gif, 4);
  for (const frame& f : frames) {
    if (f.control) {
      testing::append(gif, {'!', 0xF9, 4, f.control->flags, f.control->delay & 0xFF,
                            f.control->delay >> 8, f.control->index, 0});
    }
    testing::append_image_descriptor(gif, f.left, f.top, f.width, f.height, f.flags);
    if ((f.flags & 0x80) != 0) testing::append_colors(gif, 2 << (f.flags & 7));
    testing::append(gif, {f.code_size});
    testing::append_chain(gif, {1});
  }
  testing::append(gif, {';'});
  const checks::scan_outcome report = checks::scan_in_memory(gif, color_opt::hexadecimal);
  for (json_options options : {json_options{}, json_options{.colors = true},
                               json_options{.colors = true, .verify = true}}) {
    for (const std::size_t limit : {side_limit, std::size_t{1}}) {
      options.side_limit = limit;
      SCOPED_TRACE(std::to_string(options.colors) + std::to_string(options.verify) + " " +
                   std::to_string(limit));
      const std::string line = json_line(gif, options);
      // The checks know no LZW findings: with them the figures below are the test.
      if (!options.verify) {
        EXPECT_EQ(checks::json_disagreement(gif, report, line), "");
      }
      const json_value object = parsed(line);
      const json_value& images = *object.find("images");
      ASSERT_EQ(images.items.size(), std::size(frames));
      for (std::size_t n = 0; n < std::size(frames); ++n) {
        const frame& f = frames[n];
        const json_value& image = images.items[n];
        EXPECT_TRUE(checks::detail::is_number(image.find("left"), f.left)) << n;
        EXPECT_TRUE(checks::detail::is_number(image.find("top"), f.top)) << n;
        EXPECT_TRUE(checks::detail::is_number(image.find("width"), f.width)) << n;
        EXPECT_TRUE(checks::detail::is_number(image.find("height"), f.height)) << n;
        EXPECT_EQ(image.find("interlaced")->truth, (f.flags & 0x40) != 0) << n;
        EXPECT_EQ(image.find("local_color_table")->truth, (f.flags & 0x80) != 0) << n;
        EXPECT_TRUE(checks::detail::is_number(image.find("bits_per_pixel"),
                                              (f.flags & 0x80) != 0 ? (f.flags & 7) + 1u : 2u))
            << n;
        EXPECT_TRUE(checks::detail::is_number(image.find("lzw_min_code_size"),
                                              static_cast<std::uint64_t>(f.code_size)))
            << n;
        EXPECT_EQ(image.find("color_table") != nullptr, options.colors && (f.flags & 0x80) != 0)
            << n;
        EXPECT_EQ(image.find("lzw") != nullptr, options.verify) << n;
        const json_value& control = *image.find("control");
        ASSERT_EQ(control.type == json_value::kind::null, !f.control) << n;
        if (!f.control) continue;
        EXPECT_TRUE(checks::detail::is_number(control.find("disposal"),
                                              static_cast<std::uint64_t>(f.control->flags >> 2 & 7)))
            << n;
        EXPECT_TRUE(checks::detail::is_number(control.find("delay_cs"),
                                              static_cast<std::uint64_t>(f.control->delay)))
            << n;
        if ((f.control->flags & 1) != 0) {
          EXPECT_TRUE(checks::detail::is_number(control.find("transparent_index"),
                                                static_cast<std::uint64_t>(f.control->index)))
              << n;
        } else {
          EXPECT_EQ(control.find("transparent_index")->type, json_value::kind::null) << n;
        }
      }
    }
  }
}

TEST(JsonWriter, SummaryCountsInPlaceOfTheArrays) {
  const json_value object = parsed(json_line(file_with_two_tables(), {.summary = true}));
  const std::pair<const char*, std::uint64_t> figures[] = {{"images", 1},
                                                           {"image_data_bytes", 5},
                                                           {"possible_bytes", 1},
                                                           {"extensions", 1},
                                                           {"extension_data_bytes", 4},
                                                           {"unexpected", 1},
                                                           {"unexpected_bytes", 1},
                                                           {"status", 0}};
  for (const auto& [key, value] : figures) {
    EXPECT_TRUE(checks::detail::is_number(object.find(key), value)) << key;
  }
  EXPECT_EQ(object.find("warnings")->items.size(), 1u);
}

// A summary gives the first `summary_first` findings and warnings whole, the count of each
// finding's code and of the warnings, and the fatal message: as the full line has them, for a
// file of few and one of many (below, at and past the first sixteen; a file of a million
// Graphic Controls made a summary line of 151 MB). Each file: `controls` Graphic Controls
// before one image (each after the first a finding), `images` images with reserved bits set
// (a warning each) that leave the 1 x 1 screen (a finding each), cut short or not.
TEST(JsonWriter, SummaryGivesTheFirstFindingsAndWarningsAndTheCountOfEach) {
  struct summary_case {
    int controls;
    int images;
    bool cut;  // inside the last image's data: a fatal message
  };
  const summary_case cases[] = {{0, 0, false}, {3, 2, false}, {17, 0, false}, {18, 0, true},
                                {1, 16, false}, {1, 17, true}, {40, 40, true}, {2000, 3000, true}};
  for (const summary_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.controls << " controls, " << c.images << " images"
                                      << (c.cut ? ", cut" : ""));
    gif_bytes gif = testing::screen(1, 1, 0x00, 0, 0, "GIF89a");
    for (int n = 0; n < c.controls; ++n) testing::append(gif, {'!', 0xF9, 4, 0, 5, 0, 0, 0});
    testing::append_image_descriptor(gif, 0, 0, 1, 1, 0x00);
    testing::append(gif, {2});
    testing::append_chain(gif, {1});
    for (int n = 0; n < c.images; ++n) {
      testing::append_image_descriptor(gif, 0, 0, 2, 1, 0x18);
      testing::append(gif, {2});
      testing::append_chain(gif, {1});
    }
    if (c.cut) {
      gif.pop_back();  // the chain's end
      gif.pop_back();  // and the last sub-block's byte
    } else {
      testing::append(gif, {';'});
    }
    const json_value full = parsed(json_line(gif));
    const json_value summary = parsed(json_line(gif, {.summary = true}));
    const std::vector<json_value>& findings = full.find("findings")->items;
    const std::vector<json_value>& warnings = full.find("warnings")->items;
    // And a cut file lacks its trailer: a finding at its end; its lone frame cut short is left
    // out, for every frame fails.
    const bool left_out = c.cut && c.images == 0;
    ASSERT_EQ(findings.size(), std::size_t(std::max(c.controls - 1, 0) + c.images +
                                           (c.cut ? 1 : 0) + (left_out ? 1 : 0)));
    ASSERT_EQ(warnings.size(), std::size_t(c.images + (c.cut ? 1 : 0)));
    // The first sixteen of each, whole; the fatal message last whatever came before it.
    const std::size_t first = summary_first;
    const std::vector<json_value>& kept_findings = summary.find("findings")->items;
    ASSERT_EQ(kept_findings.size(), std::min(findings.size(), first));
    for (std::size_t n = 0; n < kept_findings.size(); ++n) {
      EXPECT_EQ(kept_findings[n].keys, findings[n].keys) << n;
      EXPECT_EQ(kept_findings[n].find("offset")->integer, findings[n].find("offset")->integer) << n;
      EXPECT_EQ(kept_findings[n].find("code")->text, findings[n].find("code")->text) << n;
      EXPECT_EQ(kept_findings[n].find("text")->text, findings[n].find("text")->text) << n;
    }
    std::vector<std::string> expected_warnings;
    for (std::size_t n = 0; n < warnings.size(); ++n) {
      if (n < first || (c.cut && n + 1 == warnings.size())) expected_warnings.push_back(warnings[n].text);
    }
    std::vector<std::string> kept_warnings;
    for (const json_value& warning : summary.find("warnings")->items) kept_warnings.push_back(warning.text);
    EXPECT_EQ(kept_warnings, expected_warnings);
    EXPECT_TRUE(checks::detail::is_number(summary.find("warning_count"), warnings.size()));
    // The count of each code, in the order of the codes' list, of every finding.
    std::vector<std::pair<std::string, std::uint64_t>> counts;
    if (c.controls > 1) counts.emplace_back("graphic_control_repeated", c.controls - 1);
    if (c.images > 0) counts.emplace_back("image_outside_screen", c.images);
    if (c.cut) counts.emplace_back("no_trailer", 1);
    if (left_out) counts.emplace_back("failed_frame_left_out", 1);
    ASSERT_NE(summary.find("finding_counts"), nullptr);
    const json_value& counted = *summary.find("finding_counts");
    ASSERT_EQ(counted.type, json_value::kind::object);
    ASSERT_EQ(counted.keys.size(), counts.size());
    for (std::size_t n = 0; n < counts.size(); ++n) {
      EXPECT_EQ(counted.keys[n], counts[n].first);
      EXPECT_TRUE(checks::detail::is_number(&counted.values[n], counts[n].second)) << n;
    }
    // The rest of the summary as it was; a full line has neither count.
    EXPECT_TRUE(checks::detail::is_number(summary.find("images"), static_cast<std::uint64_t>(c.images) + 1));
    EXPECT_EQ(full.find("finding_counts"), nullptr);
    EXPECT_EQ(full.find("warning_count"), nullptr);
  }
}

// Images and warnings past the side limit, which move to a temporary file: the line is the
// same as from memory, and keeps to the report, whatever the limit (a record or two, a few,
// most of them). The images have local tables of 4 and 256 colours, whose records are pieces of
// the table, and their LZW checks, a record each.
TEST(JsonWriter, SideRecordsInATemporaryFileComeBackWhole) {
  gif_bytes gif = testing::screen(1, 1, 0x00);
  constexpr int blocks = 600;
  for (int i = 0; i < blocks; ++i) {
    testing::append(gif, {'!', 0xFE});
    testing::append_chain(gif, {1});
    const bool wide = i % 3 == 0;
    // A reserved bit: a warning each.
    testing::append_image_descriptor(gif, 0, 0, 1, 1, wide ? 0x8F : 0x89);
    testing::append_colors(gif, wide ? 256 : 4);
    testing::append(gif, {2});
    testing::append_chain(gif, {1});
  }
  gif.insert(gif.end(), {'x', 'y'});  // unexpected bytes, without a terminator
  for (const json_options options : {json_options{}, json_options{.colors = true, .verify = true}}) {
    const std::string in_memory = json_line(gif, options);
    const json_value object = parsed(in_memory);
    ASSERT_EQ(object.find("images")->items.size(), std::size_t{blocks});
    EXPECT_EQ(object.find("extensions")->items.size(), std::size_t{blocks});
    EXPECT_EQ(object.find("warnings")->items.size(), std::size_t{blocks + 1});
    EXPECT_EQ(object.find("unexpected")->items.size(), 1u);
    EXPECT_EQ(checks::json_disagreement(gif, checks::scan_in_memory(gif, color_opt::hexadecimal),
                                        in_memory),
              "");
    if (options.colors) {
      // Entry i of each table is (i, 255 - i, 7i), as append_colors made it.
      for (const std::size_t image : {std::size_t{0}, std::size_t{1}, std::size_t{blocks - 1}}) {
        const json_value& table = *object.find("images")->items.at(image).find("color_table");
        ASSERT_EQ(table.items.size(), image % 3 == 0 ? 256u : 4u) << image;
        const std::size_t last = table.items.size() - 1;
        EXPECT_EQ(table.items[last].items.at(0).integer, last) << image;
        EXPECT_EQ(table.items[last].items.at(1).integer, 255 - last) << image;
        EXPECT_EQ(table.items[last].items.at(2).integer, (7 * last) & 0xFF) << image;
      }
      EXPECT_NE(object.find("images")->items.at(0).find("lzw"), nullptr);
    }
    for (const std::size_t limit : {1u, 7u, 100u, 1000u}) {
      json_options small = options;
      small.side_limit = limit;
      EXPECT_TRUE(json_line(gif, small) == in_memory) << limit;
    }
  }
}

// Records whose fields take the most bytes (offsets that leap, sizes past 2^63, the widest
// figures of an image and of its LZW check), through limits that make them straddle every
// chunk of the temporary file.
TEST(JsonWriter, LongestSideRecordsComeBackWhole) {
  const auto line_of = [](std::size_t limit) {
    std::string line;
    output_buffer& out = testing::text_report(line);
    {
      json_listener listener(out, "wide.gif", {.side_limit = limit});
      header_info header;
      header.version = "GIF89a";
      listener.header(header);
      for (std::uint64_t n = 0; n < 300; ++n) {
        image_info image;
        image.offset = n * (UINT64_MAX / 300);
        image.left = image.top = 65535;
        image.width = static_cast<std::uint16_t>(65535 - n);
        image.height = 65535;
        image.interlaced = n % 2 == 0;
        image.local_color_table = n % 3 == 0;
        image.bits_per_pixel = n % 5 == 0 ? -1 : static_cast<int>(n % 9);  // 0 and -1 by hand
        listener.image(image);
        listener.code_size({.code_size = static_cast<std::uint8_t>(255 - n % 256)});
        if (n % 4 == 0) {
          image_control_info control;
          control.fields.flags = static_cast<std::uint8_t>(n);
          control.fields.transparent = (control.fields.flags & control_transparent_flag) != 0;
          control.fields.transparent_index = 255;
          control.fields.delay_cs = 65535;
          listener.image_control(control);
        }
        lzw_info lzw;
        lzw.pixels = lzw.codes = UINT64_MAX - n;
        lzw.image_pixels = lzw.clear_codes = lzw.bytes_after_end = UINT64_MAX;
        lzw.largest_index = n % 2 == 0 ? 255 : -1;
        if (n % 2 == 0) record_fault(lzw, lzw_fault_type::no_end_code, UINT64_MAX, 7, 4095);
        listener.lzw(lzw);
        image_data_info data;
        data.data_bytes = UINT64_MAX - n;
        data.possible_bytes = UINT32_MAX;
        listener.image_data(data);
        warning_info warning;
        warning.type = warning_type::unexpected_data;
        warning.value = UINT64_MAX - n;
        warning.place = n % 2 == 0 ? INT64_MAX - static_cast<std::int64_t>(n) : unexpected_before_terminator;
        listener.warning(warning);
      }
      listener.end({});
      EXPECT_TRUE(listener.complete());
    }
    flush(out);
    return line;
  };
  const std::string in_memory = line_of(side_limit);
  const json_value object = parsed(in_memory);
  const json_value& last = object.find("images")->items.at(299);
  EXPECT_TRUE(checks::detail::is_number(last.find("offset"), 299 * (UINT64_MAX / 300)));
  EXPECT_TRUE(checks::detail::is_number(last.find("width"), 65535 - 299));
  EXPECT_TRUE(checks::detail::is_number(last.find("bits_per_pixel"), 299 % 9));
  EXPECT_TRUE(checks::detail::is_number(last.find("lzw_min_code_size"), 255 - 299 % 256));
  EXPECT_TRUE(checks::detail::is_number(last.find("data_bytes"), UINT64_MAX - 299));
  EXPECT_TRUE(checks::detail::is_number(last.find("possible_bytes"), UINT32_MAX));
  EXPECT_TRUE(checks::detail::is_number(last.find("lzw")->find("pixels"), UINT64_MAX - 299));
  EXPECT_TRUE(checks::detail::is_number(last.find("lzw")->find("bytes_after_end"), UINT64_MAX));
  const json_value& first = object.find("images")->items.at(0);
  EXPECT_TRUE(checks::detail::is_number(first.find("bits_per_pixel"), 4294967295u));
  EXPECT_TRUE(checks::detail::is_number(first.find("control")->find("delay_cs"), 65535));
  EXPECT_TRUE(checks::detail::is_number(first.find("lzw")->find("first_fault")->find("offset"),
                                        UINT64_MAX));
  EXPECT_TRUE(checks::detail::is_number(first.find("lzw")->find("first_fault")->find("code"), 4095));
  EXPECT_TRUE(checks::detail::is_number(first.find("lzw")->find("largest_index"), 255));
  EXPECT_EQ(object.find("unexpected")->items.size(), 300u);
  for (const std::size_t limit : {1u, 20u, 33u, 1000u}) {
    EXPECT_TRUE(line_of(limit) == in_memory) << limit;
  }
}

TEST(JsonWriter, ErrorLineHasPathAndTheSystemsWords) {
  std::string line;
  output_buffer& out = testing::text_report(line);
  write_json_error_line("gone\t.gif", ENOENT, out);
  flush(out);
  EXPECT_EQ(line, "{\"path\":\"gone\\t.gif\",\"error\":\"" + std::string(std::strerror(ENOENT)) +
                      "\"}\n");
}

TEST(JsonWriter, EveryExampleKeepsToItsReport) {
  const std::filesystem::path examples = std::filesystem::path(QUARVEL_SOURCE_DIR) / "examples";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    if (entry.path().extension() != ".gif") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream stream(entry.path(), std::ios::binary);
    const gif_bytes bytes{std::istreambuf_iterator<char>(stream), {}};
    const checks::scan_outcome report = checks::scan_in_memory(bytes, color_opt::hexadecimal);
    EXPECT_EQ(checks::json_breach(bytes, report), "");
    for (const json_options options : {json_options{true, false}, json_options{false, true}}) {
      std::string error;
      EXPECT_TRUE(testing::parse_json(json_line(bytes, options), error)) << error;
    }
  }
  EXPECT_EQ(files, 5);
}

// The checks themselves catch what they are for: a line changed in any figure fails them.
TEST(JsonChecks, CatchAChangedFigure) {
  const gif_bytes gif = file_with_two_tables();
  const checks::scan_outcome report = checks::scan_in_memory(gif, color_opt::hexadecimal);
  const std::string line = json_line(gif);
  ASSERT_EQ(checks::json_disagreement(gif, report, line), "");
  const std::pair<std::string_view, std::string_view> changes[] = {
      {"\"offset\":19", "\"offset\":20"},
      {"\"offset\":27", "\"offset\":28"},
      {"\"data_bytes\":5", "\"data_bytes\":6"},
      {"\"code\":249", "\"code\":250"},
      {"\"bytes\":1,", "\"bytes\":2,"},
      {"\"status\":0", "\"status\":1"},
      {"\"left\":0", "\"left\":1"},
      {"\"interlaced\":false", "\"interlaced\":true"},
      {"\"before\":\"terminator\"", "\"before\":\"end\""},
      {"terminator.\"", "terminator. \""},
      {"}\n", "}}\n"},
  };
  for (const auto& [from, to] : changes) {
    std::string changed = line;
    const std::size_t at = changed.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << line;
    changed.replace(at, from.size(), to);
    EXPECT_NE(checks::json_disagreement(gif, report, changed), "") << to;
  }
}

#ifndef _WIN32
#if defined(__linux__) && !defined(QUARVEL_SANITIZED) && !defined(QUARVEL_EMULATOR)
// Takes every byte of memory the process may still have, down to the last small block, with
// its address space held where it is now (the soft limit alone, so that `give_back` can lift
// it again).
class memory_taken {
 public:
  memory_taken() {
    held_.reserve(1 << 22);
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    saved_ = limit;
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    limit.rlim_cur = static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
    limited_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
    // Large blocks first, then every small size: the C library keeps freed small blocks in
    // lists of their own size, which only a request of that size takes, and merges them into
    // larger ones when a request fails; so again until a round takes nothing more.
    std::vector<std::size_t> sizes = {65536, 4096};
    for (std::size_t size = 1024; size != 0; size -= 8) sizes.push_back(size);
    for (bool took = true; took && held_.size() < held_.capacity();) {
      took = false;
      for (const std::size_t size : sizes) {
        while (held_.size() < held_.capacity()) {
          void* const block = std::malloc(size);
          if (block == nullptr) break;
          held_.push_back(block);
          took = true;
        }
      }
    }
  }
  void give_back() {
    for (void* block : held_) std::free(block);
    held_.clear();
    ::setrlimit(RLIMIT_AS, &saved_);
  }
  bool limited() const { return limited_; }

 private:
  std::vector<void*> held_;
  rlimit saved_{};
  bool limited_ = false;
};

// Passes every fact on, and takes all the memory there is just before the end: the words of
// the warnings and findings, and the chunk that reads records back from a temporary file, find
// none.
struct starving_end : forwarding_listener<json_listener> {
  bool& limited;
  void end(const scan_end& facts) {
    memory_taken taken;
    limited = taken.limited();
    inner.end(facts);
    taken.give_back();
  }
};

// Memory that runs out at the end of a scan, where the arrays kept aside are written: the
// arrays stop short on a whole element, and the line is whole, with status 6 and the words of
// ENOMEM (of the temporary file's, for records that could not be read back from it). It threw
// std::bad_alloc out of the listener, with the line cut in the middle. Each image of the file
// has a warning (reserved bits), and the first a finding (it leaves the screen).
TEST(JsonWriterDeathTest, MemoryThatRunsOutAtTheEndStopsTheArraysShortOnAWholeLine) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos) {
    GTEST_SKIP() << "under valgrind, whose own memory the limit would take";
  }
  struct starved_case {
    int images;
    // In memory the records need none at the end, only the words of the warnings do (a
    // buffer of 64 KiB at the first); in a temporary file reading them back does too (as
    // much, for this limit).
    bool in_file;
  };
  for (const starved_case c : {starved_case{40, false}, starved_case{20000, true}}) {
    SCOPED_TRACE(c.images);
    gif_bytes gif = testing::screen(2, 1, 0x00, 0, 0, "GIF89a");
    for (int n = 0; n < c.images; ++n) {
      testing::append_image_descriptor(gif, 0, 0, n == 0 ? 3 : 2, 1, 0x18);
      testing::append(gif, {2});
      testing::append_chain(gif, {1});
    }
    testing::append(gif, {';'});
    const json_options options{.side_limit = c.in_file ? std::size_t{65536} : side_limit};
    EXPECT_EXIT(
        {
          std::string line;
          line.reserve(16 << 20);  // the line's own memory is the caller's, and is not at stake
          auto out = std::make_unique<output_buffer>();
          attach_text(*out, line);
          byte_source in = memory_source(gif);
          bool limited = false;
          const exit_status status =
              write_json_line(in, "starved.gif", options, *out, [&](json_listener& listener) {
                return starving_end{{listener}, limited};
              });
          flush(*out);
          if (!limited) std::_Exit(0);  // no limit to be had here: nothing to hold it to
          std::string error;
          const std::optional<json_value> object =
              testing::parse_json(std::string_view(line).substr(0, line.size() - 1), error);
          if (!object || !line.ends_with("}\n") || status != exit_read_failed) std::_Exit(2);
          const std::string words = std::strerror(ENOMEM);
          if (object->find("read_error")->text != (c.in_file ? "temporary file: " : "") + words) {
            std::_Exit(3);
          }
          if (!checks::detail::is_number(object->find("status"), 6)) std::_Exit(4);
          const auto images = static_cast<int>(object->find("images")->items.size());
          if (object->find("warnings")->items.size() >= std::size_t(c.images)) std::_Exit(5);
          if (c.in_file ? images >= c.images : images != c.images) std::_Exit(6);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}
#endif

// The descriptors of the unlinked regular files the process holds open: the temporary files
// of the JSON's sides, which nothing else in these tests makes.
std::vector<int> unlinked_files() {
  std::vector<int> found;
  for (int descriptor = 0; descriptor < 4096; ++descriptor) {
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0) {
      found.push_back(descriptor);
    }
  }
  return found;
}

// In front of the JSON listener: when the scan ends, each temporary file made since `before`
// is cut to `keep` bytes, as a disk that lost the rest would leave it, before the listener reads
// its records back; `size` is what the last one held.
struct cutting_temporary_files : forwarding_listener<json_listener> {
  std::vector<int> before;
  off_t keep = 0;
  off_t* size = nullptr;

  void end(const scan_end& end) {
    for (const int descriptor : unlinked_files()) {
      if (std::find(before.begin(), before.end(), descriptor) != before.end()) continue;
      struct stat status;
      ASSERT_EQ(::fstat(descriptor, &status), 0);
      *size = status.st_size;
      ASSERT_EQ(::ftruncate(descriptor, std::min(keep, status.st_size)), 0);
    }
    inner.end(end);
  }
};

// The line of `gif` with the temporary files cut to `keep` bytes at the scan's end.
checks::json_outcome json_with_files_cut(const gif_bytes& gif, const json_options& options,
                                         off_t keep, off_t& size) {
  checks::json_outcome outcome;
  output_buffer& out = testing::text_report(outcome.text);
  byte_source in = memory_source(gif);
  const std::vector<int> before = unlinked_files();
  size = -1;
  outcome.status = write_json_line(in, "cut.gif", options, out, [&](json_listener& listener) {
    return cutting_temporary_files{{listener}, before, keep, &size};
  });
  flush(out);
  return outcome;
}

// Warnings alone past the limit, and their temporary file emptied: the arrays of warnings and
// of unexpected bytes stop short, and the object says so with status 6 and a read_error.
TEST(JsonWriter, WarningsThatCannotBeReadBackMakeTheObjectIncomplete) {
  gif_bytes gif = testing::screen(1, 1, 0x00);
  constexpr int runs = 300;
  for (int i = 0; i < runs; ++i) testing::append(gif, {'x', ';'});
  off_t size = 0;
  const checks::json_outcome whole = json_with_files_cut(gif, {.side_limit = 64}, 1 << 30, size);
  EXPECT_EQ(whole.status, exit_ok);
  ASSERT_GT(size, 0) << "no temporary file";
  EXPECT_EQ(parsed(whole.text).find("warnings")->items.size(), std::size_t{runs});
  const checks::json_outcome cut = json_with_files_cut(gif, {.side_limit = 64}, 0, size);
  EXPECT_EQ(cut.status, exit_read_failed);
  const json_value object = parsed(cut.text);
  EXPECT_TRUE(checks::detail::is_number(object.find("status"), 6));
  ASSERT_NE(object.find("read_error"), nullptr);
  EXPECT_EQ(object.find("read_error")->text.rfind("temporary file: ", 0), 0u)
      << object.find("read_error")->text;
  EXPECT_LT(object.find("warnings")->items.size(), std::size_t{runs});
  EXPECT_LT(object.find("unexpected")->items.size(), std::size_t{runs});
  EXPECT_EQ(object.find("images")->items.size(), 0u);
}

// Images with colour tables of their own, each other than the one before, in records past the
// limit; the temporary file cut at every length: the images before the cut are written whole,
// each with its own table, none after it, and the object has status 6.
TEST(JsonWriter, ImagesCutShortInTheTemporaryFileAreLeftOutWhole) {
  constexpr int images = 5;
  gif_bytes gif = testing::screen(4, 4, 0x00, 0, 0, "GIF89a");
  const auto colors_of = [](int image) { return image % 2 == 0 ? 64 : 4; };
  const auto entry = [](int image, int index, int component) {
    return (image * 37 + index * 3 + component) & 0xFF;
  };
  for (int image = 0; image < images; ++image) {
    const int colors = colors_of(image);
    testing::append_image_descriptor(gif, 0, 0, 1, 1, colors == 64 ? 0x85 : 0x81);
    for (int index = 0; index < colors; ++index) {
      testing::append(gif,
                      {entry(image, index, 0), entry(image, index, 1), entry(image, index, 2)});
    }
    testing::append(gif, {2});
    testing::append_chain(gif, {1});
  }
  testing::append(gif, {';'});
  const json_options options{.colors = true, .side_limit = 16};
  off_t size = 0;
  const checks::json_outcome whole = json_with_files_cut(gif, options, 1 << 30, size);
  ASSERT_GT(size, 0) << "no temporary file";
  EXPECT_EQ(whole.status, exit_ok);
  EXPECT_EQ(parsed(whole.text).find("images")->items.size(), std::size_t{images});
  for (off_t keep = 0; keep < size; ++keep) {
    SCOPED_TRACE(::testing::Message() << "the file cut to " << keep << " of " << size);
    off_t cut_size = 0;
    const checks::json_outcome cut = json_with_files_cut(gif, options, keep, cut_size);
    EXPECT_EQ(cut.status, exit_read_failed);
    const json_value object = parsed(cut.text);
    const json_value& written = *object.find("images");
    ASSERT_LT(written.items.size(), std::size_t{images});
    for (std::size_t n = 0; n < written.items.size(); ++n) {
      const int image = static_cast<int>(n);
      const json_value* table = written.items[n].find("color_table");
      ASSERT_NE(table, nullptr);
      ASSERT_EQ(table->items.size(), static_cast<std::size_t>(colors_of(image))) << n;
      for (int index = 0; index < colors_of(image); ++index) {
        for (int component = 0; component < 3; ++component) {
          ASSERT_EQ(table->items[static_cast<std::size_t>(index)]
                        .items.at(static_cast<std::size_t>(component))
                        .integer,
                    static_cast<std::uint64_t>(entry(image, index, component)))
              << "image " << n << ", entry " << index;
        }
      }
    }
  }
}

#endif

}  // namespace
}  // namespace quarvel
