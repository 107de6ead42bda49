// What the blocks say, held to a peer: Debian's `gifsicle --info` on the real files of
// ../shared/corpus and the examples, for each frame's delay, disposal and transparent index,
// the loop count and the comments. Skipped where gifsicle is not installed.
//
// The known differences, and the rule for each:
// - gifsicle gives up on a file it cannot read as a whole (exit status 1, or words on standard
//   error), stops at the terminator and passes over stray bytes: only files that quarvel scans
//   to a terminator with status 0 and no stray bytes, and that gifsicle reads without a word,
//   are compared.
// - gifsicle applies a Graphic Control to the next image even across a plain text, which it
//   does not draw either: files with a plain text are not compared.
// - gifsicle, as browsers do, keeps the loop count of a file's last block that has one: the
//   animation's loop count is compared, and the last of the extensions' own as well.
// - gifsicle prints a disposal only when it is not 0 and a delay only when it is not 0, and
//   writes a comment's line breaks, tabs, backslashes and other unprintable bytes as escapes
//   (\n, \r, \t, \\, \ooo): its words are read back so.
// - gifsicle prints the comments after the last image first, drops a comment of no bytes, and
//   ends a comment at its first zero byte, as a C string: the comments are compared as a set,
//   each up to its first zero byte, the empty ones left out, and whole (no --text-limit).
// - ImageMagick's `identify` (not run here) shows a loop count of N as N + 1 iterations...
//   which is quarvel's `plays`; gifsicle shows N as it is, as quarvel's `loop_count`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/json_checks.h"
#include "testing/json_parse.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

struct peer_frame {
  std::optional<unsigned> transparent;
  std::string disposal;  // empty: none printed
  unsigned delay_cs = 0;
};

struct peer_info {
  bool read = false;  // exit status 0 and nothing on standard error
  std::vector<peer_frame> frames;
  std::optional<unsigned> loop_count;  // 0: for ever
  std::vector<std::string> comments;
};

// gifsicle's escapes undone: \n \r \t \\ and \ooo.
std::string unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\' || at + 1 == text.size()) {
      bytes += text[at];
      continue;
    }
    const char next = text[++at];
    if (next == 'n') {
      bytes += '\n';
    } else if (next == 'r') {
      bytes += '\r';
    } else if (next == 't') {
      bytes += '\t';
    } else if (next >= '0' && next <= '7' && at + 2 < text.size()) {
      bytes +=
          static_cast<char>((next - '0') * 64 + (text[at + 1] - '0') * 8 + (text[at + 2] - '0'));
      at += 2;
    } else {
      bytes += next;
    }
  }
  return bytes;
}

std::optional<std::string> run(const std::string& command, int& status) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) != 0;) {
    output.append(chunk, got);
  }
  status = pclose(pipe);
  return output;
}

bool gifsicle_installed() {
  int status = 0;
  const auto version = run("gifsicle --version 2>/dev/null", status);
  return version && status == 0 && version->find("Gifsicle") != std::string::npos;
}

peer_info gifsicle_info(const fs::path& file, const fs::path& errors) {
  peer_info info;
  int status = 0;
  const auto output =
      run("gifsicle --info '" + file.string() + "' 2>'" + errors.string() + "'", status);
  info.read = output && status == 0 && fs::file_size(errors) == 0;
  if (!info.read) return info;
  std::size_t start = 0;
  while (start < output->size()) {
    const std::size_t end = output->find('\n', start);
    const std::string line = output->substr(start, end - start);
    start = end == std::string::npos ? output->size() : end + 1;
    if (line.starts_with("  + image #")) {
      peer_frame frame;
      if (const std::size_t at = line.find(" transparent "); at != std::string::npos) {
        frame.transparent = static_cast<unsigned>(std::stoul(line.substr(at + 13)));
      }
      info.frames.push_back(frame);
    } else if (line == "  loop forever") {
      info.loop_count = 0;
    } else if (line.starts_with("  loop count ")) {
      info.loop_count = static_cast<unsigned>(std::stoul(line.substr(13)));
    } else if (line.starts_with("    comment ") || line.starts_with("  end comment ")) {
      info.comments.push_back(unescaped(line.substr(line.find("comment ") + 8)));
    } else if (!info.frames.empty() &&
               (line.starts_with("    disposal ") || line.starts_with("    delay "))) {
      // "    disposal NAME delay S.CCs", either part alone.
      std::istringstream words(line);
      for (std::string word; words >> word;) {
        std::string value;
        words >> value;
        if (word == "disposal") {
          info.frames.back().disposal = value;
        } else if (word == "delay" && value.size() > 4) {
          const std::size_t point = value.find('.');
          info.frames.back().delay_cs = static_cast<unsigned>(
              std::stoul(value.substr(0, point)) * 100 + std::stoul(value.substr(point + 1, 2)));
        }
      }
    }
  }
  return info;
}

std::string disposal_name(std::uint64_t disposal) {
  constexpr const char* names[] = {"", "asis", "background", "previous", "4", "5", "6", "7"};
  return names[disposal & 7];
}

// Empty when quarvel-json's line of `bytes` says what gifsicle says; `compared` is false when a
// known difference rules the file out.
std::string peer_disagreement(const std::vector<unsigned char>& bytes, const peer_info& peer,
                              bool& compared) {
  compared = false;
  std::string error;
  json_options whole_texts;
  whole_texts.text_limit = 0;
  const auto line =
      testing::parse_json(checks::json_in_memory(bytes, "peer", whole_texts).text, error);
  if (!line) return "not JSON: " + error;
  const testing::json_value* status = line->find("status");
  const testing::json_value* terminator = line->find("terminator");
  const testing::json_value* unexpected = line->find("unexpected");
  const testing::json_value* images = line->find("images");
  const testing::json_value* extensions = line->find("extensions");
  if (!peer.read || status == nullptr || status->integer != 0 || !terminator->truth ||
      !unexpected->items.empty()) {
    return "";
  }
  std::optional<unsigned> last_loop;
  std::vector<std::string> comments;
  for (const testing::json_value& extension : extensions->items) {
    const std::string& kind = extension.find("kind")->text;
    if (kind == "plain_text") return "";
    if (kind == "comment") {
      std::string text;
      if (const testing::json_value* raw = extension.find("text_bytes")) {
        for (const testing::json_value& byte : raw->items) text += static_cast<char>(byte.integer);
      } else {
        text = extension.find("text")->text;
      }
      if (!text.empty()) comments.push_back(text.substr(0, text.find('\0')));
    }
    const testing::json_value* application = extension.find("application");
    if (application != nullptr && application->type == testing::json_value::kind::object) {
      const testing::json_value* loop = application->find("loop_count");
      if (loop != nullptr && loop->exact) last_loop = static_cast<unsigned>(loop->integer);
    }
  }
  compared = true;
  if (images->items.size() != peer.frames.size()) return "another number of images";
  for (std::size_t i = 0; i < peer.frames.size(); ++i) {
    const testing::json_value* control = images->items[i].find("control");
    peer_frame ours;
    if (control->type == testing::json_value::kind::object) {
      ours.disposal = disposal_name(control->find("disposal")->integer);
      ours.delay_cs = static_cast<unsigned>(control->find("delay_cs")->integer);
      const testing::json_value* index = control->find("transparent_index");
      if (index->exact) ours.transparent = static_cast<unsigned>(index->integer);
    }
    const std::string at = "image " + std::to_string(i + 1) + ": ";
    if (ours.transparent != peer.frames[i].transparent) return at + "another transparent index";
    if (ours.disposal != peer.frames[i].disposal) {
      return at + "disposal " + ours.disposal + ", gifsicle " + peer.frames[i].disposal;
    }
    if (ours.delay_cs != peer.frames[i].delay_cs) return at + "another delay";
  }
  if (last_loop != peer.loop_count) return "another loop count in the last application block";
  const testing::json_value* animation_loop = line->find("animation")->find("loop_count");
  const std::optional<unsigned> loop =
      animation_loop->exact ? std::optional(static_cast<unsigned>(animation_loop->integer))
                            : std::nullopt;
  if (loop != peer.loop_count) return "another loop count";
  std::vector<std::string> peer_comments = peer.comments;
  std::sort(comments.begin(), comments.end());
  std::sort(peer_comments.begin(), peer_comments.end());
  if (comments != peer_comments) return "other comments";
  return "";
}

TEST(MeaningPeer, GifsicleInfoSaysTheSame) {
  if (!gifsicle_installed()) GTEST_SKIP() << "gifsicle is not installed";
  std::vector<fs::path> files;
  for (const fs::path& folder : {fs::path(QUARVEL_SOURCE_DIR) / "examples",
                                 fs::path(QUARVEL_SOURCE_DIR) / ".." / "shared" / "corpus"}) {
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".gif") files.push_back(entry.path());
    }
  }
  // Named by the process, so that two runs of the tests at once do not share it.
  const fs::path errors =
      fs::temp_directory_path() / ("quarvel_gifsicle_errors_" + std::to_string(::getpid()));
  std::size_t compared_files = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    bool compared = false;
    EXPECT_EQ(peer_disagreement(bytes, gifsicle_info(file, errors), compared), "") << file;
    compared_files += compared ? 1 : 0;
  }
  fs::remove(errors);
  // The examples alone hold two animations with loop counts, delays and a comment.
  EXPECT_GE(compared_files, 2u);
  std::printf("compared with gifsicle --info: %zu of %zu files\n", compared_files, files.size());
}

}  // namespace
}  // namespace quarvel
