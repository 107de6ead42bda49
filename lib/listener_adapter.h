// The library's boundary: a listener of the scan's own kind (scan/facts.h), given to `run_scan`
// as a template parameter, that hands each fact on to the caller's `quarvel::listener` through
// its virtual functions, in the public structs of quarvel/quarvel.h. The facts are copied
// member by member, so the scan's structs may change without changing the library's ABI.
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
  image_facts current_image;
  std::uint8_t current_code_size = 0;
  std::uint8_t current_extension_code = 0;

  void header(const header_facts& facts);
  void color_table(const color_table_facts& facts);
  void image(const image_facts& facts);
  void code_size(const code_size_facts& facts);
  void image_data(const image_data_facts& facts);
  void extension(const extension_facts& facts);
  void extension_data(const extension_data_facts& facts);
  void stray_bytes(const stray_run& facts);
  void terminator(const terminator_facts& facts);
  void warning(const warning_facts& facts);
  void fatal(const fatal_facts& facts);
  void end(const scan_end& facts);
};

// The same, and what the blocks say, to a `meaning_listener` (put behind the meaning decoder).
struct meaning_adapter : listener_adapter {
  explicit meaning_adapter(meaning_listener& caller) : listener_adapter(caller), to(caller) {}

  meaning_listener& to;
  std::string finding_text;

  void pixel_aspect(const pixel_aspect_facts& facts);
  void image_control(const image_control_facts& facts);
  void graphic_control(const graphic_control_facts& facts);
  void comment(const comment_facts& facts);
  void plain_text(const plain_text_facts& facts);
  void application(const application_facts& facts);
  void finding(const finding_facts& facts);
  void animation(const animation_facts& facts);
};

// The same, and what each image's LZW codes make, to an `lzw_listener` (put behind the LZW
// check and the meaning decoder).
struct lzw_adapter : meaning_adapter {
  explicit lzw_adapter(lzw_listener& caller) : meaning_adapter(caller), verifier(caller) {}

  lzw_listener& verifier;

  void lzw(const lzw_facts& facts);
};

}  // namespace quarvel
