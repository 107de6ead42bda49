// What the extensions say, as the JSON line writes it while the scan reads them: the same line
// whatever the reads (the bytes in memory, a file in small reads, a stream), and the texts what
// the bytes hold, worked out apart from the writer (testing/meaning_checks.h).
#include "json/json_meaning.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/json_checks.h"
#include "testing/json_parse.h"
#include "json/json_writer.h"
#include "testing/test_support.h"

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

// What Python makes of each (bytes, limit) case: the bytes a text cut at the limit keeps (all
// of them at 0 or past the end; else the first `limit`, less a last sequence that is the start
// of some character's UTF-8 form, as Python's encoder writes every character), those bytes
// decoded with a U+FFFD for each byte of each error, and whether they are UTF-8. One run for
// all. (Its incremental decoder would not do for the cut: it holds back ED A0, a surrogate's
// start, for the sake of its surrogatepass handler.)
struct python_cut {
  std::string kept;
  std::string text;
  bool valid = false;
};

std::vector<python_cut> python_cuts(const std::vector<std::pair<std::string, std::size_t>>& cases) {
  constexpr std::string_view script = R"(import codecs, sys
codecs.register_error('each_byte', lambda e: ('\ufffd' * (e.end - e.start), e.end))
starts = set()
for point in range(0x110000):
    if 0xD800 <= point <= 0xDFFF:
        continue
    form = chr(point).encode('utf-8')
    starts.update(form[:n] for n in range(1, len(form)))
for line in sys.stdin:
    data, limit = line.split()
    data = bytes.fromhex(data[1:])
    limit = int(limit)
    kept = data
    if 0 < limit < len(data):
        kept = data[:limit]
        for back in range(1, 4):
            if kept[-back:] in starts:
                kept = kept[:-back]
                break
    try:
        kept.decode('utf-8')
        valid = 1
    except UnicodeDecodeError:
        valid = 0
    print('x' + kept.hex(), 'x' + kept.decode('utf-8', 'each_byte').encode('utf-8').hex(), valid)
)";
  const auto hex = [](std::string_view bytes) {
    std::string text = "x";
    for (const char c : bytes) {
      constexpr std::string_view digits = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
    return text;
  };
  const char* directory = std::getenv("TMPDIR");
  const std::string base =
      std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
      "/quarvel-cuts-" + std::to_string(::getpid());
  {
    std::FILE* file = std::fopen((base + ".py").c_str(), "w");
    std::FILE* input = std::fopen((base + ".in").c_str(), "w");
    EXPECT_TRUE(file != nullptr && input != nullptr);
    if (file == nullptr || input == nullptr) return {};
    std::fputs(std::string(script).c_str(), file);
    for (const auto& [bytes, limit] : cases) {
      std::fprintf(input, "%s %zu\n", hex(bytes).c_str(), limit);
    }
    std::fclose(file);
    std::fclose(input);
  }
  std::vector<python_cut> cuts;
  std::FILE* pipe = ::popen(("/usr/bin/python3 " + base + ".py <" + base + ".in").c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return cuts;
  const auto unhex = [](std::string_view text) {
    std::string bytes;
    for (std::size_t at = 1; at + 1 < text.size(); at += 2) {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16));
    }
    return bytes;
  };
  char kept[4096], text[4096];
  int valid = 0;
  while (std::fscanf(pipe, "%4095s %4095s %d", kept, text, &valid) == 3) {
    cuts.push_back({unhex(kept), unhex(text), valid != 0});
  }
  EXPECT_EQ(::pclose(pipe), 0);
  std::remove((base + ".py").c_str());
  std::remove((base + ".in").c_str());
  return cuts;
}

// A comment's text cut at every limit from none to past its length keeps every byte but those
// of a last character that the cut splits, and has its bytes beside it when what it keeps is
// not UTF-8: byte strings of every kind, valid sequences of each length, overlong forms,
// surrogates, past U+10FFFF, bytes F5 to FF, sequences cut short inside and at the end, in one
// sub-block and a byte a sub-block, held to Python's decoder. (E0 80 and F8 80 at a limit of
// 2 were cut to nothing, as if they began a character.)
TEST(JsonMeaning, TextCutAtEveryLimitKeepsTheBytesOfNoSplitCharacter) {
  const std::vector<std::string> texts = {
      "plain",
      "a\xC3\xA9z",                        // é
      "\xE2\x82\xAC\xE2\x82\xAC",          // €€
      "x\xF0\x9D\x84\x9E",                 // 𝄞
      "\xC2\x85\xC2\xA0.",                 // a C1 control, a no-break space
      "\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",  // the edges that are valid
      "\xE0\x80\x7A\x7A",                  // overlong
      "\xF8\x80\x7A\x7A",                  // a byte that leads nothing
      "\xC0\xAF\xC1\xBF",                  // overlong forms of two bytes
      "\xF0\x80\x80\x80z",                 // overlong of four
      "\xED\xA0\x80\xED\xBF\xBF",          // surrogates
      "\xF4\x90\x80\x80",                  // past U+10FFFF
      "\xF5\x80\xFE\xFF\xFB\xBF\xBF\xBF",  // F5 to FF
      "\x80\xBF\x80q",                     // continuation bytes alone
      "ab\xE2\x82",                        // a sequence cut short at the end
      "\xE2\x82x\xF0\x9D\x84y\xC3",        // and inside
      "\xE2\x82\xAC\xC3\xA9\xF0\x9D\x84\x9E\xE0\x80\x80\xF4\x90",
  };
  std::vector<std::pair<std::string, std::size_t>> cases;
  for (const std::string& text : texts) {
    for (std::size_t limit = 0; limit <= text.size() + 1; ++limit) cases.push_back({text, limit});
  }
  const std::vector<python_cut> expected = python_cuts(cases);
  ASSERT_EQ(expected.size(), cases.size()) << "no answer from /usr/bin/python3";
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& [text, limit] = cases[n];
    for (const std::size_t block : {std::size_t{255}, std::size_t{1}}) {
      SCOPED_TRACE(::testing::Message() << "case " << n << ", limit " << limit
                                        << ", sub-blocks of " << block);
      gif_bytes gif = screen89();
      append_extension(gif, 0xFE, blocks_of(text, block));
      append(gif, {';'});
      json_options options;
      options.text_limit = limit;
      std::string error;
      const auto line = testing::parse_json(checks::json_in_memory(gif, "f", options).text, error);
      ASSERT_TRUE(line) << error;
      const testing::json_value& comment = line->find("extensions")->items.at(0);
      ASSERT_NE(comment.find("text"), nullptr);
      EXPECT_EQ(comment.find("text")->text, expected[n].text);
      const testing::json_value* bytes = comment.find("text_bytes");
      EXPECT_EQ(bytes == nullptr, expected[n].valid);
      if (bytes != nullptr) {
        std::string held;
        for (const testing::json_value& byte : bytes->items) {
          held += static_cast<char>(byte.integer);
        }
        EXPECT_EQ(held, expected[n].kept);
      }
      EXPECT_TRUE(checks::detail::is_count(comment.find("text_length"), text.size()));
      EXPECT_EQ(checks::meaning_disagreement(gif, *line, limit), "");
    }
  }
}


// The fields a Graphic Control's `control` object has, as quarvel/control_fields.h lists them:
// the members that write one, in order.
std::vector<std::string> listed_keys() {
  std::vector<std::string> keys;
#define QUARVEL_CONTROL_KEY(name, type, read, key, words) \
  if (std::string_view(key) != "") keys.emplace_back(key);
  QUARVEL_CONTROL_FIELDS(QUARVEL_CONTROL_KEY)
#undef QUARVEL_CONTROL_KEY
  return keys;
}

TEST(JsonMeaning, ControlIsWhatItsFourBytesSayForEveryFlagsByte) {
  struct rest {
    std::uint8_t delay_low, delay_high, index;
  };
  const rest rests[] = {{0, 0, 0}, {10, 0, 255}, {0xFF, 0xFF, 7}, {0x34, 0x12, 128}};
  for (unsigned flags = 0; flags < 256; ++flags) {
    for (const rest& r : rests) {
      const unsigned char bytes[4] = {static_cast<unsigned char>(flags), r.delay_low,
                                      r.delay_high, r.index};
      const control_info fields = read_control(bytes);
      char text[128];
      const char* const end = write_control(text, &fields);
      const char* const start = text;
      // ,"control":{...} as the member of an object of its own.
      const std::string object = "{" + std::string(start + 1, end) + "}";
      std::string error;
      const std::optional<testing::json_value> value = testing::parse_json(object, error);
      ASSERT_TRUE(value) << error << " in " << object;
      const testing::json_value* control = value->find("control");
      ASSERT_NE(control, nullptr);
      SCOPED_TRACE(object);
      EXPECT_EQ(control->keys, listed_keys());
      // The bytes read by hand: the disposal method in bits 2 to 4, the user input flag in
      // bit 1, the transparency flag in bit 0; the delay a little-endian word.
      const testing::json_value* disposal = control->find("disposal");
      ASSERT_NE(disposal, nullptr);
      EXPECT_EQ(disposal->integer, (flags >> 2) & 7);
      const testing::json_value* user_input = control->find("user_input");
      ASSERT_NE(user_input, nullptr);
      EXPECT_EQ(user_input->type, testing::json_value::kind::boolean);
      EXPECT_EQ(user_input->truth, (flags & 2) != 0);
      const testing::json_value* index = control->find("transparent_index");
      ASSERT_NE(index, nullptr);
      if ((flags & 1) != 0) {
        EXPECT_TRUE(index->exact);
        EXPECT_EQ(index->integer, r.index);
      } else {
        EXPECT_EQ(index->type, testing::json_value::kind::null);
      }
      const testing::json_value* delay = control->find("delay_cs");
      ASSERT_NE(delay, nullptr);
      EXPECT_EQ(delay->integer, r.delay_low + 256u * r.delay_high);
      EXPECT_EQ(fields.flags, flags);
      EXPECT_EQ(fields.disposal, static_cast<int>((flags >> 2) & 7));
      EXPECT_EQ(fields.user_input, (flags & 2) != 0);
      EXPECT_EQ(fields.transparent, (flags & 1) != 0);
      EXPECT_EQ(fields.transparent_index, r.index);
      EXPECT_EQ(fields.delay_cs, r.delay_low + 256u * r.delay_high);
    }
  }
}

TEST(JsonMeaning, SchemaDescribesEachFieldOfAControlInTheListsWords) {
  std::ifstream in(QUARVEL_SOURCE_DIR "/json/quarvel-json.schema.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  const std::optional<testing::json_value> schema = testing::parse_json(text.str(), error);
  ASSERT_TRUE(schema) << error;
  const testing::json_value* defs = schema->find("$defs");
  ASSERT_NE(defs, nullptr);
  const testing::json_value* control = defs->find("control");
  ASSERT_NE(control, nullptr);
  const testing::json_value* choices = control->find("oneOf");
  ASSERT_TRUE(choices != nullptr && choices->items.size() == 2);
  const testing::json_value& object = choices->items[1];
  const testing::json_value* properties = object.find("properties");
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(properties->keys, listed_keys());
  std::vector<std::string> required;
  if (const testing::json_value* list = object.find("required")) {
    for (const testing::json_value& item : list->items) required.push_back(item.text);
  }
  EXPECT_EQ(required, listed_keys());
#define QUARVEL_CONTROL_WORDS(name, type, read, key, words)                             \
  if (std::string_view(key) != "") {                                                    \
    const testing::json_value* property = properties->find(key);                        \
    ASSERT_NE(property, nullptr) << key;                                                \
    const testing::json_value* description = property->find("description");             \
    ASSERT_NE(description, nullptr) << key;                                             \
    EXPECT_EQ(description->text, words) << key;                                         \
  }
  QUARVEL_CONTROL_FIELDS(QUARVEL_CONTROL_WORDS)
#undef QUARVEL_CONTROL_WORDS
}

}  // namespace
}  // namespace quarvel
