// What the walk, the jobs and the progress line of one run of quarvel-json share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "collection/collection.h"
#include "collection/input_queue.h"
#include "collection/options.h"
#include "collection/ordered_output.h"

namespace quarvel {

struct run_state {
  run_state(const collection_options& chosen, std::FILE* out, std::FILE* errors_to,
            const collection_limits& sizes)
      : options(chosen), limits(sizes), errors(errors_to), output(out) {}

  const collection_options& options;
  const collection_limits limits;
  std::FILE* errors;  // where a job names what failed beside its line; none in a fuzz run
  ordered_output output;
  input_queue queue;
  std::atomic<std::uint64_t> found = 0;
  std::atomic<std::uint64_t> bytes = 0;
  std::atomic<int> worst = collection_ok;
};

inline void raise_status(run_state& run, int status) {
  int worst = run.worst.load();
  while (status > worst && !run.worst.compare_exchange_weak(worst, status)) {
  }
}

}  // namespace quarvel
