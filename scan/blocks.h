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
#include "scan/report.h"
#include "scan/scan_state.h"

namespace quarvel {

inline constexpr std::uint8_t image_local_map_flag = 0x80;
inline constexpr std::uint8_t image_interlaced_flag = 0x40;
inline constexpr std::uint8_t image_reserved_bits = 0x38;
inline constexpr std::uint8_t image_bits_per_pixel_mask = 0x07;

inline constexpr int min_lzw_code_size = 2;
inline constexpr int max_lzw_code_size = 8;

enum class block_kind { image, extension };

struct chain_result {
  std::uint64_t total = 0;    // 64-bit: exact for chains of any length
  bool ended_at_eof = false;  // the file ended where a length byte was due
};

// Walks one chain, passing over its data. Stops the scan (exit_eof_in_sub_block) with the
// kind's message when the file ends inside a sub-block. Once the file has ended, the chain
// ends at once with a total of 0.
chain_result scan_data_chain(byte_source& in, report& out, block_kind kind);

// Report one block each, positioned after its separator; they leave `in` at the next
// separator. Both stop the scan (exit_eof_before_length) after the total line when the file
// ends where a length byte was due. Descriptor fields, flags, code size and extension code
// read past the end of the file are 0xFF bytes.
void scan_image(byte_source& in, report& out, int global_bits_per_pixel, color_opt mode);
void scan_extension(byte_source& in, report& out);

// (width x height) / (8 / bits per pixel), in unsigned 32-bit integers: the bytes the pixels
// would take packed whole into bytes.
std::uint32_t packed_size_estimate(std::uint16_t width, std::uint16_t height, int bits_per_pixel);

}  // namespace quarvel
