// Image and extension blocks, each read whole after its separator.
//
// Image block, after ',' (words little-endian):
//   0  2  left        2  2  top        4  2  width        6  2  height
//   8  1  flags: 0x80 local colour map present, 0x40 interlaced, 0x38 reserved (must be 0),
//                0x07 bits per pixel - 1 of the local colour map
//   9     local colour table, 3 bytes per colour, when flag 0x80 is set
//   then  1 byte LZW minimum code size (2 to 8), then a data sub-block chain
//
// Extension block, after '!': one function code byte, then a data sub-block chain. Every
// extension is measured alike, whatever its code.
//
// Data sub-block chain: a length byte N of 1 to 255 and N data bytes, repeated, until a
// length byte of 0. The chain's total is the sum of the length bytes.
#pragma once

#include <cstdint>

#include "scan/byte_source.h"
#include "scan/color_table.h"
#include "scan/facts.h"
#include "scan/listener.h"
#include "scan/scan_state.h"

namespace quarvel {

inline constexpr std::uint8_t image_local_map_flag = 0x80;
inline constexpr std::uint8_t image_interlaced_flag = 0x40;
inline constexpr std::uint8_t image_reserved_bits = 0x38;
inline constexpr std::uint8_t image_bits_per_pixel_mask = 0x07;

inline constexpr int min_lzw_code_size = 2;
inline constexpr int max_lzw_code_size = 8;

struct chain_result {
  std::uint64_t total = 0;    // 64-bit: exact for chains of any length
  bool ended_at_eof = false;  // the file ended where a length byte was due
};

// (width x height) / (8 / bits per pixel), in unsigned 32-bit integers: the bytes the pixels
// would take packed whole into bytes, for 1 to 8 bits a pixel (what a descriptor's three bits
// give). 8 / bits is 8, 4, 2, 2, 1, 1, 1, 1: a shift, where with two divisions an image the
// JSON of bench/run's million small images took about 8% longer.
inline std::uint32_t packed_size_estimate(std::uint16_t width, std::uint16_t height,
                                          int bits_per_pixel) {
  constexpr unsigned char shifts[8] = {3, 2, 1, 1, 0, 0, 0, 0};
  const std::uint32_t pixels = std::uint32_t{width} * std::uint32_t{height};
  return pixels >> shifts[static_cast<unsigned>(bits_per_pixel - 1) & 7];
}

// The block scans are inlined into the walk whatever the compiler's heuristics say, so that a
// listener's facts that it ignores (the report's offsets) are never computed: as calls, a report
// of 200,000 small blocks took 68.3 million instructions, inlined 59.6 million (callgrind).

// Passes over the `length` data bytes of a sub-block whose length byte has just been read, or
// reads them and hands them to a listener that asks for that kind of chain's bytes; false when
// the file ends inside them.
template <typename Listener>
[[gnu::always_inline]] inline bool pass_sub_block(byte_source& in, Listener& listener,
                                                  block_kind kind, std::uint64_t block,
                                                  std::uint8_t length) {
  if constexpr (Listener::wants_image_bytes || Listener::wants_extension_bytes) {
    if (kind == block_kind::image ? Listener::wants_image_bytes
                                  : Listener::wants_extension_bytes) {
      unsigned char scratch[255];
      const std::uint64_t at = offset(in) - 1;
      const std::span<const unsigned char> bytes = read_bytes(in, length, scratch);
      listener.sub_block(sub_block_facts{kind, block, at, length, bytes});
      return bytes.size() == length;
    }
  }
  return skip_bytes(in, length);
}

// Walks one chain, passing over its data. Stops the scan (exit_eof_in_sub_block) when the file
// ends inside a sub-block, after telling `listener`; `block` is the offset of the block the
// chain belongs to. Once the file has ended, the chain ends at once with a total of 0.
template <typename Listener>
[[gnu::always_inline]] inline chain_result scan_data_chain(byte_source& in, Listener& listener,
                                                           block_kind kind, std::uint64_t block) {
  chain_result chain;
  for (;;) {
    const int length = read_byte(in);
    if (length == 0) return chain;
    if (length == end_of_file) {
      chain.ended_at_eof = true;
      return chain;
    }
    chain.total += static_cast<std::uint64_t>(length);
    if (!pass_sub_block(in, listener, kind, block, static_cast<std::uint8_t>(length))) {
      listener.fatal(fatal_info{kind == block_kind::image ? fatal_type::eof_in_image_data
                                                           : fatal_type::eof_in_extension_data,
                                 block, offset(in), chain.total});
      stop_scan(exit_eof_in_sub_block);
    }
  }
}

// One block each, positioned after its separator, which lies at `at`, and left at the next
// separator. Both stop the scan (exit_eof_before_length) once the data facts are handed over
// when the file ends where a length byte was due. Descriptor fields, flags, code size and
// extension code read past the end of the file are 0xFF bytes.
template <typename Listener>
[[gnu::always_inline]] inline void scan_image(byte_source& in, Listener& listener, std::uint64_t at,
                                              std::uint64_t number, int global_bits_per_pixel) {
  unsigned char scratch[image_descriptor_size];
  const unsigned char* const descriptor = read_fields(in, image_descriptor_size, scratch);
  image_info image;
  image.offset = at;
  image.number = number;
  image.left = word_at(descriptor);
  image.top = word_at(descriptor + 2);
  image.width = word_at(descriptor + 4);
  image.height = word_at(descriptor + 6);
  image.flags = descriptor[8];
  image.interlaced = (image.flags & image_interlaced_flag) != 0;
  image.local_color_table = (image.flags & image_local_map_flag) != 0;
  image.reserved_bits = (image.flags & image_reserved_bits) != 0;
  // A local table sets the bits per pixel of this image only.
  image.bits_per_pixel = image.local_color_table ? (image.flags & image_bits_per_pixel_mask) + 1
                                                 : global_bits_per_pixel;
  // Read in place from the buffer, as nearly always, it is whole; else what the input held.
  image.held = descriptor != scratch ? std::uint8_t{image_descriptor_size}
                                     : static_cast<std::uint8_t>(offset(in) - at - 1);
  listener.image(image);
  if (image.reserved_bits) listener.warning({warning_type::image_reserved_bits, at, 0, 0});
  if (image.local_color_table) {
    read_color_table(in, listener, table_type::local, number, image.bits_per_pixel);
  }

  code_size_info code;
  code.offset = offset(in);
  code.image_number = number;
  const int code_byte = read_byte(in);
  code.code_size = static_cast<std::uint8_t>(code_byte);  // 0xFF past the end
  code.held = code_byte != end_of_file;
  code.in_range = code.code_size >= min_lzw_code_size && code.code_size <= max_lzw_code_size;
  listener.code_size(code);
  if (!code.in_range) {
    listener.warning({warning_type::code_size_out_of_range, at, code.code_size, 0});
  }

  const chain_result chain = scan_data_chain(in, listener, block_kind::image, at);
  image_data_info data;
  data.offset = at;
  data.image_number = number;
  data.code_size = code.code_size;
  data.data_bytes = chain.total;
  data.possible_bytes = packed_size_estimate(image.width, image.height, image.bits_per_pixel);
  data.end = offset(in);
  data.ended_at_eof = chain.ended_at_eof;
  listener.image_data(data);
  if (chain.ended_at_eof) {
    listener.fatal(fatal_info{fatal_type::eof_before_image_length, at, data.end, chain.total});
    stop_scan(exit_eof_before_length);
  }
}

template <typename Listener>
[[gnu::always_inline]] inline void scan_extension(byte_source& in, Listener& listener,
                                                  std::uint64_t at) {
  extension_info extension;
  extension.offset = at;
  const int code_byte = read_byte(in);
  extension.code = static_cast<std::uint8_t>(code_byte);  // 0xFF past the end
  extension.held = code_byte != end_of_file;
  listener.extension(extension);

  const chain_result chain = scan_data_chain(in, listener, block_kind::extension, at);
  extension_data_info data;
  data.offset = at;
  data.code = extension.code;
  data.data_bytes = chain.total;
  data.end = offset(in);
  data.ended_at_eof = chain.ended_at_eof;
  listener.extension_data(data);
  if (chain.ended_at_eof) {
    listener.fatal(fatal_info{fatal_type::eof_before_extension_length, at, data.end, chain.total});
    stop_scan(exit_eof_before_length);
  }
}

}  // namespace quarvel
