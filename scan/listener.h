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
  void image_data(const image_data_facts&) {}
  void extension(const extension_facts&) {}
  void extension_data(const extension_data_facts&) {}
  void stray_bytes(const stray_run&) {}
  void terminator(const terminator_facts&) {}
  void warning(const warning_facts&) {}
  void fatal(const fatal_facts&) {}
  void end(const scan_end&) {}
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
  void image_data(const image_data_facts& f) { inner.image_data(f); }
  void extension(const extension_facts& f) { inner.extension(f); }
  void extension_data(const extension_data_facts& f) { inner.extension_data(f); }
  void stray_bytes(const stray_run& f) { inner.stray_bytes(f); }
  void terminator(const terminator_facts& f) { inner.terminator(f); }
  void warning(const warning_facts& f) { inner.warning(f); }
  void fatal(const fatal_facts& f) { inner.fatal(f); }
  void end(const scan_end& f) { inner.end(f); }
};

}  // namespace quarvel
