// The meaning decoder: a listener put in front of another that asks the scan for the bytes of
// every extension's chain, works out what the known extensions say (meaning/meaning_facts.h), and
// hands those facts on beside every fact of the scan itself. It keeps a few figures between
// blocks and at most `text_limit` bytes of the text of one block, so its memory is the same for
// a file of one frame or of millions.
//
// The facts it adds come in file order: the meaning of an extension just before the extension's
// `extension_data` (or the `fatal` that cut its chain), the control of an image just after its
// `image`, the findings where the decoder has seen enough to tell them, and the animation just
// before `end`. The texts and identifiers of an extension's facts are the decoder's own bytes,
// and stay as they are until that `extension_data` or `fatal` has been handed on: a listener
// may write them out with the extension, as quarvel-json does, with no copy of its own.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "scan/byte_source.h"
#include "scan/facts.h"
#include "scan/listener.h"
#include "meaning/meaning_facts.h"
#include "scan/text_store.h"

namespace quarvel {

// Texts longer than this are kept to their first `default_text_limit` bytes unless asked
// otherwise; their whole length is still told.
inline constexpr std::size_t default_text_limit = 4096;

inline std::uint16_t meaning_word(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (unsigned{bytes[1]} << 8));
}

inline application_type application_kind_of(std::string_view identifier,
                                            std::string_view auth_code) {
  if ((identifier == "NETSCAPE" && auth_code == "2.0") ||
      (identifier == "ANIMEXTS" && auth_code == "1.0")) {
    return application_type::looping;
  }
  if (identifier == "XMP Data" && auth_code == "XMP") return application_type::xmp;
  if (identifier == "ICCRGBG1" && auth_code == "012") return application_type::icc;
  return application_type::other;
}

// The time a browser shows a frame of `delay_cs` hundredths: Chromium and Firefox give a delay
// of 0 or 1 hundredth (10 ms or less) 100 ms, as older browsers did, so that such files do not
// spin.
inline std::uint64_t played_ms_of(std::uint16_t delay_cs) {
  return delay_cs <= 1 ? 100 : std::uint64_t{delay_cs} * 10;
}

template <meaning_fact_listener Inner>
struct meaning_decoder : forwarding_listener<Inner> {
  static constexpr bool wants_extension_bytes = true;

  // `input`, when given, is the scan's own: a text whose memory cannot be had ends it there
  // (end_input), as a read that failed with ENOMEM, rather than by std::bad_alloc.
  meaning_decoder(Inner& to, std::size_t limit = default_text_limit,
                  byte_source* input = nullptr)
      : forwarding_listener<Inner>{to}, text_limit(limit), input_(input) {}

  std::size_t text_limit;  // 0: no limit
  // False: no text is kept at all, its length alone counted (quarvel-json's --summary writes
  // none, so that a comment of any size costs it nothing).
  bool texts_wanted = true;

  void header(const header_info& header) {
    this->inner.header(header);
    gif89a_ = header.version == "GIF89a";
    screen_width_ = header.width;
    screen_height_ = header.height;
    global_colors_ = header.global_color_table ? header.colors : 0;
    // Nothing is said of bytes past the end of the input, which the header's fields read as
    // 0xFF: an aspect byte of 0xFF would be a ratio of 4.21875, a flags byte a table of 256.
    pixel_aspect_info aspect;
    aspect.value = header.reserved_byte;
    aspect.ratio_given = gif89a_ && aspect.value != 0 && header.held == screen_header_size;
    aspect.numerator = aspect.ratio_given ? aspect.value + 15u : 0u;
    this->inner.pixel_aspect(aspect);
    if (header.held > 11 && header.global_color_table && header.background >= header.colors) {
      this->inner.finding({finding_type::background_past_table, 11, header.background,
                           static_cast<std::uint64_t>(header.colors)});
    }
  }

  void image(const image_info& image) {
    this->inner.image(image);
    // A descriptor cut short by the end of the input tells nothing of the bytes it lacks: its
    // size, and so its pixels and whether it leaves the screen, needs the first 8; the colours
    // its transparent index is held to, its flags too.
    const bool sized = image.held >= 8;
    const std::uint64_t pixels = sized ? std::uint64_t{image.width} * image.height : 0;
    ++animation_.frames;
    animation_.total_pixels += pixels;
    if (pixels > animation_.max_frame_pixels) animation_.max_frame_pixels = pixels;
    std::uint16_t delay = 0;
    if (control_pending_ && control_complete_) {
      delay = pending_.delay_cs;
      this->inner.image_control(
          image_control_info{false, image.offset, image.number, control_offset_, pending_});
      const int colors = image.local_color_table ? 1 << image.bits_per_pixel : global_colors_;
      if (image.held == image_descriptor_size) check_transparent(image.offset, colors);
    }
    control_pending_ = false;
    animation_.duration_cs += delay;
    animation_.played_ms += played_ms_of(delay);
    if (!sized) return;
    if (image.width == 0 || image.height == 0) {
      this->inner.finding({finding_type::image_empty, image.offset, image.width, image.height});
    }
    const std::uint64_t right = std::uint64_t{image.left} + image.width;
    const std::uint64_t bottom = std::uint64_t{image.top} + image.height;
    if (right > screen_width_ || bottom > screen_height_) {
      this->inner.finding({finding_type::image_outside_screen, image.offset, right, bottom});
    }
  }

  void extension(const extension_info& extension) {
    this->inner.extension(extension);
    // A code past the end of the input is none: no chain follows it, and nothing is told.
    code_ = extension.held ? extension.code : std::uint8_t{0};
    at_ = extension.offset;
    sub_blocks_ = 0;
    text_.clear();
    text_length_ = 0;
    control_ = {};
    // Each only for its own kind: cleared at every extension, the application's hundred bytes
    // took an eighth of quarvel-json's time over a million Graphic Controls.
    if (code_ == plain_text_code) plain_ = {};
    if (code_ == application_code) application_ = {};
    const bool known = code_ == graphic_control_code || code_ == comment_code ||
                       code_ == plain_text_code || code_ == application_code;
    if (known && !gif89a_ && !told_gif87a_) {
      told_gif87a_ = true;
      this->inner.finding({finding_type::gif89a_extension_in_gif87a, at_, code_, 0});
    }
  }

  void sub_block(const sub_block_facts& block) {
    this->inner.sub_block(block);
    if (block.kind != block_kind::extension) return;
    const bool first = sub_blocks_++ == 0;
    switch (code_) {
      case graphic_control_code:
        if (first) read_graphic_control(block);
        break;
      case comment_code:
        keep_text(block);
        break;
      case plain_text_code:
        if (first) {
          read_plain_text(block);
        } else {
          keep_text(block);
        }
        break;
      case application_code:
        read_application(block, first);
        break;
      default:
        break;
    }
  }

  void extension_data(const extension_data_info& data) {
    tell_extension(data.ended_at_eof);
    this->inner.extension_data(data);
    text_.clear();  // told: a long text's memory goes back at once
  }

  void terminator(const terminator_info& terminator) {
    tell_unused_control();
    this->inner.terminator(terminator);
  }

  void fatal(const fatal_info& fatal) {
    if (fatal.type == fatal_type::eof_in_extension_data) tell_extension(true);
    this->inner.fatal(fatal);
    text_.clear();
  }

  void end(const scan_end& end) {
    tell_unused_control();
    animation_.plays = animation_.loop_count_given
                           ? (animation_.loop_count == 0 ? 0 : animation_.loop_count + 1u)
                           : 1;
    this->inner.animation(animation_);
    this->inner.end(end);
  }

 private:
  void check_transparent(std::uint64_t at, int colors) {
    if (pending_.transparent && pending_.transparent_index >= colors) {
      this->inner.finding({finding_type::transparent_index_past_table, at,
                           pending_.transparent_index, static_cast<std::uint64_t>(colors)});
    }
  }

  void tell_unused_control() {
    if (!control_pending_) return;
    control_pending_ = false;
    this->inner.finding({finding_type::graphic_control_unused, control_offset_, 0, 0});
  }

  void read_graphic_control(const sub_block_facts& block) {
    control_.size = block.length;
    if (block.bytes.size() < graphic_control_bytes) return;
    control_.complete = true;
    control_.fields = read_control(block.bytes.data());
  }

  void read_plain_text(const sub_block_facts& block) {
    if (block.bytes.size() != plain_text_header_size) return;
    const unsigned char* const grid = block.bytes.data();
    plain_.grid_given = true;
    plain_.left = meaning_word(grid);
    plain_.top = meaning_word(grid + 2);
    plain_.width = meaning_word(grid + 4);
    plain_.height = meaning_word(grid + 6);
    plain_.cell_width = grid[8];
    plain_.cell_height = grid[9];
    plain_.foreground = grid[10];
    plain_.background = grid[11];
  }

  void read_application(const sub_block_facts& block, bool first) {
    if (first) {
      application_.size = block.length;
      if (block.length != application_header_size) {
        this->inner.finding({finding_type::application_size, at_, block.length, 0});
        return;
      }
      if (block.bytes.size() != application_header_size) return;  // cut short: no identifier
      text_.clear();
      if (!text_.append(block.bytes.data(), application_header_size)) return out_of_memory();
      application_.identified = true;
      application_.type = application_kind_of(text_.view().substr(0, 8), text_.view().substr(8, 3));
      return;
    }
    application_.payload_bytes += block.bytes.size();
    ++application_.payload_sub_blocks;
    if (application_.type != application_type::looping || block.bytes.empty()) return;
    const unsigned char id = block.bytes[0];
    if (id == loop_sub_block_id) {
      if (block.length != loop_sub_block_bytes) {
        this->inner.finding({finding_type::loop_sub_block_size, block.offset, block.length, 0});
      }
      if (block.bytes.size() < loop_sub_block_bytes) return;
      const std::uint16_t count = meaning_word(block.bytes.data() + 1);
      if (animation_.loop_count_given) {
        this->inner.finding({finding_type::loop_count_repeated, block.offset, count, loop_offset_});
      }
      // Browsers (Chromium's decoder, Firefox) and gifsicle play the last block's loop count,
      // each block's own first: a later loop sub-block of the same block changes nothing.
      if (application_.loop_count_given) return;
      animation_.loop_count_given = true;
      animation_.loop_count = count;
      loop_offset_ = block.offset;
      application_.loop_count_given = true;
      application_.loop_count = count;
      application_.loop_offset = block.offset;
    } else if (id == buffer_sub_block_id && block.bytes.size() == buffer_sub_block_size &&
               !application_.buffer_size_given) {
      const unsigned char* const size = block.bytes.data() + 1;
      application_.buffer_size_given = true;
      application_.buffer_size = std::uint32_t{size[0]} | std::uint32_t{size[1]} << 8 |
                                 std::uint32_t{size[2]} << 16 | std::uint32_t{size[3]} << 24;
    }
  }

  void keep_text(const sub_block_facts& block) {
    text_length_ += block.bytes.size();
    if (!texts_wanted) return;
    std::size_t take = block.bytes.size();
    if (text_limit != 0) take = std::min(take, text_limit - std::min(text_limit, text_.size()));
    if (!text_.append(block.bytes.data(), take)) out_of_memory();
  }

  // The text stays as far as it was kept, cut like a text past its limit; the scan ends here.
  void out_of_memory() {
    if (input_ == nullptr) throw std::bad_alloc();
    end_input(*input_, ENOMEM);
  }

  text_info kept_text(std::uint64_t sub_blocks) const {
    return {text_.view(), text_length_, sub_blocks};
  }

  // `cut`: the input ended inside the chain, so that a chain without a sub-block lacks the
  // length byte that would say whether it has one.
  void tell_extension(bool cut) {
    switch (code_) {
      case graphic_control_code:
        tell_graphic_control(cut && sub_blocks_ == 0);
        break;
      case comment_code:
        this->inner.comment({at_, kept_text(sub_blocks_)});
        break;
      case plain_text_code:
        tell_plain_text();
        break;
      case application_code:
        if (sub_blocks_ == 0 && !cut) {
          this->inner.finding({finding_type::application_size, at_, 0, 0});
        }
        if (application_.identified) {
          application_.identifier = text_.view().substr(0, 8);
          application_.auth_code = text_.view().substr(8, 3);
        }
        application_.offset = at_;
        this->inner.application(application_);
        break;
      default:
        break;
    }
  }

  void tell_graphic_control(bool size_unknown) {
    control_.offset = at_;
    if (control_.size != graphic_control_bytes && !size_unknown) {
      this->inner.finding({finding_type::graphic_control_size, at_, control_.size, 0});
    }
    if (control_pending_) {
      this->inner.finding({finding_type::graphic_control_repeated, at_, 0, control_offset_});
    }
    control_pending_ = true;
    control_complete_ = control_.complete;
    control_offset_ = at_;
    pending_ = control_.fields;
    this->inner.graphic_control(control_);
  }

  void tell_plain_text() {
    plain_.offset = at_;
    this->inner.plain_text({plain_.offset, plain_.grid_given, plain_.left, plain_.top, plain_.width,
                            plain_.height, plain_.cell_width, plain_.cell_height, plain_.foreground,
                            plain_.background, kept_text(sub_blocks_ == 0 ? 0 : sub_blocks_ - 1)});
  }

  // Of the file.
  bool gif89a_ = false;
  bool told_gif87a_ = false;
  std::uint16_t screen_width_ = 0;
  std::uint16_t screen_height_ = 0;
  int global_colors_ = 0;  // 0 without a global table
  animation_info animation_;
  std::uint64_t loop_offset_ = 0;
  // Which Graphic Control applies to which image, as Chromium and Firefox play them, decided
  // here alone: the last one since the image before (or the file's start) applies to the next
  // image, whatever extensions lie between (a plain text, which browsers do not draw, takes
  // none, nor does a comment or an application); a second replaces the first; one whose first
  // sub-block holds fewer than 4 bytes replaces it too, and leaves the image none (Chromium
  // stops the file there, and Firefox at one of 1 to 3 bytes). Nothing carries over to the
  // image after, nor past the terminator: a control that no image takes is a finding.
  bool control_pending_ = false;
  bool control_complete_ = false;
  std::uint64_t control_offset_ = 0;
  control_info pending_;
  // Of the extension being read.
  std::uint8_t code_ = 0;
  std::uint64_t at_ = 0;
  std::uint64_t sub_blocks_ = 0;
  byte_source* input_;
  text_store text_;  // the text kept, or an application's identifier and code
  std::uint64_t text_length_ = 0;
  graphic_control_info control_;
  plain_text_info plain_;
  application_info application_;
};

}  // namespace quarvel
