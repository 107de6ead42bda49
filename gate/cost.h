// What a decoder would spend on a file, and the figures a verdict is made of, counted in the
// scan's one pass as a stage in front of a listener: a few counters whatever the number of
// frames, so that a file that declares 100,000 frames of 65,535 x 65,535 costs the scan no
// more memory than a still picture.
//
// The canvas and the frames are those browsers play (playback_info). Of a file that browsers
// do not open they are what a decoder that is not a browser would still make of it: the screen
// grown to the first image's right and bottom edges, and every image before the trailer; so a
// header that declares 65,535 x 65,535, which no browser opens, still costs its 17 GB.
// area_sum, frame_pixels, data_bytes and data_pixels are of the images before the trailer,
// where a decoder stops reading. Products that would pass 2^64 stay at 2^64 - 1, which every
// limit refuses.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gate/verdict.h"
#include "quarvel/facts.h"
#include "scan/facts.h"
#include "scan/listener.h"

namespace quarvel {

inline std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

inline std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The images' own figures, as they come.
struct cost_tally {
  std::uint64_t images = 0;
  std::uint64_t area_sum = 0;
  std::uint64_t frame_pixels = 0;
  std::uint64_t data_bytes = 0;
  bool data_pixels_given = false;
  std::uint64_t data_pixels = 0;

  void image(std::uint16_t width, std::uint16_t height) {
    const std::uint64_t area = std::uint64_t{width} * height;
    ++images;
    area_sum = saturating_sum(area_sum, area);
    frame_pixels = std::max(frame_pixels, area);
  }
  void data(std::uint64_t bytes) { data_bytes = saturating_sum(data_bytes, bytes); }
  // What the LZW check of an image found its codes make: an image that makes more than its
  // area shows only its area.
  void checked(std::uint64_t pixels, std::uint64_t image_pixels) {
    data_pixels_given = true;
    data_pixels = saturating_sum(data_pixels, std::min(pixels, image_pixels));
  }
};

// The cost of what `tally` counted, played on a canvas of `width` x `height` as `frames` frames.
inline cost_info cost_of(const cost_tally& tally, std::uint64_t width, std::uint64_t height,
                         std::uint64_t frames) {
  cost_info cost;
  cost.canvas_pixels = saturating_product(width, height);
  cost.frames = frames;
  cost.total_pixels = saturating_product(cost.canvas_pixels, frames);
  cost.area_sum = tally.area_sum;
  cost.frame_pixels = tally.frame_pixels;
  cost.rgba_bytes = saturating_product(cost.total_pixels, 4);
  cost.data_bytes = tally.data_bytes;
  cost.data_pixels_given = tally.data_pixels_given;
  cost.data_pixels = tally.data_pixels;
  return cost;
}

// The stage: passes every fact on to `inner`, and just before `end` fills `figures` with the
// file's bytes, playback and cost, and with `verify` whether it is complete and verified.
// The playback is the playback stage's (meaning/playback.h), which the composed scan puts in
// front whenever the meaning decoder runs.
template <typename Inner>
struct gate_stage : forwarding_listener<Inner> {
  using forwarding_listener<Inner>::inner;

  gate_stage(Inner& to, gate_figures& filled, bool verifying)
      : forwarding_listener<Inner>{to}, figures(filled), verify(verifying) {}

  gate_figures& figures;
  bool verify = false;

  void header(const header_info& header) {
    header_whole_ = header.held == screen_header_size;
    screen_width_ = header.width;
    screen_height_ = header.height;
    inner.header(header);
  }
  void image(const image_info& image) {
    // A descriptor the input cuts short has no figures, only 0xFF bytes: no cost comes of them.
    if (!trailer_ && image.held == image_descriptor_size) {
      if (tally_.images == 0) {
        first_right_ = std::uint64_t{image.left} + image.width;
        first_bottom_ = std::uint64_t{image.top} + image.height;
      }
      tally_.image(image.width, image.height);
    }
    inner.image(image);
  }
  void lzw(const lzw_info& lzw) {
    if (!trailer_) {
      tally_.checked(lzw.pixels, lzw.image_pixels);
      // The fault's cost, as the LZW check's table gives it (lzw/lzw_facts.h); and a check
      // that stopped at a fault before the image's area was made, whatever the fault, for
      // what the codes after it make is not known: a gate takes the side of caution.
      lost_ = lost_ || (!lzw.sound && loses_pixels(lzw.fault)) ||
              lzw.pixels < lzw.image_pixels;
      faulty_ = faulty_ || !lzw.sound;
    }
    inner.lzw(lzw);
  }
  void image_data(const image_data_info& data) {
    if (!trailer_) tally_.data(data.data_bytes);
    inner.image_data(data);
  }
  void terminator(const terminator_info& terminator) {
    trailer_ = true;
    inner.terminator(terminator);
  }
  void playback(const playback_info& playback) {
    playback_ = playback;
    inner.playback(playback);
  }
  void end(const scan_end& end) {
    figures.bytes = end.bytes;
    figures.playback = playback_;
    if (playback_.opens) {
      figures.canvas_width = playback_.canvas_width;
      figures.canvas_height = playback_.canvas_height;
    } else if (header_whole_) {
      figures.canvas_width = std::max<std::uint64_t>(screen_width_, first_right_);
      figures.canvas_height = std::max<std::uint64_t>(screen_height_, first_bottom_);
    }
    const std::uint64_t frames = playback_.opens ? playback_.frames : tally_.images;
    figures.cost = cost_of(tally_, figures.canvas_width, figures.canvas_height, frames);
    const bool whole = end.status == exit_ok && end.read_error == 0 && header_whole_;
    figures.complete = verify && whole && !lost_;
    figures.verified = figures.complete && !faulty_;
    inner.end(end);
  }

 private:
  cost_tally tally_;
  playback_info playback_;
  std::uint64_t first_right_ = 0;
  std::uint64_t first_bottom_ = 0;
  std::uint16_t screen_width_ = 0;
  std::uint16_t screen_height_ = 0;
  bool header_whole_ = false;
  bool trailer_ = false;
  bool lost_ = false;
  bool faulty_ = false;
};

}  // namespace quarvel
