// The fixtures of quarvel-fix's tests: small GIF files put together from named blocks, each
// built byte by byte here, and for each case the file, the options and the blocks the output
// must be made of. The output expected is put together from the same blocks, so it owes
// nothing to the plan: a block kept must come out as the very bytes it went in as, a block
// added or a field set as the bytes written out below by hand.
#pragma once

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fix/fix_plan.h"
#include "testing/lzw_reference.h"
#include "testing/test_support.h"

namespace quarvel::testing {

// A data sub-block chain holding `data`, in sub-blocks of at most 255 bytes, closed by 0.
inline void append_data(gif_bytes& gif, const std::vector<unsigned char>& data) {
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t size = std::min<std::size_t>(255, data.size() - at);
    gif.push_back(static_cast<unsigned char>(size));
    gif.insert(gif.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  gif.push_back(0);
}

// Signature, a logical screen with a global table of 4 colours, and the table.
inline gif_bytes screen_with_table(unsigned width, unsigned height,
                                   std::string_view signature = "GIF89a") {
  gif_bytes gif(signature.begin(), signature.end());
  append_word(gif, width);
  append_word(gif, height);
  append(gif, {0x81, 0, 0});  // global table of 2^(1+1) colours; background 0; aspect 0
  append_colors(gif, 4);
  return gif;
}

// An image of `width` x `height` pixels at (left, top), its pixels (i * seed + i / 3) mod 4
// encoded with LZW code size 2; with `local`, a local table of 4 colours of its own.
inline gif_bytes image_block(unsigned left, unsigned top, unsigned width, unsigned height,
                             int seed, bool local = false) {
  gif_bytes gif;
  append_image_descriptor(gif, left, top, width, height, local ? 0x81 : 0x00);
  if (local) append_colors(gif, 4);
  gif.push_back(2);
  std::vector<int> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<int>((i * static_cast<std::size_t>(seed) + i / 3) % 4);
  }
  append_data(gif, reference::pack(reference::encode(pixels, 2), 2).bytes);
  return gif;
}

// A 4 x 4 image whose first code after the clear is 6, an entry that does not exist yet: LZW
// at fault, and giflib's decoder stops there too.
inline gif_bytes broken_image_block() {
  gif_bytes gif;
  append_image_descriptor(gif, 0, 0, 4, 4, 0x00);
  gif.push_back(2);
  append_data(gif, reference::pack({4, 6, 5}, 2).bytes);
  return gif;
}

inline gif_bytes control_block(unsigned delay_cs, int flags = 0x04) {
  gif_bytes gif;
  append(gif, {0x21, 0xF9, 4, flags});
  append_word(gif, delay_cs);
  append(gif, {0, 0});
  return gif;
}

inline gif_bytes comment_block(std::string_view text) {
  gif_bytes gif;
  append(gif, {0x21, 0xFE});
  append_data(gif, {text.begin(), text.end()});
  return gif;
}

// An application block: the 11 bytes of identifier and code, then `payload` in sub-blocks.
inline gif_bytes application_block(std::string_view identifier,
                                   const std::vector<unsigned char>& payload) {
  // Made whole from one string: g++ 12 at -O3 takes the text appended to a three-byte vector
  // for a write past it.
  const std::string head = "\x21\xFF\x0B" + std::string(identifier);
  gif_bytes gif(head.begin(), head.end());
  append_data(gif, payload);
  return gif;
}

inline gif_bytes loop_block(unsigned count) {
  return application_block("NETSCAPE2.0", {1, static_cast<unsigned char>(count & 0xFF),
                                           static_cast<unsigned char>(count >> 8)});
}

inline gif_bytes plain_text_block() {
  gif_bytes gif;
  append(gif, {0x21, 0x01, 12});
  append_word(gif, 0);
  append_word(gif, 0);
  append_word(gif, 8);
  append_word(gif, 8);
  append(gif, {8, 8, 1, 0});
  append_data(gif, {'h', 'i'});
  return gif;
}

// The named blocks every case is put together from.
inline const std::map<std::string, gif_bytes, std::less<>>& fix_blocks() {
  static const std::map<std::string, gif_bytes, std::less<>> blocks = [] {
    std::map<std::string, gif_bytes, std::less<>> b;
    b["screen"] = screen_with_table(8, 8);
    b["screen87"] = screen_with_table(8, 8, "GIF87a");
    b["screen89"] = screen_with_table(8, 8, "GIF89a");
    b["small_screen"] = screen_with_table(4, 4);
    b["grown_screen"] = screen_with_table(12, 10);
    b["control1"] = control_block(10);
    b["control2"] = control_block(20);
    b["control3"] = control_block(30);
    b["control1_50ms"] = control_block(5);
    b["control2_50ms"] = control_block(5);
    b["new_control_50ms"] = control_block(5, 0);
    b["new_control_120ms"] = control_block(12, 0);
    b["image1"] = image_block(0, 0, 8, 8, 1);
    b["image2"] = image_block(2, 2, 4, 4, 3, true);
    b["image3"] = image_block(0, 0, 6, 5, 2);
    b["far_image"] = image_block(8, 6, 4, 4, 5);  // right edge 12, bottom 10
    b["broken"] = broken_image_block();
    b["comment"] = comment_block("made by hand");
    b["xmp"] = application_block("XMP DataXMP", {'<', 'x', '/', '>', 1, 0});
    b["icc"] = application_block("ICCRGBG1012", {0, 0, 2, 0x30, 'l', 'c', 'm', 's'});
    b["unknown_application"] = application_block("MGK8BIM0000", {'8', 'B', 'I', 'M'});
    b["plain_text"] = plain_text_block();
    b["loop0"] = loop_block(0);
    b["loop2"] = loop_block(2);
    b["loop5"] = loop_block(5);
    b["stray"] = {0x00, 0x55, 0x00};           // no ',', '!' or ';' among them
    b["stray2"] = {0x47, 0x49, 0x46, 0x39};    // "GIF9", a second header's start
    b["trailer"] = {0x3B};
    // After the terminator: the start of a second file and its image cut short.
    b["junk"] = {0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02, 0x09};
    // Cut by the file's end: inside an image's sub-block, where an image's next length byte
    // was due, inside a comment's text, and after an extension's '!'.
    gif_bytes image = image_block(0, 0, 4, 4, 3);
    b["image_cut_in_data"] = gif_bytes(image.begin(), image.begin() + 14);
    b["image_cut_at_length"] = gif_bytes(image.begin(), image.end() - 1);
    gif_bytes comment = comment_block("cut here");
    b["comment_cut"] = gif_bytes(comment.begin(), comment.begin() + 6);
    b["lone_introducer"] = {0x21};
    return b;
  }();
  return blocks;
}

inline gif_bytes put_together(const std::vector<std::string_view>& names) {
  gif_bytes gif;
  for (const std::string_view name : names) {
    const gif_bytes& block = fix_blocks().find(name)->second;
    gif.insert(gif.end(), block.begin(), block.end());
  }
  return gif;
}

struct fix_case {
  std::string_view name;
  std::vector<std::string_view> input;
  fix_options options;
  std::vector<std::string_view> output;  // the blocks the output is made of; empty: unchanged
  // The input's images in order, and the output's image each becomes (0 for one dropped), for
  // the pixels to be compared.
  std::vector<int> image_map;
};

// A case by its name in a test's messages, not by its bytes.
inline void PrintTo(const fix_case& c, std::ostream* out) { *out << c.name; }

inline fix_options with(void (*set)(fix_options&)) {
  fix_options options;
  set(options);
  return options;
}

inline const std::vector<fix_case>& fix_cases() {
  static const std::vector<fix_case> cases = {
      {"nothing_to_do",
       {"screen", "loop0", "control1", "image1", "comment", "image2", "trailer"},
       {},
       {},
       {1, 2}},
      {"strip_with_nothing_to_strip",
       {"screen", "control1", "image1", "trailer"},
       with([](fix_options& o) { o.strip = strip_all_metadata; }),
       {},
       {1}},
      {"trailer_added",
       {"screen", "control1", "image1"},
       with([](fix_options& o) { o.trailer = true; }),
       {"screen", "control1", "image1", "trailer"},
       {1}},
      {"trailing_junk_dropped",
       {"screen", "image1", "trailer", "junk"},
       with([](fix_options& o) { o.drop_trailing = true; }),
       {"screen", "image1", "trailer"},
       {1}},
      {"stray_dropped_before_images_and_terminator",
       {"screen", "stray", "image1", "stray2", "comment", "image2", "stray", "trailer"},
       with([](fix_options& o) { o.drop_stray = true; }),
       {"screen", "image1", "comment", "image2", "trailer"},
       {1, 2}},
      {"cut_in_data_dropped_with_its_control",
       {"screen", "control1", "image1", "control2", "image_cut_in_data"},
       with([](fix_options& o) { o.cut_partial = o.trailer = true; }),
       {"screen", "control1", "image1", "trailer"},
       {1, 0}},
      {"cut_at_length_byte_dropped",
       {"screen", "image1", "comment", "image_cut_at_length"},
       with([](fix_options& o) { o.cut_partial = o.trailer = true; }),
       {"screen", "image1", "comment", "trailer"},
       {1, 0}},
      {"trailer_alone_drops_the_cut_block",
       {"screen", "image1", "comment_cut"},
       with([](fix_options& o) { o.trailer = true; }),
       {"screen", "image1", "trailer"},
       {1}},
      {"cut_after_introducer",
       {"screen", "image1", "image2", "lone_introducer"},
       with([](fix_options& o) { o.cut_partial = o.trailer = true; }),
       {"screen", "image1", "image2", "trailer"},
       {1, 2}},
      {"cut_file_with_junk_between_blocks",
       {"screen", "control1", "image1", "stray", "control2", "image2", "stray2",
        "image_cut_in_data"},
       with([](fix_options& o) { o.cut_partial = o.trailer = o.drop_stray = true; }),
       {"screen", "control1", "image1", "control2", "image2", "trailer"},
       {1, 2, 0}},
      {"broken_image_dropped_with_its_control",
       {"screen", "control1", "image1", "control2", "broken", "control3", "image3", "trailer"},
       with([](fix_options& o) { o.drop_broken = true; }),
       {"screen", "control1", "image1", "control3", "image3", "trailer"},
       {1, 0, 2}},
      {"screen_grown_to_every_image",
       {"small_screen", "image2", "far_image", "trailer"},
       with([](fix_options& o) { o.screen = true; }),
       {"grown_screen", "image2", "far_image", "trailer"},
       {1, 2}},
      {"strip_comments",
       {"screen", "loop0", "xmp", "icc", "unknown_application", "comment", "control1", "image1",
        "plain_text", "trailer"},
       with([](fix_options& o) { o.strip = strip_comments; }),
       {"screen", "loop0", "xmp", "icc", "unknown_application", "control1", "image1",
        "plain_text", "trailer"},
       {1}},
      {"strip_xmp",
       {"screen", "loop0", "xmp", "icc", "unknown_application", "comment", "control1", "image1",
        "plain_text", "trailer"},
       with([](fix_options& o) { o.strip = strip_xmp; }),
       {"screen", "loop0", "icc", "unknown_application", "comment", "control1", "image1",
        "plain_text", "trailer"},
       {1}},
      {"strip_icc",
       {"screen", "loop0", "xmp", "icc", "unknown_application", "comment", "control1", "image1",
        "plain_text", "trailer"},
       with([](fix_options& o) { o.strip = strip_icc; }),
       {"screen", "loop0", "xmp", "unknown_application", "comment", "control1", "image1",
        "plain_text", "trailer"},
       {1}},
      {"strip_plain_text",
       {"screen", "loop0", "xmp", "icc", "unknown_application", "comment", "control1", "image1",
        "plain_text", "trailer"},
       with([](fix_options& o) { o.strip = strip_plain_text; }),
       {"screen", "loop0", "xmp", "icc", "unknown_application", "comment", "control1", "image1",
        "trailer"},
       {1}},
      {"strip_unknown_applications",
       {"screen", "loop0", "xmp", "icc", "unknown_application", "comment", "control1", "image1",
        "plain_text", "trailer"},
       with([](fix_options& o) { o.strip = strip_unknown_applications; }),
       {"screen", "loop0", "xmp", "icc", "comment", "control1", "image1", "plain_text",
        "trailer"},
       {1}},
      {"strip_all_metadata",
       {"screen", "loop0", "xmp", "icc", "unknown_application", "comment", "control1", "image1",
        "plain_text", "trailer"},
       with([](fix_options& o) { o.strip = strip_all_metadata; }),
       {"screen", "loop0", "control1", "image1", "plain_text", "trailer"},
       {1}},
      {"xmp_beside_loop_stripped",
       {"screen", "loop0", "xmp", "control1", "image1", "control2", "image2", "trailer"},
       with([](fix_options& o) { o.strip = strip_xmp; }),
       {"screen", "loop0", "control1", "image1", "control2", "image2", "trailer"},
       {1, 2}},
      {"loop_none_keeps_the_xmp_beside_it",
       {"screen", "loop0", "xmp", "control1", "image1", "control2", "image2", "trailer"},
       with([](fix_options& o) { o.loop = loop_setting::none; }),
       {"screen", "xmp", "control1", "image1", "control2", "image2", "trailer"},
       {1, 2}},
      {"loop_added_after_the_screen",
       {"screen", "control1", "image1", "control2", "image2", "trailer"},
       with([](fix_options& o) {
         o.loop = loop_setting::count;
         o.loop_count = 2;
       }),
       {"screen", "loop2", "control1", "image1", "control2", "image2", "trailer"},
       {1, 2}},
      {"loop_after_the_frames_moved_to_the_front",
       {"screen", "control1", "image1", "control2", "image2", "loop0", "trailer"},
       with([](fix_options& o) { o.loop = loop_setting::count; }),
       {"screen", "loop0", "control1", "image1", "control2", "image2", "trailer"},
       {1, 2}},
      {"two_loop_blocks_made_one",
       {"screen", "loop0", "control1", "image1", "loop5", "control2", "image2", "trailer"},
       with([](fix_options& o) {
         o.loop = loop_setting::count;
         o.loop_count = 2;
       }),
       {"screen", "loop2", "control1", "image1", "control2", "image2", "trailer"},
       {1, 2}},
      {"loop_already_as_asked",
       {"screen", "loop2", "control1", "image1", "control2", "image2", "trailer"},
       with([](fix_options& o) {
         o.loop = loop_setting::count;
         o.loop_count = 2;
       }),
       {},
       {1, 2}},
      {"loop_added_to_gif87a_makes_it_gif89a",
       {"screen87", "image1", "image3", "trailer"},
       with([](fix_options& o) { o.loop = loop_setting::count; }),
       {"screen89", "loop0", "image1", "image3", "trailer"},
       {1, 2}},
      {"delay_of_every_image",
       {"screen", "control1", "image1", "image2", "trailer"},
       with([](fix_options& o) { o.delays = {{0, 5}}; }),
       {"screen", "control1_50ms", "image1", "new_control_50ms", "image2", "trailer"},
       {1, 2}},
      {"delay_of_one_image_wins",
       {"screen", "control1", "image1", "control2", "image2", "image3", "trailer"},
       with([](fix_options& o) { o.delays = {{3, 12}, {0, 5}}; }),
       {"screen", "control1_50ms", "image1", "control2_50ms", "image2", "new_control_120ms",
        "image3", "trailer"},
       {1, 2, 3}},
      {"frames_kept_with_their_controls",
       {"screen", "loop0", "control1", "image1", "comment", "control2", "image2", "control3",
        "image3", "trailer"},
       with([](fix_options& o) { o.frames = {{1, 1}, {3, 3}}; }),
       {"screen", "loop0", "control1", "image1", "comment", "control3", "image3", "trailer"},
       {1, 0, 2}},
      {"every_control_before_an_image_left_out_goes_with_it",
       {"screen", "control1", "comment", "control2", "image1", "control3", "image2", "image3",
        "trailer"},
       with([](fix_options& o) { o.frames = {{2, 3}}; }),
       {"screen", "comment", "control3", "image2", "image3", "trailer"},
       {0, 1, 2}},
      {"frames_to_the_last",
       {"screen", "control1", "image1", "comment", "control2", "image2", "control3", "image3",
        "trailer"},
       with([](fix_options& o) { o.frames = {{2, 0}}; }),
       {"screen", "comment", "control2", "image2", "control3", "image3", "trailer"},
       {0, 1, 2}},
      {"frames_of_a_cut_file_with_trailing_junk",
       {"screen", "control1", "image1", "control2", "image2", "trailer", "junk"},
       with([](fix_options& o) {
         o.frames = {{2, 2}};
         o.drop_trailing = true;
         o.delays = {{0, 5}};
       }),
       {"screen", "control2_50ms", "image2", "trailer"},
       {0, 1}},
  };
  return cases;
}

}  // namespace quarvel::testing
