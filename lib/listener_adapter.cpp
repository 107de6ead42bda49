/*
 * Passes the scan's facts to the caller's listener and fills in what must be remembered or worked
 * out on the way. The image, code size and extension last seen are kept, because a fatal fact for
 * a chain cut inside a sub-block lacks them, so those calls must come before it. Warnings and
 * extensions are counted as they pass and read when the scan ends, so the end call has to come
 * last.
 */
#include "lib/listener_adapter.h"

#include "words/findings.h"
#include "scan/blocks.h"

namespace quarvel {

// A read error wins over the status the scan ended with: exit_ok with error 12 gives read_failed.
// A status with no case of its own becomes ok.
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

void listener_adapter::image(const image_info& facts) {
  current_image = facts;
  to.image(facts);
}

void listener_adapter::code_size(const code_size_info& facts) {
  current_code_size = facts.code_size;
  to.code_size(facts);
}

void listener_adapter::extension(const extension_info& facts) {
  ++extensions;
  current_extension_code = facts.code;
  to.extension(facts);
}

void listener_adapter::warning(const warning_info& facts) {
  ++warnings;
  warning_info info = facts;
  info.text = words.of(facts);
  to.warning(info);
}

void listener_adapter::fatal(const fatal_info& facts) {
  // A chain cut inside a sub-block hands over its data as a whole chain does, before the
  // fatal fact, so that a listener counts it in one place.
  if (facts.type == fatal_type::eof_in_image_data) {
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
  } else if (facts.type == fatal_type::eof_in_extension_data) {
    to.extension_data({facts.block, current_extension_code, facts.data_bytes, facts.offset, true});
  }
  fatal_info info = facts;
  info.text = words.of(facts.type);
  to.fatal(info);
}

void listener_adapter::end(const scan_end& facts) {
  result = result_of(facts, warnings, extensions);
  to.end(result);
}

void meaning_adapter::finding(const finding_info& facts) {
  finding_info info = facts;
  info.code = finding_code(facts.type);
  // The member hides the function of the same name, hence the qualified call. Keeping the words in
  // the member lets them outlive this call, until the next finding replaces them.
  finding_text = quarvel::finding_text(facts);
  info.text = finding_text;
  to.finding(info);
}

void lzw_adapter::lzw(const lzw_info& facts) {
  // An unsound image raises the count that end() reports but makes no warning() call, so the
  // result can show more warnings than the listener was handed.
  if (!facts.sound) ++warnings;
  verifier.lzw(facts);
}

}  // namespace quarvel
