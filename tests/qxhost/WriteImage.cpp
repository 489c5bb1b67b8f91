// Streams one synthetic grey image through qxhost's image writers into each FILE, by its ending,
// over the range 0 to 1 (and, for GeoTIFF, over the whole globe), for the tests that read the
// files back from another language or kill the writer part way. With --slow it writes one band
// every 20 ms and prints "writing" once the first band is in, as a long render does.
// Usage: qx_write_image [--slow] [--size WxH] FILE...
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "formats/ImageFormats.h"

namespace {

// Values in [0, 1] with every 16-bit level's neighbourhood and both ends, plus a ramp.
double Value(int x, int y, int width) {
  const std::size_t k = static_cast<std::size_t>(y) * width + x;
  return static_cast<double>((k * 7919 + static_cast<std::size_t>(y)) % 1000) / 999;
}

void Write(const std::string& file, int width, int height, bool slow) {
  const qxhost::FormatInfo* format = qxhost::FormatForPath(file);
  if (!format) throw std::runtime_error(file + ": no format for this file name");
  qxhost::WriteOptions options;
  options.format = format->format;
  options.channels = 1;
  options.range = std::array<double, 2>{0, 1};
  options.geoBounds = std::array<double, 4>{-180, -90, 180, 90};
  options.planetRadius = 1000;
  const auto writer = qxhost::OpenImageWriter(file, options);
  const int band = 16;
  writer->Begin({width, height, 1});
  std::vector<double> rows(static_cast<std::size_t>(width) * band);
  for (int row = 0; row < height; row += band) {
    const int count = std::min(band, height - row);
    for (int r = 0; r < count; ++r)
      for (int x = 0; x < width; ++x)
        rows[static_cast<std::size_t>(r) * width + x] = Value(x, row + r, width);
    writer->WriteRows(row, count, rows.data());
    if (slow) {
      if (row == 0) {
        std::printf("writing\n");
        std::fflush(stdout);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  writer->End();
  writer->Commit();
}

}  // namespace

int main(int argc, char** argv) {
  bool slow = false;
  int width = 256, height = 4096;
  int a = 1;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (std::strcmp(argv[a], "--slow") == 0)
      slow = true;
    else if (std::strcmp(argv[a], "--size") == 0 && a + 1 < argc &&
             std::sscanf(argv[a + 1], "%dx%d", &width, &height) == 2 && width > 0 && height > 0)
      ++a;
    else
      break;
  }
  if (a == argc || argv[a][0] == '-') {
    std::fprintf(stderr, "usage: qx_write_image [--slow] [--size WxH] FILE...\n");
    return 2;
  }
  try {
    for (; a < argc; ++a) Write(argv[a], width, height, slow);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_write_image: %s\n", e.what());
    return 1;
  }
  return 0;
}
