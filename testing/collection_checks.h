// The jobs of quarvel-json over inputs in memory, for the tests and the fuzz target: the very
// code of a run (collection/job.h, collection/ordered_output.h) with limits small enough that
// lines spill, rooms fill and wrap, and lines go straight out in pieces, held to the lines that
// one plain scan a file makes of the same bytes.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "collection/job.h"
#include "collection/run_state.h"
#include "testing/json_checks.h"

namespace quarvel::checks {

struct memory_input {
  std::string path;
  std::span<const unsigned char> bytes;
};

// The output of `jobs` jobs over `inputs`, job k scanning inputs k, k + jobs, and so on, each
// in its own thread when there are several, as jobs take their shares of the queue in order.
inline std::string lines_of_jobs(std::span<const memory_input> inputs, const json_options& json,
                                 unsigned jobs, const collection_limits& limits) {
  collection_options options;
  options.json = json;
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return "no temporary file for the output";
  std::setvbuf(file, nullptr, _IONBF, 0);
  {
    run_state run(options, file, nullptr, limits);
    // The jobs' buffers are made once and handed from run to run.
    static std::vector<std::unique_ptr<job_buffers>> kept;
    std::vector<std::unique_ptr<job>> workers;
    for (unsigned n = 0; n < jobs; ++n) {
      std::unique_ptr<job_buffers> buffers;
      if (!kept.empty()) {
        buffers = std::move(kept.back());
        kept.pop_back();
      }
      workers.push_back(std::make_unique<job>(run, n, std::move(buffers)));
    }
    if (jobs > 1) run.output.make_lanes(jobs, limits.lane_capacity);
    const auto scan_share = [&](unsigned number) {
      for (std::size_t index = number; index < inputs.size(); index += jobs) {
        byte_source in = memory_source(inputs[index].bytes);
        workers[number]->scan(index, inputs[index].path, in);
      }
    };
    if (jobs == 1) {
      scan_share(0);
    } else {
      std::vector<std::thread> threads;
      for (unsigned n = 0; n < jobs; ++n) threads.emplace_back(scan_share, n);
      for (std::thread& thread : threads) thread.join();
    }
    for (const std::unique_ptr<job>& worker : workers) kept.push_back(worker->give_back());
  }
  std::string text;
  std::rewind(file);
  char chunk[64 * 1024];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) != 0;) {
    text.append(chunk, got);
  }
  std::fclose(file);
  return text;
}

// The same lines as one plain scan a file makes them, one after the other.
inline std::string lines_one_by_one(std::span<const memory_input> inputs,
                                    const json_options& json) {
  std::string text;
  for (const memory_input& input : inputs) text += json_in_memory(input.bytes, input.path, json).text;
  return text;
}

}  // namespace quarvel::checks
