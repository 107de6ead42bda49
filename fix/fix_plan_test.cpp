// quarvel-fix's plan and its writing, on the fixtures of testing/fix_cases.h and on the shared
// corpus: the output must be the blocks the case names, byte for byte, each change must name a
// block of the input where it lies, and quarvel-json must find nothing left to mend in it.
#include "fix/fix_plan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fix/fix_writer.h"
#include "scan/scan.h"
#include "testing/fix_cases.h"
#include "testing/json_checks.h"
#include "testing/json_parse.h"

namespace quarvel {
namespace {

using testing::gif_bytes;

bool append_to_string(void* to, const unsigned char* bytes, std::size_t size, int&) {
  static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(bytes), size);
  return true;
}

struct fixed {
  fix_plan plan;
  gif_bytes output;
  fix_write_result written;
};

// The plan of `input`, and its output as the writer makes it from a file of the input's bytes.
fixed fix(const gif_bytes& input, const fix_options& options) {
  fixed result;
  byte_source in = memory_source(input);
  result.plan = make_fix_plan(in, options);
  if (result.plan.status != exit_ok) return result;
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return result;
  std::fwrite(input.data(), 1, input.size(), file);
  std::fflush(file);
  std::string text;
  result.written = write_fix(file, result.plan, append_to_string, &text);
  std::fclose(file);
  result.output.assign(text.begin(), text.end());
  return result;
}

// What quarvel-json --verify finds left in `output` that a mend is for, or "".
std::string left_to_mend(const gif_bytes& output) {
  json_options options;
  options.verify = true;
  const checks::json_outcome outcome = checks::json_in_memory(output, "out.gif", options);
  std::string error;
  const auto line = testing::parse_json(outcome.text, error);
  if (!line) return "the line does not parse: " + error;
  std::string left;
  if (outcome.status != exit_ok) left += " status " + std::to_string(outcome.status);
  for (const std::string_view key : {"warnings", "findings", "unexpected"}) {
    const testing::json_value* value = line->find(key);
    if (value == nullptr || !value->items.empty()) left += " " + std::string(key) + " in " + outcome.text;
  }
  const testing::json_value* terminator = line->find("terminator");
  if (terminator == nullptr || !terminator->truth) left += " no terminator";
  return left;
}

class FixCase : public ::testing::TestWithParam<testing::fix_case> {};

TEST_P(FixCase, OutputIsTheBlocksNamedAndNothingIsLeftToMend) {
  const testing::fix_case& c = GetParam();
  const gif_bytes input = testing::put_together(c.input);
  const fixed result = fix(input, c.options);
  ASSERT_EQ(result.plan.status, exit_ok) << result.plan.refusal;
  ASSERT_EQ(result.written.result, fix_write_result::written);
  const gif_bytes expected = c.output.empty() ? input : testing::put_together(c.output);
  EXPECT_EQ(result.plan.unchanged(), c.output.empty());
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.plan.output_bytes, expected.size());
  EXPECT_EQ(result.plan.input_bytes, input.size());
  EXPECT_EQ(left_to_mend(result.output), "");
}

// Each block dropped is told with its own offset and size in the input, and every block the
// case's output leaves out is dropped (but the screen and a Graphic Control set in place,
// whose new bytes go by a name of their own: "control1" becomes "control1_50ms").
TEST_P(FixCase, EachDropNamesABlockOfTheInput) {
  const testing::fix_case& c = GetParam();
  const gif_bytes input = testing::put_together(c.input);
  const fixed result = fix(input, c.options);
  ASSERT_EQ(result.plan.status, exit_ok) << result.plan.refusal;
  using place = std::pair<std::uint64_t, std::uint64_t>;  // offset and size
  std::vector<place> blocks, left_out;
  std::uint64_t at = 0;
  for (const std::string_view name : c.input) {
    const std::uint64_t size = testing::fix_blocks().find(name)->second.size();
    blocks.emplace_back(at, size);
    const bool kept = c.output.empty() || std::any_of(c.output.begin(), c.output.end(),
                                                      [&](std::string_view out) {
                                                        return out.starts_with(name);
                                                      });
    if (!kept && at != 0) left_out.emplace_back(at, size);
    at += size;
  }
  std::vector<place> dropped;
  for (const fix_change& change : result.plan.changes) {
    if (change.action != change_action::drop) continue;
    dropped.emplace_back(change.offset, change.bytes);
    // The junk after a terminator is one drop of everything after it.
    if (change.kind == "trailing") {
      EXPECT_EQ(change.offset + change.bytes, input.size());
      continue;
    }
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), dropped.back()), blocks.end())
        << change.kind << " at " << change.offset << ", " << change.bytes << " bytes";
  }
  for (const place& block : left_out) {
    const bool gone = std::any_of(dropped.begin(), dropped.end(), [&](const place& drop) {
      return drop.first <= block.first && block.first + block.second <= drop.first + drop.second;
    });
    EXPECT_TRUE(gone) << "the block at " << block.first << " is not dropped";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FixCase, ::testing::ValuesIn(testing::fix_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A file that cannot be mended as asked: nothing is planned, and the status says why.
TEST(FixRefusal, StatusesAsTheConsoleGivesThemAndForWhatNamesNoImage) {
  const auto options_of = [](void (*set)(fix_options&)) { return testing::with(set); };
  struct refusal {
    std::string_view name;
    gif_bytes input;
    fix_options options;
    exit_status status;
  };
  const gif_bytes two_images = testing::put_together({"screen", "image1", "image2", "trailer"});
  const std::vector<refusal> refusals = {
      {"empty", {}, {}, exit_not_gif},
      {"not_gif", {'P', 'N', 'G', 0, 0, 0}, options_of([](fix_options& o) { o.trailer = true; }),
       exit_not_gif},
      {"cut_in_screen", {'G', 'I', 'F', '8', '9', 'a', 8, 0},
       options_of([](fix_options& o) { o.trailer = o.cut_partial = true; }), exit_not_gif},
      {"cut_in_global_table", gif_bytes(two_images.begin(), two_images.begin() + 20),
       options_of([](fix_options& o) { o.trailer = true; }), exit_not_gif},
      {"cut_in_data_without_a_mend",
       testing::put_together({"screen", "image1", "image_cut_in_data"}),
       options_of([](fix_options& o) { o.strip = strip_comments; }), exit_eof_in_sub_block},
      {"cut_at_length_without_a_mend",
       testing::put_together({"screen", "image1", "image_cut_at_length"}),
       options_of([](fix_options& o) { o.drop_stray = o.drop_trailing = true; }),
       exit_eof_before_length},
      {"junk_after_terminator_cut_without_drop_trailing",
       testing::put_together({"screen", "image1", "trailer", "junk"}),
       options_of([](fix_options& o) { o.drop_stray = true; }), exit_eof_in_sub_block},
      {"frames_past_the_last", two_images,
       options_of([](fix_options& o) { o.frames = {{3, 0}}; }), exit_usage},
      {"frames_all_past", two_images,
       options_of([](fix_options& o) { o.frames = {{5, 5}, {7, 9}}; }), exit_usage},
      {"delay_of_an_image_past_the_last", two_images,
       options_of([](fix_options& o) { o.delays = {{3, 10}}; }), exit_usage},
  };
  for (const refusal& r : refusals) {
    byte_source in = memory_source(r.input);
    const fix_plan plan = make_fix_plan(in, r.options);
    EXPECT_EQ(plan.status, r.status) << r.name << ": " << plan.refusal;
    EXPECT_FALSE(plan.refusal.empty()) << r.name;
    EXPECT_TRUE(plan.pieces.empty()) << r.name;
  }
}

std::FILE* file_of(const gif_bytes& bytes) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
  return file;
}

std::string contents_of(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) != 0;) {
    text.append(chunk, got);
  }
  return text;
}

// The copy into a file, by the kernel where it can and by reads and writes into a pipe, which
// it cannot copy into, gives the bytes of the copy into memory; an input shorter than at its
// scan is told, and not taken for the end of a run.
TEST(FixWriter, IntoAFileOrAPipeAsIntoMemoryAndAShrunkInputIsTold) {
  const testing::fix_case& c = testing::fix_cases()[5];  // a cut file mended
  const gif_bytes input = testing::put_together(c.input);
  const fixed in_memory = fix(input, c.options);
  ASSERT_EQ(in_memory.plan.status, exit_ok);
  ASSERT_FALSE(in_memory.plan.unchanged());
  const std::string expected(in_memory.output.begin(), in_memory.output.end());

  std::FILE* in = file_of(input);
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(in != nullptr && out != nullptr);
  std::setvbuf(out, nullptr, _IONBF, 0);
  EXPECT_EQ(write_fix_to_file(in, in_memory.plan, out).result, fix_write_result::written);
  EXPECT_EQ(contents_of(out), expected);
  std::fclose(out);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* pipe_out = ::fdopen(ends[1], "wb");
  ASSERT_NE(pipe_out, nullptr);
  std::setvbuf(pipe_out, nullptr, _IONBF, 0);
  // A few hundred bytes: the pipe holds them all with no one reading yet.
  EXPECT_EQ(write_fix_to_file(in, in_memory.plan, pipe_out).result, fix_write_result::written);
  std::fclose(pipe_out);
  std::string piped;
  char chunk[512];
  for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
    piped.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  EXPECT_EQ(piped, expected);
  std::fclose(in);

  const gif_bytes shrunk(input.begin(), input.begin() + 40);
  std::FILE* short_in = file_of(shrunk);
  std::FILE* short_out = std::tmpfile();
  ASSERT_TRUE(short_in != nullptr && short_out != nullptr);
  EXPECT_EQ(write_fix_to_file(short_in, in_memory.plan, short_out).result,
            fix_write_result::input_changed);
  std::string ignored;
  EXPECT_EQ(write_fix(short_in, in_memory.plan, append_to_string, &ignored).result,
            fix_write_result::input_changed);
  std::fclose(short_in);
  std::fclose(short_out);
}

// The blocks of a file as the scan finds them, each with its bytes, for the corpus: a block
// kept must come out as the same bytes.
struct block_list : listener_base {
  struct block {
    bool image = false;
    std::uint8_t code = 0;
    std::uint64_t offset = 0, end = 0;
  };
  std::vector<block> blocks;
  void image(const auto& image) { blocks.push_back({true, 0, image.offset, 0}); }
  void image_data(const auto& data) { blocks.back().end = data.end; }
  void extension(const auto& extension) {
    blocks.push_back({false, extension.code, extension.offset, 0});
  }
  void extension_data(const auto& data) { blocks.back().end = data.end; }
};

std::vector<std::string> blocks_of(const gif_bytes& gif, bool images) {
  block_list list;
  byte_source in = memory_source(gif);
  run_scan(in, list);
  std::vector<std::string> out;
  for (const auto& block : list.blocks) {
    if (block.image != images) continue;
    out.emplace_back(gif.begin() + static_cast<std::ptrdiff_t>(block.offset),
                     gif.begin() + static_cast<std::ptrdiff_t>(block.end));
  }
  return out;
}

// Every file of the corpus through each strip: the images come out as they went in, in order;
// so do the extensions that are not of the kind stripped; none of that kind is left.
TEST(FixCorpus, EveryStripKeepsTheImagesAndTheOtherBlocksByteForByte) {
  namespace fs = std::filesystem;
  const fs::path corpus = fs::path(QUARVEL_SOURCE_DIR) / ".." / "shared" / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus beside the project";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 100u);
  const unsigned strips[] = {strip_comments, strip_xmp, strip_icc, strip_plain_text,
                             strip_unknown_applications, strip_all_metadata};
  int mended = 0;
  for (const fs::path& path : files) {
    std::ifstream stream(path, std::ios::binary);
    const gif_bytes input{std::istreambuf_iterator<char>(stream), {}};
    for (const unsigned strip : strips) {
      fix_options options;
      options.strip = strip;
      const fixed result = fix(input, options);
      if (result.plan.status != exit_ok) {
        byte_source in = memory_source(input);
        listener_base ignored;
        const exit_status scanned = run_scan(in, ignored);
        // Refused with the console's status, or as no GIF for a cut screen or table.
        EXPECT_TRUE(result.plan.status == scanned || result.plan.status == exit_not_gif)
            << path << ": " << result.plan.refusal;
        continue;
      }
      ASSERT_EQ(result.written.result, fix_write_result::written) << path;
      EXPECT_EQ(blocks_of(result.output, true), blocks_of(input, true)) << path;
      // The extensions left, against the input's without those of the kind stripped; the kind
      // judged by the plan's own words, so a drop of any other kind shows as a difference.
      std::vector<std::string> left = blocks_of(input, false);
      std::vector<std::string> dropped;
      for (const fix_change& change : result.plan.changes) {
        EXPECT_EQ(change.action, change_action::drop) << path;
        EXPECT_EQ(change.reason, "strip") << path;
        dropped.emplace_back(input.begin() + static_cast<std::ptrdiff_t>(change.offset),
                             input.begin() + static_cast<std::ptrdiff_t>(change.offset +
                                                                        change.bytes));
        const std::string_view kind = change.kind;
        const bool of_kind =
            (kind == "comment" && (strip & strip_comments)) ||
            (kind == "xmp" && (strip & strip_xmp)) || (kind == "icc" && (strip & strip_icc)) ||
            (kind == "plain_text" && (strip & strip_plain_text)) ||
            (kind == "application" && (strip & strip_unknown_applications));
        EXPECT_TRUE(of_kind) << path << ": " << kind;
      }
      for (const std::string& block : dropped) {
        const auto at = std::find(left.begin(), left.end(), block);
        ASSERT_NE(at, left.end()) << path << ": a drop that is not a whole extension";
        left.erase(at);
      }
      EXPECT_EQ(blocks_of(result.output, false), left) << path;
      EXPECT_EQ(result.output.size(), result.plan.output_bytes) << path;
      if (!result.plan.unchanged()) ++mended;
    }
  }
  // The corpus holds comments and applications of each kind: a strip that never struck would
  // prove nothing.
  EXPECT_GT(mended, 50);
}

}  // namespace
}  // namespace quarvel
