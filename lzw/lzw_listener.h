// `lzw_checking`: a listener that asks the scan for every image's data bytes, checks its LZW
// codes as they pass (lzw/lzw_check.h) and hands the listener it wraps an `lzw` fact for each
// image, just before that image's `image_data`, or before the `fatal` of a chain cut short.
// Every other fact passes on as it came. Listeners that do not want the check are not wrapped,
// and their scans pass over the image data unread, as before.
#pragma once

#include "scan/listener.h"
#include "lzw/lzw_check.h"

namespace quarvel {

template <scan_listener Inner>
struct lzw_checking : forwarding_listener<Inner> {
  static constexpr bool wants_image_bytes = true;

  explicit lzw_checking(Inner& to) : forwarding_listener<Inner>{to} {}

  void header(const header_info& header) {
    global_colors_ = header.global_color_table ? header.colors : 0;
    this->inner.header(header);
  }

  void image(const image_info& image) {
    image_ = image;
    this->inner.image(image);
  }

  void code_size(const code_size_info& code) {
    // An image without a table of its own takes the screen's, if there is one. A code size past
    // the end of the input has no codes after it to check: no `lzw` then.
    const int colors = image_.local_color_table ? 1 << image_.bits_per_pixel : global_colors_;
    open_ = code.held;
    if (open_) checker_.start({code.offset, code.code_size, image_.width, image_.height, colors});
    this->inner.code_size(code);
  }

  void sub_block(const sub_block_facts& block) {
    if (block.kind == block_kind::image) checker_.feed(block.offset + 1, block.bytes);
    this->inner.sub_block(block);
  }

  void image_data(const image_data_info& data) {
    hand_over();
    this->inner.image_data(data);
  }

  void fatal(const fatal_info& fatal) {
    if (fatal.type == fatal_type::eof_in_image_data) hand_over();
    this->inner.fatal(fatal);
  }

 private:
  void hand_over() {
    if (!open_) return;
    open_ = false;
    lzw_info facts = checker_.finish();
    facts.offset = image_.offset;
    facts.image_number = image_.number;
    this->inner.lzw(facts);
  }

  int global_colors_ = 0;
  image_info image_;
  bool open_ = false;
  lzw_checker checker_;
};

}  // namespace quarvel
