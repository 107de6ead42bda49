// The JSON of what the blocks of a file say (scan/meaning_facts.h), for the JSON writer: each
// image's `control`, each extension's `kind` and what it says, the `findings` and the
// `animation` of the line.
//
// The extensions come out once the scan has ended (see json_writer.h), so what they say is kept
// apart until then: a Graphic Control block's four fields in the extension's compact record, and
// the rest (texts, a plain text's grid, an application's identifier) as the very JSON it will
// be, in a text side that moves to a temporary file past its limit, as the records do. So a
// file of a million comments costs no more memory than a file of one. A text that can be read
// again from the input (json/input_reread.h) is not kept: its record says where it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "output/output_buffer.h"
#include "scan/meaning_facts.h"

namespace quarvel {

// JSON text kept for later, in memory and then, past `limit` bytes, in a temporary file; read
// back once, front to back, in pieces of the lengths it was written in.
class text_side {
 public:
  explicit text_side(std::size_t limit) : limit_(limit) {}
  ~text_side();
  text_side(const text_side&) = delete;
  text_side& operator=(const text_side&) = delete;

  // Where the next text goes; `settle` once it is written.
  output_buffer& out();
  void settle();
  // Bytes written so far.
  std::uint64_t size() const {
    return spilled_ + memory_.size() + (out_ ? out_->used : std::size_t{0});
  }

  // Copies the next `count` bytes written to `to`; `start_reading` first.
  void start_reading();
  void copy(output_buffer& to, std::uint64_t count);
  bool failed() const { return failed_ || (out_ && out_->failed); }

 private:
  std::size_t limit_;
  std::unique_ptr<output_buffer> out_;
  std::string memory_;
  std::FILE* spill_ = nullptr;
  std::uint64_t spilled_ = 0;
  std::uint64_t file_read_ = 0;
  std::size_t memory_read_ = 0;
  static constexpr std::size_t chunk_size = 256 * 1024;
  std::unique_ptr<char[]> chunk_;  // what was read of the file, from `chunk_next_` on
  const char* chunk_next_ = nullptr;
  const char* chunk_end_ = nullptr;
  bool no_file_ = false;  // no temporary file could be made or written: memory from now on
  bool failed_ = false;
};

// "control":{...} of `fields`, or "control":null without them, after a ','; needs
// `control_room` bytes.
inline constexpr std::size_t control_room = 96 + 2 * 20;
char* write_control(char* at, const control_fields* fields);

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
void put_text_members(output_buffer& out, const text_facts& text);

// The screen's "pixel_aspect_ratio": the exact decimal of numerator / 64, or null.
void put_pixel_aspect(output_buffer& out, const pixel_aspect_facts& aspect);

// The "animation" member, after a ','.
void put_animation(output_buffer& out, const animation_facts& animation);

// The length of `text` without a last character that a cut split (or that the next bytes
// may complete): a lead byte among its last three bytes whose sequence would run past the end.
std::size_t whole_characters(std::string_view text);

// What the extension being read says, kept until its record is made.
struct extension_meaning {
  bool control_given = false;
  control_fields control;
  std::uint64_t text_start = 0;  // where its JSON starts in the text side
  std::uint64_t text_bytes = 0;  // and how long it is; 0: none
  // A comment's or plain text's text to be read again from the input (json/input_reread.h)
  // rather than kept: where its first sub-block's length byte is, its whole length, and how
  // many of its bytes are written (fewer when cut).
  bool reread = false;
  std::uint64_t reread_at = 0;
  std::uint64_t reread_length = 0;
  std::uint64_t reread_kept = 0;
};

inline constexpr std::uint8_t meaning_control_bit = 1;
inline constexpr std::uint8_t meaning_text_bit = 2;
inline constexpr std::uint8_t meaning_reread_bit = 4;
// The chain was cut by the end of the file: no terminator follows its text.
inline constexpr std::uint8_t meaning_cut_chain_bit = 8;

}  // namespace quarvel
