// The watch in a child process of its own (a death test), whose end is the point: each case
// holds the signals back first, as quarvel-json's main does, and says by its exit how the
// process ended.
#include "collection/signal_watch.h"

#include <gtest/gtest.h>

#ifdef QUARVEL_STOP_ON_SIGNALS
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "testing/thread_state.h"

namespace quarvel {
namespace {

void hold_stop_signals() {
  const sigset_t set = stop_signals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) std::_Exit(9);
}

// Each signal stops the run, and then ends the process itself.
TEST(SignalWatchDeathTest, SignalStopsTheRunAndEndsTheProcessByItself) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          hold_stop_signals();
          signal_watch watch([] { std::fputs("stopped\n", stderr); });
          kill(getpid(), signal);
          for (;;) pause();  // the run goes on, every signal held back here
        },
        ::testing::KilledBySignal(signal), "^stopped\n$");
  }
}

// The run ends while the watch waits in `stop` for the line being written, as when that line
// was the last: the process still ends by the signal taken. The run's end woke the watch with a
// SIGTERM of its own, which the watch no longer held back, and a SIGINT ended by SIGTERM (143
// for 130).
TEST(SignalWatchDeathTest, RunThatEndsWhileItIsStoppedEndsByTheSignalTaken) {
  if (testing::thread_state(testing::this_thread_id()) == 0) {
    GTEST_SKIP() << "no /proc to see a thread wait";
  }
  EXPECT_EXIT(
      {
        hold_stop_signals();
        const long run_thread = testing::this_thread_id();
        std::atomic<bool> stopping = false;
        {
          signal_watch watch([&] {
            stopping = true;
            // Until the run's thread waits for the watch to end: the run has ended.
            testing::wait_until_asleep(run_thread);
          });
          kill(getpid(), SIGINT);
          while (!stopping) std::this_thread::yield();
        }
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// A run that ends before any signal ends the watch without a stop, and the process goes on.
TEST(SignalWatchDeathTest, RunThatEndsFirstEndsTheWatchWithoutAStop) {
  EXPECT_EXIT(
      {
        hold_stop_signals();
        bool stopped = false;
        {
          signal_watch watch([&] { stopped = true; });
        }
        std::_Exit(stopped ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A second signal while the first stops the run ends the process at once, by the second.
TEST(SignalWatchDeathTest, SecondSignalEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        hold_stop_signals();
        signal_watch watch([] {
          kill(getpid(), SIGTERM);
          for (;;) pause();  // a line that never ends
        });
        kill(getpid(), SIGINT);
        for (;;) pause();
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace quarvel
#endif
