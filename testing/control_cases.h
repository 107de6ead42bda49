// Which Graphic Control applies to which image, case by case, for the tests of every face that
// tells it (the scan's meaning decoder, quarvel-json, the library): GIF89a files built here
// byte by byte, each with the delay of each image's control and the findings about controls.
//
// The delays are what Chromium 156 and Firefox 153 play, read with WebCodecs' ImageDecoder from
// these very files: a control reaches the next image across plain texts, comments, applications
// and unknown extensions; a later control replaces an earlier one; nothing carries over to the
// image after, nor past the terminator. Where a browser shows no such image (Chromium ends the
// file at a control that is not 4 bytes and closed, both browsers at one of 1 to 3 bytes, and
// both at the terminator), the comment says so, and the delay is the rule's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/json_parse.h"
#include "testing/test_support.h"

namespace quarvel::testing {

struct control_case {
  std::string name;
  gif_bytes gif;
  std::vector<std::optional<unsigned>> delays;  // each image's control's delay; none: no control
  // The graphic_control_ findings, (code, offset), in file order.
  std::vector<std::pair<std::string, std::uint64_t>> findings;
};

// A file being built: each block added where the last ended, its offset returned.
struct control_gif {
  // GIF89a, a 2 x 2 screen with a black and white global table.
  gif_bytes bytes = [] {
    gif_bytes gif = screen(2, 2, 0x80, 0, 0, "GIF89a");
    append(gif, {0, 0, 0, 255, 255, 255});
    return gif;
  }();

  std::uint64_t at() const { return bytes.size(); }

  // '!' 0xF9, a first sub-block of `size` bytes (flags 0, the delay, index 0, cut or padded
  // with 0 to `size`), then the terminator.
  std::uint64_t control(unsigned delay, int size = 4) {
    const std::uint64_t offset = at();
    append(bytes, {'!', 0xF9, size});
    const int fields[] = {0, static_cast<int>(delay & 0xFF), static_cast<int>(delay >> 8), 0};
    for (int i = 0; i < size; ++i) append(bytes, {i < 4 ? fields[i] : 0});
    append(bytes, {0});
    return offset;
  }

  // A whole control with a second sub-block of 2 bytes after its 4.
  std::uint64_t control_and_more(unsigned delay) {
    const std::uint64_t offset = at();
    append(bytes, {'!', 0xF9, 4, 0, static_cast<int>(delay & 0xFF), static_cast<int>(delay >> 8), 0,
                   2, 9, 9, 0});
    return offset;
  }

  // A control of no sub-block at all: '!' 0xF9 and the terminator.
  std::uint64_t empty_control() {
    const std::uint64_t offset = at();
    append(bytes, {'!', 0xF9, 0});
    return offset;
  }

  // A plain text: its 12-byte grid (at 0, 0, 2 x 2, cells of 1 x 1, colours 1 on 0), "AB".
  void plain_text() {
    append(bytes, {'!', 0x01, 12, 0, 0, 0, 0, 2, 0, 2, 0, 1, 1, 1, 0, 2, 'A', 'B', 0});
  }
  void comment() { append(bytes, {'!', 0xFE, 2, 'h', 'i', 0}); }
  void application() {
    append(bytes, {'!', 0xFF, 11});
    append_text(bytes, "XXXXXXXX1.0");
    append(bytes, {1, 0, 0});
  }
  void unknown_extension() { append(bytes, {'!', 0x02, 2, '?', '?', 0}); }

  // A 2 x 2 image of colour 0, its LZW codes whole: clear, 0, 0, 0, 0, end.
  void image() {
    append_image_descriptor(bytes, 0, 0, 2, 2, 0);
    append(bytes, {2, 3, 0x84, 0x8F, 0x02, 0});
  }

  std::uint64_t trailer() {
    const std::uint64_t offset = at();
    append(bytes, {';'});
    return offset;
  }
};

inline std::vector<control_case> control_cases() {
  std::vector<control_case> cases;
  const std::optional<unsigned> none;
  {
    control_gif g;
    g.control(50), g.image(), g.control(70), g.image(), g.trailer();
    cases.push_back({"each image its own control", g.bytes, {50, 70}, {}});
  }
  {
    control_gif g;
    g.control(50), g.image(), g.image(), g.trailer();
    cases.push_back({"nothing carries over to the image after", g.bytes, {50, none}, {}});
  }
  {
    control_gif g;
    g.control(50);
    const std::uint64_t second = g.control(70);
    g.image(), g.image(), g.trailer();
    cases.push_back({"a second control replaces the first",
                     g.bytes,
                     {70, none},
                     {{"graphic_control_repeated", second}}});
  }
  {
    control_gif g;
    g.control(50), g.plain_text(), g.image(), g.image(), g.trailer();
    cases.push_back({"a plain text takes none: the image after it does", g.bytes, {50, none}, {}});
  }
  {
    control_gif g;
    g.image(), g.control(50), g.plain_text(), g.plain_text(), g.image(), g.image(), g.trailer();
    cases.push_back({"across two plain texts", g.bytes, {none, 50, none}, {}});
  }
  {
    control_gif g;
    g.control(50), g.comment(), g.application(), g.unknown_extension(), g.image(), g.image();
    g.trailer();
    cases.push_back(
        {"across a comment, an application and an unknown extension", g.bytes, {50, none}, {}});
  }
  {
    control_gif g;
    g.image(), g.control(50), g.plain_text();
    const std::uint64_t second = g.control(70);
    g.image(), g.image(), g.trailer();
    cases.push_back({"a control after a plain text replaces the one before it",
                     g.bytes,
                     {none, 70, none},
                     {{"graphic_control_repeated", second}}});
  }
  {
    // Both browsers show the first image alone.
    control_gif g;
    g.image(), g.control(50);
    const std::uint64_t short_one = g.control(20, 3);
    g.image(), g.image(), g.trailer();
    cases.push_back(
        {"a control of 3 bytes after a whole one leaves its image none",
         g.bytes,
         {none, none, none},
         {{"graphic_control_size", short_one}, {"graphic_control_repeated", short_one}}});
  }
  {
    // Chromium shows the first image alone; Firefox passes over the empty block.
    control_gif g;
    g.image(), g.control(50);
    const std::uint64_t empty = g.empty_control();
    g.image(), g.image(), g.trailer();
    cases.push_back({"an empty control after a whole one leaves its image none",
                     g.bytes,
                     {none, none, none},
                     {{"graphic_control_size", empty}, {"graphic_control_repeated", empty}}});
  }
  {
    // Firefox plays it; Chromium shows the first image alone.
    control_gif g;
    g.image();
    const std::uint64_t long_one = g.control(50, 5);
    g.image(), g.image(), g.trailer();
    cases.push_back({"a control of 5 bytes gives its first 4",
                     g.bytes,
                     {none, 50, none},
                     {{"graphic_control_size", long_one}}});
  }
  {
    // Firefox plays it; Chromium shows the first image alone.
    control_gif g;
    g.image(), g.control_and_more(50), g.image(), g.image(), g.trailer();
    cases.push_back({"a control with a second sub-block", g.bytes, {none, 50, none}, {}});
  }
  {
    control_gif g;
    g.image(), g.control(50), g.image();
    const std::uint64_t last = g.control(70);
    g.trailer();
    cases.push_back({"a control after the last image is no image's",
                     g.bytes,
                     {none, 50},
                     {{"graphic_control_unused", last}}});
  }
  {
    // Both browsers stop at the terminator: they show the first image alone.
    control_gif g;
    g.image();
    const std::uint64_t before = g.control(50);
    g.trailer(), g.image(), g.trailer();
    cases.push_back({"a control before the terminator reaches no image after it",
                     g.bytes,
                     {none, none},
                     {{"graphic_control_unused", before}}});
  }
  {
    control_gif g;
    g.image();
    const std::uint64_t last = g.control(50);
    cases.push_back({"a control where a file without its terminator ends",
                     g.bytes,
                     {none},
                     {{"graphic_control_unused", last}}});
  }
  return cases;
}

// The delay of each image's control in a quarvel-json line; none for a control of null. A
// control of a plain text, which should have none, or an image without its member, is told in
// `fault`.
inline std::vector<std::optional<unsigned>> json_control_delays(const json_value& line,
                                                                std::string& fault) {
  std::vector<std::optional<unsigned>> delays;
  if (const json_value* images = line.find("images")) {
    for (const json_value& image : images->items) {
      const json_value* control = image.find("control");
      const json_value* delay = control != nullptr ? control->find("delay_cs") : nullptr;
      if (control == nullptr) fault += "an image without a control member; ";
      delays.push_back(delay != nullptr
                           ? std::optional<unsigned>(static_cast<unsigned>(delay->integer))
                           : std::nullopt);
    }
  }
  if (const json_value* extensions = line.find("extensions")) {
    for (const json_value& extension : extensions->items) {
      const json_value* kind = extension.find("kind");
      if (kind != nullptr && kind->text == "plain_text" && extension.find("control") != nullptr) {
        fault += "a plain text with a control; ";
      }
    }
  }
  return delays;
}

}  // namespace quarvel::testing
