// The peer of bench/run's LZW cases: decodes every image of each GIF named, every pixel, with
// giflib's DGifSlurp, as a program that loads a GIF to find out whether it is whole would.
// Exit status 0 when every file decoded, 1 when one did not (giflib's words on standard error).
#include <gif_lib.h>

#include <cstdio>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(argv[i], &error);
    if (gif == nullptr) {
      std::fprintf(stderr, "%s: %s\n", argv[i], GifErrorString(error));
      status = 1;
      continue;
    }
    if (DGifSlurp(gif) != GIF_OK) {
      std::fprintf(stderr, "%s: %s\n", argv[i], GifErrorString(gif->Error));
      status = 1;
    }
    DGifCloseFile(gif, &error);
  }
  return status;
}
