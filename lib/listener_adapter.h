// The library's boundary: a listener of the scan's own kind (scan/listener.h), given to
// `run_scan` as a template parameter, that hands each fact on to the caller's
// `quarvel::listener` through its virtual functions. The scan's facts are the public structs
// (quarvel/facts.h), handed on as they are; the adapter adds only what the scan leaves to a
// face: the words of warnings, fatal conditions and findings, and the counts of the result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "output/output_buffer.h"
#include "quarvel/quarvel.h"
#include "words/message_words.h"
#include "scan/facts.h"
#include "scan/listener.h"
#include "lzw/lzw_facts.h"
#include "meaning/meaning_facts.h"

namespace quarvel {

scan_status public_status(exit_status status, int read_error);

// The result of a scan that ended as `end` says, with `warnings` warnings and `extensions`
// extensions: the scan's own end counts neither, so each listener that makes a result does.
scan_result result_of(const scan_end& end, std::uint64_t warnings, std::uint64_t extensions);

struct listener_adapter : listener_base {
  explicit listener_adapter(listener& caller) : to(caller) {}

  listener& to;
  std::uint64_t warnings = 0;
  std::uint64_t extensions = 0;
  scan_result result;
  message_words words;
  // The image whose chain is being read, for the data of a chain cut inside a sub-block,
  // which the scan tells only through the fatal fact.
  image_info current_image;
  std::uint8_t current_code_size = 0;
  std::uint8_t current_extension_code = 0;

  void header(const header_info& facts) { to.header(facts); }
  void color_table(const color_table_info& facts) { to.color_table(facts); }
  void image(const image_info& facts);
  void code_size(const code_size_info& facts);
  void image_data(const image_data_info& facts) { to.image_data(facts); }
  void extension(const extension_info& facts);
  void extension_data(const extension_data_info& facts) { to.extension_data(facts); }
  void stray_bytes(const stray_info& facts) { to.stray_bytes(facts); }
  void terminator(const terminator_info& facts) { to.terminator(facts); }
  void warning(const warning_info& facts);
  void fatal(const fatal_info& facts);
  void end(const scan_end& facts);
};

// The same, and what the blocks say, to a `meaning_listener` (put behind the meaning decoder).
struct meaning_adapter : listener_adapter {
  explicit meaning_adapter(meaning_listener& caller) : listener_adapter(caller), to(caller) {}

  meaning_listener& to;
  std::string finding_text;

  void pixel_aspect(const pixel_aspect_info& facts) { to.pixel_aspect(facts); }
  void image_control(const image_control_info& facts) { to.image_control(facts); }
  void graphic_control(const graphic_control_info& facts) { to.graphic_control(facts); }
  void comment(const comment_info& facts) { to.comment(facts); }
  void plain_text(const plain_text_info& facts) { to.plain_text(facts); }
  void application(const application_info& facts) { to.application(facts); }
  void finding(const finding_info& facts);
  void animation(const animation_info& facts) { to.animation(facts); }
};

// The same, and what each image's LZW codes make, to an `lzw_listener` (put behind the LZW
// check and the meaning decoder).
struct lzw_adapter : meaning_adapter {
  explicit lzw_adapter(lzw_listener& caller) : meaning_adapter(caller), verifier(caller) {}

  lzw_listener& verifier;

  void lzw(const lzw_info& facts);
};

}  // namespace quarvel
