// The writers behind OpenImageWriter, one per format, and what they share with the whole-image
// entry points of ImageIO.h. Internal to qxhost's core; the benchmarks choose PNG settings here.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "formats/ImageFormats.h"

namespace qxhost {

// The writers' helpers run on threads of their own when the system starts them, else on the
// caller's when it waits for them (std::launch::deferred): a thread refused (its stack does not
// fit in the address space) makes writing slower, not fail. std::bad_alloc passes on.
template <class F, class... A>
std::future<void> RunAside(F f, A... args) {
  try {
    return std::async(std::launch::async, f, args...);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, f, args...);
  }
}

// Whether an allocation can fail before the system refuses the process memory in other ways: a
// limit on the address space (ulimit -v) or overcommit turned off. The libraries' own thread pools
// (OpenEXR's, GDAL's) do not survive an allocation that fails on one of their threads, so where
// this holds the writers compress on the calling thread.
bool AllocationsCanFail();

// PNG row filters, as a set (libpng's masks shifted down).
enum PngFilter : unsigned {
  kFilterNone = 1,
  kFilterSub = 2,
  kFilterUp = 4,
  kFilterAvg = 8,
  kFilterPaeth = 16,
  kFilterAll = 31
};

// zlib's level and the filters libpng may choose from, for each row.
struct PngSettings {
  int level = 1;
  unsigned filters = kFilterSub;
};

// One image row as PNG samples: 8-bit RGB for 3 channels (To8), 16-bit big-endian grey over the
// range for 1 (To16); out holds width * 3 or width * 2 bytes.
void PngRow(const double* src, int width, int channels, const std::array<double, 2>& range,
            std::uint8_t* out);

// One image row of a raw heightmap, little-endian: 16-bit unsigned over the range for R16 (To16),
// 32-bit floats for R32; out holds width * channels * 2 or 4 bytes.
void RawRow(const double* src, int width, int channels, FileFormat format,
            const std::array<double, 2>& range, std::uint8_t* out);
// The JSON file beside a raw heightmap that describes it: PATH.json.
std::string RawSidecarPath(const std::string& path);

// A 16-bit GeoTIFF's reserved level for not-a-number (its nodata value): the values map over
// levels 0 to 65534, so that no value shares it.
constexpr std::uint16_t kTiff16NoData = 65535;
// A double to a 16-bit GeoTIFF level over [lo, hi]: clamped, times 65534, rounded; not-a-number
// gives kTiff16NoData. A reader gets lo + level * (hi - lo) / 65534 (the file's offset and scale).
std::uint16_t To16Reserved(double d, double lo, double hi);

// Whether a TIFF of this many uncompressed image bytes could pass 4 GiB, and so must be a BigTIFF.
bool NeedsBigTiff(std::uint64_t imageBytes);

// The edges of a longitude/latitude map, in degrees, from WriteOptions::geoBounds: lon0 the left
// edge, lon1 the right (lon1 below lon0: a window across the antimeridian, east = lon1 + 360),
// the larger latitude the top (the map is north up). Throws std::invalid_argument for bounds
// that are not finite, span nothing or pass a pole.
struct GeoFrame {
  double west, east, south, north;
};
GeoFrame GeoFrameOf(const std::array<double, 4>& bounds);

std::unique_ptr<ImageWriter> OpenPngWriter(const std::string& path, const WriteOptions& options,
                                           const PngSettings& settings = {});
// The same PNG, its bytes appended to `out` as they are made (no file: Commit does nothing, a
// failure clears `out`); `out` must outlive the writer.
std::unique_ptr<ImageWriter> OpenPngMemoryWriter(std::vector<std::uint8_t>& out,
                                                 const WriteOptions& options,
                                                 const PngSettings& settings = {});
std::unique_ptr<ImageWriter> OpenExrWriter(const std::string& path, const WriteOptions& options);
std::unique_ptr<ImageWriter> OpenRawWriter(const std::string& path, const WriteOptions& options);
std::unique_ptr<ImageWriter> OpenTiffWriter(const std::string& path, const WriteOptions& options);

}  // namespace qxhost
