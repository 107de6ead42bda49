// What the extensions say, as the JSON line writes it while the scan reads them: the same line
// whatever the reads (the bytes in memory, a file in small reads, a stream), and the texts what
// the bytes hold, worked out apart from the writer (json/meaning_checks.h).
#include "json/json_meaning.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/json_checks.h"
#include "json/json_parse.h"
#include "json/json_writer.h"
#include "scan/test_support.h"

namespace quarvel {
namespace {

using testing::append;
using testing::gif_bytes;

// The screen of a GIF89a file, 4x4, four colours.
gif_bytes screen89() {
  gif_bytes gif = testing::screen(4, 4, 0x81, 0, 0, "GIF89a");
  testing::append_colors(gif, 4);
  return gif;
}

// '!', `code` and the sub-blocks, each as given (1 to 255 bytes), then the terminator unless
// `terminated` is false.
void append_extension(gif_bytes& gif, int code, const std::vector<std::string>& blocks,
                      bool terminated = true) {
  append(gif, {'!', code});
  for (const std::string& block : blocks) {
    gif.push_back(static_cast<unsigned char>(block.size()));
    testing::append_text(gif, block);
  }
  if (terminated) gif.push_back(0);
}

// `text` in sub-blocks of `size` bytes, the last one shorter.
std::vector<std::string> blocks_of(std::string_view text, std::size_t size = 255) {
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < text.size(); at += size) {
    blocks.emplace_back(text.substr(at, size));
  }
  return blocks;
}

void append_image(gif_bytes& gif) {
  testing::append_image_descriptor(gif, 0, 0, 1, 1, 0);
  append(gif, {2, 2, 0x4C, 0x01, 0});
}

const std::vector<std::string> plain_text_header = {std::string(12, '\x01')};

// A file of the test's own, removed at the end; the process's id in its name, for the suites of
// several builds run at once, and a counter and an address can be the same in two of them.
class scratch_file {
 public:
  explicit scratch_file(const gif_bytes& bytes) {
    const char* directory = std::getenv("TMPDIR");
    path_ = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
            "/quarvel-meaning-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) +
            "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".gif";
    write(bytes);
  }
  ~scratch_file() { std::remove(path_.c_str()); }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;

  void write(const gif_bytes& bytes) const {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    ASSERT_EQ(std::fclose(file), 0);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  static inline int counter_ = 0;
};

// The line of the file at `path`, read with the program's own reads.
checks::json_outcome json_of_file(const std::string& path, const json_options& options) {
  checks::json_outcome outcome;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return outcome;
  std::vector<unsigned char> buffer(4096);  // small reads: a text goes over many of them
  byte_source in = file_source(file, buffer, 1000);
  output_buffer& out = testing::text_report(outcome.text);
  outcome.status = write_json_line(in, "f", options, out);
  flush(out);
  std::fclose(file);
  return outcome;
}

// A stream that is not a file, as the library's caller may hand over.
struct bytes_stream {
  const gif_bytes* bytes;
  std::size_t at = 0;
};

std::size_t read_stream(void* from, unsigned char* into, std::size_t capacity, int&) {
  auto& stream = *static_cast<bytes_stream*>(from);
  const std::size_t count = std::min(capacity, stream.bytes->size() - stream.at);
  std::copy_n(stream.bytes->begin() + static_cast<std::ptrdiff_t>(stream.at), count, into);
  stream.at += count;
  return count;
}

checks::json_outcome json_of_stream(const gif_bytes& gif, const json_options& options) {
  checks::json_outcome outcome;
  bytes_stream stream{&gif};
  std::vector<unsigned char> buffer(4096);
  byte_source in = stream_source(read_stream, &stream, buffer, buffer.size());
  output_buffer& out = testing::text_report(outcome.text);
  outcome.status = write_json_line(in, "f", options, out);
  flush(out);
  return outcome;
}


struct text_case {
  const char* name;
  gif_bytes gif;
};

std::vector<text_case> text_cases() {
  std::vector<text_case> cases;
  const auto add = [&](const char* name, auto&& build) {
    gif_bytes gif = screen89();
    build(gif);
    cases.push_back({name, std::move(gif)});
  };
  std::string long_text;
  for (int i = 0; long_text.size() < 5000; ++i) long_text += "line " + std::to_string(i) + "; ";
  add("texts longer than a window", [&](gif_bytes& gif) {
    append_extension(gif, 0xFE, blocks_of(long_text));
    append_image(gif);
    append_extension(gif, 0xFE, blocks_of(long_text.substr(0, 1800), 200));
    append(gif, {';'});
  });
  add("many texts straddling windows", [&](gif_bytes& gif) {
    for (int i = 0; i < 40; ++i) {
      append_extension(gif, 0xF9, {std::string("\x04\x05\x00\x00", 4)});
      append_extension(gif, 0xFE, blocks_of(long_text.substr(static_cast<std::size_t>(i), 300)));
      append_image(gif);
    }
    append(gif, {';'});
  });
  // é (C3 A9), € (E2 82 AC), 𝄞 (F0 9D 84 9E) split between sub-blocks at every place, and a C1
  // control (C2 85) split too.
  add("characters split between sub-blocks", [&](gif_bytes& gif) {
    append_extension(gif, 0xFE, {"ab\xC3", "\xA9z"});
    append_extension(gif, 0xFE, {"\xE2", "\x82", "\xAC", "x\xE2\x82", "\xACy"});
    append_extension(gif, 0xFE, {"\xF0\x9D", "\x84\x9E", "\xF0", "\x9D\x84\x9E!"});
    append_extension(gif, 0xFE, {"c1 \xC2", "\x85 end"});
    append(gif, {';'});
  });
  add("texts that are not UTF-8", [&](gif_bytes& gif) {
    append_extension(gif, 0xFE, {"caf\xE9"});                 // Latin-1
    append_extension(gif, 0xFE, {"\x80 stray", " and cut \xE2\x82"});  // ends inside a sequence
    append_extension(gif, 0xFE, {"\xE0\x80\x80 overlong \xED\xA0\x80 surrogate \xF4\x90"});
    append_extension(gif, 0xFE, {"\xC3", "A"});  // a lead byte that the next block does not go on
    append_extension(gif, 0xFE, blocks_of(std::string(600, 'q') + "\xFF" + std::string(600, 'r')));
    append(gif, {';'});
  });
  add("plain text and escapes", [&](gif_bytes& gif) {
    std::vector<std::string> blocks = plain_text_header;
    blocks.push_back("quote \" backslash \\ tab \t nul " + std::string(1, '\0') + " del \x7F");
    blocks.push_back("second block");
    append_extension(gif, 0xF9, {std::string("\x01\x00\x00\x02", 4)});
    append_extension(gif, 0x01, blocks);
    append_extension(gif, 0x01, {std::string(5, 'x'), "a grid too short"});
    append_extension(gif, 0x01, plain_text_header);  // no text
    append_extension(gif, 0xFE, {});                 // an empty comment
    append_extension(gif, 0xFF, {"NETSCAPE2.0", std::string("\x01\x00\x00", 3)});
    append_extension(gif, 0xFE, blocks_of(std::string(100, 'o'), 1));  // a byte a sub-block
    append(gif, {';'});
  });
  add("a chain cut inside its text", [&](gif_bytes& gif) {
    append_extension(gif, 0xFE, {"whole"});
    append_extension(gif, 0xFE, {"first"}, false);
    gif.push_back(9);  // says 9 bytes, and the file ends after 3
    testing::append_text(gif, "ond");
  });
  add("a chain cut at a length byte", [&](gif_bytes& gif) {
    append_extension(gif, 0xFE, blocks_of(long_text.substr(0, 700)), false);
  });
  add("a chain cut after a length byte", [&](gif_bytes& gif) {
    append_extension(gif, 0xFE, blocks_of(long_text.substr(0, 600)), false);
    gif.push_back(40);
  });
  return cases;
}


// Every way of reading a text gives the same line, and the line says what the bytes say: a
// text cut at every limit (0: none), a character split between sub-blocks or between reads,
// with the images kept aside in a temporary file.
TEST(JsonMeaning, TextsAreWhatTheBytesSayWhateverTheReads) {
  for (const text_case& c : text_cases()) {
    for (const std::size_t limit : {std::size_t{4096}, std::size_t{0}, std::size_t{1},
                                    std::size_t{2}, std::size_t{3}, std::size_t{5},
                                    std::size_t{256}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
      json_options options;
      options.text_limit = limit;
      const checks::json_outcome reference = checks::json_in_memory(c.gif, "f", options);
      std::string error;
      const auto line = testing::parse_json(reference.text, error);
      ASSERT_TRUE(line) << error;
      EXPECT_EQ(checks::meaning_disagreement(c.gif, *line, limit), "");
      if (limit == default_text_limit) {
        EXPECT_EQ(checks::json_disagreement(
                      c.gif, checks::scan_in_memory(c.gif, color_opt::hexadecimal), reference.text),
                  "");
      }
      EXPECT_EQ(json_of_stream(c.gif, options).text, reference.text);
      const scratch_file file(c.gif);
      const checks::json_outcome read = json_of_file(file.path(), options);
      EXPECT_EQ(read.text, reference.text);
      EXPECT_EQ(read.status, reference.status);
      json_options aside = options;
      aside.side_limit = 16;
      EXPECT_EQ(checks::json_in_memory(c.gif, "f", aside).text, reference.text);
    }
  }
}

}  // namespace
}  // namespace quarvel
