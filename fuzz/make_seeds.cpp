// Writes the fuzz target's generated seeds into the directory named by its argument: small
// GIF streams that each lead the scan down a different path, built with the tests' helpers so
// that no binary seed needs to be kept in the repository.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/test_support.h"

namespace {

using namespace quarvel::testing;

gif_bytes with_terminator(gif_bytes gif) {
  append(gif, {';'});
  return gif;
}

// Header with a global table of `colors` entries (flags give the bits per pixel).
gif_bytes header(int flags, int colors) {
  gif_bytes gif = screen(16, 16, flags);
  append_colors(gif, colors);
  return gif;
}

gif_bytes image_with_local_table() {
  gif_bytes gif = header(0x80, 2);
  append_image_descriptor(gif, 1, 2, 3, 4, 0x81);
  append_colors(gif, 4);
  append(gif, {2});
  append_chain(gif, {5});
  return with_terminator(gif);
}

gif_bytes extension_and_stray_bytes() {
  gif_bytes gif = header(0x91, 4);
  append(gif, {0x00, 0x7F, '!', 0xF9});
  append_chain(gif, {4});
  append(gif, {'!', 0xFF});
  append_chain(gif, {11, 3});
  append_image_descriptor(gif, 0, 0, 16, 16, 0x40);
  append(gif, {3});
  append_chain(gif, {255, 10});
  append(gif, {';', 'x', 'y'});
  return gif;
}

gif_bytes odd_fields() {
  // Reserved bit and byte set, a code size out of range, reserved image bits.
  gif_bytes gif = screen(65535, 40000, 0x08, 7, 1, std::string_view("GIF8\0a", 6));
  append_image_descriptor(gif, 65535, 65535, 65535, 65535, 0x38);
  append(gif, {9});
  append_chain(gif, {});
  append(gif, {'!', 0xFE});
  append_chain(gif, {1, 2, 3});
  return gif;
}

gif_bytes full_tables() {
  gif_bytes gif = header(0xF7, 256);
  append_image_descriptor(gif, 0, 0, 320, 200, 0x87);
  append_colors(gif, 256);
  append(gif, {8});
  append_chain(gif, {1});
  return with_terminator(gif);
}

gif_bytes many_images() {
  gif_bytes gif = header(0x82, 8);
  for (int i = 0; i < 12; ++i) {
    append(gif, {'?'});
    append_image_descriptor(gif, 0, 0, 8, 8, i % 2 == 0 ? 0x00 : 0x80);
    if (i % 2 != 0) append_colors(gif, 2);
    append(gif, {2});
    append_chain(gif, {3});
  }
  append(gif, {';', ';', ','});
  return gif;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds DIRECTORY\n", stderr);
    return 2;
  }
  const std::filesystem::path directory(argv[1]);
  std::filesystem::create_directories(directory);
  const std::vector<std::pair<std::string, gif_bytes>> seeds = {
      {"small", small_file()},
      {"local_table", image_with_local_table()},
      {"extension_and_stray_bytes", extension_and_stray_bytes()},
      {"odd_fields", odd_fields()},
      {"full_tables", full_tables()},
      {"many_images", many_images()},
      {"header_only", screen(2, 2, 0x00)},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream file(directory / (name + ".gif"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      std::fprintf(stderr, "make_seeds: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
