// Image files read back as libpng and OpenEXR give them, for the tests of what qxhost writes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qxhosttest {

// A PNG file without transformations: each row's bytes as stored, and the text chunks.
struct PngFile {
  bool ok = false;
  unsigned width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  std::vector<std::vector<unsigned char>> rows;
  std::map<std::string, std::string> texts;
};
PngFile ReadPng(const std::string& path);

// An OpenEXR file's channels as 32-bit floats (half channels widened), row-major from the top.
struct ExrFile {
  bool ok = false;
  int width = 0, height = 0;
  std::map<std::string, int> types;  // Imf::PixelType of each channel
  std::map<std::string, std::vector<float>> channels;
  std::string error;
};
ExrFile ReadExr(const std::string& path);

// A tiled TIFF's layout and samples (interleaved, row-major from the top) as libtiff reads them.
struct TiffFile {
  bool ok = false;
  unsigned width = 0, height = 0, tileWidth = 0, tileHeight = 0;
  int samplesPerPixel = 0, bitsPerSample = 0, sampleFormat = 0, compression = 0, photometric = 0;
  std::vector<double> samples;
  std::string error;
};
TiffFile ReadTiff(const std::string& path);

}  // namespace qxhosttest
