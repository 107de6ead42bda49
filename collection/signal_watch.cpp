#include "collection/signal_watch.h"

#ifdef QUARVEL_STOP_ON_SIGNALS
#include <pthread.h>

#include <utility>

namespace quarvel {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

signal_watch::signal_watch(std::function<void()> stop)
    : stop_(std::move(stop)), thread_([this] { wait(); }) {}

signal_watch::~signal_watch() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    // A signal of its own wakes a watch still waiting; it is held back there, so it ends
    // nothing.
    if (!taken_) pthread_kill(thread_.native_handle(), SIGTERM);
  }
  thread_.join();
}

void signal_watch::wait() {
  const sigset_t set = stop_signals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  {
    std::lock_guard lock(mutex_);
    // A signal that comes as the run ends, its lines all written, leaves the run's own status.
    if (done_) return;
    taken_ = true;
  }
  // A second one, from here on, ends the process at once.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigaction(signal, &by_default, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  stop_();
  raise(signal);
}

}  // namespace quarvel
#endif
