#include "lib/listener_adapter.h"

#include "words/findings.h"
#include "scan/blocks.h"

namespace quarvel {

// The places of an unexpected-data warning are handed on as they are.
static_assert(unexpected_before_terminator == before_terminator);
static_assert(unexpected_after_terminator == after_terminator);

scan_status public_status(exit_status status, int read_error) {
  if (read_error != 0) return scan_status::read_failed;
  switch (status) {
    case exit_not_gif:
      return scan_status::not_gif;
    case exit_eof_in_sub_block:
      return scan_status::eof_in_sub_block;
    case exit_eof_before_length:
      return scan_status::eof_before_length;
    default:
      return scan_status::ok;
  }
}

scan_result result_of(const scan_end& end, std::uint64_t warnings, std::uint64_t extensions) {
  scan_result result;
  result.status = public_status(end.status, end.read_error);
  result.error = end.read_error;
  result.bytes = end.bytes;
  result.images = end.images;
  result.extensions = extensions;
  result.warnings = warnings;
  result.terminator_seen = end.terminator_seen;
  result.unreported_bytes = end.unreported_bytes;
  return result;
}

void listener_adapter::header(const header_facts& facts) {
  to.header(facts);
}

void listener_adapter::color_table(const color_table_facts& facts) {
  color_table_info info;
  info.offset = facts.offset;
  info.image_number = facts.kind == table_kind::local ? facts.image_number : 0;
  info.bits_per_pixel = facts.bits_per_pixel;
  info.colors = facts.colors;
  info.entries = facts.entries;
  to.color_table(info);
}

void listener_adapter::image(const image_facts& facts) {
  current_image = facts;
  to.image(facts);
}

void listener_adapter::code_size(const code_size_facts& facts) {
  current_code_size = facts.code_size;
  to.code_size({facts.offset, facts.image_number, facts.code_size, facts.in_range});
}

void listener_adapter::image_data(const image_data_facts& facts) {
  image_data_info info;
  info.offset = facts.offset;
  info.image_number = facts.image_number;
  info.code_size = facts.code_size;
  info.data_bytes = facts.data_bytes;
  info.possible_bytes = facts.possible_bytes;
  info.end = facts.end;
  info.ended_at_eof = facts.ended_at_eof;
  to.image_data(info);
}

void listener_adapter::extension(const extension_facts& facts) {
  ++extensions;
  current_extension_code = facts.code;
  to.extension(facts);
}

void listener_adapter::extension_data(const extension_data_facts& facts) {
  to.extension_data(facts);
}

void listener_adapter::stray_bytes(const stray_run& facts) {
  to.stray_bytes(facts);
}

void listener_adapter::terminator(const terminator_facts& facts) { to.terminator(facts); }

namespace {

warning_type public_type(warning_kind kind) {
  switch (kind) {
#define QUARVEL_PUBLIC_WARNING(name, value, place) \
  case warning_kind::name:                         \
    return warning_type::name;
    QUARVEL_WARNING_KINDS(QUARVEL_PUBLIC_WARNING)
#undef QUARVEL_PUBLIC_WARNING
  }
  return warning_type::no_terminator;
}

fatal_type public_type(fatal_kind kind) {
  switch (kind) {
    case fatal_kind::not_gif:
      return fatal_type::not_gif;
    case fatal_kind::eof_in_image_data:
      return fatal_type::eof_in_image_data;
    case fatal_kind::eof_in_extension_data:
      return fatal_type::eof_in_extension_data;
    case fatal_kind::eof_before_image_length:
      return fatal_type::eof_before_image_length;
    case fatal_kind::eof_before_extension_length:
      break;
  }
  return fatal_type::eof_before_extension_length;
}

}  // namespace

void listener_adapter::warning(const warning_facts& facts) {
  ++warnings;
  warning_info info;
  info.type = public_type(facts.kind);
  info.offset = facts.offset;
  info.value = facts.value;
  info.place = facts.place;
  info.text = words.of(facts);
  to.warning(info);
}

void listener_adapter::fatal(const fatal_facts& facts) {
  // A chain cut inside a sub-block hands over its data as a whole chain does, before the
  // fatal fact, so that a listener counts it in one place.
  if (facts.kind == fatal_kind::eof_in_image_data) {
    image_data_info data;
    data.offset = facts.block;
    data.image_number = current_image.number;
    data.code_size = current_code_size;
    data.data_bytes = facts.data_bytes;
    data.possible_bytes = packed_size_estimate(current_image.width, current_image.height,
                                               current_image.bits_per_pixel);
    data.end = facts.offset;
    data.ended_at_eof = true;
    to.image_data(data);
  } else if (facts.kind == fatal_kind::eof_in_extension_data) {
    to.extension_data({facts.block, current_extension_code, facts.data_bytes, facts.offset, true});
  }
  fatal_info info;
  info.type = public_type(facts.kind);
  info.block = facts.block;
  info.offset = facts.offset;
  info.data_bytes = facts.data_bytes;
  info.text = words.of(facts.kind);
  to.fatal(info);
}

void listener_adapter::end(const scan_end& facts) {
  result = result_of(facts, warnings, extensions);
  to.end(result);
}

namespace {

text_info public_text(const text_facts& text) { return {text.text, text.length, text.sub_blocks}; }

// The public order is the scan's, checked here once.
static_assert(static_cast<int>(finding_type::gif89a_extension_in_gif87a) ==
              static_cast<int>(finding_kind::gif89a_extension_in_gif87a));
static_assert(static_cast<int>(application_type::icc) == static_cast<int>(application_kind::icc));

}  // namespace

void meaning_adapter::pixel_aspect(const pixel_aspect_facts& facts) {
  pixel_aspect_info info;
  info.value = facts.value;
  info.ratio_given = facts.ratio_given;
  info.numerator = facts.numerator;
  to.pixel_aspect(info);
}

void meaning_adapter::image_control(const image_control_facts& facts) {
  image_control_info info;
  info.offset = facts.offset;
  info.image_number = facts.image_number;
  info.control = facts.control;
  info.fields = facts.fields;
  to.image_control(info);
}

void meaning_adapter::graphic_control(const graphic_control_facts& facts) {
  graphic_control_info info;
  info.offset = facts.offset;
  info.size = facts.size;
  info.complete = facts.complete;
  info.fields = facts.fields;
  to.graphic_control(info);
}

void meaning_adapter::comment(const comment_facts& facts) {
  comment_info info;
  info.offset = facts.offset;
  info.text = public_text(facts.text);
  to.comment(info);
}

void meaning_adapter::plain_text(const plain_text_facts& facts) {
  plain_text_info info;
  info.offset = facts.offset;
  info.grid_given = facts.grid_given;
  info.left = facts.left;
  info.top = facts.top;
  info.width = facts.width;
  info.height = facts.height;
  info.cell_width = facts.cell_width;
  info.cell_height = facts.cell_height;
  info.foreground = facts.foreground;
  info.background = facts.background;
  info.text = public_text(facts.text);
  to.plain_text(info);
}

void meaning_adapter::application(const application_facts& facts) {
  application_info info;
  info.offset = facts.offset;
  info.size = facts.size;
  info.identified = facts.identified;
  info.identifier = facts.identifier;
  info.auth_code = facts.auth_code;
  info.type = static_cast<application_type>(facts.kind);
  info.loop_count_given = facts.loop_count_given;
  info.loop_count = facts.loop_count;
  info.loop_offset = facts.loop_offset;
  info.buffer_size_given = facts.buffer_size_given;
  info.buffer_size = facts.buffer_size;
  info.payload_bytes = facts.payload_bytes;
  to.application(info);
}

void meaning_adapter::finding(const finding_facts& facts) {
  finding_info info;
  info.type = static_cast<finding_type>(facts.kind);
  info.offset = facts.offset;
  info.value = facts.value;
  info.other = facts.other;
  info.code = finding_code(facts.kind);
  finding_text = quarvel::finding_text(facts);
  info.text = finding_text;
  to.finding(info);
}

void meaning_adapter::animation(const animation_facts& facts) {
  to.animation(facts);
}

void lzw_adapter::lzw(const lzw_facts& facts) {
  lzw_info info;
  info.offset = facts.offset;
  info.image_number = facts.image_number;
  info.code_size = facts.code_size;
  info.colors = facts.colors;
  info.pixels = facts.pixels;
  info.image_pixels = facts.image_pixels;
  info.codes = facts.codes;
  info.clear_codes = facts.clear_codes;
  info.end_code = facts.end_code;
  info.bytes_after_end = facts.bytes_after_end;
  info.largest_index = facts.largest_index;
  if (facts.first_fault) {
    ++warnings;
    info.sound = false;
    info.fault = static_cast<lzw_fault_type>(facts.first_fault->kind);
    info.fault_offset = facts.first_fault->offset;
    info.fault_bit = facts.first_fault->bit;
    info.fault_code = facts.first_fault->code;
  }
  verifier.lzw(info);
}

}  // namespace quarvel
