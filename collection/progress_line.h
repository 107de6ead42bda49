// The progress line of quarvel-json on standard error: files done of those found so far, bytes
// read, rate; redrawn every 200 ms by a thread of its own once the run has lasted a second (at
// once when asked for), and cleared at the end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "collection/options.h"

namespace quarvel {

struct progress_figures {
  std::uint64_t done = 0;
  std::uint64_t found = 0;
  std::uint64_t bytes = 0;
};

// The line for `figures` after `seconds`, with its "\r" before and the clearing of what an
// older, longer one left after.
std::string progress_text(const progress_figures& figures, double seconds);

// Whether the line is shown: as asked for, and by default when `errors` is a terminal.
bool progress_wanted(progress_mode mode, std::FILE* errors);

class progress_line {
 public:
  // Starts the thread; throws std::system_error when it cannot start.
  progress_line(std::FILE* errors, bool shown_at_once, std::function<progress_figures()> figures);
  ~progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

 private:
  void loop();

  std::FILE* errors_;
  bool shown_at_once_;
  std::function<progress_figures()> figures_;
  bool shown_ = false;
  bool done_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace quarvel
