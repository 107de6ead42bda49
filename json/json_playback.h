// quarvel-json's "playback" member: the file as browsers play it (meaning/playback.h). Its
// frames come one by one during the scan and are written after the images, so they wait as
// records on a side of their own (json/spill_log.h), two or three bytes a frame: the image's
// step past the one after the frame before (0 for the next image) and the delay as played. A
// file of a million frames keeps 256 KiB of them in memory and the rest in a temporary file.
//
//   "playback":{"opens":B,"canvas":{"width":W,"height":H},"frames":[{"image":I,"delay_ms":D}...],
//               "loop_count":N|null,"plays":N|null,"duration_ms":N,"all_plays_ms":N|null}
//
// `frames` is their count instead in a summary line, as the images are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/spill_log.h"
#include "output/output_buffer.h"
#include "quarvel/facts.h"

namespace quarvel {

// The frames' records kept in memory before they move to the temporary file: fewer than the
// images' (json/spill_log.h), for both sides are full at once at the end of a long file, and
// the frames, read last, gain nothing from waiting in memory. A million frames took 1 MiB
// more than a thousand at the images' limit, and take 0.9 MiB more at this one.
inline constexpr std::size_t frame_side_limit = 64 << 10;

struct played_frame_records {
  json_side side;
  std::uint64_t next_image = 0;  // the image after the last frame kept

  void keep(const played_frame_info& frame) {
    unsigned char* at = record_room(side);
    at = write_varint(at, frame.image - next_image);
    commit_record(side, write_varint(at, frame.delay_ms));
    next_image = frame.image + 1;
  }
};

// The "playback" member, after a ','; the frames read back from `frames`, or their count
// alone where `frames` is null. A file that does not open shows no frame, whatever was kept.
// Records that cannot be read back stop the array short, with `frames->side.failed` set.
void put_playback(output_buffer& out, const playback_info& played, played_frame_records* frames);

}  // namespace quarvel
