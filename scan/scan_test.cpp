/*
 * Runs whole scans over small GIFs built byte by byte and checks two views of the result: the text
 * report with its exit status, and the sequence of facts a listener receives. The report tests go
 * through `testing::scan`. The fact tests go through `record`, which lets a listener write each
 * call as a line of text, so that one string comparison covers order, offsets and figures
 * together. The expected values are tied to byte positions in the fixtures, so a byte added to or
 * taken from a fixture shifts the figures after it.
 */
#include "scan/scan.h"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>

#include "testing/test_support.h"

namespace quarvel {
namespace {

using testing::gif_bytes;

// Header and global table (bytes 0-18), an extension (19-26), an image (27-45), ';' (46).
gif_bytes file_with_extension_and_image() {
  gif_bytes gif = testing::screen(2, 2, 0x80);
  testing::append(gif, {0, 0, 0, 255, 255, 255});
  testing::append(gif, {'!', 0xF9});
  testing::append_chain(gif, {4});
  // Flags 0x00 mean no local table, so the global table's 1 bit per pixel holds for this image.
  // The descriptor takes 27-36, the code size 37, and the sub-blocks have their length bytes at 38
  // and 42 and the closing zero at 45.
  testing::append_image_descriptor(gif, 0, 0, 2, 2, 0x00);
  testing::append(gif, {2});
  testing::append_chain(gif, {3, 2});
  testing::append(gif, {';'});
  return gif;
}

// Cut at every length, the scan ends with the status and last message that the place of the
// cut calls for.
TEST(Scan, EveryTruncationEndsAsItMust) {
  const gif_bytes whole = file_with_extension_and_image();
  // The rows below are lengths of exactly this file; a fixture of another size would make them
  // meaningless, so the test stops here.
  ASSERT_EQ(whole.size(), 47u);
  struct cut_case {
    std::size_t first, last;  // lengths kept
    exit_status status;
    std::string_view ending;
  };
  constexpr std::string_view no_terminator = "\n? -- GIF file terminator ';' was not found.\n";
  constexpr std::string_view in_extension = "\n? -- EOF reached inside extension data block.\n";
  constexpr std::string_view in_image = "\n? -- EOF reached inside image data block.\n";
  constexpr std::string_view extension_length =
      "\n? -- EOF was reached before zero byte count\n     of extension was read.\n";
  constexpr std::string_view image_length =
      "\n? -- EOF reached before zero byte count\n     of image was read.\n";
  // A length of N keeps bytes 0 to N-1. At 22 the length byte at 21 is there but none of its 4
  // data bytes, so the cut is inside a sub-block; at 26 all 4 are there and the next length byte
  // is missing. The intact file's possible size is 0 because 2x2 pixels at 1 bit make 4 bits, less
  // than a whole byte.
  const cut_case cases[] = {
      {0, 0, exit_not_gif, "\n? -- NOT a GIF file\n"},
      {1, 19, exit_ok, no_terminator},                     // in the header or the global table
      {20, 21, exit_eof_before_length, extension_length},  // before the first length byte
      {22, 25, exit_eof_in_sub_block, in_extension},
      {26, 26, exit_eof_before_length, extension_length},
      {27, 27, exit_ok, no_terminator},
      {28, 38, exit_eof_before_length, image_length},  // in the descriptor or at the code size
      {39, 41, exit_eof_in_sub_block, in_image},
      {42, 42, exit_eof_before_length, image_length},
      {43, 44, exit_eof_in_sub_block, in_image},
      {45, 45, exit_eof_before_length, image_length},
      {46, 46, exit_ok, no_terminator},
      {47, 47, exit_ok, "\nTotal bytes:  5 out of possible  0\n"},
  };
  // Each row must start one past the end of the row before: after {1, 19} only a row starting at
  // 20 passes. A gap or an overlap ends the test rather than leaving a length untried or tried
  // twice.
  std::size_t next_length = 0;
  for (const cut_case& c : cases) {
    ASSERT_EQ(c.first, next_length) << "the table must cover every length";
    for (std::size_t length = c.first; length <= c.last; ++length) {
      const auto [text, status] =
          testing::scan(std::span<const unsigned char>(whole.data(), length));
      EXPECT_EQ(status, c.status) << "cut at " << length;
      EXPECT_TRUE(text.ends_with(c.ending)) << "cut at " << length << ":\n" << text;
    }
    next_length = c.last + 1;
  }
  // The uncut file is a case too, so the last row ends at 47 and leaves 48 here.
  EXPECT_EQ(next_length, whole.size() + 1);
}

// What a fatal condition stops is the scan, not the caller: a second scan after it starts
// afresh.
TEST(Scan, FatalConditionReturnsToTheCaller) {
  const gif_bytes whole = testing::small_file();
  // The expected status holds only while dropping three bytes from the small file lands among the
  // data bytes of a sub-block.
  const gif_bytes cut(whole.begin(), whole.end() - 3);
  EXPECT_EQ(testing::scan(cut).status, exit_eof_in_sub_block);
  EXPECT_EQ(testing::scan(testing::small_file()).report, testing::small_file_report_hex);
}

// Writes one line per fact with the offsets and figures a listener gets, so that a test can
// hold the whole sequence of calls against the bytes of its fixture.
struct recording_listener : listener_base {
  std::string log;
  void line(const std::string& text) { log += text + "\n"; }
  // Takes unsigned values only: a negative one would wrap to a huge number. Enumerators are cast
  // and logged as numbers, so renumbering them changes the expected logs.
  static std::string n(std::uint64_t value) { return std::to_string(value); }

  void header(const header_info& h) {
    line("header " + std::string(h.version) + " " + n(h.width) + "x" + n(h.height) + " bpp " +
         n(static_cast<unsigned>(h.bits_per_pixel)));
  }
  // Logs the table's last byte as proof that all of it was handed over: with 4 colors that is
  // entry byte 11. A table of no colors would index before the start.
  void color_table(const color_table_info& t) {
    line("table @" + n(t.offset) + (t.type == table_type::global ? " global " : " local ") +
         n(t.image_number) + " colors " + n(static_cast<unsigned>(t.colors)) + " last " +
         n(t.entries[3 * t.colors - 1]));
  }
  void image(const image_info& i) {
    line("image " + n(i.number) + " @" + n(i.offset) + " " + n(i.width) + "x" + n(i.height) +
         " bpp " + n(static_cast<unsigned>(i.bits_per_pixel)));
  }
  void code_size(const code_size_info& c) {
    line("code size @" + n(c.offset) + " " + n(c.code_size) + (c.in_range ? "" : " out"));
  }
  void image_data(const image_data_info& d) {
    line("image data " + n(d.image_number) + " @" + n(d.offset) + " " + n(d.data_bytes) + "/" +
         n(d.possible_bytes) + " to " + n(d.end) + (d.ended_at_eof ? " eof" : ""));
  }
  void extension(const extension_info& e) { line("extension @" + n(e.offset) + " " + n(e.code)); }
  void extension_data(const extension_data_info& d) {
    line("extension data @" + n(d.offset) + " " + n(d.data_bytes) + " to " + n(d.end) +
         (d.ended_at_eof ? " eof" : ""));
  }
  void stray_bytes(const stray_info& r) { line("stray @" + n(r.offset) + " " + n(r.bytes)); }
  void terminator(const terminator_info& t) { line("terminator @" + n(t.offset)); }
  // `place` can be negative, as the -2 for strays at the end of the file, so it bypasses `n`.
  void warning(const warning_info& w) {
    line("warning " + n(static_cast<unsigned>(w.type)) + " @" + n(w.offset) + " " + n(w.value) +
         " " + std::to_string(w.place));
  }
  void fatal(const fatal_info& f) {
    line("fatal " + n(static_cast<unsigned>(f.type)) + " block @" + n(f.block) + " at " +
         n(f.offset) + " " + n(f.data_bytes));
  }
  void end(const scan_end& e) {
    line("end " + n(static_cast<unsigned>(e.status)) + " bytes " + n(e.bytes) + " images " +
         n(e.images) + (e.terminator_seen ? " terminated" : "") + " unreported " +
         n(e.unreported_bytes));
  }
};

// The status that `run_scan` returns is dropped, as the `end` line carries it. A fatal condition
// still gives a full log, since `run_scan` catches the stop and calls `end` afterwards.
std::string record(std::span<const unsigned char> bytes) {
  byte_source in = memory_source(bytes);
  recording_listener listener;
  run_scan(in, listener);
  return listener.log;
}

// The stray runs at 25 and 34 are told one by one, then summed in the warning before image 1: 2 +
// 1 gives the 3 in "warning 4 @35 3 1", the extension between them not resetting the count. The
// two strays after the terminator get a warning of their own at the end of the file, which leaves
// none unreported. The image's 4x4 pixels at 1 bit make 16 bits, hence 2 possible bytes.
TEST(Scan, ListenerGetsEveryFactWithItsOffset) {
  gif_bytes gif = testing::screen(2, 2, 0x89, 0, 1);  // global table of 4, reserved bit and byte
  testing::append_colors(gif, 4);                     // 13-24
  testing::append(gif, {7, 7});                       // 25-26: stray
  testing::append(gif, {'!', 0xFE});                  // 27: comment
  testing::append_chain(gif, {3});                    // 29-33
  testing::append(gif, {9});                          // 34: stray
  testing::append_image_descriptor(gif, 0, 0, 4, 4, 0xB8);  // 35: local table of 2
  testing::append_colors(gif, 2);                           // 45-50
  testing::append(gif, {9});                                // 51: code size 9
  testing::append_chain(gif, {2});                          // 52-55
  testing::append(gif, {';', 1, 2});                        // 56, then strays 57-58
  EXPECT_EQ(record(gif),
            "header GIF87a 2x2 bpp 2\n"
            "warning 0 @0 0 0\n"
            "warning 1 @0 0 0\n"
            "table @13 global 0 colors 4 last 21\n"
            "stray @25 2\n"
            "extension @27 254\n"
            "extension data @27 3 to 34\n"
            "stray @34 1\n"
            "warning 4 @35 3 1\n"
            "image 1 @35 4x4 bpp 1\n"
            "warning 2 @35 0 0\n"
            "table @45 local 1 colors 2 last 7\n"
            "code size @51 9 out\n"
            "warning 3 @35 9 0\n"
            "image data 1 @35 2/2 to 56\n"
            "terminator @56\n"
            "stray @57 2\n"
            "warning 4 @59 2 -2\n"
            "end 0 bytes 59 images 1 terminated unreported 0\n");
}

TEST(Scan, ListenerLearnsWhereAndInWhichBlockTheScanStopped) {
  const gif_bytes whole = file_with_extension_and_image();
  struct stop_case {
    std::size_t cut;
    std::string last_lines;
  };
  // The number after "fatal" is the type of the condition and the one after "end" the exit status,
  // and they differ: types 1 and 2 both end in status 2. The last figure of a fatal line counts a
  // sub-block at its declared length: the cut at 43 gives 3 + 2 = 5 although none of the last 2
  // bytes is there. A cut at 46 falls between blocks, so it brings a warning and status 0.
  const stop_case cases[] = {
      {0, "fatal 0 block @0 at 0 0\nend 1 bytes 0 images 0 unreported 0\n"},
      {22, "fatal 2 block @19 at 22 4\nend 2 bytes 22 images 0 unreported 0\n"},
      {26,
       "extension data @19 4 to 26 eof\nfatal 4 block @19 at 26 4\n"
       "end 3 bytes 26 images 0 unreported 0\n"},
      {43, "fatal 1 block @27 at 43 5\nend 2 bytes 43 images 1 unreported 0\n"},
      {46, "warning 5 @46 0 0\nend 0 bytes 46 images 1 unreported 0\n"},
  };
  for (const stop_case& c : cases) {
    const std::string log = record(std::span(whole).first(c.cut));
    EXPECT_TRUE(log.ends_with(c.last_lines)) << "cut at " << c.cut << ":\n" << log;
  }
}

TEST(Scan, StrayBytesBeforeACutAreToldAsUnreported) {
  gif_bytes gif = testing::screen(1, 1, 0x00);
  // The strays are bytes 13-15 and the extension starts at 16. Its length byte promises 5 data
  // bytes and only one follows, the 0, which is therefore data and not the end of the chain. The
  // scan stops before any image or end-of-file warning could report the strays, so `end` hands
  // over the 3.
  testing::append(gif, {1, 2, 3, '!', 1, 5, 0});  // strays, then a chain cut inside
  EXPECT_TRUE(record(gif).ends_with("end 2 bytes 20 images 0 unreported 3\n"));
}

TEST(Scan, AListenerThatThrowsLeavesTheScanWithItsException) {
  // `run_scan` is a template on the listener's own type, so it calls this `image` and not the one
  // it hides.
  struct throwing_listener : recording_listener {
    void image(const image_info&) { throw std::runtime_error("no images here"); }
  };
  const gif_bytes gif = testing::small_file();
  byte_source in = memory_source(gif);
  throwing_listener listener;
  // `run_scan` catches only `scan_stop`, so other exceptions pass through it, and `end` is not
  // called then. The small file must hold an image for the throw to happen.
  EXPECT_THROW(run_scan(in, listener), std::runtime_error);
}

}  // namespace
}  // namespace quarvel
