// The streaming GeoTIFF writer, through GDAL's GTiff driver: tiles of 256 x 256 pixels,
// deflate-compressed with a predictor on all cores, georeferenced in longitude and latitude
// degrees (pixel is area) on the planet's own sphere, or on a geographic coordinate system the
// caller names. Bands of rows go to GDAL as they come; at each completed row of tiles the dirty
// blocks are flushed, so memory is GDAL's block cache of about two rows of tiles whatever the
// image's height. A cloud-optimised file is streamed the same way into a second temporary file
// beside the target, given its overviews there, and copied by GDAL's COG driver.
//
// This file is the module qxhost_geotiff.so (GeoTiffModule.h), loaded when a GeoTIFF is first
// written or checked: GDAL and the seventy libraries behind it then cost nothing to a program that
// writes other formats.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/Errors.h"
#include "eval/Evaluate.h"
#include "formats/AtomicFile.h"
#include "formats/GeoTiffModule.h"
#include "formats/ImageIO.h"
#include "formats/ImageWriters.h"

namespace qxhost {

namespace {

constexpr int kTile = 256;

// Whether a library's message says that memory ran out.
bool SaysOutOfMemory(const char* text) {
  // Nothing allocated: this runs where memory may just have run out.
  return text && (strcasestr(text, "memory") || strcasestr(text, "cannot allocate"));
}

// GDAL's fatal errors (CPLMalloc, CPLRealloc and CPLStrdup when memory has run out, mostly)
// abort the process once the handler returns, and nothing can unwind through GDAL's C frames: the
// process ends here instead, as it does wherever memory runs out with nothing to unwind (the CLI's
// GMP allocator): its temporary files removed, one line, status 1. Async-signal-safe calls only.
[[noreturn]] void GdalFatal(const char* text) {
  RemoveTemporaryFiles();
  const auto put = [](const char* s, std::size_t n) { (void)!write(2, s, n); };
  if (!text || SaysOutOfMemory(text)) {
    constexpr char kLine[] = "qxhost: out of memory\n";
    put(kLine, sizeof kLine - 1);
  } else {
    constexpr char kHead[] = "qxhost: GDAL failed: ";
    put(kHead, sizeof kHead - 1);
    put(text, std::min<std::size_t>(strcspn(text, "\n"), 400));
    put("\n", 1);
  }
  _exit(kFailed);
}

// Where no GdalErrors is listening (GDAL's own worker threads, the driver's set-up): GDAL's
// printed messages as before, but for a fatal one.
void CPL_STDCALL ProcessHandler(CPLErr kind, CPLErrorNum number, const char* text) {
  if (kind == CE_Fatal) GdalFatal(text);
  CPLDefaultErrorHandler(kind, number, text);
}

// GDAL's messages on this thread while one lives, the first failure kept; nothing printed.
class GdalErrors {
 public:
  GdalErrors() : pusher(Handler, this) { CPLErrorReset(); }
  bool Failed() const { return !first.empty() || outOfMemory; }
  // GDAL ran out of memory: reported as every other allocation that fails (std::bad_alloc).
  bool OutOfMemory() const { return outOfMemory; }
  const std::string& Message() const { return first; }
  const std::string& Warning() const { return warning; }

 private:
  static void CPL_STDCALL Handler(CPLErr kind, CPLErrorNum number, const char* text) {
    const int err = errno;  // a failed malloc's ENOMEM, when libtiff reports it in other words
    if (kind == CE_Fatal) GdalFatal(text);
    auto* self = static_cast<GdalErrors*>(CPLGetErrorHandlerUserData());
    // GDAL calls this from C: nothing may leave it. A message that cannot be kept for want of
    // memory is memory running out.
    try {
      // GDAL's own code says so by its number; libtiff and its codecs in words ("Out of memory",
      // "insufficient memory", "No space for output buffer") with malloc's ENOMEM behind them.
      // Only the first failure counts: what fails after it is its consequence.
      if (kind >= CE_Failure && self->first.empty() && !self->outOfMemory &&
          (number == CPLE_OutOfMemory || err == ENOMEM || SaysOutOfMemory(text)))
        self->outOfMemory = true;
      std::string& slot = kind >= CE_Failure ? self->first : self->warning;
      if (slot.empty()) slot = text ? text : "GDAL gave no reason";
    } catch (...) {
      if (kind >= CE_Failure) self->outOfMemory = true;
    }
  }
  CPLErrorHandlerPusher pusher;
  std::string first, warning;
  bool outOfMemory = false;
};

// The two drivers qxhost uses, registered once; GDAL's side files (.aux.xml) off, since every
// property the writer sets has a TIFF tag and a side file would outlive the temporary name.
void RegisterDrivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Another user of GDAL in this process (Python's, say) keeps the handler it set.
    const CPLErrorHandler before = CPLSetErrorHandler(ProcessHandler);
    if (before && before != CPLDefaultErrorHandler) CPLSetErrorHandler(before);
    GDALRegister_GTiff();
    GDALRegister_COG();
    if (!CPLGetConfigOption("GDAL_PAM_ENABLED", nullptr))
      CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  });
}

// A radius for names and summaries: whole metres as a whole number (6000000, not 6e+06).
std::string Metres(double r) {
  if (r == std::floor(r) && std::fabs(r) < 1e15) return std::to_string(static_cast<long long>(r));
  std::string s;
  AppendDouble(r, s);
  return s;
}

// The coordinate system of a map: the sphere of `radius` metres, or `crs` as GDAL reads it.
// Throws std::invalid_argument for one that is unknown or not geographic (the pixels are
// longitude and latitude degrees).
OGRSpatialReference CrsOf(const WriteOptions& o) {
  OGRSpatialReference srs;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (o.crs.empty()) {
    if (!(o.planetRadius > 0) || !std::isfinite(o.planetRadius))
      throw std::invalid_argument("a map's coordinate system needs the planet radius");
    const std::string r = Metres(o.planetRadius);
    const std::string name = "Sphere of radius " + r + " m";
    if (srs.SetGeogCS(name.c_str(), ("Planet sphere " + r + " m").c_str(), name.c_str(),
                      o.planetRadius, 0.0) != OGRERR_NONE)
      throw std::invalid_argument("GDAL cannot describe a sphere of radius " + r + " m");
    return srs;
  }
  GdalErrors quiet;
  if (srs.SetFromUserInput(o.crs.c_str()) != OGRERR_NONE)
    throw std::invalid_argument("\"" + o.crs +
                                "\" is no coordinate system GDAL knows (e.g. EPSG:4326)");
  if (!srs.IsGeographic())
    throw std::invalid_argument("\"" + o.crs +
                                "\" is not a geographic coordinate system: the map's pixels are "
                                "longitude and latitude degrees (e.g. EPSG:4326)");
  return srs;
}

// The options the writer gives GDAL, then the caller's (a key given again replaces ours).
CPLStringList CreationOptions(const WriteOptions& o, const std::vector<std::string>& ours) {
  CPLStringList list;
  for (const std::string& kv : ours) list.AddString(kv.c_str());
  for (const std::string& kv : o.creationOptions) {
    const std::size_t eq = kv.find('=');
    list.SetNameValue(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
  }
  return list;
}

// Ours for the streamed file: the cloud-optimised copy is made from it, so when the caller's
// options are for the COG driver the stream file keeps only ours.
std::vector<std::string> StreamOptions(int channels, bool uint16, bool big) {
  const bool floats = channels == 1 && !uint16;
  return {"TILED=YES",
          "BLOCKXSIZE=" + std::to_string(kTile),
          "BLOCKYSIZE=" + std::to_string(kTile),
          "COMPRESS=DEFLATE",
          "ZLEVEL=1",  // as PNG is: the predictor does most of the work
          floats ? "PREDICTOR=3" : "PREDICTOR=2",
          AllocationsCanFail() ? "NUM_THREADS=1" : "NUM_THREADS=ALL_CPUS",
          channels == 3 ? "PHOTOMETRIC=RGB" : "PHOTOMETRIC=MINISBLACK",
          "INTERLEAVE=PIXEL",
          big ? "BIGTIFF=YES" : "BIGTIFF=NO"};
}

std::vector<std::string> CogOptions() {
  return {"BLOCKSIZE=" + std::to_string(kTile),
          "COMPRESS=DEFLATE",
          "LEVEL=6",
          "PREDICTOR=YES",
          AllocationsCanFail() ? "NUM_THREADS=1" : "NUM_THREADS=ALL_CPUS",
          "OVERVIEWS=FORCE_USE_EXISTING",
          "BIGTIFF=IF_SAFER"};
}

// Overview factors 2, 4, ... until the smallest fits one tile, as the COG driver picks them.
std::vector<int> OverviewFactors(int width, int height) {
  std::vector<int> f;
  for (int k = 2; (width + k / 2 - 1) / (k / 2) > kTile || (height + k / 2 - 1) / (k / 2) > kTile;
       k *= 2)
    f.push_back(k);
  return f;
}

std::string CheckOptions(const WriteOptions& o);

class TiffWriter final : public ImageWriter {
 public:
  TiffWriter(const std::string& path, const WriteOptions& options)
      : file(path, options.sceneFile),
        options(options),
        range(options.range.value_or(std::array<double, 2>{0, 1})) {
    RegisterDrivers();
    if (const std::string e = CheckOptions(options); !e.empty()) throw std::invalid_argument(e);
    if (options.geoBounds) {
      frame = GeoFrameOf(*options.geoBounds);
      srs = CrsOf(options);
    }
    if (options.cloudOptimized) stream.emplace(path + ".stream", options.sceneFile);
  }

  ~TiffWriter() override {
    // Nothing GDAL flushes on closing may reach a file that is not committed.
    if (ds) {
      file.Discard();
      if (stream) stream->Discard();
      GdalErrors quiet;
      GDALClose(ds);
    }
  }

  void Begin(const ImageShape& s) override {
    if (s.channels != options.channels || s.width <= 0 || s.height <= 0 || ds)
      throw std::invalid_argument(
          "the image does not have the shape the GeoTIFF writer was opened for");
    shape = s;
    sampleBytes = shape.channels == 3 ? 1 : options.uint16 ? 2 : 4;
    const std::size_t tilesAcross = static_cast<std::size_t>((shape.width + kTile - 1) / kTile);
    const std::size_t rowOfTiles = tilesAcross * kTile * kTile * sampleBytes * shape.channels;
    bigTiff =
        NeedsBigTiff(rowOfTiles * static_cast<std::size_t>((shape.height + kTile - 1) / kTile));
    // Room for the row of tiles being filled and the one being written, and no more: GDAL's
    // default (5 % of the memory) would fill with written tiles. GDAL_CACHEMAX set wins.
    if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr))
      GDALSetCacheMax64(2 * static_cast<GIntBig>(rowOfTiles) + (4 << 20));

    GdalErrors errors;
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    const CPLStringList co =
        stream ? CreationOptions({}, StreamOptions(shape.channels, options.uint16, bigTiff))
               : CreationOptions(options, StreamOptions(shape.channels, options.uint16, bigTiff));
    const GDALDataType type = shape.channels == 3 ? GDT_Byte
                              : options.uint16    ? GDT_UInt16
                                                  : GDT_Float32;
    ds = gtiff ? gtiff->Create(StreamPath().c_str(), shape.width, shape.height, shape.channels,
                               type, co.List())
               : nullptr;
    if (!ds) Fail(errors);
    if (frame) {
      // The top left corner of the top left pixel (pixel is area), degrees per pixel.
      double transform[6] = {frame->west, (frame->east - frame->west) / shape.width,
                             0,           frame->north,
                             0,           -(frame->north - frame->south) / shape.height};
      ds->SetGeoTransform(transform);
      ds->SetSpatialRef(&srs);
    }
    ds->SetMetadataItem("AREA_OR_POINT", "Area");
    ds->SetMetadataItem("TIFFTAG_SOFTWARE", "qxhost");
    if (shape.channels == 1) {
      GDALRasterBand* b = ds->GetRasterBand(1);
      if (options.uint16) {
        // value = offset + scale * level over levels 0 .. 65534; 65535 is not-a-number.
        b->SetNoDataValue(kTiff16NoData);
        b->SetOffset(range[0]);
        b->SetScale((range[1] - range[0]) / (kTiff16NoData - 1));
      } else {
        b->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
      }
    }
    ds->FlushCache(false);  // the header and tags on disk now: a bad disk shows before the render
    if (errors.Failed()) Fail(errors);
  }

  void WriteRows(int firstRow, int count, const double* rows) override {
    if (!ds || firstRow != nextRow || count < 0 || count > shape.height - nextRow)
      throw std::logic_error("GeoTIFF rows out of order");
    GdalErrors errors;
    const std::size_t stride = static_cast<std::size_t>(shape.width) * shape.channels;
    // A band split at rows of tiles, each completed row flushed alone: no block is written
    // before all its rows are in.
    for (int done = 0; done < count;) {
      const int row = firstRow + done;
      const int n = std::min(count - done, kTile - row % kTile);
      Samples(rows + stride * done, static_cast<std::size_t>(n) * stride);
      const GDALDataType type = shape.channels == 3 ? GDT_Byte
                                : options.uint16    ? GDT_UInt16
                                                    : GDT_Float32;
      const GSpacing pixel = static_cast<GSpacing>(sampleBytes) * shape.channels;
      if (ds->RasterIO(GF_Write, 0, row, shape.width, n, buffer.data(), shape.width, n, type,
                       shape.channels, nullptr, pixel, pixel * shape.width,
                       static_cast<GSpacing>(sampleBytes), nullptr) != CE_None)
        Fail(errors);
      done += n;
      if ((row + n) % kTile == 0 || row + n == shape.height) ds->FlushCache(false);
      if (errors.Failed()) Fail(errors);
    }
    nextRow += count;
  }

  void End() override {
    if (!ds || nextRow != shape.height) throw std::logic_error("the GeoTIFF image is not complete");
    GdalErrors errors;
    if (stream) {
      const std::vector<int> factors = OverviewFactors(shape.width, shape.height);
      if (!factors.empty() &&
          GDALBuildOverviews(ds, "AVERAGE", static_cast<int>(factors.size()), factors.data(), 0,
                             nullptr, nullptr, nullptr) != CE_None)
        Fail(errors);
      ds->FlushCache(false);
      if (errors.Failed()) Fail(errors);
      GDALDriver* cog = GetGDALDriverManager()->GetDriverByName("COG");
      const CPLStringList co = CreationOptions(options, CogOptions());
      GDALDataset* out =
          cog ? cog->CreateCopy(file.TempPath().c_str(), ds, FALSE, co.List(), nullptr, nullptr)
              : nullptr;
      if (!out) Fail(errors);
      GDALClose(out);
    }
    GDALDatasetH closing = ds;
    ds = nullptr;
    GDALClose(closing);
    if (stream) stream->Discard();
    if (errors.Failed()) Fail(errors);
    ended = true;
  }

  void Commit() override {
    if (!ended) throw std::logic_error("the GeoTIFF image is committed before its end");
    file.Commit();
  }

  std::string Summary() const override {
    std::string s;
    if (options.channels == 3)
      s = "8-bit RGB GeoTIFF";
    else if (options.uint16) {
      s = "16-bit GeoTIFF over ";
      AppendShort(range[0], s);
      s += " to ";
      AppendShort(range[1], s);
    } else
      s = "float32 GeoTIFF";
    if (options.cloudOptimized) s += " (cloud-optimised)";
    if (bigTiff) s += " (BigTIFF)";
    if (!frame) return s + ", not georeferenced";
    s += ", longitude ";
    AppendShort(frame->west, s);
    s += " to ";
    AppendShort(frame->east, s);
    s += ", latitude ";
    AppendShort(frame->south, s);
    s += " to ";
    AppendShort(frame->north, s);
    if (options.crs.empty()) {
      s += ", sphere of ";
      s += Metres(options.planetRadius) + " m";
    } else {
      s += ", " + options.crs;
    }
    return s;
  }

 private:
  // The file GDAL streams into: the target's temporary file, or for a cloud-optimised one the
  // second temporary file it is copied from.
  const std::string& StreamPath() const { return stream ? stream->TempPath() : file.TempPath(); }

  // n samples as the file's type into the buffer.
  void Samples(const double* src, std::size_t n) {
    buffer.resize(std::max(buffer.size(), n * sampleBytes));
    std::uint8_t* out = buffer.data();
    if (shape.channels == 3) {
      for (std::size_t k = 0; k < n; ++k) out[k] = To8(src[k]);
    } else if (options.uint16) {
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint16_t v = To16Reserved(src[k], range[0], range[1]);
        std::memcpy(out + 2 * k, &v, 2);
      }
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        const float v = static_cast<float>(src[k]);
        std::memcpy(out + 4 * k, &v, 4);
      }
    }
  }

  [[noreturn]] void Fail(const GdalErrors& errors) {
    file.Discard();
    if (stream) stream->Discard();
    if (ds) {
      GdalErrors quiet;
      GDALDatasetH closing = ds;
      ds = nullptr;
      GDALClose(closing);
    }
    if (errors.OutOfMemory()) throw std::bad_alloc();
    // GDAL names the temporary file; the user knows the target.
    std::string why = errors.Failed() ? errors.Message() : "GDAL gave no reason";
    // Past the file size limit: the same line as every other writer's.
    if (why.find(std::strerror(EFBIG)) != std::string::npos) file.Fail("cannot write", EFBIG);
    for (const std::string* t : {&file.TempPath(), stream ? &stream->TempPath() : nullptr}) {
      if (!t || t->empty()) continue;
      for (std::size_t at; (at = why.find(*t)) != std::string::npos;)
        why.replace(at, t->size(), "it");
    }
    throw ImageFileError(file.Target() + ": cannot write the GeoTIFF image: " + why);
  }

  AtomicFile file;
  std::optional<AtomicFile> stream;  // --cog: the tiled file the copy is made from
  WriteOptions options;
  std::array<double, 2> range;
  std::optional<GeoFrame> frame;
  OGRSpatialReference srs;
  GDALDataset* ds = nullptr;
  ImageShape shape;
  std::size_t sampleBytes = 0;
  bool bigTiff = false;
  std::vector<std::uint8_t> buffer;  // one band's samples as the file's type, reused
  int nextRow = 0;
  bool ended = false;
};

std::string CheckOptions(const WriteOptions& o) {
  RegisterDrivers();
  if (o.geoBounds) {
    try {
      CrsOf(o);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
  } else if (!o.crs.empty()) {
    return "a coordinate system applies to maps of the sphere projection";
  }
  for (const std::string& kv : o.creationOptions) {
    const std::size_t eq = kv.find('=');
    if (eq == std::string::npos || eq == 0)
      return "\"" + kv + "\" is no creation option: give KEY=VALUE (e.g. COMPRESS=ZSTD)";
  }
  if (o.creationOptions.empty()) return {};
  GDALDriver* d = GetGDALDriverManager()->GetDriverByName(o.cloudOptimized ? "COG" : "GTiff");
  const CPLStringList co = CreationOptions(o, {});
  GdalErrors errors;
  if (!d || !GDALValidateCreationOptions(d, co.List()))
    return std::string("GDAL's ") + (o.cloudOptimized ? "COG" : "GTiff") +
           " driver refuses the creation options: " +
           (errors.Warning().empty() ? errors.Message() : errors.Warning());
  return {};
}

std::unique_ptr<ImageWriter> Open(const std::string& path, const WriteOptions& options) {
  return std::make_unique<TiffWriter>(path, options);
}

}  // namespace

}  // namespace qxhost

extern "C" __attribute__((visibility("default"))) const qxhost::GeoTiffEntry* qxhost_geotiff() {
  static const qxhost::GeoTiffEntry entry{qxhost::kGeoTiffEntryVersion, &qxhost::Open,
                                          &qxhost::CheckOptions};
  return &entry;
}
