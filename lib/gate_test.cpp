// The library's check, through the installed headers alone: the bombs a service meets,
// refused by the limits it would set, a file that cannot be read left unjudged, and the
// verdicts and costs of the examples and the corpus held to quarvel-json's lines.
#include "quarvel/gate.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/json_parse.h"
#include "testing/lzw_reference.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using quarvel::testing::gif_bytes;
namespace fixture = quarvel::testing;

// What a service that takes uploads might hold them to.
quarvel::limits service_limits() {
  quarvel::limits set;
  set.bytes = 10'000'000;
  set.total_pixels = 100'000'000;
  set.area_sum = 100'000'000;
  set.frames = 1000;
  // Needed beside the numeric limits: input that is no GIF has no pixels or frames to exceed them,
  // and is refused by this requirement alone.
  set.require_opens = true;
  return set;
}

// Turns each reason into one line of text, in the verdict's order, so that whole lists compare at
// once: a limit as name, maximum and value, such as "frames 2 3", and a requirement as "require
// complete". A nonempty `required` tells the second kind from the first.
std::vector<std::string> reasons_of(const quarvel::check_result& checked) {
  std::vector<std::string> reasons;
  for (const quarvel::limit_reason& reason : checked.verdict.reasons) {
    reasons.push_back(reason.required.empty()
                          ? std::string(reason.limit) + " " + std::to_string(reason.max) + " " +
                                std::to_string(reason.value)
                          : "require " + std::string(reason.required));
  }
  return reasons;
}

TEST(LibraryCheck, AStillPictureWithinTheLimitsIsAccepted) {
  const gif_bytes gif = fixture::small_file();
  const quarvel::check_result checked = quarvel::check_memory(gif.data(), gif.size(),
                                                              service_limits());
  EXPECT_TRUE(checked.judged);
  EXPECT_TRUE(checked.verdict.accept);
  EXPECT_TRUE(checked.verdict.reasons.empty());
  EXPECT_EQ(checked.scan.status, quarvel::scan_status::ok);
  EXPECT_EQ(checked.scan.bytes, gif.size());
  EXPECT_TRUE(checked.playback.opens);
  EXPECT_EQ(checked.cost.canvas_pixels, 4u);
  EXPECT_EQ(checked.cost.frames, 1u);
  EXPECT_EQ(checked.cost.data_bytes, 2u);
  EXPECT_FALSE(checked.cost.data_pixels_given);  // no requirement asked for the check
}

TEST(LibraryCheck, A35ByteHeaderOf65535By65535IsRefusedForItsPixels) {
  // The 35 bytes are 13 of header and screen, 6 for two colors, 10 of image descriptor, 1 of code
  // size, 4 of data chain and the trailer.
  gif_bytes gif = fixture::screen(65535, 65535, 0x80, 0, 0, "GIF89a");
  fixture::append(gif, {0, 0, 0, 255, 255, 255});
  fixture::append_image_descriptor(gif, 0, 0, 65535, 65535, 0x00);
  fixture::append(gif, {2});
  fixture::append_chain(gif, {2});
  fixture::append(gif, {';'});
  ASSERT_EQ(gif.size(), 35u);
  const quarvel::check_result checked =
      quarvel::check_memory(gif.data(), gif.size(), service_limits());
  EXPECT_TRUE(checked.judged);
  EXPECT_FALSE(checked.verdict.accept);
  // 65535 x 65535 is 4,294,836,225 pixels, which just fits in 32 bits; at four bytes a pixel the
  // figure is 17,179,344,900, which does not, so the cost has to be reckoned in 64 bits.
  EXPECT_EQ(checked.cost.rgba_bytes, 17179344900u);
  const std::vector<std::string> reasons = reasons_of(checked);
  // Asserted, since the next lines index the list; further reasons may follow these two. The
  // single image covers the whole canvas, so both sums come to the same number.
  ASSERT_GE(reasons.size(), 2u);
  EXPECT_EQ(reasons[0], "total_pixels 100000000 4294836225");
  EXPECT_EQ(reasons[1], "area_sum 100000000 4294836225");
}

TEST(LibraryCheck, AHeaderThatClaimsMoreThanItsDataHoldsIsNotComplete) {
  // 4,000 x 4,000 declared, within the pixel limits of many a service; the data makes eight.
  gif_bytes gif = fixture::screen(4000, 4000, 0x81, 0, 0, "GIF89a");
  fixture::append_colors(gif, 4);
  fixture::append_image_descriptor(gif, 0, 0, 4000, 4000, 0x00);
  // Eight color indices, encoded and packed at a minimum code size of 2, which suits the four
  // colors of the table.
  const auto packed =
      quarvel::reference::pack(quarvel::reference::encode({0, 1, 2, 3, 3, 2, 1, 0}, 2), 2);
  // The code size, then the length of a single sub-block. One length byte can say at most 255,
  // which eight pixels stay far below; the 0 appended after the data ends the chain.
  fixture::append(gif, {2, static_cast<int>(packed.bytes.size())});
  gif.insert(gif.end(), packed.bytes.begin(), packed.bytes.end());
  fixture::append(gif, {0, ';'});
  quarvel::limits set;
  set.total_pixels = 20'000'000;
  const quarvel::check_result trusted = quarvel::check_memory(gif.data(), gif.size(), set);
  EXPECT_TRUE(trusted.verdict.accept);  // the header alone passes
  // The only change between the two checks, so the refusal comes from it alone. It also has the
  // image data decoded, which is why data_pixels is given here: 8, against the 16,000,000 the
  // descriptor declares.
  set.require_complete = true;
  const quarvel::check_result checked = quarvel::check_memory(gif.data(), gif.size(), set);
  EXPECT_FALSE(checked.verdict.accept);
  EXPECT_EQ(reasons_of(checked), (std::vector<std::string>{"require complete"}));
  EXPECT_TRUE(checked.cost.data_pixels_given);
  EXPECT_EQ(checked.cost.data_pixels, 8u);
  EXPECT_EQ(checked.cost.area_sum, 16'000'000u);
}

// A stream that hands out `bytes` a few at a time, and fails with EIO at `fail_at` when that
// lies within them.
struct trickle {
  const gif_bytes* bytes;
  std::size_t at = 0;
  std::size_t fail_at = SIZE_MAX;

  // Gives at most seven bytes a call, so a short count with no error does not mean the end; only a
  // count of 0 does. At `fail_at` it sets EIO and still returns the bytes copied in that call:
  // with 40, five calls give seven bytes each and the sixth gives five and the error. The position
  // stays there, so a further call would fail again.
  static std::size_t read(void* from, unsigned char* into, std::size_t capacity, int& error) {
    auto& stream = *static_cast<trickle*>(from);
    std::size_t got = 0;
    while (got < capacity && got < 7 && stream.at < stream.bytes->size()) {
      if (stream.at == stream.fail_at) {
        error = EIO;
        return got;
      }
      into[got++] = (*stream.bytes)[stream.at++];
    }
    return got;
  }
};

TEST(LibraryCheck, AStreamIsJudgedAsItsBytesAreAndAFailedReadIsNot) {
  gif_bytes gif = fixture::screen(300, 200, 0x00, 0, 0, "GIF89a");
  // Each frame covers 300 x 200, or 60,000 pixels. Three make 180,000, over the limit of 150,000,
  // and are one frame more than the two allowed, so both limits must be reported, frames first.
  for (int i = 0; i < 3; ++i) {
    fixture::append_image_descriptor(gif, 0, 0, 300, 200, 0x00);
    fixture::append(gif, {2});
    fixture::append_chain(gif, {1});
  }
  fixture::append(gif, {';'});
  quarvel::limits set;
  set.frames = 2;
  set.total_pixels = 150'000;
  trickle whole{&gif};
  const quarvel::check_result streamed = quarvel::check_stream(trickle::read, &whole, set);
  const quarvel::check_result in_memory = quarvel::check_memory(gif.data(), gif.size(), set);
  EXPECT_TRUE(streamed.judged);
  EXPECT_EQ(reasons_of(streamed),
            (std::vector<std::string>{"frames 2 3", "total_pixels 150000 180000"}));
  EXPECT_EQ(reasons_of(streamed), reasons_of(in_memory));
  EXPECT_EQ(streamed.scan.bytes, gif.size());
  // A read that fails after the first frame: the frames before it would pass, yet nothing is
  // said of what never came.
  trickle failing{&gif, 0, 40};
  // The screen takes 13 bytes and each frame 14, so the first frame ends at byte 27 and offset 40
  // is the last byte of the second. Two frames of 120,000 pixels in all would keep within both
  // limits, which is why the verdict must be withheld rather than reached from what was read.
  const quarvel::check_result failed = quarvel::check_stream(trickle::read, &failing, set);
  EXPECT_EQ(failed.scan.status, quarvel::scan_status::read_failed);
  EXPECT_FALSE(failed.judged);
  EXPECT_FALSE(failed.verdict.accept);
  EXPECT_TRUE(failed.verdict.reasons.empty());
  // A null reader is turned away before any read, and like a failed open leaves the result
  // unjudged.
  EXPECT_FALSE(quarvel::check_stream(nullptr, nullptr, set).judged);
}

TEST(LibraryCheck, AFileThatCannotBeReadIsNotJudged) {
  const quarvel::check_result missing =
      quarvel::check_file(QUARVEL_SOURCE_DIR "/examples/no-such.gif", service_limits());
  EXPECT_FALSE(missing.judged);
  EXPECT_EQ(missing.scan.status, quarvel::scan_status::not_opened);
  EXPECT_EQ(missing.scan.error, ENOENT);
  EXPECT_FALSE(missing.verdict.accept);
  EXPECT_TRUE(missing.verdict.reasons.empty());
  // On POSIX fopen opens a directory and only the first read fails. The library makes that read
  // while opening, so EISDIR arrives as an error of the open.
  const quarvel::check_result directory =
      quarvel::check_file(QUARVEL_SOURCE_DIR "/examples", service_limits());
  EXPECT_FALSE(directory.judged);
  EXPECT_EQ(directory.scan.error, EISDIR);
  // Not a GIF is read, and judged: it does not open.
  const gif_bytes not_gif = {'G', 'I', 'X'};
  const quarvel::check_result refused =
      quarvel::check_memory(not_gif.data(), not_gif.size(), service_limits());
  EXPECT_TRUE(refused.judged);
  EXPECT_EQ(reasons_of(refused), (std::vector<std::string>{"require opens"}));
}

#ifndef QUARVEL_EMULATOR
// Empty unless the build names an emulator, and then the command below starts with the program
// itself.
#define QUARVEL_EMULATOR ""
#endif

#ifdef QUARVEL_JSON_BINARY
// The same limits as a policy: each file's verdict and cost are those of quarvel-json's line.
TEST(LibraryCheck, AgreesWithQuarvelJsonsVerdicts) {
  const std::vector<fs::path> files = fixture::gif_files_in(
      {QUARVEL_SOURCE_DIR "/examples", QUARVEL_SOURCE_DIR "/../shared/corpus"});
  // Guards against a directory that is missing or empty, with which the loop would compare next to
  // nothing.
  ASSERT_GE(files.size(), 5u);
  quarvel::limits set;
  set.bytes = 200'000;
  set.frames = 20;
  set.total_pixels = 2'000'000;
  set.duration_ms = 3000;
  set.require_complete = true;
  const fs::path policy = fs::temp_directory_path() / ("gate_test_policy_" +
                                                       std::to_string(::getpid()) + ".json");
  {
    std::FILE* out = std::fopen(policy.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // These numbers repeat the members of `set` above and must change along with them, or the two
    // sides would judge by different limits.
    std::fputs("{\"bytes\": 200000, \"frames\": 20, \"total_pixels\": 2000000, "
               "\"duration_ms\": 3000, \"require\": \"complete\"}", out);
    std::fclose(out);
  }
  std::size_t refused = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    // Through the emulator of a cross build, where the program cannot run by itself.
    const std::string emulator = QUARVEL_EMULATOR;
    const std::string command = (emulator.empty() ? "" : emulator + " ") +
                                std::string(QUARVEL_JSON_BINARY) + " -j 1 --policy '" +
                                policy.string() + "' '" + file.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string line;
    char chunk[65536];
    // Reads until the pipe is at its end, as a line may be longer than one chunk, and a single
    // read may return only part of it.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) != 0;) {
      line.append(chunk, got);
    }
    pclose(pipe);
    std::string error;
    // Only the first line is parsed. Without a newline, find gives npos and substr takes the whole
    // output.
    const auto object = quarvel::testing::parse_json(line.substr(0, line.find('\n')), error);
    ASSERT_TRUE(object) << error;
    const quarvel::check_result checked = quarvel::check_file(file.c_str(), set);
    const auto* verdict = object->find("verdict");
    ASSERT_NE(verdict, nullptr);
    // The program writes an object as the verdict only for a file it judged. Asserted, because the
    // lookups below need that object; a file neither side judged has nothing more to compare.
    ASSERT_EQ(verdict->type == quarvel::testing::json_value::kind::object, checked.judged);
    if (!checked.judged) continue;
    EXPECT_EQ(verdict->find("accept")->truth, checked.verdict.accept);
    std::vector<std::string> reasons;
    // Rebuilds each reason in the form reasons_of gives, so the comparison covers the order as
    // well as the contents. A number under "max" marks a limit, a text there a requirement.
    for (const auto& reason : verdict->find("reasons")->items) {
      const auto& max = *reason.find("max");
      reasons.push_back(max.exact ? reason.find("limit")->text + " " + std::to_string(max.integer) +
                                        " " + std::to_string(reason.find("value")->integer)
                                  : "require " + max.text);
    }
    EXPECT_EQ(reasons, reasons_of(checked));
    refused += checked.verdict.accept ? 0 : 1;
    const auto& cost = *object->find("cost");
    if (cost.type != quarvel::testing::json_value::kind::object) {
      EXPECT_EQ(checked.cost.total_pixels, 0u);  // not a GIF
      continue;
    }
    EXPECT_EQ(cost.find("total_pixels")->integer, checked.cost.total_pixels);
    EXPECT_EQ(cost.find("area_sum")->integer, checked.cost.area_sum);
    EXPECT_EQ(cost.find("data_bytes")->integer, checked.cost.data_bytes);
    // Comparable because both sides are asked for completeness, which has the image data decoded
    // and its pixels counted.
    EXPECT_EQ(cost.find("data_pixels")->integer, checked.cost.data_pixels);
  }
  fs::remove(policy);
  // Limits that refuse some files and accept others, or the comparison shows little.
  EXPECT_GT(refused, 0u);
  // Together with the check above, at least one file must be refused and at least one not, so a
  // side that gave the same answer to everything could not pass.
  EXPECT_LT(refused, files.size());
}
#endif

}  // namespace
