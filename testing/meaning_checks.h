// What the blocks of a GIF say, worked out a second time from the bytes alone, for the tests and
// the fuzz target to hold quarvel-json's `control`, extension meanings, `findings` and
// `animation` to. It shares no code with the meaning decoder (meaning/meaning.h): a walk of its
// own over the whole file in memory, by offsets. Nothing is said of bytes past the end of the
// file, which the scan reads as 0xFF in fixed fields: no finding, aspect ratio or pixels come
// from them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/json_parse.h"

namespace quarvel::checks {

// Builds a reference_meaning from a GIF's bytes and compares a parsed JSON object with it.
// meaning_of walks the blocks once, front to back; a Graphic Control waits in shared state until
// an image takes it, and flags record how far browsers would still follow the file.
// meaning_disagreement runs that walk, has the functions in detail compare images and extensions
// by position, and compares findings and totals itself. The comparing functions return an empty
// string for agreement, otherwise the first mismatch they meet, in words.
struct reference_control {
  int disposal = 0;
  bool user_input = false;
  std::optional<unsigned> transparent_index;
  unsigned delay_cs = 0;
  bool operator==(const reference_control&) const = default;
};

struct reference_extension {
  std::uint64_t offset = 0;
  unsigned code = 0;                         // no_code when the file ends after the '!'
  std::optional<reference_control> control;  // a GCE's own
  std::string text;                          // every text byte the file holds
  bool grid = false;                         // a plain text's 12 bytes
  // Eight numbers when grid is true and none otherwise, so test grid before indexing.
  std::vector<unsigned> grid_fields;         // left, top, width, height, cells, colours
  bool identified = false;
  std::string identifier;              // 8 + 3 bytes
  std::optional<unsigned> loop_count;  // the block's first
  std::optional<std::uint32_t> buffer_size;
  // Bytes the file holds in the sub-blocks after the first, without their length bytes; counted
  // even when the identifier is not valid.
  std::uint64_t payload_bytes = 0;
};

// One more than a byte can hold, so it equals no real extension code.
inline constexpr unsigned no_code = 0x100;

struct reference_meaning {
  bool gif = false;
  std::optional<std::string> aspect;  // the exact decimal of the pixel aspect ratio
  // One entry for each image in file order, empty where no control applied, so that positions
  // match the JSON's images.
  std::vector<std::optional<reference_control>> image_controls;
  std::vector<reference_extension> extensions;
  std::vector<std::pair<std::uint64_t, std::string>> findings;  // offset, code
  std::uint64_t frames = 0;
  // The count as stored, not the number of plays, which meaning_disagreement derives from it.
  std::optional<unsigned> loop_count;
  std::uint64_t duration_cs = 0;
  std::uint64_t played_ms = 0;
  std::uint64_t max_frame_pixels = 0;
  std::uint64_t total_pixels = 0;
};

inline reference_meaning meaning_of(std::span<const unsigned char> gif) {
  reference_meaning meaning;
  const std::size_t size = gif.size();
  const auto at = [&](std::uint64_t place) -> unsigned {
    return place < size ? gif[static_cast<std::size_t>(place)] : 0xFFu;
  };
  // Low byte first: 40 01 is 0x0140, or 320.
  const auto word = [&](std::uint64_t place) { return at(place) | at(place + 1) << 8; };
  // True when the whole range lies in the file. Findings are guarded with it because at() answers
  // past the end as well, with a value that could pass for data.
  const auto held = [&](std::uint64_t place, std::uint64_t length) {
    return place + length <= size;
  };
  // The first byte alone decides whether this is treated as a GIF; a wrong version later only adds
  // a finding.
  if (size == 0 || gif[0] != 'G') return meaning;
  meaning.gif = true;
  const bool gif89a =
      size >= 6 && std::string_view(reinterpret_cast<const char*>(gif.data()), 6) == "GIF89a";
  if (gif89a && held(12, 1) && at(12) != 0) {
    // (N + 15) / 64 = (N + 15) * 15625 millionths, written without trailing zeros.
    const unsigned millionths = (at(12) + 15) * 15625;
    // Adding 1000000 and dropping the first digit keeps leading zeros. For N = 50, millionths is
    // 1015625, the remainder 15625 becomes "015625", and the result is "1.015625". For N = 49 all
    // the zeros go, leaving "1" without a point.
    std::string digits = std::to_string(millionths % 1000000 + 1000000).substr(1);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    meaning.aspect = std::to_string(millionths / 1000000) + (digits.empty() ? "" : "." + digits);
  }
  const unsigned screen_width = word(6);
  const unsigned screen_height = word(8);
  const unsigned screen_flags = at(10);
  // The low three bits give 2 to 256 colours: 0xF7 has the table bit set and 2 << 7 = 256. No
  // table counts as 0 colours.
  const unsigned global_colors = (screen_flags & 0x80) != 0 ? 2u << (screen_flags & 7) : 0u;
  if (held(11, 1) && global_colors != 0 && at(11) >= global_colors) {
    meaning.findings.push_back({11, "background_past_table"});
  }
  // Blocks start after 6 bytes of signature, 7 of screen and 3 for each global colour. If that is
  // past the end, the walk below does not run at all.
  std::uint64_t next = 13 + 3 * std::uint64_t{global_colors};

  // What browsers make of the file: only GIF87a and GIF89a with a whole screen and global
  // table open; they read up to the first trailer or stray byte ("stream"), count frames up to
  // a Graphic Control that is not 4 bytes, and grow the canvas for the first frame alone.
  const bool known_version =
      size >= 6 && (std::string_view(reinterpret_cast<const char*>(gif.data()), 6) == "GIF87a" ||
                    gif89a);
  if (size >= 6 && !known_version) meaning.findings.push_back({0, "version_unknown"});
  // Limits only the two canvas findings; the other findings are made whether or not a browser
  // could open the file.
  const bool can_open = known_version && held(0, next);
  bool stream = true;
  bool counting = true;
  bool first_frame_seen = false;
  bool image_seen = false;
  // The first trailer's offset. The walk goes on past it, so later trailers must not replace it.
  std::optional<std::uint64_t> trailer;

  // The Graphic Control since the last image: browsers give it to the next image, whatever
  // lies between; a plain text takes none.
  bool pending = false;
  // May be empty while pending is true: a control with fewer than 4 bytes still waits for an
  // image, but has nothing to give it.
  std::optional<reference_control> pending_control;
  std::uint64_t pending_at = 0;
  // Keeps gif89a_extension_in_gif87a to one finding for the file, at the first such extension.
  bool told_87a = false;
  // Reports a control that no image took. Clearing pending stops the call after the walk from
  // reporting the same one again after a trailer.
  const auto unused = [&] {
    if (pending) meaning.findings.push_back({pending_at, "graphic_control_unused"});
    pending = false;
  };
  // Uses up the waiting control, so one control serves one image. A transparent index past the
  // table adds a finding, but the control is still returned whole.
  const auto apply = [&](std::uint64_t place, unsigned colors) {
    std::optional<reference_control> applied;
    if (pending && pending_control) {
      applied = pending_control;
      if (applied->transparent_index && *applied->transparent_index >= colors) {
        meaning.findings.push_back({place, "transparent_index_past_table"});
      }
    }
    pending = false;
    return applied;
  };

  // A chain from `place`: its sub-blocks as (offset of the length byte, declared length, the
  // bytes the file holds); false when the file ends in it or where a length byte was due.
  struct sub_block {
    // bytes is shorter than length only where the file ends inside the sub-block, so comparing the
    // two tells a cut block from one of the wrong size.
    std::uint64_t offset;
    unsigned length;
    std::string bytes;
  };
  // On success place ends up just past the zero byte that closes the chain. On false there is
  // nothing left to walk, so callers break off.
  const auto chain = [&](std::uint64_t& place, std::vector<sub_block>& blocks) {
    for (;;) {
      if (place >= size) return false;
      const unsigned length = gif[static_cast<std::size_t>(place)];
      if (length == 0) {
        ++place;
        return true;
      }
      // place is below size here, so the subtraction cannot wrap.
      const std::uint64_t there = std::min<std::uint64_t>(length, size - place - 1);
      blocks.push_back({place, length,
                        std::string(reinterpret_cast<const char*>(gif.data()) + place + 1,
                                    static_cast<std::size_t>(there))});
      place += 1 + length;
      // Tested after the push, so the caller still receives the part of a cut sub-block that the
      // file holds.
      if (there < length) return false;
    }
  };

  // Each pass either moves next forward or breaks off on a cut chain, so the walk ends.
  while (next < size) {
    const std::uint64_t block = next;
    const unsigned separator = gif[static_cast<std::size_t>(next)];
    if (separator == ',') {
      const unsigned left = word(block + 1), top = word(block + 3);
      const unsigned width = word(block + 5), height = word(block + 7);
      const unsigned flags = at(block + 9);
      // A local table replaces the global one; with neither, colors is 0 and any transparent index
      // is past the table.
      const unsigned colors = (flags & 0x80) != 0 ? 2u << (flags & 7) : global_colors;
      // Of a descriptor cut short, only what the file holds: its size in its first 8 bytes
      // after the ',', the colours its transparent index is held to in its flags.
      const bool sized = held(block + 1, 8);
      if (stream && counting && !held(block + 1, 9)) stream = false;
      // Settled before the code size below can end the stream, so an image that stops the stream
      // still counts as a frame itself.
      const bool frame = stream && counting;
      if (frame && !first_frame_seen) {
        first_frame_seen = true;
        // The canvas is the larger of the screen and the frame's far edge: a screen 100 wide with
        // a frame at left 60, width 50, gives 110.
        const std::uint64_t canvas_width = std::max(screen_width, left + width);
        const std::uint64_t canvas_height = std::max(screen_height, top + height);
        if (can_open && (left + width > screen_width || top + height > screen_height)) {
          meaning.findings.push_back({block, "first_image_grows_canvas"});
        }
        // The side finding needs an area that is not zero and, times 4, is at most 2^31. 40000 by
        // 100 gives 16000000 and qualifies; 40000 by 40000 gives 6400000000 and does not.
        if (can_open && canvas_width * canvas_height != 0 &&
            canvas_width * canvas_height * 4 <= std::uint64_t{1} << 31 &&
            (canvas_width > 32767 || canvas_height > 32767)) {
          meaning.findings.push_back({block, "canvas_side_past_32767"});
        }
      }
      image_seen = true;
      // The separator and descriptor take 10 bytes, then comes the local table, if there is one,
      // at 3 bytes a colour.
      const std::uint64_t code_size_at = block + 10 + ((flags & 0x80) != 0 ? 3 * colors : 0);
      // This range and the next test leave out 12, which gets no finding here.
      if (held(code_size_at, 1) && at(code_size_at) >= 9 && at(code_size_at) <= 11) {
        meaning.findings.push_back({code_size_at, "code_size_past_8"});
      }
      if (held(code_size_at, 1) && at(code_size_at) >= 13) {
        meaning.findings.push_back({code_size_at, "code_size_past_12"});
      }
      // Chromium stops at a frame of a code size past 8.
      if (frame && held(code_size_at, 1) && at(code_size_at) > 8) stream = false;
      // Counts each image descriptor met, even one cut short or lying after the stream has ended.
      ++meaning.frames;
      const std::uint64_t pixels = sized ? std::uint64_t{width} * height : 0;
      meaning.total_pixels += pixels;
      meaning.max_frame_pixels = std::max(meaning.max_frame_pixels, pixels);
      // Without its flags no index is past a table (256: more than any index).
      const std::optional<reference_control> applied =
          apply(block, held(block + 9, 1) ? colors : 256u);
      const unsigned delay = applied ? applied->delay_cs : 0;
      meaning.duration_cs += delay;
      // Delays of 0 and 1 play as 100 ms and longer ones as written: 2 gives 20 ms, 10 gives 100
      // ms. duration_cs above keeps the delay unchanged, so the two totals can differ.
      meaning.played_ms += delay < 2 ? 100 : delay * 10u;
      meaning.image_controls.push_back(applied);
      if (sized && (width == 0 || height == 0)) meaning.findings.push_back({block, "image_empty"});
      if (sized && (left + width > screen_width || top + height > screen_height)) {
        meaning.findings.push_back({block, "image_outside_screen"});
      }
      std::uint64_t place = block + 10 + ((flags & 0x80) != 0 ? 3 * colors : 0) + 1;
      std::vector<sub_block> data;
      // When the data is cut the walk ends, but the image has already been counted and its
      // findings made.
      if (!chain(place, data)) break;
      next = place;
    } else if (separator == '!') {
      reference_extension extension;
      extension.offset = block;
      extension.code = held(block + 1, 1) ? at(block + 1) : no_code;
      const unsigned code = extension.code;
      // Tests for GIF89a alone, so a file of unknown version gets this finding too, beside
      // version_unknown.
      if (!gif89a && !told_87a && (code == 0xF9 || code == 0xFE || code == 0x01 || code == 0xFF)) {
        told_87a = true;
        meaning.findings.push_back({block, "gif89a_extension_in_gif87a"});
      }
      std::uint64_t place = block + 2;
      std::vector<sub_block> blocks;
      const bool whole = chain(place, blocks);
      if (code == 0xF9) {
        // A chain cut before its first length byte says nothing of its size.
        if (blocks.empty() ? whole : blocks[0].length != 4) {
          meaning.findings.push_back({block, "graphic_control_size"});
        }
        // Reported at the later control, which takes the earlier one's place; the earlier one is
        // not reported as unused as well.
        if (pending) meaning.findings.push_back({block, "graphic_control_repeated"});
        pending = true;
        pending_at = block;
        // Without this, a control too short to decode would pass on the fields of the one before
        // it.
        pending_control.reset();
        // Goes by the bytes held, not the declared length, so an oversized control is still
        // decoded from its first four bytes.
        if (!blocks.empty() && blocks[0].bytes.size() >= 4) {
          const auto byte = [&](std::size_t i) {
            return unsigned{static_cast<unsigned char>(blocks[0].bytes[i])};
          };
          reference_control control;
          // A first byte of 0x09 is binary 00001001: shifted by two it gives disposal 2, bit 1 is
          // clear so no user input is asked for, and bit 0 is set so the fourth byte is a
          // transparent index.
          control.disposal = byte(0) >> 2 & 7;
          control.user_input = (byte(0) & 2) != 0;
          if ((byte(0) & 1) != 0) control.transparent_index = byte(3);
          control.delay_cs = byte(1) | byte(2) << 8u;
          pending_control = control;
        }
        extension.control = pending_control;
        if (pending_control && pending_control->disposal == 4) {
          meaning.findings.push_back({block, "disposal_4"});
        }
        // Has to come before the line that clears counting, or the control that ends the count
        // would never be reported. Sizes 1 to 3 get no such finding.
        if (stream && counting && whole && (blocks.empty() || blocks[0].length > 4)) {
          meaning.findings.push_back({block, "control_read_by_firefox"});
        }
        if (blocks.empty() || blocks[0].length != 4) counting = false;
      } else if (code == 0xFE) {
        for (const sub_block& sub : blocks) extension.text += sub.bytes;
      } else if (code == 0x01) {
        // Only a first sub-block with exactly 12 bytes held gives a grid, but the text below is
        // gathered from the second sub-block on either way.
        if (!blocks.empty() && blocks[0].bytes.size() == 12) {
          extension.grid = true;
          const auto byte = [&](std::size_t i) {
            return unsigned{static_cast<unsigned char>(blocks[0].bytes[i])};
          };
          // Four two-byte numbers, then four single bytes. extension_disagreement pairs them with
          // its keys by position, so the order must stay the same in both.
          for (std::size_t i = 0; i < 8; i += 2) {
            extension.grid_fields.push_back(byte(i) | byte(i + 1) << 8u);
          }
          for (std::size_t i = 8; i < 12; ++i) extension.grid_fields.push_back(byte(i));
        }
        for (std::size_t i = 1; i < blocks.size(); ++i) extension.text += blocks[i].bytes;
      } else if (code == 0xFF) {
        // An identifier block of 11 bytes cut short is no identifier, and no fault of its size.
        if (blocks.empty() ? whole : blocks[0].length != 11) {
          meaning.findings.push_back({block, "application_size"});
        } else if (!blocks.empty() && blocks[0].bytes.size() == 11) {
          extension.identified = true;
          extension.identifier = blocks[0].bytes;
        }
        const bool looping = extension.identified && (extension.identifier == "NETSCAPE2.0" ||
                                                      extension.identifier == "ANIMEXTS1.0");
        if (looping && stream && whole && blocks.size() == 1) {
          meaning.findings.push_back({block, "loop_block_without_sub_block"});
        }
        // Here the declared length is not 3 but at least three bytes are held and the first is 1;
        // the length of 3 is handled by the next test.
        if (looping && stream && blocks.size() >= 2 && blocks[1].length != 3 &&
            blocks[1].bytes.size() >= 3 && blocks[1].bytes[0] == 1) {
          meaning.findings.push_back({blocks[1].offset, "loop_sub_block_firefox_reads"});
        }
        // Browsers read a loop count only from the sub-block right after the identifier.
        if (looping && stream && image_seen && blocks.size() >= 2 && blocks[1].length == 3 &&
            blocks[1].bytes.size() == 3 && blocks[1].bytes[0] == 1) {
          meaning.findings.push_back({blocks[1].offset, "loop_after_first_image"});
        }
        for (std::size_t i = 1; i < blocks.size(); ++i) {
          const std::string& bytes = blocks[i].bytes;
          // Added before the skips below, so the payload of applications that do not loop is
          // counted too.
          extension.payload_bytes += bytes.size();
          if (!looping || bytes.empty()) continue;
          const auto byte = [&](std::size_t j) {
            return unsigned{static_cast<unsigned char>(bytes[j])};
          };
          if (byte(0) == 1) {
            // Judged by the declared length, so a sub-block of 3 that the file cuts short is not
            // blamed for its size; it only yields no count.
            if (blocks[i].length != 3) {
              meaning.findings.push_back({blocks[i].offset, "loop_sub_block_size"});
            }
            if (bytes.size() < 3) continue;
            const unsigned count = byte(1) | byte(2) << 8u;
            // Any earlier count in the file makes this one a repeat. Take a block with counts 5
            // and 7, then a block with 0: the 7 and the 0 are both reported, the 7 is ignored, and
            // the file's count ends as 0.
            if (meaning.loop_count) {
              meaning.findings.push_back({blocks[i].offset, "loop_count_repeated"});
            }
            // The file's loop count is its last block's own first.
            if (!extension.loop_count) {
              extension.loop_count = count;
              meaning.loop_count = count;
            }
          } else if (byte(0) == 2 && bytes.size() == 5 && !extension.buffer_size) {
            extension.buffer_size = byte(1) | byte(2) << 8u | byte(3) << 16u |
                                    static_cast<std::uint32_t>(byte(4)) << 24u;
          }
        }
      }
      // Stored before the check for a cut chain, so an extension the file ends in is still
      // compared.
      meaning.extensions.push_back(std::move(extension));
      if (!whole) break;
      next = place;
    } else if (separator == ';') {
      // Settled at the trailer, so an image lying after it does not receive a control from before
      // it.
      unused();
      if (!trailer) trailer = next;
      stream = false;
      ++next;
    } else {
      stream = false;
      // A run of stray bytes is passed over up to the next separator. The byte at next is none of
      // the three, so at least one step is made.
      while (next < size && gif[static_cast<std::size_t>(next)] != ',' &&
             gif[static_cast<std::size_t>(next)] != '!' &&
             gif[static_cast<std::size_t>(next)] != ';') {
        ++next;
      }
    }
  }
  unused();
  // Even a single byte after the first trailer counts, whatever it is.
  if (trailer && size > *trailer + 1) {
    meaning.findings.push_back({*trailer + 1, "content_after_trailer"});
  }
  if (!trailer) meaning.findings.push_back({size, "no_trailer"});
  return meaning;
}

namespace detail {

inline std::string control_disagreement(const testing::json_value* json,
                                        const std::optional<reference_control>& expected) {
  using kind = testing::json_value::kind;
  // A null pointer means the member is absent, which is always a mismatch; a JSON null means no
  // control and may be right.
  if (json == nullptr) return "no control";
  if (!expected) return json->type == kind::null ? "" : "a control where there is none";
  if (json->type != kind::object) return "no control where there is one";
  const testing::json_value* disposal = json->find("disposal");
  const testing::json_value* user_input = json->find("user_input");
  const testing::json_value* index = json->find("transparent_index");
  const testing::json_value* delay = json->find("delay_cs");
  // The null test of index ends the chain, so the code below can read it without testing again.
  if (disposal == nullptr || !disposal->exact ||
      disposal->integer != static_cast<std::uint64_t>(expected->disposal) ||
      user_input == nullptr || user_input->type != kind::boolean ||
      user_input->truth != expected->user_input || delay == nullptr || !delay->exact ||
      delay->integer != expected->delay_cs || index == nullptr) {
    return "another control";
  }
  if (expected->transparent_index) {
    return index->exact && index->integer == *expected->transparent_index
               ? ""
               : "another transparent index";
  }
  return index->type == kind::null ? "" : "a transparent index where the flag is clear";
}

// UTF-8's well-formed sequences, as Unicode's table 3-7 lists them: each row the range of
// each of its bytes.
struct utf8_row {
  // Only the first length entries of low and high count; the rest are zero and never read.
  std::size_t length;
  unsigned char low[4];
  unsigned char high[4];
};
inline constexpr utf8_row utf8_rows[] = {
    {1, {0x00}, {0x7F}},
    {2, {0xC2, 0x80}, {0xDF, 0xBF}},
    {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
    {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
    {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
    {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// Whether `bytes` are a row of the table, when `whole`, else fewer bytes than a row has and
// its first ones.
inline bool starts_row(std::string_view bytes, bool whole) {
  if (bytes.empty()) return false;
  for (const utf8_row& row : utf8_rows) {
    // With whole the lengths must be equal, otherwise bytes must be strictly shorter. E2 82
    // therefore starts a three-byte row but is not a row itself. In both cases the loop stays
    // within the row.
    if (whole ? bytes.size() != row.length : bytes.size() >= row.length) continue;
    bool fits = true;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      fits = fits && byte >= row.low[i] && byte <= row.high[i];
    }
    if (fits) return true;
  }
  return false;
}

inline bool well_formed(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t length = 0;
    // Tries 1 to 4 bytes and stops at the first fit. Lead ranges do not overlap between rows, so
    // no other length could fit: C3 A9 fails at 1 and fits at 2.
    for (std::size_t n = 1; n <= 4 && n <= bytes.size() && length == 0; ++n) {
      if (starts_row(bytes.substr(0, n), true)) length = n;
    }
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

// A text member is the file's text, or, cut, its first `limit` bytes, less a last sequence
// that the cut split: one that begins a row of the table and is shorter. Any other bytes stay,
// and a text that is not UTF-8 has its bytes beside it.
inline std::string text_disagreement(const testing::json_value& object, std::string_view text,
                                     std::size_t limit) {
  const testing::json_value* length = object.find("text_length");
  const testing::json_value* json_text = object.find("text");
  // The length is that of the full text, even where the text itself is cut at the limit.
  if (length == nullptr || !length->exact || length->integer != text.size()) {
    return "another text length";
  }
  if (json_text == nullptr) return "no text";
  std::string held;
  const testing::json_value* bytes = object.find("text_bytes");
  if (bytes != nullptr) {
    for (const testing::json_value& byte : bytes->items) held += static_cast<char>(byte.integer);
  } else {
    held = json_text->text;
  }
  std::string_view kept = text;
  // A limit of 0 means no cut.
  if (limit != 0 && limit < text.size()) {
    kept = text.substr(0, limit);
    // Three bytes are the most a split sequence can leave. With a limit of 2, the bytes 61 C3 A9
    // are cut to 61 C3; C3 alone begins a row, so it goes and 61 stays.
    for (std::size_t back = 1; back <= 3 && back <= kept.size(); ++back) {
      if (starts_row(kept.substr(kept.size() - back), false)) {
        kept.remove_suffix(back);
        break;
      }
    }
  }
  if (held != kept) return "another text";
  // text_bytes must be there exactly when the kept part is not UTF-8, so this catches its absence
  // as well as its needless presence. The kept part is what counts, not the full text.
  if ((bytes != nullptr) == well_formed(kept)) return "text_bytes beside a text that is UTF-8";
  return "";
}

inline bool is_count(const testing::json_value* value, std::uint64_t expected) {
  return value != nullptr && value->exact && value->integer == expected;
}

inline std::string extension_disagreement(const testing::json_value& json,
                                          const reference_extension& expected, std::size_t limit) {
  using kind = testing::json_value::kind;
  const testing::json_value* kind_name = json.find("kind");
  const char* const kinds[] = {"graphic_control", "comment", "plain_text", "application"};
  const unsigned codes[] = {0xF9, 0xFE, 0x01, 0xFF};
  std::string wanted = "unknown";
  for (std::size_t i = 0; i < 4; ++i) {
    if (expected.code == codes[i]) wanted = kinds[i];
  }
  // Must come before the name test: no_code matches none of the codes, so wanted would be
  // "unknown", where a JSON null is due.
  if (expected.code == no_code) {
    return kind_name != nullptr && kind_name->type == testing::json_value::kind::null
               ? ""
               : "a kind of a code past the end of the file";
  }
  if (kind_name == nullptr || kind_name->text != wanted) return "another kind of extension";
  if (expected.code == 0xF9) return control_disagreement(json.find("control"), expected.control);
  if (expected.code == 0xFE) return text_disagreement(json, expected.text, limit);
  if (expected.code == 0x01) {
    if (json.find("control") != nullptr) return "a control of a plain text";
    std::string breach = text_disagreement(json, expected.text, limit);
    if (!breach.empty()) return breach;
    const testing::json_value* grid = json.find("plain_text");
    if (grid == nullptr) return "no plain_text";
    if (!expected.grid) return grid->type == kind::null ? "" : "a grid where there is none";
    const char* const keys[] = {"left",       "top",         "width",      "height",
                                "cell_width", "cell_height", "foreground", "background"};
    // find gives null on anything but an object, and is_count refuses null, so a grid of the wrong
    // type fails here too.
    for (std::size_t i = 0; i < 8; ++i) {
      if (!is_count(grid->find(keys[i]), expected.grid_fields[i])) return "another grid";
    }
    return "";
  }
  if (expected.code != 0xFF) return "";
  const testing::json_value* application = json.find("application");
  if (application == nullptr) return "no application";
  if (!expected.identified) {
    return application->type == kind::null ? "" : "an identifier where there is none";
  }
  if (application->type != kind::object) return "no identifier where there is one";
  // Prefers the "_bytes" array when present, else the plain string. With neither it returns an
  // empty string, which shows up as a mismatch.
  const auto text_of = [&](const char* key) {
    std::string held;
    if (const testing::json_value* bytes = application->find(std::string(key) + "_bytes")) {
      for (const testing::json_value& byte : bytes->items) held += static_cast<char>(byte.integer);
    } else if (const testing::json_value* text = application->find(key)) {
      held = text->text;
    }
    return held;
  };
  if (text_of("identifier") + text_of("auth_code") != expected.identifier) {
    return "another application identifier";
  }
  if (!is_count(application->find("payload_bytes"), expected.payload_bytes)) {
    return "another application payload";
  }
  const bool looping = expected.identifier == "NETSCAPE2.0" || expected.identifier == "ANIMEXTS1.0";
  if (!looping) return "";
  const testing::json_value* loop = application->find("loop_count");
  const testing::json_value* buffer = application->find("buffer_size");
  if (loop == nullptr || buffer == nullptr) return "a looping application without its figures";
  // A known count must match exactly, and an unknown one must be a JSON null, not just any other
  // value. The buffer size follows the same rule.
  if (expected.loop_count ? !is_count(loop, *expected.loop_count) : loop->type != kind::null) {
    return "another loop count";
  }
  if (expected.buffer_size ? !is_count(buffer, *expected.buffer_size)
                           : buffer->type != kind::null) {
    return "another buffer size";
  }
  return "";
}

}  // namespace detail

// Empty when the meaning members of the JSON object `object` of `gif` are what the bytes say.
inline std::string meaning_disagreement(std::span<const unsigned char> gif,
                                        const testing::json_value& object,
                                        std::size_t text_limit = 4096) {
  using kind = testing::json_value::kind;
  const reference_meaning expected = meaning_of(gif);
  const testing::json_value* animation = object.find("animation");
  const testing::json_value* findings = object.find("findings");
  const testing::json_value* images = object.find("images");
  const testing::json_value* extensions = object.find("extensions");
  if (animation == nullptr || findings == nullptr || images == nullptr || extensions == nullptr) {
    return "a member of what the blocks say is missing";
  }
  // For a file that is no GIF only a null animation is required; the other members must exist but
  // are not compared.
  if (!expected.gif) return animation->type == kind::null ? "" : "an animation of no GIF";
  if (const testing::json_value* screen = object.find("screen")) {
    const testing::json_value* aspect = screen->find("pixel_aspect_ratio");
    if (aspect == nullptr ||
        (expected.aspect ? aspect->text != *expected.aspect : aspect->type != kind::null)) {
      return "another pixel aspect ratio";
    }
  }
  // Checked first, because the loop indexes both lists with the same i.
  if (images->items.size() != expected.image_controls.size()) return "another number of images";
  for (std::size_t i = 0; i < images->items.size(); ++i) {
    const std::string breach =
        detail::control_disagreement(images->items[i].find("control"), expected.image_controls[i]);
    if (!breach.empty()) return "image " + std::to_string(i + 1) + ": " + breach;
  }
  if (extensions->items.size() != expected.extensions.size()) {
    return "another number of extensions";
  }
  for (std::size_t i = 0; i < extensions->items.size(); ++i) {
    const std::string breach =
        detail::extension_disagreement(extensions->items[i], expected.extensions[i], text_limit);
    if (!breach.empty()) return "extension " + std::to_string(i + 1) + ": " + breach;
  }
  std::vector<std::pair<std::uint64_t, std::string>> found;
  for (const testing::json_value& finding : findings->items) {
    const testing::json_value* offset = finding.find("offset");
    const testing::json_value* code = finding.find("code");
    const testing::json_value* text = finding.find("text");
    if (offset == nullptr || !offset->exact || code == nullptr || text == nullptr ||
        text->text.empty()) {
      return "a finding without its offset, code or text";
    }
    // Which frames fail is the playback tests' to hold (meaning/playback_test.cpp), with the
    // LZW check's faults: these two say which.
    if (code->text == "frame_breaks_firefox_stops" || code->text == "failed_frame_left_out") {
      continue;
    }
    found.push_back({offset->integer, code->text});
  }
  std::vector<std::pair<std::uint64_t, std::string>> wanted = expected.findings;
  // Both lists are sorted, so the order of findings does not matter, but a finding given twice
  // must be expected twice.
  std::sort(found.begin(), found.end());
  std::sort(wanted.begin(), wanted.end());
  if (found != wanted) return "other findings";
  if (animation->type != kind::object) return "no animation";
  // No loop count means one play, a count of n means n + 1, so 5 gives 6. Here 0 stands for
  // endless looping, for which the JSON must hold null.
  const std::uint64_t plays = !expected.loop_count        ? 1
                              : *expected.loop_count == 0 ? 0
                                                          : *expected.loop_count + 1;
  const testing::json_value* loop = animation->find("loop_count");
  const testing::json_value* json_plays = animation->find("plays");
  if (loop == nullptr || json_plays == nullptr ||
      (expected.loop_count ? !detail::is_count(loop, *expected.loop_count)
                           : loop->type != kind::null) ||
      (plays == 0 ? json_plays->type != kind::null : !detail::is_count(json_plays, plays))) {
    return "another loop count or number of plays";
  }
  if (!detail::is_count(animation->find("frames"), expected.frames) ||
      !detail::is_count(animation->find("duration_cs"), expected.duration_cs) ||
      !detail::is_count(animation->find("played_ms"), expected.played_ms) ||
      !detail::is_count(animation->find("max_frame_pixels"), expected.max_frame_pixels) ||
      !detail::is_count(animation->find("total_pixels"), expected.total_pixels)) {
    return "another animation";
  }
  return "";
}

}  // namespace quarvel::checks
