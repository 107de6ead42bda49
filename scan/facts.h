// What a scan finds, as plain facts handed to a listener in file order, each as soon as its
// bytes have been read. The scan knows no output format; the console report, the JSON writer,
// the page and a library caller are listeners.
//
// A listener is any type with these member functions (scan/listener.h: the concept the
// compiler checks, and the bases that ignore or pass on every fact), each taking its facts by
// const reference (the facts and any bytes they point at are valid only during the call). The
// facts are the structs of quarvel/facts.h, which the library hands its callers as they are;
// those below them here are the scan's alone:
//
//   header(header_info)                  the signature and logical screen descriptor
//   color_table(color_table_info)        the global table, or an image's local one
//   image(image_info)                    an image descriptor, after its ','
//   code_size(code_size_info)            an image's LZW minimum code size byte
//   sub_block(sub_block_facts)           one sub-block of a data chain, for a listener that asks
//   lzw(lzw_info)                       what an image's LZW codes make (lzw/lzw_facts.h), for
//                                        a listener under `lzw_checking` (lzw/lzw_listener.h),
//                                        just before the image's `image_data` or the `fatal`
//                                        that cuts it (none when the input ends before its
//                                        code size)
//   image_data(image_data_info)          an image's data chain, once it has ended
//   extension(extension_info)            an extension's '!' and function code
//   extension_data(extension_data_info)  an extension's data chain, once it has ended
//   stray_bytes(stray_info)              a run of bytes between blocks that belong to no block
//   terminator(terminator_info)          a ';'
//   warning(warning_info)                something that breaks the GIF87a layout; the scan
//                                        goes on
//   fatal(fatal_info)                    the condition that stops the scan; `end` follows at
//                                        once
//   end(scan_end)                        the last call of every scan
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

#include "quarvel/facts.h"
#include "scan/scan_state.h"

namespace quarvel {

// The bytes of the signature and logical screen descriptor, and of an image descriptor after
// its ',' (scan/screen_header.h and scan/blocks.h lay them out).
inline constexpr std::size_t screen_header_size = 13;
inline constexpr std::size_t image_descriptor_size = 9;

// A fact's bytes that the input holds (`held`) count to these.
static_assert(header_info{}.held == screen_header_size);
static_assert(image_info{}.held == image_descriptor_size);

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

// The status that a scan stopped by `type` ends with: the value of its `scan_status`, as the
// table of kinds gives it.
inline constexpr exit_status status_of(fatal_type type) {
  switch (type) {
#define QUARVEL_FATAL_STATUS(name, status) \
  case fatal_type::name:                   \
    return exit_##status;
    QUARVEL_FATAL_KINDS(QUARVEL_FATAL_STATUS)
#undef QUARVEL_FATAL_STATUS
  }
  return exit_eof_before_length;
}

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
