#include "scan/blocks.h"

#include <string_view>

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
  // The descriptor's nine bytes are read at once and its lines written with one bounds check,
  // as are the other messages of an image: a report of many small images is made of little
  // else, and 2,000,000 blocks took about 60 ms so, 101 ms with a check and a call per piece.
  unsigned char scratch[9];
  const unsigned char* const descriptor = read_fields(in, 9, scratch);
  const std::uint16_t width = word_at(descriptor + 4);
  const std::uint16_t height = word_at(descriptor + 6);
  const std::uint8_t flags = descriptor[8];
  const bool has_local_map = (flags & image_local_map_flag) != 0;
  const bool reserved_set = (flags & image_reserved_bits) != 0;

  constexpr std::string_view left_label = "\nImage Left: ";
  constexpr std::string_view top_label = "\t\tImage Top: ";
  constexpr std::string_view width_label = "\nImage Width:    ";
  constexpr std::string_view height_label = "\t\tImage Height:  ";
  constexpr std::string_view interlaced = "\nInterlaced: Yes";
  constexpr std::string_view not_interlaced = "\nInterlaced: No";
  constexpr std::string_view local_map = "\nLocal Color Map: Yes";
  constexpr std::string_view no_local_map = "\nLocal Color Map: No";
  constexpr std::string_view reserved_warning = "\n? -- Reserved zero bits in image not zeros.\n";
  // Room for the longest form of every piece: the two figure lines, the flag lines, the warning.
  constexpr std::size_t descriptor_room =
      left_label.size() + top_label.size() + width_label.size() + height_label.size() +
      4 * number_room + interlaced.size() + local_map.size() + reserved_warning.size();
  char* at = reserve(out, descriptor_room);
  at = write_figures(at, left_label, word_at(descriptor), top_label, word_at(descriptor + 2));
  at = write_figures(at, width_label, width, height_label, height);
  at = write_text(at, (flags & image_interlaced_flag) != 0 ? interlaced : not_interlaced);
  at = write_text(at, has_local_map ? local_map : no_local_map);
  if (reserved_set) at = write_text(at, reserved_warning);
  commit(out, at);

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
    constexpr std::string_view code_size_label = "\nLZW min code size (bits):  ";
    char* const room = reserve(out, code_size_label.size() + number_room);
    commit(out, write_number(write_text(room, code_size_label), code_size, 3));
  }

  const chain_result chain = scan_data_chain(in, out, block_kind::image);
  constexpr std::string_view total_label = "\nTotal bytes:  ";
  constexpr std::string_view estimate_label = " out of possible  ";
  at = reserve(out, total_label.size() + estimate_label.size() + 2 * number_room + 1);
  at = write_number(write_text(at, total_label), chain.total, 0);
  at = write_number(write_text(at, estimate_label),
                    packed_size_estimate(width, height, bits_per_pixel), 0);
  commit(out, write_text(at, "\n"));
  if (chain.ended_at_eof) {
    put(out, "\n? -- EOF reached before zero byte count\n     of image was read.\n");
    stop_scan(exit_eof_before_length);
  }
}

void scan_extension(byte_source& in, report& out) {
  const std::uint8_t code = read_field(in);
  constexpr std::string_view code_label = "\nGIF extension seen, code :  ";
  char* const room = reserve(out, code_label.size() + number_room);
  commit(out, write_number(write_text(room, code_label), code, 0));

  const chain_result chain = scan_data_chain(in, out, block_kind::extension);
  constexpr std::string_view total_label = "\nTotal number of bytes in extension:  ";
  char* const at = reserve(out, total_label.size() + number_room + 1);
  commit(out, write_text(write_number(write_text(at, total_label), chain.total, 0), "\n"));
  if (chain.ended_at_eof) {
    put(out, "\n? -- EOF was reached before zero byte count\n     of extension was read.\n");
    stop_scan(exit_eof_before_length);
  }
}

}  // namespace quarvel
