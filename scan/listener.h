// What the scan asks of a listener, and two bases that make a listener short to write.
//
// A listener derives from `listener_base`, which ignores every fact, and declares only the calls
// it handles: a member of the derived type hides the base's, and the scan calls through the
// derived type, so no call is virtual and an ignored fact costs nothing. A listener that passes
// facts on to another derives from `forwarding_listener` instead and declares only the facts it
// changes. A new fact is a struct in scan/facts.h, a no-op here, a forward below, and a few
// lines in each listener that wants it.
#pragma once

#include <concepts>

#include "scan/facts.h"
#include "meaning/meaning_facts.h"
#include "lzw/lzw_facts.h"

namespace quarvel {

struct listener_base {
  // The data bytes of a chain are passed over unread unless the listener asks for them: most
  // listeners want only the totals, and the long chains of large images are the bulk of a file.
  static constexpr bool wants_image_bytes = false;
  static constexpr bool wants_extension_bytes = false;

  void header(const header_facts&) {}
  void color_table(const color_table_facts&) {}
  void image(const image_facts&) {}
  void code_size(const code_size_facts&) {}
  void sub_block(const sub_block_facts&) {}
  void lzw(const lzw_facts&) {}
  void image_data(const image_data_facts&) {}
  void extension(const extension_facts&) {}
  void extension_data(const extension_data_facts&) {}
  void stray_bytes(const stray_run&) {}
  void terminator(const terminator_facts&) {}
  void warning(const warning_facts&) {}
  void fatal(const fatal_facts&) {}
  void end(const scan_end&) {}

  // What the blocks say, from the meaning decoder (meaning/meaning.h) in front of a listener.
  void pixel_aspect(const pixel_aspect_facts&) {}
  void image_control(const image_control_facts&) {}
  void graphic_control(const graphic_control_facts&) {}
  void comment(const comment_facts&) {}
  void plain_text(const plain_text_facts&) {}
  void application(const application_facts&) {}
  void finding(const finding_facts&) {}
  void animation(const animation_facts&) {}
};

// Every call the scan makes. A type that misses one, or takes a fact by another type, is refused
// where it is handed to `run_scan`, with the call that is missing named.
template <typename L>
concept scan_listener = requires(L& listener) {
  { L::wants_image_bytes } -> std::convertible_to<bool>;
  { L::wants_extension_bytes } -> std::convertible_to<bool>;
  listener.header(header_facts{});
  listener.color_table(color_table_facts{});
  listener.image(image_facts{});
  listener.code_size(code_size_facts{});
  listener.sub_block(sub_block_facts{});
  listener.lzw(lzw_facts{});
  listener.image_data(image_data_facts{});
  listener.extension(extension_facts{});
  listener.extension_data(extension_data_facts{});
  listener.stray_bytes(stray_run{});
  listener.terminator(terminator_facts{});
  listener.warning(warning_facts{});
  listener.fatal(fatal_facts{});
  listener.end(scan_end{});
};

// Passes every fact to `inner`, and asks for the bytes that `inner` asks for.
template <scan_listener Inner>
struct forwarding_listener {
  static constexpr bool wants_image_bytes = Inner::wants_image_bytes;
  static constexpr bool wants_extension_bytes = Inner::wants_extension_bytes;

  Inner& inner;

  void header(const header_facts& f) { inner.header(f); }
  void color_table(const color_table_facts& f) { inner.color_table(f); }
  void image(const image_facts& f) { inner.image(f); }
  void code_size(const code_size_facts& f) { inner.code_size(f); }
  void sub_block(const sub_block_facts& f) { inner.sub_block(f); }
  void lzw(const lzw_facts& f) { inner.lzw(f); }
  void image_data(const image_data_facts& f) { inner.image_data(f); }
  void extension(const extension_facts& f) { inner.extension(f); }
  void extension_data(const extension_data_facts& f) { inner.extension_data(f); }
  void stray_bytes(const stray_run& f) { inner.stray_bytes(f); }
  void terminator(const terminator_facts& f) { inner.terminator(f); }
  void warning(const warning_facts& f) { inner.warning(f); }
  void fatal(const fatal_facts& f) { inner.fatal(f); }
  void end(const scan_end& f) { inner.end(f); }

  void pixel_aspect(const pixel_aspect_facts& f) { inner.pixel_aspect(f); }
  void image_control(const image_control_facts& f) { inner.image_control(f); }
  void graphic_control(const graphic_control_facts& f) { inner.graphic_control(f); }
  void comment(const comment_facts& f) { inner.comment(f); }
  void plain_text(const plain_text_facts& f) { inner.plain_text(f); }
  void application(const application_facts& f) { inner.application(f); }
  void finding(const finding_facts& f) { inner.finding(f); }
  void animation(const animation_facts& f) { inner.animation(f); }
};

// What the meaning decoder asks of the listener after it, beside every call of the scan.
template <typename L>
concept meaning_fact_listener = scan_listener<L> && requires(L& listener) {
  listener.pixel_aspect(pixel_aspect_facts{});
  listener.image_control(image_control_facts{});
  listener.graphic_control(graphic_control_facts{});
  listener.comment(comment_facts{});
  listener.plain_text(plain_text_facts{});
  listener.application(application_facts{});
  listener.finding(finding_facts{});
  listener.animation(animation_facts{});
};

}  // namespace quarvel
