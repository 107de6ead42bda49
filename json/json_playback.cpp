/*
 * Turns a file's playback facts into one JSON object, appended piece by piece to the output
 * buffer. Every piece after the first carries its own leading comma, so the order of the calls is
 * the order of the keys. Kept frame records are decoded and written in a single forward pass.
 */
#include "json/json_playback.h"

#include <string_view>

#include "json/json_text.h"
#include "output/decimal.h"

namespace quarvel {

namespace {

void put_frames(output_buffer& out, played_frame_records& frames) {
  put(out, ",\"frames\":[");
  side_reader records(frames.side);
  std::uint64_t next_image = 0;
  constexpr std::string_view image_key = "{\"image\":";
  constexpr std::string_view delay_key = ",\"delay_ms\":";
  for (bool first = true; !records.at_end(); first = false) {
    // Undoes the step taken in `keep`: steps 0, 0, 2 give images 0, 1, 4. The step must be read
    // before the delay, as they were stored.
    const std::uint64_t image = next_image + records.varint();
    const std::uint64_t delay = records.varint();
    next_image = image + 1;
    // Room for the longest entry, comma and brace included, so the writes below need no further
    // check.
    char* at = reserve(out, 1 + image_key.size() + delay_key.size() + 2 * number_room + 1);
    if (!first) *at++ = ',';
    at = write_uint(write_text(at, image_key), image);
    at = write_uint(write_text(at, delay_key), delay);
    *at++ = '}';
    commit(out, at);
  }
  put(out, "]");
}

}  // namespace

void put_playback(output_buffer& out, const playback_info& played, played_frame_records* frames) {
  put(out, played.opens ? ",\"playback\":{\"opens\":true" : ",\"playback\":{\"opens\":false");
  put_number_member(out, ",\"canvas\":{\"width\":", played.canvas_width);
  put_number_member(out, ",\"height\":", played.canvas_height);
  put(out, "}");
  if (frames == nullptr) {
    put_number_member(out, ",\"frames\":", played.frames);
  } else if (!played.opens) {
    put(out, ",\"frames\":[]");
  } else {
    put_frames(out, *frames);
  }
  if (played.loop_count_given) {
    put_number_member(out, ",\"loop_count\":", played.loop_count);
  } else {
    put(out, ",\"loop_count\":null");
  }
  // Zero becomes null here, whereas a `loop_count` of 0 that was given is written as 0.
  if (played.plays == 0) {
    put(out, ",\"plays\":null");
  } else {
    put_number_member(out, ",\"plays\":", played.plays);
  }
  put_number_member(out, ",\"duration_ms\":", played.duration_ms);
  if (played.all_plays_given) {
    put_number_member(out, ",\"all_plays_ms\":", played.all_plays_ms);
  } else {
    put(out, ",\"all_plays_ms\":null");
  }
  put(out, "}");
}

}  // namespace quarvel
