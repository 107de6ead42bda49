// giflib, a decoder of its own, reading a file held in memory record by record: what the tests
// that compare with it share. Included only where giflib is installed.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quarvel::testing {

struct giflib_memory {
  const std::vector<unsigned char>* bytes;
  std::size_t at = 0;

  static int read(GifFileType* gif, GifByteType* into, int size) {
    auto& from = *static_cast<giflib_memory*>(gif->UserData);
    const std::size_t got = std::min(static_cast<std::size_t>(size), from.bytes->size() - from.at);
    std::copy_n(from.bytes->data() + from.at, got, into);
    from.at += got;
    return static_cast<int>(got);
  }
};

// Walks `bytes` with giflib, passing over extensions, and calls `image(gif, described)` at each
// image: `described` is whether giflib read its descriptor (gif->Error says why not), after
// which `image` reads its pixels and returns whether to go on; the walk stops after an image
// not described, for what giflib does after an error is not to be trusted. Returns whether
// giflib read every record up to the terminator without an error.
template <typename OnImage>
bool giflib_walk(const std::vector<unsigned char>& bytes, OnImage image) {
  giflib_memory reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, giflib_memory::read, &error);
  if (gif == nullptr) return false;
  bool whole = false;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) break;
    if (type == TERMINATE_RECORD_TYPE) {
      whole = true;
      break;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      bool failed = false;
      while (block != nullptr && !failed) failed = DGifGetExtensionNext(gif, &block) != GIF_OK;
      if (failed) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    const bool described = DGifGetImageDesc(gif) == GIF_OK;
    if (!image(gif, described) || !described) break;
  }
  DGifCloseFile(gif, &error);
  return whole;
}

}  // namespace quarvel::testing
