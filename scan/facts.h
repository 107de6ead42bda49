// What a scan finds, as plain facts handed to a listener in file order, each as soon as its
// bytes have been read. The scan knows no output format; the console report, the JSON writer,
// the page and a library caller are listeners.
//
// A listener is any type with these member functions (scan/listener.h: the concept the compiler
// checks, and the bases that ignore or pass on every fact), each taking its facts by const reference
// (the facts and any bytes they point at are valid only during the call):
//
//   header(header_facts)            the signature and logical screen descriptor
//   color_table(color_table_facts)  the global table, or an image's local one
//   image(image_facts)              an image descriptor, after its ','
//   code_size(code_size_facts)      an image's LZW minimum code size byte
//   sub_block(sub_block_facts)      one sub-block of a data chain, for a listener that asks
//   lzw(lzw_facts)                  what an image's LZW codes make (lzw/lzw_facts.h), for a
//                                   listener under `lzw_checking` (lzw/lzw_listener.h), just
//                                   before the image's `image_data` or the `fatal` that cuts it
//                                   (none when the input ends before its code size)
//   image_data(image_data_facts)    an image's data chain, once it has ended
//   extension(extension_facts)      an extension's '!' and function code
//   extension_data(extension_data_facts)  an extension's data chain, once it has ended
//   stray_bytes(stray_run)          a run of bytes between blocks that belong to no block
//   terminator(terminator_facts)    a ';'
//   warning(warning_facts)          something that breaks the GIF87a layout; the scan goes on
//   fatal(fatal_facts)              the condition that stops the scan; `end` follows at once
//   end(scan_end)                   the last call of every scan
//
// The scan calls the listener as a template parameter, so a listener's empty or small functions
// cost nothing. A listener may throw; the exception leaves the scan unchanged.
//
// Offsets count bytes from the start of the input. Every block's offset is that of its first
// byte: 0 for the header, the ',' or '!' of an image or extension, the ';' of a terminator.
//
// A fixed field past the end of the input reads as 0xFF bytes, as the report shows it; the
// facts that hold fixed fields say how many of their bytes the input holds (`held`), so that a
// listener can tell the figures of the file from those of the bytes it lacks. Once the input
// has ended, a scan meets its end at the next block or length byte and stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "quarvel/warning_kinds.h"
#include "quarvel/facts.h"
#include "scan/scan_state.h"

namespace quarvel {

// The bytes of the signature and logical screen descriptor, and of an image descriptor after
// its ',' (scan/screen_header.h and scan/blocks.h lay them out).
inline constexpr std::size_t screen_header_size = 13;
inline constexpr std::size_t image_descriptor_size = 9;

// The public struct (quarvel/facts.h), and the bytes of the 13 above that the input holds, 1 to
// 13: each field from bytes past them reads as 0xFF (the width at 6 and 7, the height at 8 and
// 9, the flags at 10, the background at 11, the reserved byte at 12).
struct header_facts : header_info {
  std::uint8_t held = screen_header_size;
};

enum class table_kind { global, local };

struct color_table_facts {
  std::uint64_t offset = 0;  // of its first entry
  table_kind kind = table_kind::global;
  std::uint64_t image_number = 0;  // of a local table; 0 for the global one
  int bits_per_pixel = 1;
  int colors = 2;
  // 3 * `colors` bytes, red, green and blue of each entry in turn; each component past the end
  // of the file is 0xFF.
  const unsigned char* entries = nullptr;
  std::size_t held = 3 * 256;  // of those bytes, the ones the input holds; at most 3 * `colors`
};

// The public struct, and the descriptor's bytes after the ',' that the input holds, 0 to 9
// (left at 0 and 1, top at 2 and 3, width at 4 and 5, height at 6 and 7, the flags at 8):
// fields past them read 0xFF.
struct image_facts : image_info {
  std::uint8_t held = image_descriptor_size;
};

struct code_size_facts {
  std::uint64_t offset = 0;
  std::uint64_t image_number = 0;
  std::uint8_t code_size = 0;
  bool in_range = false;  // 2 to 8
  bool held = true;       // false past the end of the input, where it reads 0xFF
};

enum class block_kind { image, extension };

// A sub-block of an image's or an extension's data chain, handed over only to a listener that
// asks for the bytes of that kind of chain (`wants_image_bytes`, `wants_extension_bytes`), in
// order, before the next length byte is read.
struct sub_block_facts {
  block_kind kind = block_kind::image;
  std::uint64_t block = 0;   // offset of the block's ',' or '!'
  std::uint64_t offset = 0;  // of its length byte
  std::uint8_t length = 0;   // 1 to 255
  // Its data bytes, valid only during the call: `length` of them, fewer only when the file ends
  // inside the sub-block (the scan then stops with a fatal fact).
  std::span<const unsigned char> bytes;
};

struct image_data_facts {
  std::uint64_t offset = 0;  // of the image's ','
  std::uint64_t image_number = 0;
  std::uint8_t code_size = 0;
  std::uint64_t data_bytes = 0;      // the sum of the chain's length bytes
  std::uint32_t possible_bytes = 0;  // the packed pixel size estimate
  std::uint64_t end = 0;             // just past the chain's zero byte, or the end of the file
  bool ended_at_eof = false;         // the file ended where a length byte was due
};

// The public struct, and whether the input holds the code: false when it ends after the '!',
// where the code reads 0xFF.
struct extension_facts : extension_info {
  bool held = true;
};

using extension_data_facts = extension_data_info;

using stray_run = stray_info;

using terminator_facts = terminator_info;

// Each kind of warning, as quarvel/warning_kinds.h describes it, in its order.
enum class warning_kind {
#define QUARVEL_WARNING_KIND(name, value, place) name,
  QUARVEL_WARNING_KINDS(QUARVEL_WARNING_KIND)
#undef QUARVEL_WARNING_KIND
};

// Places of an unexpected-data report other than an image number (which is positive).
inline constexpr std::int64_t before_terminator = -1;
inline constexpr std::int64_t after_terminator = -2;

struct warning_facts {
  warning_kind kind = warning_kind::no_terminator;
  std::uint64_t offset = 0;  // of the block it belongs to, or where the walk stood
  std::uint64_t value = 0;
  std::int64_t place = 0;  // of `unexpected_data`: an image number, or one of the two above
};

enum class fatal_kind {
  not_gif,                      // status 1
  eof_in_image_data,            // status 2
  eof_in_extension_data,        // status 2
  eof_before_image_length,      // status 3
  eof_before_extension_length,  // status 3
};

inline constexpr exit_status status_of(fatal_kind kind) {
  switch (kind) {
    case fatal_kind::not_gif:
      return exit_not_gif;
    case fatal_kind::eof_in_image_data:
    case fatal_kind::eof_in_extension_data:
      return exit_eof_in_sub_block;
    case fatal_kind::eof_before_image_length:
    case fatal_kind::eof_before_extension_length:
      break;
  }
  return exit_eof_before_length;
}

struct fatal_facts {
  fatal_kind kind = fatal_kind::not_gif;
  std::uint64_t block = 0;       // offset of the block it stopped in (0 for not_gif)
  std::uint64_t offset = 0;      // where the input ended (the first byte, for not_gif)
  std::uint64_t data_bytes = 0;  // of the chain so far, its last length byte counted
};

struct scan_end {
  exit_status status = exit_ok;  // 0 to 3: the scan's own status
  std::uint64_t bytes = 0;       // read, up to where the scan stopped
  std::uint64_t images = 0;
  bool terminator_seen = false;
  // Stray bytes after the last report that no report names: without a terminator there is no
  // place to report them against.
  std::uint64_t unreported_bytes = 0;
  int read_error = 0;  // the errno value of a read that failed, which ended the input early
};

}  // namespace quarvel
