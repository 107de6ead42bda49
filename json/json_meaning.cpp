/*
 * Turns decoded facts into JSON members, appended to an object that the caller has opened. The put
 * functions go through the output buffer, while `write_control` fills memory of the caller's and
 * returns the new end. Comments and plain texts share `put_text_members`, which asks
 * `whole_characters` where a cut text may end. Several values that were not given come out as null
 * instead of being left out.
 */
#include "json/json_meaning.h"

#include "json/json_text.h"
#include "json/json_writer.h"

namespace quarvel {

// Steps back to the nearest byte that is not a continuation byte. Three steps are enough, as a
// UTF-8 character has at most four bytes and a split one lacks at least one. For 61 62 E2 82 the
// second step finds E2, E2 82 is an unfinished sequence, and the result is 2.
std::size_t whole_characters(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // Only a sequence that is valid as far as it goes is a split character; any other bytes
    // are no character at all, and stay, written as U+FFFD with the text's bytes beside.
    const std::string_view tail = text.substr(text.size() - back);
    return is_cut_utf8_sequence(tail) ? text.size() - back : text.size();
  }
  // The text is empty, or the bytes looked at are all continuation bytes: no split character to
  // drop.
  return text.size();
}

namespace {

// A control's members up to its transparent index, for each value of the flags byte, as the
// block's decoding reads that byte: what a file of a million frames writes a million times,
// in one copy each.
constexpr auto control_pieces = [] {
  std::array<text_piece<96>, 256> pieces{};
  for (unsigned flags = 0; flags < pieces.size(); ++flags) {
    // The other bytes stay zero, as the pieces take nothing from them: index and delay are added
    // in `write_control`.
    const unsigned char bytes[graphic_control_bytes] = {static_cast<unsigned char>(flags)};
    const control_info fields = read_control(bytes);
    pieces[flags].add(",\"control\":{\"disposal\":");
    pieces[flags].add_number(static_cast<unsigned>(fields.disposal));
    pieces[flags].add(fields.user_input ? ",\"user_input\":true" : ",\"user_input\":false");
    pieces[flags].add(fields.transparent ? ",\"transparent_index\":"
                                         : ",\"transparent_index\":null");
  }
  return pieces;
}();

}  // namespace

char* write_control(char* at, const control_info* fields) {
  if (fields == nullptr) return write_text(at, ",\"control\":null");
  // Flags 5, index 7 and delay 10 give disposal 1, user_input false, transparent_index 7, delay_cs
  // 10.
  at = write_piece(at, control_pieces[fields->flags]);
  if (fields->transparent) at = write_uint(at, fields->transparent_index);
  at = write_uint(write_text(at, ",\"delay_cs\":"), fields->delay_cs);
  *at++ = '}';
  return at;
}

void put_text_members(output_buffer& out, const text_info& text) {
  std::string_view kept = text.text;
  // Only a cut text is trimmed; one that itself ends inside a sequence keeps those bytes. The
  // length written below is still that of the full text: 61 C3 A9 7A cut at 2 keeps 61, with
  // text_length 4.
  if (text.cut()) kept = kept.substr(0, whole_characters(kept));
  put(out, ",");
  put_text_member(out, "text", kept);
  put_number_member(out, ",\"text_length\":", text.length);
}

void put_plain_text(output_buffer& out, const plain_text_info& text) {
  if (text.grid_given) {
    put_number_member(out, ",\"plain_text\":{\"left\":", text.left);
    put_number_member(out, ",\"top\":", text.top);
    put_number_member(out, ",\"width\":", text.width);
    put_number_member(out, ",\"height\":", text.height);
    put_number_member(out, ",\"cell_width\":", text.cell_width);
    put_number_member(out, ",\"cell_height\":", text.cell_height);
    put_number_member(out, ",\"foreground\":", text.foreground);
    put_number_member(out, ",\"background\":", text.background);
    put(out, "}");
  } else {
    put(out, ",\"plain_text\":null");
  }
  // The text's members stand beside the grid, not inside it, and are written even when the grid is
  // null.
  put_text_members(out, text.text);
}

void put_application(output_buffer& out, const application_info& application) {
  if (!application.identified) {
    put(out, ",\"application\":null");
    return;
  }
  put(out, ",\"application\":{");
  put_text_member(out, "identifier", application.identifier);
  put(out, ",");
  put_text_member(out, "auth_code", application.auth_code);
  constexpr std::string_view kinds[] = {"other", "looping", "xmp", "icc"};
  put(out, ",\"kind\":\"");
  // The names must stand in the order of the enum's values; the mask keeps the index within the
  // four entries.
  put(out, kinds[static_cast<unsigned>(application.type) & 3]);
  put(out, "\"");
  if (application.type == application_type::looping) {
    if (application.loop_count_given) {
      put_number_member(out, ",\"loop_count\":", application.loop_count);
    } else {
      put(out, ",\"loop_count\":null");
    }
    if (application.buffer_size_given) {
      put_number_member(out, ",\"buffer_size\":", application.buffer_size);
    } else {
      put(out, ",\"buffer_size\":null");
    }
  }
  put_number_member(out, ",\"payload_bytes\":", application.payload_bytes);
  put(out, "}");
}

void put_pixel_aspect(output_buffer& out, const pixel_aspect_info& aspect) {
  if (!aspect.ratio_given) {
    put(out, ",\"pixel_aspect_ratio\":null");
    return;
  }
  // In millionths, exact: the denominator, 64, divides 10^6, so six decimals at most.
  static_assert(1000000u % pixel_aspect_info::denominator == 0);
  const unsigned millionths = aspect.numerator * (1000000u / pixel_aspect_info::denominator);
  char text[32];
  char* at = write_uint(text, millionths / 1000000u);
  unsigned fraction = millionths % 1000000u;
  if (fraction != 0) {
    *at++ = '.';
    // Stops once nothing is left, so no trailing zeros, while zeros after the point are kept.
    // Numerator 96 gives 1500000 and "1.5"; 65 gives 1015625 and "1.015625". At place 1 the
    // remainder is 0, so the loop ends before a division by zero.
    for (unsigned place = 100000u; fraction != 0; place /= 10) {
      *at++ = static_cast<char>('0' + fraction / place);
      fraction %= place;
    }
  }
  put(out, ",\"pixel_aspect_ratio\":");
  put(out, std::string_view(text, static_cast<std::size_t>(at - text)));
}

void put_animation(output_buffer& out, const animation_info& animation) {
  put_number_member(out, ",\"animation\":{\"frames\":", animation.frames);
  if (animation.loop_count_given) {
    put_number_member(out, ",\"loop_count\":", animation.loop_count);
  } else {
    put(out, ",\"loop_count\":null");
  }
  // Zero marks `plays` as having no number to write, whereas `loop_count` has a flag of its own,
  // so a given 0 is written as 0.
  if (animation.plays == 0) {
    put(out, ",\"plays\":null");
  } else {
    put_number_member(out, ",\"plays\":", animation.plays);
  }
  put_number_member(out, ",\"duration_cs\":", animation.duration_cs);
  put_number_member(out, ",\"played_ms\":", animation.played_ms);
  put_number_member(out, ",\"max_frame_pixels\":", animation.max_frame_pixels);
  put_number_member(out, ",\"total_pixels\":", animation.total_pixels);
  put(out, "}");
}

}  // namespace quarvel
