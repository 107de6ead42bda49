// A job: a file's status in the run's, and its lines through the spill and the ordered output,
// held to the plain scan of the same bytes, with limits that make every line of some size spill,
// wait, wrap in its room or go straight out.
#include "collection/job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/collection_checks.h"
#include "testing/test_support.h"

namespace quarvel {
namespace {

TEST(Job, StatusOfAFileInTheRunsTerms) {
  struct status_case {
    exit_status file;
    int run;
  };
  const status_case cases[] = {{exit_ok, collection_ok},
                               {exit_not_gif, collection_some_not_ok},
                               {exit_eof_in_sub_block, collection_some_not_ok},
                               {exit_eof_before_length, collection_some_not_ok},
                               {exit_read_failed, collection_some_unreadable},
                               {exit_report_not_written, collection_not_written}};
  for (const status_case& c : cases) EXPECT_EQ(status_of_file(c.file), c.run) << c.file;
}

testing::gif_bytes blocks(int images, int extensions) {
  testing::gif_bytes bytes = testing::screen(1, 1, 0x80);
  testing::append(bytes, {0, 0, 0, 255, 255, 255});
  for (int i = 0; i < std::max(images, extensions); ++i) {
    if (i < extensions) {
      testing::append(bytes, {'!', 0xFE});
      testing::append_chain(bytes, {1});
    }
    if (i < images) {
      testing::append_image_descriptor(bytes, 0, 0, 1, 1, 0x80);
      testing::append(bytes, {1, 2, 3, 4, 5, 6});
      testing::append(bytes, {2});
      testing::append_chain(bytes, {1});
    }
  }
  testing::append(bytes, {';'});
  return bytes;
}

// Lines of every size, in every form, by one job and by several, with a spill limit of 2 KiB
// and rooms of 4 KiB: the bytes of the plain scans, in input order.
TEST(Job, LinesThroughTheSpillAndTheOrderAreThoseOfThePlainScan) {
  const testing::gif_bytes whole = testing::small_file();
  std::vector<testing::gif_bytes> files = {whole, blocks(3, 0), blocks(0, 3), blocks(40, 0),
                                           blocks(0, 200), blocks(300, 300), {}, {'G'}};
  for (std::size_t cut = 0; cut < whole.size(); cut += 5) {
    files.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  for (int n = 0; n < 30; ++n) files.push_back(blocks(n * 7 % 50, n * 13 % 90));
  std::vector<checks::memory_input> inputs;
  for (std::size_t n = 0; n < files.size(); ++n) {
    inputs.push_back({"file " + std::to_string(n), files[n]});
  }
  const collection_limits small{.spill_limit = 2048, .lane_capacity = 4096};
  for (const json_options& json : {json_options{}, json_options{.colors = true},
                                   json_options{.summary = true},
                                   json_options{.colors = true, .summary = true, .side_limit = 64}}) {
    SCOPED_TRACE(std::to_string(json.colors) + std::to_string(json.summary));
    const std::string expected = checks::lines_one_by_one(inputs, json);
    for (const unsigned jobs : {1u, 2u, 5u}) {
      SCOPED_TRACE(jobs);
      EXPECT_TRUE(checks::lines_of_jobs(inputs, json, jobs, small) == expected) << "other bytes";
    }
  }
}

}  // namespace
}  // namespace quarvel
