/*
 * Formats the figures and repaints them in place from a background thread, which asks a callback
 * for fresh numbers before each redraw; the destructor wakes that thread, joins it and then wipes
 * what it drew.
 */
#include "collection/progress_line.h"

#include <algorithm>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quarvel {

std::string progress_text(const progress_figures& figures, double seconds) {
  const double megabytes = static_cast<double>(figures.bytes) / 1e6;
  // Two 20-digit counts and the largest byte figures come to about 115 characters, so nothing is
  // cut.
  char line[160];
  std::snprintf(line, sizeof line, "\rquarvel-json: %llu of %llu files, %.1f MB, %.1f MB/s\033[K",
                static_cast<unsigned long long>(figures.done),
                static_cast<unsigned long long>(figures.found), megabytes,
                megabytes / std::max(seconds, 0.001));
  return line;
}

bool progress_wanted(progress_mode mode, std::FILE* errors) {
  if (mode != progress_mode::automatic) return mode == progress_mode::always;
#ifdef _WIN32
  return _isatty(_fileno(errors)) != 0;
#else
  return isatty(fileno(errors)) != 0;
#endif
}

progress_line::progress_line(std::FILE* errors, bool shown_at_once,
                             std::function<progress_figures()> figures)
    : errors_(errors),
      shown_at_once_(shown_at_once),
      figures_(std::move(figures)),
      thread_([this] { loop(); }) {}

progress_line::~progress_line() {
  {
    // Without the mutex, the wake-up could fall between the loop's check of done_ and its sleep,
    // delaying the end by up to 200 ms.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // The thread has been joined, so shown_ can be read without the lock.
  if (shown_) std::fputs("\r\033[K", errors_);
}

void progress_line::loop() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  // A timeout with done_ unset gives false and runs the body.
  while (!changed_.wait_for(lock, std::chrono::milliseconds(200), [&] { return done_; })) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only a run that lasts more than a moment is worth a line.
    if (!shown_at_once_ && seconds < 1.0) continue;
    shown_ = true;
    std::fputs(progress_text(figures_(), seconds).c_str(), errors_);
    std::fflush(errors_);
  }
}

}  // namespace quarvel
