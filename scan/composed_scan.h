// The scan as every face takes it: the walk, with the meaning decoder (meaning/meaning.h) and
// its playback stage (meaning/playback.h), and each image's LZW check (lzw/lzw_listener.h), put
// in front of the face's listener when asked.
// quarvel-json's line, the library's three kinds of listener and the page each name what they
// want in `composed_options`; the chain is built here alone, so that the layers stand in one
// order for all of them: the check first, then the decoder, the playback, then the listener.
#pragma once

#include <cstddef>

#include "lzw/lzw_listener.h"
#include "meaning/meaning.h"
#include "meaning/playback.h"
#include "scan/byte_source.h"
#include "scan/listener.h"
#include "scan/scan.h"
#include "scan/scan_state.h"

namespace quarvel {

struct composed_options {
  // What the blocks say: the decoder's facts (pixel_aspect, graphic_control, finding, ...),
  // and what browsers play (played_frame, playback).
  bool meaning = false;
  // Each image's LZW codes checked: an `lzw` fact before each image's data. Only with `meaning`,
  // whose findings an LZW fault joins.
  bool verify = false;
  // The bytes of a comment's or plain text's text that the decoder keeps; 0 keeps them all.
  std::size_t text_limit = default_text_limit;
  // False: no text is kept at all, only its length counted.
  bool texts_wanted = true;
};

// Scans `in` through the layers `options` names into `listener`, and returns what run_scan
// returns. A text whose memory cannot be had ends the input there, as a read that failed with
// ENOMEM (scan/byte_source.h), rather than throwing.
template <scan_listener Listener>
exit_status run_composed_scan(byte_source& in, Listener& listener,
                              const composed_options& options) {
  if (!options.meaning) return run_scan(in, listener);
  playback_stage<Listener> playback(listener);
  meaning_decoder<playback_stage<Listener>> decoder(playback, options.text_limit, &in);
  decoder.texts_wanted = options.texts_wanted;
  if (!options.verify) return run_scan(in, decoder);
  lzw_checking<meaning_decoder<playback_stage<Listener>>> checking{decoder};
  return run_scan(in, checking);
}

}  // namespace quarvel
