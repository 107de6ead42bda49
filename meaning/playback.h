// The playback stage: a listener put after the meaning decoder (meaning/meaning.h) that works
// out the file as browsers play it, which is not the file as its blocks declare it, and hands
// on each frame shown (`played_frame`, in order) and then the whole (`playback`, just before
// `end`), beside every fact it passes on as it came. It also tells the findings of where the
// browsers part from the format's letter or from each other. Its rules are Chromium's, whose
// decoder (Skia over Wuffs) and Firefox's (nsGIFDecoder2) were read and held to files of each
// case; where Firefox plays otherwise, a finding says how:
//
//   1. Only GIF87a or GIF89a opens, and only with its whole screen descriptor and global
//      table.
//   2. The canvas is the screen grown to the first image's right and bottom edges; one with a
//      side of 0 or past `max_canvas_side`, or whose RGBA would pass `max_canvas_rgba_bytes`,
//      does not open.
//   3. After the header an '!' starts an extension and a ',' an image; any other byte, the
//      trailer among them, ends the stream: what follows is never read.
//   4. An image is a frame once its descriptor is read whole. Its delay is its Graphic
//      Control's (the meaning decoder's `image_control`), 0 without one; 10 ms or less plays
//      as 100 ms.
//   5. A frame whose data runs into the end of the input, or whose codes end or break before
//      its pixels are made (known only under the LZW check, lzw/lzw_listener.h), fails, and
//      still plays as far as it goes; when every frame fails, the last does not play. The
//      frame after a failed one that it is drawn over (the failed one not disposed of to the
//      background or the previous frame, the next not covering the canvas) fails too and is
//      not shown, nor any after it. A frame whose LZW minimum code size is above 8 fails, and
//      is the last.
//      Frames stop at a Graphic Control whose first sub-block is not 4 bytes.
//   6. The loop count is a NETSCAPE2.0 or ANIMEXTS1.0 block's, with an 11-byte identifier
//      whose first sub-block after it is 3 bytes starting with 1; of several, the last.
//
// So `frames`, `duration_ms` and `all_plays_ms`, and `opens` for a file of one frame, may
// change with the LZW check: a frame whose codes end early fails only where the check ran.
// It keeps a few figures and one frame, the last, whose place depends on whether every frame
// fails: its memory is the same for a file of one frame or of millions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lzw/lzw_facts.h"
#include "meaning/meaning.h"
#include "meaning/meaning_facts.h"
#include "scan/facts.h"
#include "scan/listener.h"

namespace quarvel {

// The largest canvas a browser allocates for a GIF, 4 bytes a pixel: Chromium's and Firefox's
// decoders refuse one past 2 GiB, and Chromium one with a side past 32,767 (Firefox opens
// those: a finding says so).
inline constexpr std::uint64_t max_canvas_rgba_bytes = std::uint64_t{1} << 31;
inline constexpr std::uint32_t max_canvas_side = 32767;

// The largest LZW minimum code size that Chromium and giflib decode; the check's own reach
// past it (lzw/lzw_facts.h), and so does Firefox.
inline constexpr int max_browser_code_size = 8;

// The largest that Firefox reads: at a larger one it ends the stream before the image, where
// Chromium shows the frame as empty and ends it after.
inline constexpr int max_firefox_code_size = 12;

template <playback_fact_listener Inner>
struct playback_stage : forwarding_listener<Inner> {
  explicit playback_stage(Inner& to) : forwarding_listener<Inner>{to} {}

  void header(const header_info& header) {
    this->inner.header(header);
    gif_ = true;
    const bool known = header.signature == "GIF87a" || header.signature == "GIF89a";
    can_open_ = known && header.held == screen_header_size;
    screen_width_ = header.width;
    screen_height_ = header.height;
    if (!known && header.signature.size() == 6) {
      this->inner.finding({finding_type::version_unknown, 0, 0, 0});
    }
  }

  void color_table(const color_table_info& table) {
    this->inner.color_table(table);
    if (table.type == table_type::global && table.held < 3 * std::size_t(table.colors)) {
      can_open_ = false;
    }
  }

  void image(const image_info& image) {
    this->inner.image(image);
    ++images_;
    if (!frames_open_) return;
    if (image.held != image_descriptor_size) {
      frames_open_ = stream_open_ = false;
      return;
    }
    // Drawn over a frame that failed and stays, it fails too: the last frame, not shown.
    const bool over_failed = frame_held_ && frame_fails_ && frame_disposal_ != 2 &&
                             frame_disposal_ != 3 && !covers_canvas(image);
    if (frame_held_) hand_on(frame_);  // not the last, so it plays whatever it met
    if (over_failed) {
      frame_held_ = frames_open_ = false;
      return;
    }
    if (!first_seen_) first_frame(image);
    frame_held_ = true;
    frame_ = {image.number - 1, played_ms_of(0)};
    frame_fails_ = false;
    frame_disposal_ = 0;
    frame_number_ = image.number;
    frame_offset_ = image.offset;
  }

  void image_control(const image_control_info& control) {
    this->inner.image_control(control);
    if (frame_held_ && control.image_number == frame_number_) {
      frame_.delay_ms = played_ms_of(control.fields.delay_cs);
      frame_disposal_ = control.fields.disposal;
    }
  }

  void code_size(const code_size_info& code) {
    this->inner.code_size(code);
    if (code.held && code.code_size > max_browser_code_size &&
        code.code_size <= max_decodable_code_size) {
      this->inner.finding({finding_type::code_size_past_8, code.offset, code.code_size, 0});
    }
    if (code.held && code.code_size > max_firefox_code_size) {
      this->inner.finding({finding_type::code_size_past_12, code.offset, code.code_size, 0});
    }
    if (!open_frame(code.image_number)) return;
    if (!code.held) frame_fails_ = true;
    if (code.held && code.code_size > max_browser_code_size) {
      frame_fails_ = true;
      frames_open_ = stream_open_ = false;
    }
  }

  void lzw(const lzw_info& lzw) {
    this->inner.lzw(lzw);
    if (lzw.colors > 0 && lzw.largest_index >= lzw.colors) {
      this->inner.finding({finding_type::index_without_color, lzw.offset,
                           static_cast<unsigned>(lzw.largest_index),
                           static_cast<unsigned>(lzw.colors)});
    }
    if (!open_frame(lzw.image_number) || lzw.sound) return;
    if (lzw.fault == lzw_fault_type::undefined_code ||
        (lzw.fault == lzw_fault_type::too_few_pixels && lzw.end_code)) {
      this->inner.finding({finding_type::frame_breaks_firefox_stops, lzw.offset, 0, 0});
    }
    if (loses_pixels(lzw.fault) && lzw.pixels < lzw.image_pixels) frame_fails_ = true;
  }

  void extension(const extension_info& extension) {
    this->inner.extension(extension);
    code_ = extension.held ? extension.code : std::uint8_t{0};
    sub_blocks_ = 0;
    loop_read_ = false;
    odd_loop_ = false;
  }

  void sub_block(const sub_block_facts& block) {
    this->inner.sub_block(block);
    if (block.kind != block_kind::extension || code_ != application_code) return;
    // The sub-block right after the identifier, which alone gives the loop count.
    if (sub_blocks_++ != 1) return;
    if (block.bytes.size() < loop_sub_block_bytes || block.bytes[0] != loop_sub_block_id) return;
    loop_ = meaning_word(block.bytes.data() + 1);
    loop_read_ = block.length == loop_sub_block_bytes;
    // Firefox reads the count of a longer one too.
    odd_loop_ = !loop_read_;
    odd_loop_length_ = block.length;
    odd_loop_offset_ = block.offset;
  }

  void application(const application_info& application) {
    this->inner.application(application);
    if (!stream_open_ || !application.identified || application.type != application_type::looping) {
      return;
    }
    // Told at the chain's end: one that the input cuts short has no end to lack a sub-block.
    empty_loop_block_ = application.payload_sub_blocks == 0;
    empty_loop_offset_ = application.offset;
    if (odd_loop_) {
      this->inner.finding(
          {finding_type::loop_sub_block_firefox_reads, odd_loop_offset_, odd_loop_length_, loop_});
    }
    if (!loop_read_) return;
    loop_given_ = true;
    loop_count_ = loop_;
    if (images_ != 0) {
      this->inner.finding(
          {finding_type::loop_after_first_image, application.loop_offset, loop_count_, 0});
    }
  }

  void extension_data(const extension_data_info& data) {
    // Chromium misreads the blocks after it and loses a frame or more; Firefox plays them.
    if (empty_loop_block_ && !data.ended_at_eof) {
      this->inner.finding({finding_type::loop_block_without_sub_block, empty_loop_offset_, 0, 0});
    }
    empty_loop_block_ = false;
    if (firefox_control_ && !data.ended_at_eof) {
      this->inner.finding(
          {finding_type::control_read_by_firefox, data.offset, firefox_control_size_, 0});
    }
    firefox_control_ = false;
    this->inner.extension_data(data);
  }

  void graphic_control(const graphic_control_info& control) {
    this->inner.graphic_control(control);
    if (control.complete && control.fields.disposal == 4) {
      this->inner.finding({finding_type::disposal_4, control.offset, 0, 0});
    }
    if (control.size != graphic_control_bytes && frames_open_) {
      // Firefox reads a longer one, and passes over an empty one; told at the chain's end, for
      // one that the input cuts short has no size to tell.
      firefox_control_ = control.size == 0 || control.size > graphic_control_bytes;
      firefox_control_size_ = control.size;
      frames_open_ = false;
    }
  }

  void stray_bytes(const stray_info& run) {
    this->inner.stray_bytes(run);
    frames_open_ = stream_open_ = false;
  }

  void terminator(const terminator_info& terminator) {
    this->inner.terminator(terminator);
    if (!trailer_seen_) {
      trailer_seen_ = true;
      trailer_ = terminator.offset;
    }
    frames_open_ = stream_open_ = false;
  }

  void fatal(const fatal_info& fatal) {
    if (fatal.type == fatal_type::eof_in_image_data ||
        fatal.type == fatal_type::eof_before_image_length) {
      if (frame_held_ && fatal.block == frame_offset_) frame_fails_ = true;
    }
    if (fatal.type == fatal_type::not_gif) gif_ = false;
    this->inner.fatal(fatal);
    frames_open_ = stream_open_ = false;
  }

  void end(const scan_end& end) {
    if (frame_held_ && every_frame_failed_ && frame_fails_) {
      if (can_open_) {
        this->inner.finding({finding_type::failed_frame_left_out, frame_offset_, 0, 0});
      }
    } else if (frame_held_) {
      hand_on(frame_);
    }
    frame_held_ = false;
    if (gif_ && trailer_seen_ && end.bytes > trailer_ + 1) {
      this->inner.finding(
          {finding_type::content_after_trailer, trailer_ + 1, end.bytes - trailer_ - 1, trailer_});
    }
    if (gif_ && !trailer_seen_) this->inner.finding({finding_type::no_trailer, end.bytes, 0, 0});
    this->inner.playback(playback());
    this->inner.end(end);
  }

 private:
  // Whether the frame held is image `number`'s, whose data is being read.
  bool open_frame(std::uint64_t number) const { return frame_held_ && number == frame_number_; }

  void first_frame(const image_info& image) {
    first_seen_ = true;
    const std::uint64_t right = std::uint64_t{image.left} + image.width;
    const std::uint64_t bottom = std::uint64_t{image.top} + image.height;
    canvas_width_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(screen_width_, right));
    canvas_height_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(screen_height_, bottom));
    if (can_open_ && (right > screen_width_ || bottom > screen_height_)) {
      this->inner.finding(
          {finding_type::first_image_grows_canvas, image.offset, canvas_width_, canvas_height_});
    }
    const std::uint64_t rgba = std::uint64_t{canvas_width_} * canvas_height_ * 4;
    // Of a canvas that Firefox shows: not one with no width or height, which neither does.
    if (can_open_ && rgba != 0 && rgba <= max_canvas_rgba_bytes &&
        (canvas_width_ > max_canvas_side || canvas_height_ > max_canvas_side)) {
      this->inner.finding(
          {finding_type::canvas_side_past_32767, image.offset, canvas_width_, canvas_height_});
    }
    if (canvas_width_ == 0 || canvas_height_ == 0 || rgba > max_canvas_rgba_bytes ||
        canvas_width_ > max_canvas_side || canvas_height_ > max_canvas_side) {
      can_open_ = false;
    }
  }

  bool covers_canvas(const image_info& image) const {
    return image.left == 0 && image.top == 0 && image.width >= canvas_width_ &&
           image.height >= canvas_height_;
  }

  // A frame of a file that cannot open is never shown.
  void hand_on(const played_frame_info& frame) {
    every_frame_failed_ = every_frame_failed_ && frame_fails_;
    if (!can_open_) return;
    ++frames_;
    duration_ms_ += frame.delay_ms;
    this->inner.played_frame(frame);
  }

  playback_info playback() const {
    playback_info played;
    played.opens = gif_ && can_open_ && frames_ != 0;
    if (!played.opens) return played;  // nothing shown: no frame, once, for no time
    played.canvas_width = canvas_width_;
    played.canvas_height = canvas_height_;
    played.frames = frames_;
    played.loop_count_given = loop_given_;
    played.loop_count = loop_count_;
    played.plays = !loop_given_ ? 1 : loop_count_ == 0 ? 0 : loop_count_ + std::uint64_t{1};
    played.duration_ms = duration_ms_;
    played.all_plays_given = played.plays != 0;
    played.all_plays_ms = played.plays * duration_ms_;
    return played;
  }

  // Of the file.
  bool gif_ = false;
  bool can_open_ = false;  // nothing yet keeps it from opening
  bool stream_open_ = true;
  bool frames_open_ = true;
  std::uint16_t screen_width_ = 0;
  std::uint16_t screen_height_ = 0;
  std::uint32_t canvas_width_ = 0;
  std::uint32_t canvas_height_ = 0;
  std::uint64_t images_ = 0;
  bool first_seen_ = false;   // the first frame's image, which sets the canvas
  std::uint64_t frames_ = 0;  // handed on
  std::uint64_t duration_ms_ = 0;
  bool every_frame_failed_ = true;  // of those handed on
  bool loop_given_ = false;
  std::uint16_t loop_count_ = 0;
  bool trailer_seen_ = false;
  std::uint64_t trailer_ = 0;
  // The last frame, held until the next or the end.
  bool frame_held_ = false;
  played_frame_info frame_;
  std::uint64_t frame_number_ = 0;  // its image's, from 1
  std::uint64_t frame_offset_ = 0;  // of its ','
  bool frame_fails_ = false;
  int frame_disposal_ = 0;  // of its Graphic Control
  // Of the extension being read.
  std::uint8_t code_ = 0;
  std::uint64_t sub_blocks_ = 0;
  bool loop_read_ = false;
  std::uint16_t loop_ = 0;
  bool odd_loop_ = false;  // a loop sub-block of another length than 3, which Firefox reads
  std::uint8_t odd_loop_length_ = 0;
  std::uint64_t odd_loop_offset_ = 0;
  bool firefox_control_ = false;  // a Graphic Control that Firefox reads and Chromium stops at
  std::uint8_t firefox_control_size_ = 0;
  bool empty_loop_block_ = false;  // a loop block with no sub-block after its identifier
  std::uint64_t empty_loop_offset_ = 0;
};

}  // namespace quarvel
