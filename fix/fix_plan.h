// What quarvel-fix does to a file: a plan made from one scan of it, which names each block that
// is dropped, each one that is added and each field that is set, with the block's offset and
// kind, and the pieces of the output in order: runs of the input copied as they are, and the few
// bytes that are new. Writing the output (fix/fix_writer.h) copies the kept runs byte for byte,
// so every image kept keeps its descriptor, local table and LZW data, and the global table is
// never rewritten.
//
// A block that is dropped takes with it nothing but its own bytes, except an image, which takes
// every Graphic Control since the image before (the last of them applies to it, as browsers
// apply it): a control left behind would apply to the next image instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/byte_source.h"
#include "scan/scan_state.h"

namespace quarvel {

// quarvel-fix's status for a command line it cannot follow, as the console's 4 for a run that
// never got a file to read.
inline constexpr exit_status exit_usage = exit_no_file_name;

// What --strip takes out, each alone or together.
enum strip_flags : unsigned {
  strip_none = 0,
  strip_comments = 1u << 0,          // Comment extensions (0xFE)
  strip_xmp = 1u << 1,               // "XMP DataXMP" applications
  strip_icc = 1u << 2,               // "ICCRGBG1012" applications
  strip_plain_text = 1u << 3,        // Plain Text extensions (0x01)
  strip_unknown_applications = 1u << 4,  // applications other than the loop count, XMP and ICC
  // Every block that carries data about the pictures rather than the pictures: not plain text,
  // which the format counts as a picture.
  strip_all_metadata = strip_comments | strip_xmp | strip_icc | strip_unknown_applications,
};

enum class loop_setting { keep, none, count };

// An inclusive range of image numbers, from 1; `last` 0 for "to the last image".
struct image_range {
  std::uint64_t first = 1;
  std::uint64_t last = 0;
};

struct image_delay {
  std::uint64_t image = 0;  // from 1; 0 for every image
  std::uint16_t delay_cs = 0;
};

struct fix_options {
  bool trailer = false;        // add a terminator where the file ends without one
  bool drop_trailing = false;  // the bytes after the first terminator
  bool drop_stray = false;     // runs of bytes between blocks that belong to no block
  bool cut_partial = false;    // the block the file's end cuts, with its Graphic Control
  bool drop_broken = false;    // images whose LZW data is at fault, with their Graphic Control
  bool screen = false;         // grow the logical screen to every image kept
  unsigned strip = strip_none;
  loop_setting loop = loop_setting::keep;
  std::uint16_t loop_count = 0;  // of loop_setting::count; 0 plays for ever
  std::vector<image_delay> delays;  // later entries win
  std::vector<image_range> frames;  // empty: every image
};

// What a change does to its block, and the kinds of block it does it to.
enum class change_action { drop, add, set };

// One change, in the order of the input's offsets.
struct fix_change {
  change_action action = change_action::drop;
  std::string_view kind;     // "comment", "image", "graphic_control", "trailer", "screen", ...
  // Why: "cut", "broken", "frames", "strip", "stray", "trailing", "loop", "delay", "screen",
  // "trailer", "version" (an extension added to a GIF87a file makes it GIF89a).
  std::string_view reason;
  std::uint64_t offset = 0;  // of the block in the input (an addition: where it goes)
  std::uint64_t bytes = 0;   // dropped or added; 0 for a field set in place
  std::uint64_t image = 0;   // the image it concerns, from 1; 0 for none
  std::uint64_t value = 0;   // of a field set or a block added: the delay, the loop count, ...
  std::uint64_t other = 0;   // the screen's height beside its width
};

// A piece of the output: the input's bytes from `from` to `to`, or `literal` when it is not
// empty.
struct fix_piece {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string literal;
};

struct fix_plan {
  // exit_ok when the plan can be written; else the status the file is refused with, and
  // `refusal` the reason, in words that follow the file's name.
  exit_status status = exit_ok;
  std::string refusal;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
  std::uint64_t images = 0;
  std::vector<fix_change> changes;
  std::vector<fix_piece> pieces;
  bool unchanged() const { return changes.empty(); }
};

// Scans `in` once and plans the output `options` ask for. The input's bytes are not kept: the
// plan holds their offsets, one small record for each block. A file whose scan stops early is
// refused with the scan's status unless `cut_partial` or `trailer` is asked for; a read that
// failed, with exit_read_failed; `frames` or a delay that names no image, with exit_usage.
fix_plan make_fix_plan(byte_source& in, const fix_options& options);

}  // namespace quarvel
