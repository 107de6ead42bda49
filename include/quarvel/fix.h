// quarvel-fix as a library (since 1.3): a GIF mended or stripped without touching its pictures,
// the output handed to the caller's sink. The file is scanned once for a plan (each block kept,
// dropped or added, each field set), then read again and every kept block's bytes handed on
// as they are; memory stays the same whatever the file's size.
//
//   quarvel::fix_request request;
//   request.strip = quarvel::fix_strip_comments | quarvel::fix_strip_xmp;
//   request.cut_partial = request.trailer = true;
//   const quarvel::fix_result fixed = quarvel::fix_file("in.gif", request, write_out, &out);
//   if (fixed.status != 0) refuse(fixed.refusal);          // nothing was handed to the sink
//
// C++17; the structs follow the ABI rule of quarvel/quarvel.h (members are only added at their
// end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/quarvel.h"

namespace quarvel {

// What `strip` takes out, or'ed together.
inline constexpr unsigned fix_strip_comments = 1u << 0;
inline constexpr unsigned fix_strip_xmp = 1u << 1;
inline constexpr unsigned fix_strip_icc = 1u << 2;
inline constexpr unsigned fix_strip_plain_text = 1u << 3;
inline constexpr unsigned fix_strip_unknown_applications = 1u << 4;
// Comments, XMP, ICC and unknown applications: all but plain text, which is a picture.
inline constexpr unsigned fix_strip_all_metadata = 0x17;

struct fix_delay {
  std::uint64_t image = 0;  // from 1; 0 for every image (one named for an image wins)
  std::uint16_t delay_cs = 0;
};

struct fix_frames {
  std::uint64_t first = 1;
  std::uint64_t last = 0;  // 0: to the last image
};

// The operations of quarvel-fix, by the names of its options.
struct fix_request {
  bool trailer = false;
  bool drop_trailing = false;
  bool drop_stray = false;
  bool cut_partial = false;
  bool drop_broken = false;
  bool screen = false;
  unsigned strip = 0;
  // -1: the loop blocks as they are; -2: none; 0 to 65535: one NETSCAPE2.0 block of that
  // count (0 for ever) after the screen.
  int loop = -1;
  std::vector<fix_delay> delays;
  std::vector<fix_frames> frames;  // empty: every image
};

// One change, in the order of the input's offsets, as quarvel-fix --json writes it.
struct fix_change_info {
  std::string_view change;  // "drop", "add" or "set"
  std::string_view kind;    // the block's, or the field's: "comment", "image", "delay", ...
  std::string_view reason;  // "cut", "broken", "frames", "strip", "stray", ...
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  std::uint64_t image = 0;
  std::uint64_t value = 0;
  std::uint64_t other = 0;
};

struct fix_result {
  // 0 when the output was handed over whole (or, without a sink, could be); else the status
  // quarvel-fix ends with: 1 not a GIF, 2 or 3 cut and not mended, 4 a request that names no
  // image, 5 the sink refused bytes, 6 the input could not be opened or read again as it was.
  int status = 0;
  std::string refusal;  // the reason, in the program's words, when `status` is not 0
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
  bool unchanged = false;  // nothing to change: the output is the input's bytes
  std::vector<fix_change_info> changes;
};

// Takes `size` bytes of the output, in order; false stops the output (status 5).
using fix_sink = bool (*)(void* to, const void* bytes, std::size_t size);

// Plans `request` on the file or the bytes, and hands the output to `sink` when one is given;
// without one, only says what would change. Throws only std::bad_alloc.
QUARVEL_API fix_result fix_file(const char* path, const fix_request& request, fix_sink sink,
                                void* to);
QUARVEL_API fix_result fix_memory(const void* data, std::size_t size, const fix_request& request,
                                  fix_sink sink, void* to);

}  // namespace quarvel
