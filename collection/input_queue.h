// The inputs found by the walk and not yet taken by a job: a bounded queue that the walk fills
// and the jobs take shares of, in input order.
//
// Each side wakes one waiter of the other, and only when there is one: with one condition for
// both and every waiter woken at each push and pop, 13 jobs made 430,000 futex calls for 20,000
// files. A job takes a share of what is queued at once, and the walk, when it found the queue
// full, waits until it is half empty: with a lock and a wake for each file, 7 jobs spent a fifth
// of their time waking each other.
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

struct input {
  std::uint64_t index = 0;
  std::string path;
  bool standard_input = false;
  std::string error;  // the walk could not read it: the line is its error alone
};

class input_queue {
 public:
  // Waits while the queue is full.
  void push(input&& item);

  // The next inputs, in input order, in place of those in `items`; false when no more come.
  // The sharers share what is queued: each takes its part, from 1 to `run_limit`.
  bool pop(std::vector<input>& items);

  // The jobs that take from the queue (1 until said).
  void set_sharers(std::size_t sharers);

  // No more inputs will come.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<input> items_;
  std::size_t sharers_ = 1;
  unsigned jobs_waiting_ = 0;
  bool finder_waits_ = false;
  bool closed_ = false;
};

}  // namespace quarvel
