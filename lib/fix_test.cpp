// The library's fix through its exported symbols alone: the fixtures of testing/fix_cases.h,
// the output handed to a sink from a file and from memory, each held to the blocks the case
// names; a dry run, a refusal and a sink that stops.
#include "quarvel/fix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/fix_cases.h"

namespace quarvel {
namespace {

using testing::gif_bytes;

// The sink the tests hand to the fix: `to` is the std::string that collects the output, piece
// after piece in call order, and true asks for more. The refusal and the missing file pass a null
// `to`, so they rely on no bytes being handed over.
bool to_string(void* to, const void* bytes, std::size_t size) {
  static_cast<std::string*>(to)->append(static_cast<const char*>(bytes), size);
  return true;
}

// The request of a case's options, member by member, as a caller of the library writes it.
fix_request request_of(const fix_options& options) {
  fix_request request;
  request.trailer = options.trailer;
  request.drop_trailing = options.drop_trailing;
  request.drop_stray = options.drop_stray;
  request.cut_partial = options.cut_partial;
  request.drop_broken = options.drop_broken;
  request.screen = options.screen;
  request.strip = options.strip;
  // The two settings that are not counts become negative numbers, so every count, 0 included,
  // passes through as itself.
  request.loop = options.loop == loop_setting::keep   ? -1
                 : options.loop == loop_setting::none ? -2
                                                      : options.loop_count;
  for (const image_delay& delay : options.delays) request.delays.push_back({delay.image, delay.delay_cs});
  for (const image_range& range : options.frames) request.frames.push_back({range.first, range.last});
  return request;
}

TEST(LibraryFix, EveryCaseFromAFileAndFromMemoryGivesTheBlocksNamed) {
  // The process id in the name keeps test runs side by side apart. All cases share the one path,
  // each truncating what the last one wrote.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quarvel-library-fix-" + std::to_string(::getpid()));
  for (const testing::fix_case& c : testing::fix_cases()) {
    SCOPED_TRACE(std::string(c.name));
    const gif_bytes input = testing::put_together(c.input);
    // A case with no output blocks is one the fix must leave alone: its input is the expected
    // output, and the same emptiness decides `unchanged` and the empty list of changes below.
    const gif_bytes expected_bytes = c.output.empty() ? input : testing::put_together(c.output);
    const std::string expected(expected_bytes.begin(), expected_bytes.end());
    {
      // The inner block closes the stream, and so flushes it, before fix_file opens the same path.
      std::ofstream file(path, std::ios::binary);
      file.write(reinterpret_cast<const char*>(input.data()),
                 static_cast<std::streamsize>(input.size()));
    }
    const fix_request request = request_of(c.options);
    std::string from_file, from_memory;
    const fix_result filed = fix_file(path.c_str(), request, to_string, &from_file);
    const fix_result held = fix_memory(input.data(), input.size(), request, to_string, &from_memory);
    for (const fix_result* result : {&filed, &held}) {
      EXPECT_EQ(result->status, 0) << result->refusal;
      EXPECT_EQ(result->unchanged, c.output.empty());
      EXPECT_EQ(result->input_bytes, input.size());
      EXPECT_EQ(result->output_bytes, expected.size());
      EXPECT_EQ(result->changes.empty(), c.output.empty());
    }
    EXPECT_EQ(from_file, expected);
    EXPECT_EQ(from_memory, expected);
  }
  std::filesystem::remove(path);
}

TEST(LibraryFix, ADryRunARefusalAndASinkThatStops) {
  // The last image breaks off within its data and no trailer follows. A request that only strips
  // comments is refused for it, and the refusal must name the option that would let it through.
  const gif_bytes cut = testing::put_together({"screen", "comment", "image1", "image_cut_in_data"});
  fix_request request;
  request.strip = fix_strip_comments;
  const fix_result refused = fix_memory(cut.data(), cut.size(), request, to_string, nullptr);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.refusal.find("--cut-partial"), std::string::npos) << refused.refusal;

  // The request still strips comments, so the dry run has three things to report. A null sink
  // makes it dry: the changes and sizes are worked out, and nothing is handed over.
  request.cut_partial = request.trailer = true;
  const fix_result dry = fix_memory(cut.data(), cut.size(), request, nullptr, nullptr);
  EXPECT_EQ(dry.status, 0);
  ASSERT_EQ(dry.changes.size(), 3u);
  EXPECT_EQ(dry.changes[0].change, "drop");
  EXPECT_EQ(dry.changes[0].kind, "comment");
  // The comment comes right after the screen block, so its offset in the input is that block's
  // size.
  EXPECT_EQ(dry.changes[0].offset, testing::fix_blocks().find("screen")->second.size());
  EXPECT_EQ(dry.changes[1].kind, "image");
  EXPECT_EQ(dry.changes[1].reason, "cut");
  EXPECT_EQ(dry.changes[2].change, "add");
  EXPECT_EQ(dry.changes[2].kind, "trailer");
  EXPECT_EQ(dry.output_bytes,
            testing::put_together({"screen", "image1", "trailer"}).size());

  // The request is the one that just gave status 0 without a sink, so status 5 can only come from
  // the sink returning false.
  const auto refuses = [](void*, const void*, std::size_t) { return false; };
  const fix_result stopped = fix_memory(cut.data(), cut.size(), request, refuses, nullptr);
  EXPECT_EQ(stopped.status, 5);

  const fix_result missing = fix_file("/nonexistent/quarvel.gif", request, to_string, nullptr);
  EXPECT_EQ(missing.status, 6);
  EXPECT_NE(missing.refusal.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace quarvel
