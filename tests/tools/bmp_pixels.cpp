// Prints what the reader makes of a BMP file, for comparison with other
// decoders: "accepted WIDTH HEIGHT DEPTH" and then the red, green and blue
// bytes of every pixel, top row first, or "rejected REASON".
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "bitmap/bitmap_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bmp_pixels FILE.bmp\n");
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the pixel bytes go out unchanged
#endif
  bmptrace::BitmapImage image;
  const bmptrace::Failure failure = image.LoadFromFile(argv[1]);
  if (!failure.ok()) {
    char reason[256];
    bmptrace::DescribeFailure(failure, reason, sizeof reason);
    std::printf("rejected %s\n", reason);
    return 0;
  }
  std::printf("accepted %d %d %d\n", image.Width(), image.Height(), image.BitDepth());
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const bmptrace::ColorQuad& p = image.PixelAt(x, y);
      const unsigned char rgb[3] = {p.red, p.green, p.blue};
      std::fwrite(rgb, 1, 3, stdout);
    }
  }
  return 0;
}
