// Streams a large synthetic grey image slowly through an image writer, as a long render does, so
// that a test can kill it while the file is being written. Prints "writing" once the first band
// is in the file. Usage: qx_slow_writer FILE
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "ImageFormats.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qx_slow_writer FILE\n");
    return 2;
  }
  try {
    const qxhost::FormatInfo* format = qxhost::FormatForPath(argv[1]);
    if (!format) throw std::runtime_error("no format for this file name");
    qxhost::WriteOptions options;
    options.format = format->format;
    options.channels = 1;
    options.range = std::array<double, 2>{0, 1};
    const auto writer = qxhost::OpenImageWriter(argv[1], options);
    constexpr int kWidth = 256, kHeight = 4096, kBand = 16;
    writer->Begin({kWidth, kHeight, 1});
    std::vector<double> band(kWidth * kBand);
    for (int row = 0; row < kHeight; row += kBand) {
      for (std::size_t k = 0; k < band.size(); ++k)
        band[k] = static_cast<double>((k * 7919 + row) % 1000) / 999;
      writer->WriteRows(row, kBand, band.data());
      if (row == 0) {
        std::printf("writing\n");
        std::fflush(stdout);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writer->End();
    writer->Commit();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_slow_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
