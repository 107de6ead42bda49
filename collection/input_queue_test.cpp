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
    queue.hand_over();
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

// The walk's inputs reach the jobs in runs: once `hand_limit` are staged, when it hands them
// over, and when the queue closes; none is lost or taken twice, and a run keeps input order.
TEST(InputQueue, StagedInputsAreHandedOverInRuns) {
  struct run_case {
    std::size_t pushed;
    bool hand_over;
    bool close;
  };
  // Without a hand-over or a close only the whole runs of hand_limit reach the jobs.
  const run_case cases[] = {{hand_limit, false, false}, {1, true, false},
                            {hand_limit - 1, false, true}, {hand_limit + 3, true, false},
                            {3 * hand_limit, false, false}};
  for (const run_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pushed) + " pushed");
    input_queue queue;
    for (std::uint64_t n = 0; n < c.pushed; ++n) queue.push(item(n));
    if (c.hand_over) queue.hand_over();
    if (c.close) queue.close();
    std::vector<std::uint64_t> seen;
    std::vector<input> taken;
    const std::size_t reachable = c.hand_over || c.close ? c.pushed
                                                         : c.pushed / hand_limit * hand_limit;
    while (seen.size() < reachable && queue.pop(taken)) {
      for (const input& one : taken) seen.push_back(one.index);
    }
    ASSERT_EQ(seen.size(), reachable);
    for (std::size_t n = 0; n < seen.size(); ++n) EXPECT_EQ(seen[n], n);
    // What is left staged comes out at the close, and then the queue ends.
    queue.close();
    std::size_t left = 0;
    while (queue.pop(taken)) left += taken.size();
    EXPECT_EQ(left, c.pushed - reachable);
  }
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
