/*
 * Turns samples into 8-bit and 16-bit integers, and encodes or writes whole images held in memory.
 * EncodePng lays out the rows in one buffer, then EncodeRows drives libpng, which hands its output
 * to PngWrite piece by piece to collect in a vector. WriteExr instead passes the whole image
 * through the streaming writer. For a one-channel image, FiniteRange followed by WrittenRange
 * gives a range to map over.
 */
#include "formats/ImageIO.h"

#include <png.h>

#include <algorithm>
#include <cmath>

#include "formats/ImageWriters.h"
#include "formats/SampleBlocks.h"

namespace qxhost {

namespace {

// Reached through libpng's io pointer. The flag lets EncodePng tell memory that ran out from other
// encoding errors.
struct PngSink {
  std::vector<std::uint8_t>* bytes;
  bool failed = false;
};

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + n);
  } catch (...) {
    // Set first, because png_error does not return: it jumps to the setjmp in EncodeRows.
    sink->failed = true;
    png_error(png, "out of memory");
  }
}

// Bytes go straight to the vector, so there is nothing to flush. Passing null instead would select
// libpng's default, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// libpng reports errors by longjmp: this function holds nothing that needs destroying across it.
bool EncodeRows(png_bytep* rows, int width, int height, int colorType, int bitDepth,
                PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Must come before the calls below, since an error in one of them lands here and frees both
  // structs.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bitDepth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool FormatOf(const std::string& path, FileFormat& f) {
  const FormatInfo* info = FormatForPath(path);
  if (!info) return false;
  // Assigned only on a match; otherwise the caller's value stays as it was.
  f = info->format;
  return true;
}

std::array<double, 2> FiniteRange(const Image& img) {
  bool any = false;
  double lo = 0, hi = 0;
  for (const double d : img.pixels) {
    if (!std::isfinite(d)) continue;
    // The first finite value sets both ends, so the starting zeros do not leak in: 5 and 7 give
    // (5, 7), not (0, 7).
    if (!any || d < lo) lo = d;
    if (!any || d > hi) hi = d;
    any = true;
  }
  return {lo, hi};
}

std::array<double, 2> WrittenRange(const std::array<double, 2>& r) {
  if (r[0] != r[1]) return r;
  // The relative part matters for large values, where adding 1 could be lost in rounding. A flat 5
  // becomes 4 to 6, and To16 then gives 0.5 * 65535 = 32767.5, rounded to 32768.
  const double half = std::max(1.0, std::abs(r[0]) * 0x1p-20);
  return {r[0] - half, r[0] + half};
}

namespace {

// std::lround for 0 < x <= top, without the library call (the writers convert every sample):
// x less its whole part is exact, so the half-way test is too.
template <class T>
T RoundPositive(double x) {
  // The cast truncates. Adding 0.5 before it would go wrong just below one half:
  // 0.49999999999999994 would become 1.
  const T whole = static_cast<T>(x);
  return static_cast<T>(whole + (x - static_cast<double>(whole) >= 0.5 ? 1 : 0));
}

}  // namespace

namespace {

// To8 without branches, so that a row's loop vectorises: the channel clamped to [0, 1]
// (not-a-number to 0) by a maximum and a minimum, times 255 (exact at 0 and 1), rounded as
// RoundPositive rounds.
inline std::uint8_t To8Value(double c) {
  double x = c > 0 ? c : 0;
  x = (x < 1 ? x : 1) * 255;
  const int whole = static_cast<int>(x);
  return static_cast<std::uint8_t>(whole + (x - static_cast<double>(whole) >= 0.5 ? 1 : 0));
}

}  // namespace

std::uint8_t To8(double c) { return To8Value(c); }

void To8Row(const double* src, std::size_t n, std::uint8_t* out) {
  // The scalar loop starts at the index To8Block returns and finishes the row.
  for (std::size_t k = To8Block(src, n, out); k < n; ++k) out[k] = To8Value(src[k]);
}

std::uint16_t To16(double d, double lo, double hi) {
  if (std::isnan(d)) return 0;
  // With hi below lo both differences change sign, so the scale is reversed: 2.5 over 10 to 0
  // gives 0.75, then 49151. Equal ends would divide by zero, so they give 0.
  const double t = lo == hi ? 0 : (d - lo) / (hi - lo);
  // Written as a negation so that a not-a-number quotient, as from infinite ends, gives 0 too.
  if (!(t > 0)) return 0;
  if (t >= 1) return 65535;
  return RoundPositive<std::uint16_t>(t * 65535);
}

std::vector<std::uint8_t> EncodePng(const Image& img, const std::array<double, 2>& range) {
  const int bytesPerPixel = img.channels == 3 ? 3 : 2;
  const std::size_t stride = static_cast<std::size_t>(img.width) * bytesPerPixel;
  std::vector<std::uint8_t> data(stride * img.height);
  std::vector<png_bytep> rows(img.height);
  for (int j = 0; j < img.height; ++j) {
    std::uint8_t* row = data.data() + stride * j;
    // The pointers lead into data, which must not be resized until EncodeRows returns.
    rows[j] = row;
    PngRow(img.Row(j), img.width, img.channels, range, row);
  }
  std::vector<std::uint8_t> bytes;
  PngSink sink{&bytes};
  const bool ok = EncodeRows(rows.data(), img.width, img.height,
                             img.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                             img.channels == 3 ? 8 : 16, &sink);
  if (!ok)
    throw ImageFileError(sink.failed ? "out of memory while encoding the PNG image"
                                     : "cannot encode the PNG image");
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  AtomicFile file(path);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

void WriteExr(const std::string& path, const Image& img) {
  WriteOptions options;
  options.format = FileFormat::Exr;
  options.channels = img.channels;
  const auto writer = OpenImageWriter(path, options);
  writer->Begin({img.width, img.height, img.channels});
  // One call may carry all rows, as the writer splits them into batches itself. End must follow,
  // because Commit throws without it.
  writer->WriteRows(0, img.height, img.pixels.data());
  writer->End();
  writer->Commit();
}

}  // namespace qxhost
