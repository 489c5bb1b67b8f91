/*
 * Keeps the table of image formats and answers from it: which format a file name means, how much
 * disk space an image may take, and which writer to open. OpenImageWriter checks the options
 * against the format's row before passing them to that format's own writer, so a pairing it
 * refuses throws before any file is touched. The table is constant, so pointers and references
 * into it stay valid for the whole run. AllocationsCanFail stands apart and asks the system about
 * memory limits.
 */
#include "formats/ImageFormats.h"

#include <sys/resource.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "formats/ImageWriters.h"

namespace qxhost {

namespace {

// These arrays need static storage, because the table's spans only point at them.
constexpr const char* kPngEndings[] = {".png"};
constexpr const char* kExrEndings[] = {".exr"};
constexpr const char* kR16Endings[] = {".r16"};
constexpr const char* kR32Endings[] = {".r32"};
constexpr const char* kTiffEndings[] = {".tif", ".tiff"};

// R16 has 0 colour bytes because it takes no colour; OpenImageWriter refuses that pairing.
constexpr FormatInfo kFormats[] = {
    {FileFormat::Png, "png", kPngEndings, true, true, true, 3, 2,
     "PNG: 8-bit RGB for colour, 16-bit grey for a double over a range"},
    {FileFormat::Exr, "exr", kExrEndings, true, true, false, 12, 4,
     "OpenEXR: the values themselves as 32-bit (or half) floats, channels R, G, B or Y"},
    {FileFormat::R16, "r16", kR16Endings, false, true, true, 0, 2,
     "raw heightmap: 16-bit unsigned little-endian over a range, the range in NAME.r16.json"},
    {FileFormat::R32, "r32", kR32Endings, true, true, false, 12, 4,
     "raw heightmap: the values as 32-bit little-endian floats (colour: R, G, B interleaved), "
     "described in NAME.r32.json"},
    {FileFormat::GeoTiff, "geotiff", kTiffEndings, true, true, false, 3, 4,
     "GeoTIFF (GDAL): float32 (or 16-bit over a range, with scale and offset) for a double, "
     "8-bit RGB for colour, in longitude and latitude degrees on a sphere of the planet radius "
     "(or --crs), with nodata, tiled and deflate-compressed (or --co, --cog)"},
};

bool EndsWith(const std::string& path, const char* ending) {
  const std::string_view e(ending);
  if (path.size() <= e.size()) return false;  // a name, not just an ending
  // Only the path's character is lowered, so the table's endings must be lower case. The cast
  // keeps tolower defined for bytes above 127.
  for (std::size_t k = 0; k < e.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - e.size() + k])) != e[k])
      return false;
  return true;
}

}  // namespace

std::span<const FormatInfo> Formats() { return kFormats; }

const FormatInfo* FormatForPath(const std::string& path) {
  for (const FormatInfo& f : kFormats)
    for (const char* ending : f.endings)
      if (EndsWith(path, ending)) return &f;
  return nullptr;
}

const FormatInfo& InfoOf(FileFormat format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return f;
  throw std::invalid_argument("image format not written by this build");
}

std::uint64_t EstimatedFileBytes(const WriteOptions& o, int width, int height) {
  const FormatInfo& f = InfoOf(o.format);
  std::uint64_t pixel = static_cast<std::uint64_t>(o.channels == 3 ? f.colorBytes : f.doubleBytes);
  if (o.half) pixel /= 2;
  // Set after the halving and outright, so a one-channel GeoTIFF goes from 4 bytes to 2 whatever
  // half says.
  if (o.uint16 && o.channels == 1) pixel = 2;
  std::uint64_t bytes =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * pixel;
  if (o.cloudOptimized) bytes = bytes * 2 + bytes / 3;  // the streamed file and its overviews too
  // The added 1 MiB covers headers: a 1000 x 1000 float colour EXR gives 12,000,000 + 1,048,576 =
  // 13,048,576 bytes.
  return bytes + (std::uint64_t{1} << 20);
}

std::unique_ptr<ImageWriter> OpenImageWriter(const std::string& path, const WriteOptions& options) {
  const FormatInfo& f = InfoOf(options.format);
  if (options.channels != 3 && options.channels != 1)
    throw std::invalid_argument("an image has 3 channels (colour) or 1 (double)");
  if (!(options.channels == 3 ? f.color : f.dbl))
    throw std::invalid_argument(std::string(f.name) +
                                (options.channels == 3
                                     ? " holds one double per pixel (a heightmap), not colour"
                                     : " holds colour, not one double per pixel"));
  // A GeoTIFF needs a range only for 16-bit levels; its floats hold the values themselves.
  const bool ranged = f.usesRange || (options.format == FileFormat::GeoTiff && options.uint16);
  if (ranged && options.channels == 1 && !options.range)
    throw std::invalid_argument(std::string(f.name) + " needs the range of the doubles");
  switch (options.format) {
    case FileFormat::Png:
      return OpenPngWriter(path, options);
    case FileFormat::Exr:
      return OpenExrWriter(path, options);
    case FileFormat::R16:
    case FileFormat::R32:
      return OpenRawWriter(path, options);
    case FileFormat::GeoTiff:
      return OpenTiffWriter(path, options);
    default:
      break;
  }
  throw std::invalid_argument(std::string(f.name) + " has no writer");
}

bool AllocationsCanFail() {
  rlimit r{};
  if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) return true;
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  // Mode 2 is Linux's strict accounting. If the file cannot be read, the extraction fails and the
  // answer is false.
  return overcommit >> mode && mode == 2;
}

}  // namespace qxhost
