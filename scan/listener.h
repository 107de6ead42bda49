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

  void header(const header_info&) {}
  void color_table(const color_table_info&) {}
  void image(const image_info&) {}
  void code_size(const code_size_info&) {}
  void sub_block(const sub_block_facts&) {}
  void lzw(const lzw_info&) {}
  void image_data(const image_data_info&) {}
  void extension(const extension_info&) {}
  void extension_data(const extension_data_info&) {}
  void stray_bytes(const stray_info&) {}
  void terminator(const terminator_info&) {}
  void warning(const warning_info&) {}
  void fatal(const fatal_info&) {}
  void end(const scan_end&) {}

  // What the blocks say, from the meaning decoder (meaning/meaning.h) in front of a listener.
  void pixel_aspect(const pixel_aspect_info&) {}
  void image_control(const image_control_info&) {}
  void graphic_control(const graphic_control_info&) {}
  void comment(const comment_info&) {}
  void plain_text(const plain_text_info&) {}
  void application(const application_info&) {}
  void finding(const finding_info&) {}
  void animation(const animation_info&) {}

  // The file as browsers play it, from the playback stage (meaning/playback.h) after the
  // meaning decoder.
  void played_frame(const played_frame_info&) {}
  void playback(const playback_info&) {}
};

// Every call the scan makes. A type that misses one, or takes a fact by another type, is refused
// where it is handed to `run_scan`, with the call that is missing named.
template <typename L>
concept scan_listener = requires(L& listener) {
  { L::wants_image_bytes } -> std::convertible_to<bool>;
  { L::wants_extension_bytes } -> std::convertible_to<bool>;
  listener.header(header_info{});
  listener.color_table(color_table_info{});
  listener.image(image_info{});
  listener.code_size(code_size_info{});
  listener.sub_block(sub_block_facts{});
  listener.lzw(lzw_info{});
  listener.image_data(image_data_info{});
  listener.extension(extension_info{});
  listener.extension_data(extension_data_info{});
  listener.stray_bytes(stray_info{});
  listener.terminator(terminator_info{});
  listener.warning(warning_info{});
  listener.fatal(fatal_info{});
  listener.end(scan_end{});
};

// Passes every fact to `inner`, and asks for the bytes that `inner` asks for.
template <scan_listener Inner>
struct forwarding_listener {
  static constexpr bool wants_image_bytes = Inner::wants_image_bytes;
  static constexpr bool wants_extension_bytes = Inner::wants_extension_bytes;

  Inner& inner;

  void header(const header_info& f) { inner.header(f); }
  void color_table(const color_table_info& f) { inner.color_table(f); }
  void image(const image_info& f) { inner.image(f); }
  void code_size(const code_size_info& f) { inner.code_size(f); }
  void sub_block(const sub_block_facts& f) { inner.sub_block(f); }
  void lzw(const lzw_info& f) { inner.lzw(f); }
  void image_data(const image_data_info& f) { inner.image_data(f); }
  void extension(const extension_info& f) { inner.extension(f); }
  void extension_data(const extension_data_info& f) { inner.extension_data(f); }
  void stray_bytes(const stray_info& f) { inner.stray_bytes(f); }
  void terminator(const terminator_info& f) { inner.terminator(f); }
  void warning(const warning_info& f) { inner.warning(f); }
  void fatal(const fatal_info& f) { inner.fatal(f); }
  void end(const scan_end& f) { inner.end(f); }

  void pixel_aspect(const pixel_aspect_info& f) { inner.pixel_aspect(f); }
  void image_control(const image_control_info& f) { inner.image_control(f); }
  void graphic_control(const graphic_control_info& f) { inner.graphic_control(f); }
  void comment(const comment_info& f) { inner.comment(f); }
  void plain_text(const plain_text_info& f) { inner.plain_text(f); }
  void application(const application_info& f) { inner.application(f); }
  void finding(const finding_info& f) { inner.finding(f); }
  void animation(const animation_info& f) { inner.animation(f); }

  void played_frame(const played_frame_info& f) { inner.played_frame(f); }
  void playback(const playback_info& f) { inner.playback(f); }
};

// What the meaning decoder asks of the listener after it, beside every call of the scan.
template <typename L>
concept meaning_fact_listener = scan_listener<L> && requires(L& listener) {
  listener.pixel_aspect(pixel_aspect_info{});
  listener.image_control(image_control_info{});
  listener.graphic_control(graphic_control_info{});
  listener.comment(comment_info{});
  listener.plain_text(plain_text_info{});
  listener.application(application_info{});
  listener.finding(finding_info{});
  listener.animation(animation_info{});
};

// What the playback stage asks of the listener after it, beside every call of the decoder.
template <typename L>
concept playback_fact_listener = meaning_fact_listener<L> && requires(L& listener) {
  listener.played_frame(played_frame_info{});
  listener.playback(playback_info{});
};

}  // namespace quarvel
