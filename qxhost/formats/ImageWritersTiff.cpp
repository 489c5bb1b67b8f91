// The streaming GeoTIFF writer: tiles of 256 x 256 pixels, deflate-compressed with a predictor
// on all cores, georeferenced in longitude and latitude degrees on WGS 84 (EPSG:4326, pixel is
// area). Bands of rows collect in one row of tiles, which goes to the file when full, so memory
// is 256 rows whatever the image's height.
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "eval/Evaluate.h"
#include "formats/ImageIO.h"
#include "formats/ImageWriters.h"

namespace qxhost {

bool NeedsBigTiff(std::uint64_t imageBytes) {
  // Deflate may grow incompressible tiles a little; the tile tables and tags are small.
  const std::uint64_t bound = imageBytes + imageBytes / 64 + (std::uint64_t{1} << 20);
  return bound >= (std::uint64_t{1} << 32);
}

GeoFrame GeoFrameOf(const std::array<double, 4>& b) {
  for (const double d : b)
    if (!std::isfinite(d)) throw std::invalid_argument("the image's bounds are not finite");
  if (b[0] == b[2] || b[1] == b[3])
    throw std::invalid_argument("the image's bounds span no longitude or no latitude");
  if (std::fabs(b[1]) > 90 || std::fabs(b[3]) > 90)
    throw std::invalid_argument("a latitude of the image's bounds is beyond a pole");
  GeoFrame f;
  f.west = b[0];
  f.east = b[2] > b[0] ? b[2] : b[2] + 360;  // a window across the antimeridian
  f.north = std::max(b[1], b[3]);            // the map is north up whichever order they come in
  f.south = std::min(b[1], b[3]);
  return f;
}

namespace {

constexpr int kTile = 256;

void RegisterGeoTags() {
  static std::once_flag once;
  std::call_once(once, [] { XTIFFInitialize(); });
}

class TiffWriter final : public ImageWriter {
 public:
  TiffWriter(const std::string& path, const WriteOptions& options)
      : file(path, options.sceneFile),
        options(options),
        range(options.range.value_or(std::array<double, 2>{0, 1})) {
    if (options.geoBounds) frame = GeoFrameOf(*options.geoBounds);
    RegisterGeoTags();
  }

  ~TiffWriter() override {
    // Nothing the library flushes on closing may reach a file that is not committed.
    if (tif) {
      file.Discard();
      TIFFClose(tif);
    }
  }

  void Begin(const ImageShape& s) override {
    if (s.channels != options.channels || s.width <= 0 || s.height <= 0 || tif)
      throw std::invalid_argument(
          "the image does not have the shape the GeoTIFF writer was opened for");
    shape = s;
    sampleBytes = shape.channels == 3 ? 1 : options.uint16 ? 2 : 4;
    pixelBytes = sampleBytes * static_cast<std::size_t>(shape.channels);
    tilesAcross = (shape.width + kTile - 1) / kTile;
    bigTiff = NeedsBigTiff(static_cast<std::uint64_t>(tilesAcross) * kTile *
                           ((shape.height + kTile - 1) / kTile) * kTile * pixelBytes);
    band.assign(static_cast<std::size_t>(tilesAcross) * kTile * kTile * pixelBytes, 0);
    tiles.resize(static_cast<std::size_t>(tilesAcross));

    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, this);
    tif = TIFFClientOpenExt(file.Target().c_str(), bigTiff ? "w8" : "w", this, OnRead, OnWrite,
                            OnSeek, OnClose, OnSize, OnMap, OnUnmap, opts);
    TIFFOpenOptionsFree(opts);
    Check(tif != nullptr);

    const bool colour = shape.channels == 3;
    const bool floats = !colour && !options.uint16;
    bool ok =
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(shape.width)) &&
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(shape.height)) &&
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(shape.channels)) &&
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8 * sampleBytes)) &&
        TIFFSetField(
            tif, TIFFTAG_SAMPLEFORMAT,
            static_cast<std::uint16_t>(floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT)) &&
        TIFFSetField(
            tif, TIFFTAG_PHOTOMETRIC,
            static_cast<std::uint16_t>(colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)) &&
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG)) &&
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(kTile)) &&
        TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(kTile)) &&
        TIFFSetField(tif, TIFFTAG_COMPRESSION,
                     static_cast<std::uint16_t>(COMPRESSION_ADOBE_DEFLATE)) &&
        // What readers undo; Pack applies it and deflates at level 1, as PNG is.
        TIFFSetField(
            tif, TIFFTAG_PREDICTOR,
            static_cast<std::uint16_t>(floats ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL)) &&
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "qxhost");
    if (ok && frame) ok = Georeference();
    Check(ok);
  }

  void WriteRows(int firstRow, int count, const double* rows) override {
    if (!tif || firstRow != nextRow || count < 0 || count > shape.height - nextRow)
      throw std::logic_error("GeoTIFF rows out of order");
    const std::size_t stride = static_cast<std::size_t>(shape.width) * shape.channels;
    const std::size_t bandStride = static_cast<std::size_t>(tilesAcross) * kTile * pixelBytes;
    for (int r = 0; r < count; ++r) {
      Samples(rows + stride * r, band.data() + bandStride * ((nextRow + r) % kTile));
      if ((nextRow + r) % kTile == kTile - 1 || nextRow + r == shape.height - 1)
        Flush((nextRow + r) / kTile);
    }
    nextRow += count;
  }

  void End() override {
    if (!tif || nextRow != shape.height)
      throw std::logic_error("the GeoTIFF image is not complete");
    Check(TIFFWriteDirectory(tif) != 0);
    TIFF* closing = tif;
    tif = nullptr;
    TIFFClose(closing);
    if (writeError) Fail();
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
      AppendDouble(range[0], s);
      s += " to ";
      AppendDouble(range[1], s);
    } else
      s = "float32 GeoTIFF";
    if (bigTiff) s += " (BigTIFF)";
    if (!frame) return s + ", not georeferenced";
    s += ", longitude ";
    AppendDouble(frame->west, s);
    s += " to ";
    AppendDouble(frame->east, s);
    s += ", latitude ";
    AppendDouble(frame->south, s);
    s += " to ";
    AppendDouble(frame->north, s);
    return s;
  }

 private:
  // One row as the file's samples, native byte order (libtiff records it).
  void Samples(const double* src, std::uint8_t* out) const {
    const std::size_t n = static_cast<std::size_t>(shape.width) * shape.channels;
    if (shape.channels == 3) {
      for (std::size_t k = 0; k < n; ++k) out[k] = To8(src[k]);
    } else if (options.uint16) {
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint16_t v = To16(src[k], range[0], range[1]);
        std::memcpy(out + 2 * k, &v, 2);
      }
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        const float v = static_cast<float>(src[k]);
        std::memcpy(out + 4 * k, &v, 4);
      }
    }
  }

  // The row of tiles `tileRow` from the band; rows and columns beyond the image are zeros. The
  // tiles are predicted and deflated in parallel, as libtiff would, then written in order.
  void Flush(int tileRow) {
    const std::size_t bandStride = static_cast<std::size_t>(tilesAcross) * kTile * pixelBytes;
    const int rows = std::min(kTile, shape.height - tileRow * kTile);
    if (rows < kTile) std::fill(band.begin() + bandStride * rows, band.end(), 0);
    const int workers =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, tilesAcross);
    try {
      std::vector<std::future<void>> jobs;
      for (int w = 0; w < workers; ++w)
        jobs.push_back(std::async(std::launch::async, [this, w, workers] {
          for (int col = w; col < tilesAcross; col += workers) Pack(col);
        }));
      for (auto& job : jobs) job.get();
    } catch (const std::exception& e) {
      std::snprintf(message, sizeof message, "%s", e.what());
      Fail();
    }
    for (int col = 0; col < tilesAcross; ++col) {
      const std::uint32_t index =
          TIFFComputeTile(tif, static_cast<std::uint32_t>(col * kTile),
                          static_cast<std::uint32_t>(tileRow * kTile), 0, 0);
      const std::vector<std::uint8_t>& packed = tiles[static_cast<std::size_t>(col)].packed;
      Check(TIFFWriteRawTile(tif, index, const_cast<std::uint8_t*>(packed.data()),
                             static_cast<tmsize_t>(packed.size())) >= 0);
    }
  }

  // Tile `col` of the band: its rows predicted (TIFF's horizontal or floating-point predictor)
  // and deflated into a zlib stream. Runs on a worker thread; touches only its own tile.
  void Pack(int col) {
    Tile& t = tiles[static_cast<std::size_t>(col)];
    const std::size_t bandStride = static_cast<std::size_t>(tilesAcross) * kTile * pixelBytes;
    const std::size_t rowBytes = static_cast<std::size_t>(kTile) * pixelBytes;
    t.data.resize(rowBytes * kTile);
    t.shuffled.resize(rowBytes);
    const std::size_t spp = static_cast<std::size_t>(shape.channels);
    for (int r = 0; r < kTile; ++r) {
      std::uint8_t* row = t.data.data() + rowBytes * r;
      std::memcpy(row, band.data() + bandStride * r + rowBytes * col, rowBytes);
      if (sampleBytes == 4) {
        // The bytes of the floats regrouped, most significant of every sample first, then
        // each byte less the one before it.
        const std::size_t wc = rowBytes / 4;
        for (std::size_t k = 0; k < wc; ++k)
          for (std::size_t b = 0; b < 4; ++b) t.shuffled[(3 - b) * wc + k] = row[4 * k + b];
        std::memcpy(row, t.shuffled.data(), rowBytes);
        for (std::size_t i = rowBytes - 1; i >= spp; --i)
          row[i] = static_cast<std::uint8_t>(row[i] - row[i - spp]);
      } else if (sampleBytes == 2) {
        for (std::size_t i = rowBytes / 2 - 1; i >= spp; --i) {
          std::uint16_t a, b;
          std::memcpy(&a, row + 2 * i, 2);
          std::memcpy(&b, row + 2 * (i - spp), 2);
          a = static_cast<std::uint16_t>(a - b);
          std::memcpy(row + 2 * i, &a, 2);
        }
      } else {
        for (std::size_t i = rowBytes - 1; i >= spp; --i)
          row[i] = static_cast<std::uint8_t>(row[i] - row[i - spp]);
      }
    }
    uLongf n = compressBound(static_cast<uLong>(t.data.size()));
    t.packed.resize(n);
    if (compress2(t.packed.data(), &n, t.data.data(), static_cast<uLong>(t.data.size()), 1) != Z_OK)
      throw std::runtime_error("zlib could not compress a tile");
    t.packed.resize(n);
  }

  bool Georeference() {
    const double scale[3] = {(frame->east - frame->west) / shape.width,
                             (frame->north - frame->south) / shape.height, 0};
    // The top left corner of the top left pixel (pixel is area).
    const double tiepoint[6] = {0, 0, 0, frame->west, frame->north, 0};
    if (!TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale) ||
        !TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tiepoint))
      return false;
    GTIF* gtif = GTIFNew(tif);
    if (!gtif) return false;
    bool ok = GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeGeographic) &&
              GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea) &&
              GTIFKeySet(gtif, GeographicTypeGeoKey, TYPE_SHORT, 1, GCS_WGS_84) &&
              GTIFKeySet(gtif, GeogAngularUnitsGeoKey, TYPE_SHORT, 1, Angular_Degree) &&
              GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0, "WGS 84");
    ok = ok && GTIFWriteKeys(gtif);
    GTIFFree(gtif);
    return ok;
  }

  void Check(bool ok) {
    if (!ok) Fail();
  }

  [[noreturn]] void Fail() {
    const std::exception_ptr error = writeError;  // not what closing the discarded file gives
    file.Discard();
    if (tif) {
      TIFF* closing = tif;
      tif = nullptr;
      TIFFClose(closing);
    }
    if (error) std::rethrow_exception(error);
    throw ImageFileError(file.Target() + ": cannot write the GeoTIFF image: " +
                         (message[0] ? message : "the library gave no reason"));
  }

  static TiffWriter* Of(thandle_t h) { return static_cast<TiffWriter*>(h); }

  static int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* w = static_cast<TiffWriter*>(user);
    if (!w->message[0]) std::vsnprintf(w->message, sizeof w->message, fmt, ap);
    return 1;
  }
  static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

  static tmsize_t OnRead(thandle_t h, void* data, tmsize_t n) {
    TiffWriter* w = Of(h);
    try {
      const std::size_t got = w->file.ReadAt(data, static_cast<std::size_t>(n), w->pos);
      w->pos += got;
      return static_cast<tmsize_t>(got);
    } catch (...) {
      if (!w->writeError) w->writeError = std::current_exception();
      return -1;
    }
  }
  static tmsize_t OnWrite(thandle_t h, void* data, tmsize_t n) {
    TiffWriter* w = Of(h);
    try {
      w->file.WriteAt(data, static_cast<std::size_t>(n), w->pos);
      w->pos += static_cast<std::size_t>(n);
      return n;
    } catch (...) {
      if (!w->writeError) w->writeError = std::current_exception();
      return -1;
    }
  }
  static toff_t OnSeek(thandle_t h, toff_t off, int whence) {
    TiffWriter* w = Of(h);
    const std::uint64_t base = whence == SEEK_SET   ? 0
                               : whence == SEEK_CUR ? w->pos
                                                    : w->file.Size();
    w->pos = static_cast<std::size_t>(base + off);
    return w->pos;
  }
  static int OnClose(thandle_t) { return 0; }
  static toff_t OnSize(thandle_t h) { return Of(h)->file.Size(); }
  static int OnMap(thandle_t, void**, toff_t*) { return 0; }
  static void OnUnmap(thandle_t, void*, toff_t) {}

  AtomicFile file;
  WriteOptions options;
  std::array<double, 2> range;
  std::optional<GeoFrame> frame;
  TIFF* tif = nullptr;
  ImageShape shape;
  std::size_t sampleBytes = 0, pixelBytes = 0;
  int tilesAcross = 0;
  bool bigTiff = false;
  std::vector<std::uint8_t> band;  // one row of tiles, the image's rows side by side
  struct Tile {
    std::vector<std::uint8_t> data, shuffled, packed;
  };
  std::vector<Tile> tiles;  // one per column, each a worker's own while a row is packed
  std::size_t pos = 0;      // the library's file position
  int nextRow = 0;
  bool ended = false;
  std::exception_ptr writeError;
  char message[256] = "";
};

}  // namespace

std::unique_ptr<ImageWriter> OpenTiffWriter(const std::string& path, const WriteOptions& options) {
  return std::make_unique<TiffWriter>(path, options);
}

}  // namespace qxhost
