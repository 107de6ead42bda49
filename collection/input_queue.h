// The inputs found by the walk and not yet taken by a job: a bounded queue that the walk fills
// and the jobs take shares of, in input order.
//
// Each side wakes the waiters of the other, and only when there are some: with one condition
// for both and every waiter woken at each push and pop, 13 jobs made 430,000 futex calls for
// 20,000 files. A job takes a share of what is queued at once, and the walk, when it found the
// queue full, waits until it is half empty: with a lock and a wake for each file, 7 jobs spent a
// fifth of their time waking each other. The walk stages what it finds outside the lock and
// hands it over `hand_limit` inputs at a time, or when told to: with a lock and a wake for each
// input the walk, which names the jobs' work alone, took 110 ms of a 130 ms run over 20,000
// files with 15 jobs waiting on it, where it takes 21 ms alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quarvel {

// The inputs that may wait for a job, of which a job takes at most `run_limit` at once.
inline constexpr std::size_t queue_limit = 256;
inline constexpr std::size_t run_limit = 16;
// The inputs the walk stages before it hands them over of itself.
inline constexpr std::size_t hand_limit = 64;

struct input {
  std::uint64_t index = 0;
  std::string path;
  bool standard_input = false;
  std::string error;  // the walk could not read it: the line is its error alone
};

class input_queue {
 public:
  // Stages an input for the jobs; hands the staged ones over once there are `hand_limit`.
  void push(input&& item);

  // Hands the staged inputs over to the jobs now (a name of the command line or of a names list
  // goes at once, for the next may be long in coming); waits while the queue is full.
  void hand_over();

  // The next inputs, in input order, in place of those in `items`; false when no more come.
  // The sharers share what is queued: each takes its part, from 1 to `run_limit`.
  bool pop(std::vector<input>& items);

  // The jobs that take from the queue (1 until said).
  void set_sharers(std::size_t sharers);

  // No more inputs will come: the staged ones are handed over.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<input> items_;
  std::vector<input> staged_;  // the walk's alone: outside the lock
  std::size_t sharers_ = 1;
  unsigned jobs_waiting_ = 0;
  bool finder_waits_ = false;
  bool closed_ = false;
};

}  // namespace quarvel
