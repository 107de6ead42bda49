// The inputs of the library's scans: a file opened by name, the caller's stream, bytes in
// memory, each as a byte source with a buffer of its own, so that scans share nothing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "quarvel/quarvel.h"
#include "scan/byte_source.h"

namespace quarvel {

struct file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A source and what it reads from. Not copied or moved once `in` points into it.
struct library_input {
  library_input() = default;
  library_input(const library_input&) = delete;
  library_input& operator=(const library_input&) = delete;

  std::unique_ptr<std::FILE, file_closer> file;
  std::unique_ptr<unsigned char[]> buffer;
  stream_reader read = nullptr;  // the caller's, for a stream
  void* from = nullptr;
  byte_source in;
};

// Opens `path` into `input`; returns 0, or the errno value of the open that failed (EISDIR for
// a directory, which fopen opens on POSIX and only its first read refuses). The read buffer is
// `buffer` (of buffer_size bytes, the caller's, outliving the scan) when one is given, else
// one of its own.
int open_file(const char* path, library_input& input, unsigned char* buffer = nullptr);

// The same for the caller's stream; `buffer` as for open_file.
void open_stream(stream_reader read, void* from, library_input& input,
                 unsigned char* buffer = nullptr);

void open_memory(const void* data, std::size_t size, library_input& input);

}  // namespace quarvel
