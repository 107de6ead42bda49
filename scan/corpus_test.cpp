// Every real-world file of the shared corpus, many of them malformed on purpose: the scan
// ends, its status is one of the scan's own, and the report ends as that status says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scan/test_support.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

fs::path corpus_directory() { return fs::path(QUARVEL_SOURCE_DIR) / ".." / "shared" / "corpus"; }

bool ends_with_any(const std::string& text, std::initializer_list<std::string_view> endings) {
  for (const std::string_view ending : endings) {
    if (text.ends_with(ending)) return true;
  }
  return false;
}

TEST(Corpus, EveryFileEndsAsItsStatusSays) {
  const fs::path directory = corpus_directory();
  if (!fs::is_directory(directory)) GTEST_SKIP() << "no corpus at " << directory;
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() != ".gif") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream stream(entry.path(), std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(stream), {}};
    for (const color_opt mode :
         {color_opt::hexadecimal, color_opt::decimal, color_opt::percentage}) {
      const auto [text, status] = testing::scan(bytes, mode);
      switch (status) {
        case exit_not_gif:
          EXPECT_EQ(text, "\n? -- NOT a GIF file\n");
          break;
        case exit_eof_in_sub_block:
          EXPECT_TRUE(ends_with_any(text, {"\n? -- EOF reached inside image data block.\n",
                                           "\n? -- EOF reached inside extension data block.\n"}));
          break;
        case exit_eof_before_length:
          EXPECT_TRUE(ends_with_any(
              text, {"\n     of image was read.\n", "\n     of extension was read.\n"}));
          break;
        case exit_ok:
          EXPECT_TRUE(text.starts_with("\nVersion: G"));
          EXPECT_FALSE(ends_with_any(text, {"data block.\n", "was read.\n"}));
          break;
        default:
          ADD_FAILURE() << "status " << status;
      }
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace quarvel
