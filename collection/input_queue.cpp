/*
 * Passes inputs from one finder thread to the jobs, first in, first out. The staged batch is the
 * finder's own; the rest is shared under the mutex. Closing comes last, and the jobs still drain
 * what is queued.
 */
#include "collection/input_queue.h"

#include <algorithm>
#include <utility>

namespace quarvel {

void input_queue::push(input&& item) {
  staged_.push_back(std::move(item));
  if (staged_.size() >= hand_limit) hand_over();
}

void input_queue::hand_over() {
  if (staged_.empty()) return;
  std::unique_lock lock(mutex_);
  // Tested before a whole batch goes in, so 255 queued plus 64 staged can reach 319.
  if (items_.size() >= queue_limit) {
    finder_waits_ = true;
    not_full_.wait(lock, [&] { return items_.size() <= queue_limit / 2; });
    finder_waits_ = false;
  }
  for (input& item : staged_) items_.push_back(std::move(item));
  // One wake for all when there is work for more than one: each job takes its share.
  if (jobs_waiting_ > 1 && staged_.size() > 1) {
    not_empty_.notify_all();
  } else if (jobs_waiting_ != 0) {
    not_empty_.notify_one();
  }
  staged_.clear();
}

void input_queue::set_sharers(std::size_t sharers) {
  std::lock_guard lock(mutex_);
  sharers_ = std::max<std::size_t>(sharers, 1);
}

bool input_queue::pop(std::vector<input>& items) {
  items.clear();
  std::unique_lock lock(mutex_);
  ++jobs_waiting_;
  not_empty_.wait(lock, [&] { return !items_.empty() || closed_; });
  --jobs_waiting_;
  if (items_.empty()) return false;
  // With 4 sharers, 100 queued gives 25, cut to 16, and 3 queued gives 0, raised to 1.
  const std::size_t share = std::clamp<std::size_t>(items_.size() / sharers_, 1, run_limit);
  for (std::size_t n = 0; n < share; ++n) {
    items.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  if (finder_waits_ && items_.size() <= queue_limit / 2) not_full_.notify_one();
  return true;
}

void input_queue::close() {
  // Comes before the lock, as it locks the same non-recursive mutex itself.
  hand_over();
  std::lock_guard lock(mutex_);
  closed_ = true;
  not_empty_.notify_all();
}

}  // namespace quarvel
