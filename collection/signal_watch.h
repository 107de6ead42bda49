// The thread that waits for SIGINT or SIGTERM while quarvel-json runs, the signals held back in
// every other thread, and then stops the run and ends the process by the same signal. POSIX
// only: elsewhere the signals keep their default (QUARVEL_STOP_ON_SIGNALS is not defined).
//
// Once the watch has taken a signal it alone ends the process, by that signal, whatever the
// other threads do meanwhile: the run may end while `stop` waits for the line being written,
// and the end of the run must not wake the watch then, for the signal that wakes it would end
// the process first, as SIGTERM after a SIGINT.
#pragma once

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define QUARVEL_STOP_ON_SIGNALS 1

#include <signal.h>

#include <functional>
#include <mutex>
#include <thread>

namespace quarvel {

// SIGINT and SIGTERM.
sigset_t stop_signals();

class signal_watch {
 public:
  // Starts the thread, which calls `stop` when one of the signals comes, the second one from
  // then on ending the process at once; `stop` returns once the output ends on a whole line.
  // The signals must be held back in this thread and every other before. Throws
  // std::system_error when the thread cannot start.
  explicit signal_watch(std::function<void()> stop);

  // The run has ended: a watch that has taken no signal ends, one that has waits for the end of
  // the process, which it brings.
  ~signal_watch();

  signal_watch(const signal_watch&) = delete;
  signal_watch& operator=(const signal_watch&) = delete;

 private:
  void wait();

  std::function<void()> stop_;
  std::mutex mutex_;
  bool done_ = false;   // the run has ended
  bool taken_ = false;  // a signal has come first
  std::thread thread_;
};

}  // namespace quarvel
#endif
