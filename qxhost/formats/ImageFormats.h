// The image file formats qxhost writes, in one table, and the writers that stream a rendered image
// into them band by band.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/AtomicFile.h"
#include "render/ImageSink.h"

namespace qxhost {

enum class FileFormat { Png, Exr, R16, R32, GeoTiff };

struct FormatInfo {
  FileFormat format;
  const char* name;                      // "png", "exr", ...
  std::span<const char* const> endings;  // the file name endings, lower case: ".png"
  bool color, dbl;                       // the pixel kinds it takes: 3 channels, 1 double
  bool usesRange;                        // maps doubles to integers over a range
  int colorBytes, doubleBytes;           // a pixel's bytes uncompressed, without --half, --uint16
  const char* description;               // for help texts
};

// The one format table, one row per format written today.
std::span<const FormatInfo> Formats();
// By the file name's ending, in any case; null when no format has it.
const FormatInfo* FormatForPath(const std::string& path);
const FormatInfo& InfoOf(FileFormat format);

struct WriteOptions {
  FileFormat format = FileFormat::Png;
  int channels = 3;                            // 3 (colour) or 1 (double)
  std::optional<std::array<double, 2>> range;  // lo -> 0, hi -> the largest integer; required
                                               // when the format uses a range for doubles
  bool half = false;                           // EXR: 16-bit half floats instead of 32-bit
  std::string compression;  // EXR: a name of ExrCompressionNames(); empty for the default
  bool uint16 = false;      // GeoTIFF: doubles as 16-bit unsigned over the range, not 32-bit floats
  // GeoTIFF: lon0, lat0, lon1, lat1 (degrees) of the image's outer edges, lon0 at the left; the
  // larger latitude is the top edge. Without them the TIFF is not georeferenced.
  std::optional<std::array<double, 4>> geoBounds;
  // GeoTIFF maps: the coordinate system, empty for the planet's own sphere of planetRadius
  // metres, else one GDAL knows that is geographic ("EPSG:4326").
  std::string crs;
  double planetRadius = 0;
  // GeoTIFF: GDAL creation options, KEY=VALUE, over the writer's own (for --cog, the COG
  // driver's); and a cloud-optimised file with overviews.
  std::vector<std::string> creationOptions;
  bool cloudOptimized = false;
  // A tile of a larger image: its place in the grid of tiles, its top left pixel in the whole
  // image and the whole image's size (a raw heightmap's JSON file says so).
  struct TilePlace {
    int col = 0, row = 0, cols = 1, rows = 1;
    int x = 0, y = 0, fullWidth = 0, fullHeight = 0;
  };
  std::optional<TilePlace> tile;
  std::string sceneFile;  // the scene being rendered: refused as target
};

// The most bytes the file of a width x height image takes on disk with these options, while it is
// written (its samples uncompressed, a cloud-optimised GeoTIFF's second file and overviews, a
// little for headers): what the disk must hold before rendering starts.
std::uint64_t EstimatedFileBytes(const WriteOptions& options, int width, int height);

// The lossless EXR compressions, "piz, zip, zips, rle or none" (the default first), and whether a
// name is one of them (empty: the default).
std::string ExrCompressionNames();
bool IsExrCompression(const std::string& name);

// What is wrong with the GeoTIFF settings of the options (coordinate system, creation options),
// in one line; empty when they can be written. For checking before any rendering; any thread.
// Throws ImageFileError when the GeoTIFF module cannot be loaded (GeoTiffModule.h).
std::string CheckGeoTiffOptions(const WriteOptions& options);

// A sink that writes a file. Begin's shape must have the channels of the options. Commit (after
// End) completes the file and renames it over the target; a writer destroyed without Commit
// leaves any previous file at the target as it was. Thread contract: ImageSink's, and Commit on
// the thread that owns the writer after the render returned.
class ImageWriter : public ImageSink {
 public:
  virtual void Commit() = 0;
  // What was written, e.g. "16-bit grey PNG over 0 to 1".
  virtual std::string Summary() const = 0;
};

// Checks the target before any rendering (CheckWritable) and creates the temporary file beside
// it; throws ImageFileError naming the path and what is wrong, std::invalid_argument for options
// the format cannot take (a caller's mistake).
std::unique_ptr<ImageWriter> OpenImageWriter(const std::string& path, const WriteOptions& options);

}  // namespace qxhost
