// The JSON of what the blocks of a file say (meaning/meaning_facts.h), for the JSON writer: each
// image's `control`, each extension's `kind` and what it says, the `findings` and the
// `animation` of the line.
//
// Each extension comes out as it ends (see json_writer.h), with what the decoder told of it
// just before: its texts and identifiers are still the decoder's own bytes then, so nothing of
// them is copied or kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/output_buffer.h"
#include "meaning/meaning_facts.h"

namespace quarvel {

// "control":{...} of `fields`, or "control":null without them, after a ','; needs
// `control_room` bytes.
inline constexpr std::size_t control_room = 96 + 2 * 20;
char* write_control(char* at, const control_info* fields);

// The `kind` of an extension by its function code.
constexpr std::string_view extension_kind(std::uint8_t code) {
  switch (code) {
    case graphic_control_code:
      return "graphic_control";
    case comment_code:
      return "comment";
    case plain_text_code:
      return "plain_text";
    case application_code:
      return "application";
    default:
      return "unknown";
  }
}

// The text of a comment or plain text as members: "text" (with "text_bytes" when it is not
// UTF-8) and "text_length", after a ','. A text cut short ends before a character that the cut
// would split.
void put_text_members(output_buffer& out, const text_info& text);

// The screen's "pixel_aspect_ratio": the exact decimal of numerator / 64, or null.
void put_pixel_aspect(output_buffer& out, const pixel_aspect_info& aspect);

// The "animation" member, after a ','.
void put_animation(output_buffer& out, const animation_info& animation);

// The length of `text` without a last character that a cut split (or that the next bytes
// may complete): a lead byte among its last three bytes whose sequence would run past the end.
std::size_t whole_characters(std::string_view text);

// What a decoder has told of the extension being read, until its end writes it out.
enum class extension_said : std::uint8_t { nothing, comment, plain_text, application };

struct extension_meaning {
  bool control_given = false;
  control_info control;
  extension_said said = extension_said::nothing;
  text_info text;  // of a comment
  plain_text_info plain_text;  // with its text
  application_info application;
};

// A plain text's "plain_text" grid (or null) and its text's members, after a ','.
void put_plain_text(output_buffer& out, const plain_text_info& text);

// An application's "application" member, after a ','.
void put_application(output_buffer& out, const application_info& application);

}  // namespace quarvel
