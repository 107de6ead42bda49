// The library as a caller sees it: only the API of quarvel/quarvel.h, linked against the shared
// library (the static one in a cross build). The fixtures are built with testing/test_support.h's
// byte builders, which are header-only.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "quarvel/quarvel.h"
#ifdef QUARVEL_JSON_BINARY
#include "quarvel/json.h"
#endif
#include "testing/control_cases.h"
#include "testing/lzw_reference.h"
#include "testing/test_support.h"

#ifndef QUARVEL_EMULATOR
#define QUARVEL_EMULATOR ""
#endif

namespace {

namespace fs = std::filesystem;

// A program of this build, as a shell command: through the emulator of a cross build.
std::string program(const char* binary) {
  return std::string(QUARVEL_EMULATOR) + (*QUARVEL_EMULATOR != '\0' ? " " : "") + binary;
}
using quarvel::testing::gif_bytes;
namespace fixture = quarvel::testing;

// Every call as one line, in the order of the calls: what a listener can tell of a scan.
struct recorder : quarvel::listener {
  std::string log;

  void add(std::string_view name, std::uint64_t offset, std::string_view more = {}) {
    log += std::string(name) + "@" + std::to_string(offset);
    if (!more.empty()) log += " " + std::string(more);
    log += "\n";
  }
  void header(const quarvel::header_info& h) override {
    add("header", 0,
        std::string(h.version) + " " + std::to_string(h.width) + "x" + std::to_string(h.height) +
            " colors " + std::to_string(h.colors));
  }
  void color_table(const quarvel::color_table_info& t) override {
    add("color_table", t.offset,
        "image " + std::to_string(t.image_number) + " colors " + std::to_string(t.colors) +
            " last " + std::to_string(t.entries[3 * t.colors - 1]));
  }
  void image(const quarvel::image_info& i) override {
    add("image", i.offset,
        std::to_string(i.number) + " " + std::to_string(i.width) + "x" + std::to_string(i.height));
  }
  void code_size(const quarvel::code_size_info& c) override {
    add("code_size", c.offset, std::to_string(c.code_size));
  }
  void image_data(const quarvel::image_data_info& d) override {
    add("image_data", d.offset,
        std::to_string(d.data_bytes) + " of " + std::to_string(d.possible_bytes));
  }
  void extension(const quarvel::extension_info& e) override {
    add("extension", e.offset, std::to_string(e.code));
  }
  void extension_data(const quarvel::extension_data_info& d) override {
    add("extension_data", d.offset, std::to_string(d.data_bytes));
  }
  void stray_bytes(const quarvel::stray_info& s) override {
    add("stray_bytes", s.offset, std::to_string(s.bytes));
  }
  void terminator(const quarvel::terminator_info& t) override { add("terminator", t.offset); }
  void warning(const quarvel::warning_info& w) override { add("warning", w.offset, w.text); }
  void fatal(const quarvel::fatal_info& f) override { add("fatal", f.offset, f.text); }
  void end(const quarvel::scan_result& r) override {
    add("end", r.bytes, "status " + std::to_string(static_cast<int>(r.status)));
  }
};

// The small file with an extension and three stray bytes before its image.
gif_bytes busy_file() {
  gif_bytes gif = fixture::screen(2, 2, 0x80);
  fixture::append(gif, {0, 0, 0, 255, 255, 255});
  fixture::append(gif, {'!', 0xF9});
  fixture::append_chain(gif, {4});
  fixture::append(gif, {7, 7, 7});
  fixture::append_image_descriptor(gif, 0, 0, 2, 2, 0x00);
  fixture::append(gif, {2});
  fixture::append_chain(gif, {2});
  fixture::append(gif, {';'});
  return gif;
}

TEST(Library, HandsEveryFactOnInFileOrder) {
  const gif_bytes gif = busy_file();
  recorder record;
  const quarvel::scan_result result = quarvel::scan_memory(gif.data(), gif.size(), record);
  EXPECT_EQ(record.log,
            "header@0 GIF87a 2x2 colors 2\n"
            "color_table@13 image 0 colors 2 last 255\n"
            "extension@19 249\n"
            "extension_data@19 4\n"
            "stray_bytes@27 3\n"
            "warning@30 3 bytes of unexpected data found before image 1.\n"
            "image@30 1 2x2\n"
            "code_size@40 2\n"
            "image_data@30 2 of 0\n"
            "terminator@45\n"
            "end@46 status 0\n");
  EXPECT_EQ(result.status, quarvel::scan_status::ok);
  EXPECT_EQ(result.bytes, gif.size());
  EXPECT_EQ(result.images, 1u);
  EXPECT_EQ(result.warnings, 1u);
  EXPECT_TRUE(result.terminator_seen);
  EXPECT_FALSE(result.sound());
}

gif_bytes without(gif_bytes gif, std::size_t last_bytes) {
  gif.erase(gif.end() - static_cast<std::ptrdiff_t>(last_bytes), gif.end());
  return gif;
}

// How each kind of file ends, with the message that says so: the statuses are the console
// program's, the words the report's on one line.
TEST(Library, EndsAsTheConsoleProgramDoes) {
  const gif_bytes small = fixture::small_file();
  struct end_case {
    const char* name;
    gif_bytes gif;
    quarvel::scan_status status;
    std::uint64_t warnings;
    bool sound;
    const char* last_message;
  };
  const end_case cases[] = {
      {"sound", small, quarvel::scan_status::ok, 0, true, ""},
      {"empty", {}, quarvel::scan_status::not_gif, 0, false, "NOT a GIF file"},
      {"not a GIF", {'P', 'N', 'G'}, quarvel::scan_status::not_gif, 0, false, "NOT a GIF file"},
      {"no terminator", without(small, 1), quarvel::scan_status::ok, 1, false,
       "GIF file terminator ';' was not found."},
      {"cut before the zero length byte", without(small, 2),
       quarvel::scan_status::eof_before_length, 0, false,
       "EOF reached before zero byte count of image was read."},
      {"cut inside a sub-block", without(small, 3), quarvel::scan_status::eof_in_sub_block, 0,
       false, "EOF reached inside image data block."},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    struct last_words : quarvel::listener {
      std::string text;
      void warning(const quarvel::warning_info& w) override { text = w.text; }
      void fatal(const quarvel::fatal_info& f) override { text = f.text; }
    } words;
    const quarvel::scan_result result = quarvel::scan_memory(c.gif.data(), c.gif.size(), words);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.warnings, c.warnings);
    EXPECT_EQ(result.sound(), c.sound);
    // A file that is not a GIF is read no further than its first byte.
    const std::size_t read = c.status == quarvel::scan_status::not_gif ? 1 : c.gif.size();
    EXPECT_EQ(result.bytes, std::min(read, c.gif.size()));
    EXPECT_EQ(words.text, c.last_message);
  }
}

// A chain cut inside a sub-block hands over its data through the same call as a whole chain,
// then the fatal fact; one cut where a length byte was due does the same.
TEST(Library, HandsOverTheDataOfACutChain) {
  const gif_bytes gif = busy_file();
  const struct {
    const char* name;
    std::size_t size;
    const char* last_calls;
  } cases[] = {
      {"inside the image's sub-block", 43,
       "code_size@40 2\n"
       "image_data@30 2 of 0 to 43 cut\n"
       "fatal@43 EOF reached inside image data block.\n"
       "end@43 status 2\n"},
      {"where the image's next length byte was due", 44,
       "code_size@40 2\n"
       "image_data@30 2 of 0 to 44 cut\n"
       "fatal@44 EOF reached before zero byte count of image was read.\n"
       "end@44 status 3\n"},
      {"inside the extension's sub-block", 24,
       "extension@19 249\n"
       "extension_data@19 4 to 24 cut\n"
       "fatal@24 EOF reached inside extension data block.\n"
       "end@24 status 2\n"},
  };
  struct ends : recorder {
    void image_data(const quarvel::image_data_info& d) override {
      add("image_data", d.offset,
          std::to_string(d.data_bytes) + " of " + std::to_string(d.possible_bytes) + " to " +
              std::to_string(d.end) + (d.ended_at_eof ? " cut" : ""));
    }
    void extension_data(const quarvel::extension_data_info& d) override {
      add("extension_data", d.offset,
          std::to_string(d.data_bytes) + " to " + std::to_string(d.end) +
              (d.ended_at_eof ? " cut" : ""));
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ends record;
    quarvel::scan_memory(gif.data(), c.size, record);
    const std::string last = c.last_calls;
    ASSERT_GE(record.log.size(), last.size()) << record.log;
    EXPECT_EQ(record.log.substr(record.log.size() - last.size()), last) << record.log;
  }
}

// A stream of `bytes` in pieces of at most `piece` bytes, failing with `error` once `fail_at`
// bytes are out when `error` is not 0.
struct piecewise {
  const gif_bytes& bytes;
  std::size_t piece;
  std::size_t fail_at = 0;
  int error = 0;
  std::size_t at = 0;

  std::size_t operator()(unsigned char* into, std::size_t capacity, int& failure) {
    std::size_t stop = bytes.size();
    if (error != 0) stop = std::min(stop, fail_at);
    const std::size_t got = std::min({capacity, piece, stop - at});
    std::copy_n(bytes.data() + at, got, into);
    at += got;
    if (got == 0 && error != 0) failure = error;
    return got;
  }
};

// A directory of this process's own: the suites of several builds (the cross builds at once)
// and CTest's parallel jobs run these tests side by side, and a shared name would let one
// overwrite the file another is reading.
// scan_result counts each extension block once, its chain whole or cut, however the scan was
// asked for, and no '!' byte that is not a block's separator.
TEST(Library, CountsExtensions) {
  const gif_bytes small = fixture::small_file();
  // small_file with `extensions` before its image, each a '!', a code and the chain given.
  const auto with_extensions = [](int extensions, std::initializer_list<int> chain) {
    gif_bytes gif = fixture::screen(2, 2, 0x80);
    fixture::append(gif, {0, 0, 0, 255, 255, 255});
    for (int i = 0; i < extensions; ++i) {
      fixture::append(gif, {'!', 0xF9 + i});
      fixture::append_chain(gif, chain);
    }
    fixture::append_image_descriptor(gif, 0, 0, 2, 2, 0x00);
    fixture::append(gif, {2});
    fixture::append_chain(gif, {2});
    fixture::append(gif, {';'});
    return gif;
  };
  gif_bytes after_image = small;
  after_image.pop_back();
  fixture::append(after_image, {'!', 0xFE});
  fixture::append_chain(after_image, {3, 255, 1});
  fixture::append(after_image, {';'});
  gif_bytes after_terminator = small;
  fixture::append(after_terminator, {'!', 0xFE, 1, 'x', 0});
  gif_bytes in_data = small;
  in_data[31] = in_data[32] = '!';  // the image's two data bytes
  const gif_bytes three = with_extensions(3, {4});
  const struct {
    const char* name;
    gif_bytes gif;
    std::uint64_t extensions;
  } cases[] = {
      {"none", small, 0},
      {"one before the image", busy_file(), 1},
      {"three before the image", three, 3},
      {"one without data", with_extensions(1, {}), 1},
      {"one after the image, three sub-blocks", after_image, 1},
      {"after the terminator, as the report shows it", after_terminator, 1},
      {"'!' in an image's data", in_data, 0},
      {"not a GIF", {'!', 0xF9, 0}, 0},
      // 13 header bytes, 6 of colours: the first extension's '!' is at 19, its code at 20, its
      // length byte at 21, its data at 22 to 25, its zero byte at 26.
      {"cut after the '!'", without(three, three.size() - 20), 1},
      {"cut where the length was due", without(three, three.size() - 21), 1},
      {"cut inside the sub-block", without(three, three.size() - 24), 1},
      {"cut at the second '!'", without(three, three.size() - 28), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quarvel::listener plain;
    EXPECT_EQ(quarvel::scan_memory(c.gif.data(), c.gif.size(), plain).extensions, c.extensions);
    struct : quarvel::listener {
      quarvel::scan_result at_end;
      void end(const quarvel::scan_result& result) override { at_end = result; }
    } ending;
    quarvel::scan_memory(c.gif.data(), c.gif.size(), ending);
    EXPECT_EQ(ending.at_end.extensions, c.extensions);
    quarvel::meaning_listener meanings;
    EXPECT_EQ(quarvel::scan_memory(c.gif.data(), c.gif.size(), meanings).extensions, c.extensions);
    quarvel::lzw_listener verifier;
    EXPECT_EQ(quarvel::scan_memory(c.gif.data(), c.gif.size(), verifier).extensions, c.extensions);
#ifdef QUARVEL_JSON_BINARY
    std::string line;
    EXPECT_EQ(quarvel::json_line_of_memory(c.gif.data(), c.gif.size(), "x.gif", line).extensions,
              c.extensions);
#endif
  }
  // A stream scan too, its bytes a few at a time across the blocks.
  piecewise pieces{three, 3};
  quarvel::listener plain;
  EXPECT_EQ(quarvel::scan_stream(pieces, plain).extensions, 3u);
}

const fs::path& scratch_dir() {
  struct own_dir {
    fs::path path =
        fs::path(::testing::TempDir()) / ("quarvel-library-" + std::to_string(getpid()));
    own_dir() { fs::create_directories(path); }
    ~own_dir() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static const own_dir dir;
  return dir.path;
}

fs::path scratch_file(const std::string& name, const gif_bytes& bytes) {
  const fs::path path = scratch_dir() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Every prefix of a busy file, in memory, from a file and from a stream that hands out one to
// three bytes at a time: the same calls with the same facts, whatever the input.
TEST(Library, FileStreamAndMemoryAgreeOnEveryPrefix) {
  const gif_bytes whole = busy_file();
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE(size);
    const gif_bytes gif(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    recorder memory;
    quarvel::scan_memory(gif.data(), gif.size(), memory);
    recorder file;
    quarvel::scan_file(scratch_file("prefix.gif", gif).c_str(), file);
    EXPECT_EQ(file.log, memory.log);
    for (std::size_t piece = 1; piece <= 3; ++piece) {
      piecewise stream{gif, piece};
      recorder streamed;
      quarvel::scan_stream(stream, streamed);
      EXPECT_EQ(streamed.log, memory.log) << "pieces of " << piece;
    }
  }
}

TEST(Library, AFailedReadEndsTheScanWithItsReason) {
  const gif_bytes gif = busy_file();
  piecewise stream{gif, 5, 32, EIO};
  recorder record;
  const quarvel::scan_result result = quarvel::scan_stream(stream, record);
  EXPECT_EQ(result.status, quarvel::scan_status::read_failed);
  EXPECT_EQ(result.error, EIO);
  EXPECT_EQ(result.bytes, 32u);
  EXPECT_EQ(result.images, 1u);
  EXPECT_NE(record.log.find("end@32 status 6\n"), std::string::npos) << record.log;

  // A reader that claims more bytes than it was asked for is broken: a failed read, not a
  // write past the buffer.
  auto boastful = [](unsigned char*, std::size_t capacity, int&) { return capacity + 1; };
  const quarvel::scan_result broken = quarvel::scan_stream(boastful, record);
  EXPECT_EQ(broken.status, quarvel::scan_status::read_failed);
  EXPECT_EQ(broken.error, EIO);
  EXPECT_EQ(broken.bytes, 0u);
}

TEST(Library, AFileThatDoesNotOpenGetsNoCall) {
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {::testing::TempDir() + "/no such file.gif", ENOENT},
      {::testing::TempDir(), EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    recorder record;
    const quarvel::scan_result result = quarvel::scan_file(c.path.c_str(), record);
    EXPECT_EQ(result.status, quarvel::scan_status::not_opened);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(record.log, "");
  }
  EXPECT_EQ(quarvel::scan_file(nullptr).status, quarvel::scan_status::not_opened);
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The caller's exception leaves the scan as it was thrown, with no call after it, and the file
// the scan opened is closed: a hundred scans that throw leave no descriptor open.
TEST(Library, TheListenersExceptionEndsTheScan) {
  struct stop_at_image : quarvel::listener {
    std::string calls;
    void image(const quarvel::image_info&) override { throw std::runtime_error("enough"); }
    void image_data(const quarvel::image_data_info&) override { calls += "image_data "; }
    void end(const quarvel::scan_result&) override { calls += "end "; }
  };
  const fs::path path = scratch_file("throws.gif", busy_file());
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 100; ++i) {
    stop_at_image listener;
    EXPECT_THROW(
        {
          try {
            quarvel::scan_file(path.c_str(), listener);
          } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "enough");
            throw;
          }
        },
        std::runtime_error);
    EXPECT_EQ(listener.calls, "");
  }
  EXPECT_EQ(open_descriptors(), before);
}

// Scans on eight threads at once, each of every prefix of the busy file by file, stream and
// memory, give what one scan at a time gives.
TEST(Library, ConcurrentScansShareNothing) {
  const gif_bytes whole = busy_file();
  std::vector<std::string> expected;
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    recorder record;
    quarvel::scan_memory(whole.data(), size, record);
    expected.push_back(record.log);
  }
  std::vector<std::string> failures(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      const fs::path path = scratch_file("thread" + std::to_string(t) + ".gif", whole);
      for (int round = 0; round < 20; ++round) {
        for (std::size_t size = 0; size <= whole.size(); ++size) {
          const gif_bytes gif(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
          recorder memory, streamed;
          quarvel::scan_memory(gif.data(), gif.size(), memory);
          piecewise stream{gif, 1 + t % 3};
          quarvel::scan_stream(stream, streamed);
          if (memory.log != expected[size] || streamed.log != expected[size]) {
            failures[t] = "prefix " + std::to_string(size);
          }
        }
        recorder file;
        quarvel::scan_file(path.c_str(), file);
        if (file.log != expected.back()) failures[t] = "the whole file";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

// Each example and corpus file: the library's status is the console program's exit status,
// its images and warnings those the report shows.
TEST(Library, AgreesWithTheConsoleReport) {
  const std::vector<fs::path> files = fixture::gif_files_in(
      {QUARVEL_SOURCE_DIR "/examples", QUARVEL_SOURCE_DIR "/../shared/corpus"});
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string quoted = "'";
    for (const char c : file.string())
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    std::FILE* pipe = popen((program(QUARVEL_BINARY) + " " + quoted + "' </dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) != 0;) {
      report.append(chunk, got);
    }
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    auto count = [&](std::string_view text) {
      std::uint64_t n = 0;
      for (auto at = report.find(text); at != std::string::npos; at = report.find(text, at + 1))
        ++n;
      return n;
    };
    const quarvel::scan_result result = quarvel::scan_file(file.c_str());
    EXPECT_EQ(static_cast<int>(result.status), WEXITSTATUS(status));
    EXPECT_EQ(result.images, count("\nImage # "));
    EXPECT_EQ(result.extensions, count("\nGIF extension seen, code :  "));
    const std::uint64_t fatal = result.status == quarvel::scan_status::ok ? 0 : 1;
    EXPECT_EQ(result.warnings + fatal, count("\n? -- "));
  }
}

#ifdef QUARVEL_JSON_BINARY
std::string program_output(const std::string& command, int& status) {
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe == nullptr) return output;
  char chunk[65536];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) != 0;) {
    output.append(chunk, got);
  }
  status = pclose(pipe);
  return output;
}

// The library's lines are quarvel-json's, byte for byte, with each option and for a file that
// is not there; from memory and from a stream too.
TEST(LibraryJson, WritesTheLinesOfQuarvelJson) {
  const std::string examples = QUARVEL_SOURCE_DIR "/examples/";
  const struct {
    unsigned options;
    const char* flags;
  } cases[] = {{0, ""},
               {quarvel::json_colors, "--colors"},
               {quarvel::json_summary, "--summary"},
               {quarvel::json_verify, "--verify"},
               {quarvel::json_verify | quarvel::json_summary, "--verify --summary"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    for (const char* name :
         {"still.gif", "animation.gif", "stray_bytes.gif", "truncated.gif", "missing.gif"}) {
      SCOPED_TRACE(name);
      const std::string path = examples + name;
      int status = 0;
      const std::string expected = program_output(
          program(QUARVEL_JSON_BINARY) + " -j 1 " + c.flags + " '" + path + "'", status);
      std::string line = "before\n";
      const quarvel::scan_result result = quarvel::json_line_of_file(path.c_str(), line, c.options);
      EXPECT_EQ(line, "before\n" + expected);
      // Opened by the whole path, named as quarvel-json names it when run where the file is.
      const std::string here = program_output("cd '" + examples + "' && " +
                                                  program(QUARVEL_JSON_BINARY) + " -j 1 " +
                                                  c.flags + " '" + name + "'",
                                              status);
      std::string named;
      const quarvel::scan_result named_result =
          quarvel::json_line_of_file_as(path.c_str(), name, named, c.options);
      EXPECT_EQ(named, here);
      EXPECT_EQ(named_result.status, result.status);
      if (result.status == quarvel::scan_status::not_opened) {
        EXPECT_EQ(result.error, ENOENT);
        continue;
      }
      std::ifstream stream(path, std::ios::binary);
      const gif_bytes bytes{std::istreambuf_iterator<char>(stream), {}};
      std::string from_memory;
      quarvel::json_line_of_memory(bytes.data(), bytes.size(), path, from_memory, c.options);
      EXPECT_EQ(from_memory, expected);
      piecewise pieces{bytes, 7};
      std::string streamed;
      quarvel::json_line_of_stream(
          [](void* from, unsigned char* into, std::size_t capacity, int& error) {
            return (*static_cast<piecewise*>(from))(into, capacity, error);
          },
          &pieces, path, streamed, c.options);
      EXPECT_EQ(streamed, expected);
    }
  }
}

// With json_verify an image whose LZW data loses pixels makes the result unsound; one that
// every decoder shows whole does not. small_file's two data bytes are filler, whose first code
// is an index past its table of two colours (drawn all the same); with clear, 1 and end in
// their place the codes end after one pixel of four.
TEST(LibraryJson, VerifyMakesAFaultThatLosesPixelsUnsound) {
  const gif_bytes bytes = fixture::small_file();
  std::string line;
  EXPECT_TRUE(quarvel::json_line_of_memory(bytes.data(), bytes.size(), "small.gif", line).sound());
  const quarvel::scan_result verified = quarvel::json_line_of_memory(
      bytes.data(), bytes.size(), "small.gif", line, quarvel::json_verify);
  EXPECT_EQ(verified.status, quarvel::scan_status::ok);
  EXPECT_EQ(verified.warnings, 0u);
  EXPECT_TRUE(verified.sound());
  EXPECT_NE(line.find("\"lzw_index_past_table\""), std::string::npos) << line;
  gif_bytes lost = bytes;
  lost[31] = 0x4C;  // clear (4), 1 and the end code (5), three bits each from bit 0
  lost[32] = 0x01;
  const quarvel::scan_result cut = quarvel::json_line_of_memory(
      lost.data(), lost.size(), "lost.gif", line, quarvel::json_verify);
  EXPECT_EQ(cut.status, quarvel::scan_status::ok);
  EXPECT_EQ(cut.warnings, 1u);
  EXPECT_FALSE(cut.sound());
  EXPECT_NE(line.find("\"lzw_too_few_pixels\""), std::string::npos) << line;
}
#endif

// What the blocks say, through the public structs: each kind of extension, the control each
// image gets, a finding with its code and words, the animation; and the same scan_result as a
// plain listener's.
struct meaning_recorder : quarvel::meaning_listener {
  std::size_t limit = 4096;
  std::string log;

  std::size_t text_limit() const override { return limit; }
  void pixel_aspect(const quarvel::pixel_aspect_info& a) override {
    log += "aspect " + std::to_string(a.ratio_given ? a.numerator : 0) + "/64\n";
  }
  void image_control(const quarvel::image_control_info& c) override {
    log += std::string(c.plain_text ? "text" : "image") + "@" + std::to_string(c.offset) +
           " control@" + std::to_string(c.control) + " disposal " +
           std::to_string(c.fields.disposal) + " delay " + std::to_string(c.fields.delay_cs) +
           (c.fields.transparent ? " transparent " + std::to_string(c.fields.transparent_index)
                                 : std::string()) +
           "\n";
  }
  void graphic_control(const quarvel::graphic_control_info& c) override {
    log += "gce@" + std::to_string(c.offset) + " size " + std::to_string(c.size) +
           (c.complete ? "" : " incomplete") + "\n";
  }
  void comment(const quarvel::comment_info& c) override {
    log += "comment@" + std::to_string(c.offset) + " '" + std::string(c.text.text) + "' of " +
           std::to_string(c.text.length) + "\n";
  }
  void plain_text(const quarvel::plain_text_info& t) override {
    log += "plain@" + std::to_string(t.offset) + " grid " + std::to_string(t.width) + "x" +
           std::to_string(t.height) + " '" + std::string(t.text.text) + "'\n";
  }
  void application(const quarvel::application_info& a) override {
    log += "app@" + std::to_string(a.offset) + " " + std::string(a.identifier) + "/" +
           std::string(a.auth_code) + " type " + std::to_string(static_cast<int>(a.type)) +
           (a.loop_count_given ? " loop " + std::to_string(a.loop_count) : std::string()) +
           " payload " + std::to_string(a.payload_bytes) + "\n";
  }
  void finding(const quarvel::finding_info& f) override {
    log += "finding@" + std::to_string(f.offset) + " " + std::string(f.code) + ": " +
           std::string(f.text) + "\n";
  }
  void animation(const quarvel::animation_info& a) override {
    log += "animation " + std::to_string(a.frames) + " frames, plays " + std::to_string(a.plays) +
           ", " + std::to_string(a.duration_cs) + " cs, " + std::to_string(a.played_ms) +
           " ms, pixels " + std::to_string(a.max_frame_pixels) + "/" +
           std::to_string(a.total_pixels) + "\n";
  }
};

TEST(Library, SaysWhatTheBlocksSay) {
  gif_bytes gif = fixture::screen(2, 2, 0x80, 0, 49, "GIF89a");
  fixture::append_colors(gif, 2);
  const auto extension = [&](int code, std::initializer_list<std::string_view> blocks) {
    fixture::append(gif, {'!', code});
    for (const std::string_view block : blocks) {
      gif.push_back(static_cast<unsigned char>(block.size()));
      fixture::append_text(gif, block);
    }
    gif.push_back(0);
  };
  extension(0xFF, {"NETSCAPE2.0", std::string_view("\x01\x02\x00", 3)});  // at 19
  extension(0xF9, {std::string_view("\x09\x0A\x00\x01", 4)});  // at 38: disposal 2, index 1
  fixture::append_image_descriptor(gif, 0, 0, 2, 2, 0);        // at 46
  fixture::append(gif, {2});
  fixture::append_chain(gif, {2});
  extension(0xFE, {"one ", "two"});                                                       // at 61
  extension(0xF9, {std::string_view("\x00\x05\x00\x00", 4)});                             // at 73
  extension(0x01, {std::string_view("\0\0\0\0\x10\0\x08\0\x08\x08\x01\x00", 12), "hi"});  // 81
  extension(0xFF, {"XMP DataXMP", "<x/>"});                                               // at 100
  fixture::append(gif, {';'});

  meaning_recorder facts;
  const quarvel::scan_result result = quarvel::scan_memory(gif.data(), gif.size(), facts);
  EXPECT_EQ(facts.log,
            "aspect 64/64\n"
            "app@19 NETSCAPE/2.0 type 1 loop 2 payload 3\n"
            "gce@38 size 4\n"
            "image@46 control@38 disposal 2 delay 10 transparent 1\n"
            "comment@61 'one two' of 7\n"
            "gce@73 size 4\n"
            "plain@81 grid 16x8 'hi'\n"
            "app@100 XMP Data/XMP type 2 payload 4\n"
            "finding@73 graphic_control_unused: Graphic Control Extension followed by no image.\n"
            "animation 1 frames, plays 3, 10 cs, 100 ms, pixels 4/4\n");
  quarvel::listener plain;
  const quarvel::scan_result plain_result = quarvel::scan_memory(gif.data(), gif.size(), plain);
  EXPECT_EQ(result.status, plain_result.status);
  EXPECT_EQ(result.bytes, plain_result.bytes);
  EXPECT_EQ(result.warnings, plain_result.warnings);
  EXPECT_EQ(result.extensions, 6u);
  EXPECT_EQ(plain_result.extensions, 6u);

  // A text limit of the caller's, and a finding in words.
  gif_bytes wide = gif;
  wide[6] = 1;  // the screen 1 pixel wide: the image leaves it
  meaning_recorder short_texts;
  short_texts.limit = 3;
  quarvel::scan_memory(wide.data(), wide.size(), short_texts);
  EXPECT_NE(short_texts.log.find("comment@61 'one' of 7\n"), std::string::npos) << short_texts.log;
  EXPECT_NE(short_texts.log.find("finding@46 image_outside_screen: Image reaches column 2 and "
                                 "row 2, past the logical screen.\n"),
            std::string::npos)
      << short_texts.log;
}

// The sanitizers reserve terabytes of address space: under them no limit can be set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LIBRARY_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LIBRARY_TESTS_SANITIZED 1
#endif
#endif
#if defined(__linux__) && !defined(LIBRARY_TESTS_SANITIZED)
// Limits this process's address space to what it has mapped now and `more` bytes (the first
// figure of /proc/self/statm is that size in pages); false where that cannot be done here:
// under an emulator, whose own memory would count, or valgrind, whose own it would take.
bool limit_address_space(std::size_t more) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (*QUARVEL_EMULATOR != '\0' ||
      (preload != nullptr && std::string_view(preload).find("vgpreload") != std::string_view::npos)) {
    return false;
  }
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!(statm >> pages)) return false;
  const auto size = static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  const rlimit limit{size + more, size + more};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// A comment of 64 MiB, in memory, and 16 MiB of address space left for the scan of it.
struct memory_exhaustion_case {
  gif_bytes gif;
  memory_exhaustion_case() {
    gif = fixture::screen(1, 1, 0x00, 0, 0, "GIF89a");
    fixture::append(gif, {'!', 0xFE});
    for (int n = 0; n < 64 * 4112; ++n) {
      gif.push_back(255);
      gif.insert(gif.end(), 255, 'A');
    }
    fixture::append(gif, {0, ';'});
  }
};

// A meaning_listener that keeps every byte of a text whose memory cannot be had: the scan ends
// there as a read that failed with ENOMEM, with the text as far as it was kept and `end` called,
// and throws nothing (it threw std::bad_alloc). In a child process, whose address space is
// limited so.
TEST(LibraryDeathTest, ATextWhoseMemoryCannotBeHadEndsTheScanAsAFailedRead) {
  const memory_exhaustion_case big;
  EXPECT_EXIT(
      {
        struct keeper : quarvel::meaning_listener {
          std::size_t text_limit() const override { return 0; }
          void comment(const quarvel::comment_info& c) override {
            kept = c.text.text.size();
            length = c.text.length;
            plain = c.text.text.find_first_not_of('A') == std::string_view::npos;
          }
          void end(const quarvel::scan_result&) override { ended = true; }
          std::size_t kept = 0;
          std::uint64_t length = 0;
          bool plain = false;
          bool ended = false;
        } facts;
        if (!limit_address_space(16 << 20)) std::_Exit(0);
        const quarvel::scan_result result = quarvel::scan_memory(big.gif.data(), big.gif.size(), facts);
        const bool right = result.status == quarvel::scan_status::read_failed &&
                           result.error == ENOMEM && facts.ended && facts.plain &&
                           facts.kept > 0 && facts.kept <= facts.length &&
                           result.bytes < big.gif.size();
        std::_Exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#ifdef QUARVEL_JSON_BINARY
// A JSON line whose own memory cannot be had (a million images, some 150 MB of JSON, in 16 MiB
// of address space) throws std::bad_alloc and leaves the caller's string as it was; the
// scan's own memory does not run out first, for its records go to a temporary file.
TEST(LibraryDeathTest, ALineWhoseMemoryCannotBeHadThrowsAndLeavesTheStringAsItWas) {
  gif_bytes gif = fixture::screen(1, 1, 0x80, 0, 0, "GIF89a");
  fixture::append_colors(gif, 2);
  for (int n = 0; n < 1000000; ++n) {
    fixture::append_image_descriptor(gif, 0, 0, 1, 1, 0);
    fixture::append(gif, {2});
    fixture::append_chain(gif, {2});
  }
  fixture::append(gif, {';'});
  EXPECT_EXIT(
      {
        std::string line = "before\n";
        if (!limit_address_space(16 << 20)) std::_Exit(0);
        try {
          quarvel::json_line_of_memory(gif.data(), gif.size(), "many.gif", line);
        } catch (const std::bad_alloc&) {
          std::_Exit(line == "before\n" ? 0 : 2);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif
#endif

// Each image's control through the public structs as Chromium and Firefox play it
// (testing/control_cases.h), with the findings about controls, and in the library's JSON line.
struct control_recorder : quarvel::meaning_listener {
  std::vector<std::optional<unsigned>> delays;
  std::vector<std::pair<std::string, std::uint64_t>> findings;
  std::string odd;
  void image(const quarvel::image_info&) override { delays.emplace_back(); }
  void image_control(const quarvel::image_control_info& c) override {
    if (c.plain_text || c.image_number != delays.size() || delays.back()) odd += "a stray call; ";
    if (!delays.empty()) delays.back() = c.fields.delay_cs;
  }
  void finding(const quarvel::finding_info& f) override {
    if (std::string_view(f.code).starts_with("graphic_control_")) {
      findings.emplace_back(std::string(f.code), f.offset);
    }
  }
};

TEST(Library, GivesEachImageTheControlBrowsersPlayItWith) {
  for (const fixture::control_case& c : fixture::control_cases()) {
    SCOPED_TRACE(c.name);
    control_recorder facts;
    quarvel::scan_memory(c.gif.data(), c.gif.size(), facts);
    EXPECT_EQ(facts.delays, c.delays);
    EXPECT_EQ(facts.findings, c.findings);
    EXPECT_EQ(facts.odd, "");
#ifdef QUARVEL_JSON_BINARY
    std::string line;
    quarvel::json_line_of_memory(c.gif.data(), c.gif.size(), "c.gif", line);
    std::string error;
    const auto parsed =
        fixture::parse_json(std::string_view(line).substr(0, line.size() - 1), error);
    ASSERT_TRUE(parsed) << error;
    std::string fault;
    EXPECT_EQ(fixture::json_control_delays(*parsed, fault), c.delays);
    EXPECT_EQ(fault, "");
#endif
  }
}

// Each image's LZW figures through the public struct, a fault and a cut image among them; an
// image at fault makes the result unsound. Code size 2: 4 is clear, 5 end.
struct lzw_recorder : quarvel::lzw_listener {
  std::vector<quarvel::lzw_info> images;
  void lzw(const quarvel::lzw_info& info) override { images.push_back(info); }
};

TEST(Library, ChecksEachImagesLzwData) {
  gif_bytes gif = fixture::screen(4, 1, 0x81);  // a table of 4 colours, at 13
  fixture::append_colors(gif, 4);
  const auto append_image = [&gif](const std::vector<int>& codes, int local_colors) {
    fixture::append_image_descriptor(gif, 0, 0, 4, 1, local_colors == 0 ? 0x00 : 0x80);
    fixture::append_colors(gif, local_colors);
    const std::vector<unsigned char> data = quarvel::reference::pack(codes, 2).bytes;
    fixture::append(gif, {2, static_cast<int>(data.size())});
    gif.insert(gif.end(), data.begin(), data.end());
    fixture::append(gif, {0});
  };
  append_image({4, 0, 1, 6, 5}, 0);  // ',' at 25: sound
  append_image({4, 0, 3, 5}, 2);     // ',' at 40, a local table of 2, data at 58: 3 at bit 6
  // The second image cut inside its local table: its code size reads as 0xFF.
  const gif_bytes cut(gif.begin(), gif.begin() + 52);
  fixture::append(gif, {';'});

  lzw_recorder facts;
  const quarvel::scan_result result = quarvel::scan_memory(gif.data(), gif.size(), facts);
  ASSERT_EQ(facts.images.size(), 2u);
  const quarvel::lzw_info& sound = facts.images[0];
  EXPECT_TRUE(sound.sound);
  EXPECT_EQ(sound.offset, 25u);
  EXPECT_EQ(sound.image_number, 1u);
  EXPECT_EQ(sound.pixels, 4u);
  EXPECT_EQ(sound.image_pixels, 4u);
  EXPECT_EQ(sound.codes, 5u);
  EXPECT_EQ(sound.clear_codes, 1u);
  EXPECT_TRUE(sound.end_code);
  EXPECT_EQ(sound.largest_index, 1);
  EXPECT_EQ(sound.colors, 4);
  const quarvel::lzw_info& past = facts.images[1];
  EXPECT_FALSE(past.sound);
  EXPECT_EQ(past.fault, quarvel::lzw_fault_type::index_past_table);
  EXPECT_EQ(past.colors, 2);
  EXPECT_EQ(past.largest_index, 3);
  EXPECT_EQ(past.fault_code, 3);
  EXPECT_EQ(past.fault_offset, 58u);
  EXPECT_EQ(past.fault_bit, 6);
  EXPECT_EQ(result.status, quarvel::scan_status::ok);
  EXPECT_EQ(result.warnings, 1u);
  EXPECT_FALSE(result.sound());

  // A file cut short before an image's code size has no codes of it to check, and no lzw for
  // it (its code size reads 0xFF, which was a code_size fault past the end); a plain listener
  // hears the same scan.
  lzw_recorder cut_facts;
  quarvel::scan_memory(cut.data(), cut.size(), cut_facts);
  ASSERT_EQ(cut_facts.images.size(), 1u);
  EXPECT_TRUE(cut_facts.images[0].sound);
  quarvel::listener plain;
  EXPECT_EQ(quarvel::scan_memory(gif.data(), gif.size(), plain).warnings, 0u);
}

// A complete file cut at every length, scanned by the library: what the blocks say and each
// image's LZW check come from the bytes the cut holds alone. Every offset lies within them (a
// fault at the end of the data may point just past them), the aspect ratio is told only with
// its byte, each finding is one the cut makes (the whole file has none), the animation's pixels
// are those of whole sizes; and the library's JSON line has status 3 for a cut inside the
// header, as quarvel-json.
struct cut_recorder : quarvel::lzw_listener {
  std::uint64_t size = 0;
  std::string odd;  // what the cut should not say
  quarvel::animation_info played;
  std::uint64_t aspects = 0;
  void pixel_aspect(const quarvel::pixel_aspect_info& a) override {
    ++aspects;
    if (a.ratio_given && size < 13) odd += "a ratio of a byte past the end; ";
  }
  void finding(const quarvel::finding_info& f) override {
    const std::string_view code = f.code;
    // A cut file lacks its trailer, which is told where it ends; and a lone frame cut short is
    // one that every frame fails, which Chromium leaves out: told at the image, which the cut
    // holds.
    if (code != "graphic_control_unused" && code != "no_trailer" &&
        code != "failed_frame_left_out") {
      odd += std::string(code) + " of the cut; ";
    }
    if (code == "no_trailer" ? f.offset != size : f.offset >= size) {
      odd += std::string(code) + " past the end; ";
    }
  }
  void lzw(const quarvel::lzw_info& l) override {
    if (!l.sound && l.fault != quarvel::lzw_fault_type::too_few_pixels &&
        l.fault != quarvel::lzw_fault_type::no_end_code) {
      odd += "an LZW fault of the cut; ";
    }
    if (!l.sound && l.fault_offset > size) odd += "an LZW fault past the end; ";
  }
  void animation(const quarvel::animation_info& a) override { played = a; }
};

TEST(Library, SaysNothingOfTheBytesACutFileLacks) {
  gif_bytes gif = fixture::screen(3, 2, 0x81, 1, 49, "GIF89a");  // 4 colours, aspect 1
  fixture::append_colors(gif, 4);
  fixture::append(gif, {'!', 0xFF, 11});
  fixture::append_text(gif, "NETSCAPE2.0");
  fixture::append(gif, {3, 1, 0, 0, 0, '!', 0xF9, 4, 0x09, 5, 0, 1, 0});
  fixture::append_image_descriptor(gif, 1, 0, 2, 2, 0x81);  // a table of 4 of its own
  fixture::append_colors(gif, 4);
  const std::vector<unsigned char> data =
      quarvel::reference::pack(quarvel::reference::encode({0, 1, 2, 3}, 2), 2).bytes;
  fixture::append(gif, {2, static_cast<int>(data.size())});
  gif.insert(gif.end(), data.begin(), data.end());
  fixture::append(gif, {0, ';'});
  cut_recorder whole_facts;
  whole_facts.size = gif.size();
  quarvel::scan_memory(gif.data(), gif.size(), whole_facts);
  ASSERT_EQ(whole_facts.odd, "");
  ASSERT_EQ(whole_facts.played.total_pixels, 4u);
  for (std::size_t size = 1; size <= gif.size(); ++size) {
    SCOPED_TRACE(::testing::Message() << "cut to " << size);
    cut_recorder facts;
    facts.size = size;
    quarvel::scan_memory(gif.data(), size, facts);
    EXPECT_EQ(facts.odd, "");
    EXPECT_EQ(facts.aspects, 1u);
    EXPECT_TRUE(facts.played.total_pixels == 0 || facts.played.total_pixels == 4)
        << facts.played.total_pixels;
    EXPECT_LE(facts.played.max_frame_pixels, 4u);
#ifdef QUARVEL_JSON_BINARY
    std::string line;
    const quarvel::scan_result json = quarvel::json_line_of_memory(gif.data(), size, "c.gif", line);
    if (size < 25) {
      EXPECT_NE(line.find(",\"status\":3}"), std::string::npos) << line;
      EXPECT_EQ(json.status, quarvel::scan_status::eof_before_length);
    }
#endif
  }
}

// The version the library was built as is the one of project() in CMakeLists.txt, read here
// from the source, and the one its header gives in parts.
TEST(Library, NamesItsVersion) {
  std::ifstream lists(QUARVEL_SOURCE_DIR "/CMakeLists.txt");
  std::string line;
  std::string project_version;
  while (project_version.empty() && std::getline(lists, line)) {
    const std::size_t at = line.find("project(quarvel VERSION ");
    if (at != std::string::npos) {
      const std::size_t start = at + std::string("project(quarvel VERSION ").size();
      project_version = line.substr(start, line.find(' ', start) - start);
    }
  }
  ASSERT_FALSE(project_version.empty()) << "no project() line in CMakeLists.txt";
  EXPECT_EQ(std::string(quarvel::library_version()), project_version);
  EXPECT_EQ(std::string(quarvel::library_version()),
            std::to_string(QUARVEL_VERSION_MAJOR) + "." + std::to_string(QUARVEL_VERSION_MINOR) +
                "." + std::to_string(QUARVEL_VERSION_PATCH));
}

// The kinds' numbers are the ABI's: a program built against 1.0 compares with them. Written out
// here, not taken from the tables the header expands.
TEST(Library, KindsKeepTheirReleasedNumbers) {
  using quarvel::finding_type;
  using quarvel::lzw_fault_type;
  using quarvel::warning_type;
  const std::pair<finding_type, int> findings[] = {
      {finding_type::graphic_control_size, 0},
      {finding_type::graphic_control_repeated, 1},
      {finding_type::graphic_control_unused, 2},
      {finding_type::transparent_index_past_table, 3},
      {finding_type::background_past_table, 4},
      {finding_type::application_size, 5},
      {finding_type::loop_sub_block_size, 6},
      {finding_type::loop_count_repeated, 7},
      {finding_type::image_outside_screen, 8},
      {finding_type::image_empty, 9},
      {finding_type::gif89a_extension_in_gif87a, 10},
      {finding_type::lzw_code_size, 11},
      {finding_type::lzw_undefined_code, 12},
      {finding_type::lzw_index_past_table, 13},
      {finding_type::lzw_no_color_table, 14},
      {finding_type::lzw_too_many_pixels, 15},
      {finding_type::lzw_too_few_pixels, 16},
      {finding_type::lzw_no_end_code, 17},
  };
  for (const auto& [type, number] : findings) EXPECT_EQ(static_cast<int>(type), number);
  const std::pair<lzw_fault_type, int> faults[] = {
      {lzw_fault_type::code_size, 0},       {lzw_fault_type::undefined_code, 1},
      {lzw_fault_type::index_past_table, 2}, {lzw_fault_type::no_color_table, 3},
      {lzw_fault_type::too_many_pixels, 4}, {lzw_fault_type::too_few_pixels, 5},
      {lzw_fault_type::no_end_code, 6},
  };
  for (const auto& [type, number] : faults) EXPECT_EQ(static_cast<int>(type), number);
  const std::pair<warning_type, int> warnings[] = {
      {warning_type::screen_reserved_bit, 0},    {warning_type::screen_reserved_byte, 1},
      {warning_type::image_reserved_bits, 2},    {warning_type::code_size_out_of_range, 3},
      {warning_type::unexpected_data, 4},        {warning_type::no_terminator, 5},
  };
  for (const auto& [type, number] : warnings) EXPECT_EQ(static_cast<int>(type), number);
}

}  // namespace
