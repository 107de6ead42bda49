#include "collection/input_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quarvel {
namespace {

input item(std::uint64_t index) { return {index, std::to_string(index), false, ""}; }

// Each sharer takes its part of what is queued, from 1 to run_limit, in input order.
TEST(InputQueue, SharersTakeTheirPartInOrder) {
  struct share_case {
    std::size_t queued;
    std::size_t sharers;
    std::size_t taken;
  };
  const share_case cases[] = {{100, 4, run_limit}, {8, 4, 2}, {3, 4, 1}, {1, 1, 1}, {40, 1, 16}};
  for (const share_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.queued) + " queued, " + std::to_string(c.sharers) + " sharers");
    input_queue queue;
    queue.set_sharers(c.sharers);
    for (std::uint64_t n = 0; n < c.queued; ++n) queue.push(item(n));
    std::vector<input> taken;
    ASSERT_TRUE(queue.pop(taken));
    ASSERT_EQ(taken.size(), c.taken);
    for (std::size_t n = 0; n < taken.size(); ++n) EXPECT_EQ(taken[n].index, n);
  }
}

TEST(InputQueue, ClosedAndEmptyEndsTheJobs) {
  input_queue queue;
  queue.push(item(0));
  queue.close();
  std::vector<input> taken;
  EXPECT_TRUE(queue.pop(taken));
  EXPECT_FALSE(queue.pop(taken));
  EXPECT_TRUE(taken.empty());
}

// A finder that queues far more than the queue holds waits for room; the jobs take every input
// once, each job's in order, and all end once it closes.
TEST(InputQueue, FullQueueHoldsTheFinderBackAndLosesNothing) {
  input_queue queue;
  constexpr unsigned jobs = 4;
  queue.set_sharers(jobs);
  constexpr std::uint64_t count = 20 * queue_limit;
  std::vector<std::vector<std::uint64_t>> seen(jobs);
  std::vector<std::thread> threads;
  for (unsigned job = 0; job < jobs; ++job) {
    threads.emplace_back([&, job] {
      std::vector<input> taken;
      while (queue.pop(taken)) {
        for (const input& one : taken) seen[job].push_back(one.index);
      }
    });
  }
  for (std::uint64_t n = 0; n < count; ++n) queue.push(item(n));
  queue.close();
  for (std::thread& thread : threads) thread.join();
  std::vector<int> times(count, 0);
  for (const std::vector<std::uint64_t>& mine : seen) {
    for (std::size_t n = 1; n < mine.size(); ++n) EXPECT_LT(mine[n - 1], mine[n]);
    for (const std::uint64_t index : mine) ++times[static_cast<std::size_t>(index)];
  }
  for (std::size_t n = 0; n < times.size(); ++n) ASSERT_EQ(times[n], 1) << n;
}

}  // namespace
}  // namespace quarvel
