// gif_check FILE...: each file's image count and whether it is a sound GIF, by the library of
// quarvel; status 1 when any file is not.
#include <quarvel/quarvel.h>

#include <cstdio>
#include <cstring>

namespace {

struct image_counter final : quarvel::listener {
  unsigned long long images = 0;
  void image(const quarvel::image_info&) override { ++images; }
  void warning(const quarvel::warning_info& warning) override {
    std::printf("  warning: %.*s\n", static_cast<int>(warning.text.size()), warning.text.data());
  }
};

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    image_counter counter;
    const quarvel::scan_result result = quarvel::scan_file(argv[i], counter);
    if (result.status == quarvel::scan_status::not_opened) {
      std::printf("%s: %s\n", argv[i], std::strerror(result.error));
    } else {
      std::printf("%s: %llu images, %s\n", argv[i], counter.images,
                  result.sound() ? "sound" : "not sound");
    }
    if (!result.sound()) status = 1;
  }
  return status;
}
