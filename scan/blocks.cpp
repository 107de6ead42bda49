#include "scan/blocks.h"

#include "scan/color_table.h"

namespace quarvel {

chain_result scan_data_chain(byte_source& in, report& out, block_kind kind) {
  chain_result chain;
  for (;;) {
    const int length = read_byte(in);
    if (length == 0) return chain;
    if (length == end_of_file) {
      chain.ended_at_eof = true;
      return chain;
    }
    chain.total += static_cast<std::uint64_t>(length);
    if (!skip_bytes(in, static_cast<std::size_t>(length))) {
      put(out, kind == block_kind::image ? "\n? -- EOF reached inside image data block.\n"
                                         : "\n? -- EOF reached inside extension data block.\n");
      stop_scan(exit_eof_in_sub_block);
    }
  }
}

std::uint32_t packed_size_estimate(std::uint16_t width, std::uint16_t height, int bits_per_pixel) {
  const std::uint32_t pixels = std::uint32_t{width} * std::uint32_t{height};
  return pixels / static_cast<std::uint32_t>(8 / bits_per_pixel);
}

void scan_image(byte_source& in, report& out, int global_bits_per_pixel, color_opt mode) {
  const std::uint16_t left = read_word(in);
  const std::uint16_t top = read_word(in);
  put_figures(out, "\nImage Left: ", left, "\t\tImage Top: ", top);

  const std::uint16_t width = read_word(in);
  const std::uint16_t height = read_word(in);
  put_figures(out, "\nImage Width:    ", width, "\t\tImage Height:  ", height);

  const std::uint8_t flags = read_field(in);
  const bool has_local_map = (flags & image_local_map_flag) != 0;
  put(out, (flags & image_interlaced_flag) != 0 ? "\nInterlaced: Yes" : "\nInterlaced: No");
  put(out, has_local_map ? "\nLocal Color Map: Yes" : "\nLocal Color Map: No");
  if ((flags & image_reserved_bits) != 0) {
    put(out, "\n? -- Reserved zero bits in image not zeros.\n");
  }

  // A local table sets the bits per pixel of this image only.
  int bits_per_pixel = global_bits_per_pixel;
  if (has_local_map) {
    bits_per_pixel = (flags & image_bits_per_pixel_mask) + 1;
    const int colors = 1 << bits_per_pixel;
    put_figures(out, "\nBits per pixel: ", static_cast<unsigned>(bits_per_pixel),
                "\t\t# colors :     ", static_cast<unsigned>(colors));
    list_color_table(in, out, mode, colors);
  }

  const std::uint8_t code_size = read_field(in);
  if (code_size < min_lzw_code_size || code_size > max_lzw_code_size) {
    put(out, "\n? -- Code size ");
    put_number(out, code_size);
    put(out, " at start of image\n     is out of range (2-8).\n");
  } else {
    put(out, "\nLZW min code size (bits):  ");
    put_number(out, code_size, 3);
  }

  const chain_result chain = scan_data_chain(in, out, block_kind::image);
  put(out, "\nTotal bytes:  ");
  put_number(out, chain.total);
  put(out, " out of possible  ");
  put_number(out, packed_size_estimate(width, height, bits_per_pixel));
  put(out, "\n");
  if (chain.ended_at_eof) {
    put(out, "\n? -- EOF reached before zero byte count\n     of image was read.\n");
    stop_scan(exit_eof_before_length);
  }
}

void scan_extension(byte_source& in, report& out) {
  const std::uint8_t code = read_field(in);
  put(out, "\nGIF extension seen, code :  ");
  put_number(out, code);

  const chain_result chain = scan_data_chain(in, out, block_kind::extension);
  put(out, "\nTotal number of bytes in extension:  ");
  put_number(out, chain.total);
  put(out, "\n");
  if (chain.ended_at_eof) {
    put(out, "\n? -- EOF was reached before zero byte count\n     of extension was read.\n");
    stop_scan(exit_eof_before_length);
  }
}

}  // namespace quarvel
