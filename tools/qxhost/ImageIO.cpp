/*
 * Picks an image format from a path's extension, scales double samples to integers and encodes or
 * writes the result. EncodePng builds the whole PNG in memory as bytes that WriteFile can store,
 * while WriteExr writes to its path directly. Three-channel images become 8-bit RGB and ignore the
 * range; for PNG the others become 16-bit grey scaled over it. Errors reported by libpng, stdio or
 * OpenEXR surface as ImageFileError.
 */
#include "ImageIO.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace qxhost {

namespace {

struct PngSink {
  std::vector<std::uint8_t>* bytes;
  // EncodeRows returns only a bool, so this flag lets EncodePng tell a lack of memory from other
  // libpng errors.
  bool failed = false;
};

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + n);
  } catch (...) {
    sink->failed = true;
    png_error(png, "out of memory");
  }
}

// Memory needs no flush, but a null callback would make libpng fall back to its default, which
// expects a FILE pointer.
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
  // setjmp returns 0 now and non-zero when a later libpng call fails and jumps back. png and info
  // are set before it and not changed until the end, so both are still valid for the cleanup.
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
  // Only the path's characters are lowered, so ext must be given in lower case. A path that is
  // nothing but the extension does not match.
  auto endsWith = [&](const char* ext) {
    const std::size_t n = std::strlen(ext);
    if (path.size() <= n) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (std::tolower(static_cast<unsigned char>(path[path.size() - n + k])) != ext[k])
        return false;
    return true;
  };
  if (endsWith(".png"))
    f = FileFormat::Png;
  else if (endsWith(".exr"))
    f = FileFormat::Exr;
  else
    return false;
  return true;
}

// The first finite value sets both ends: nan, 3, -1, inf gives {-1, 3}. Without a finite value the
// result is {0, 0}, which To16 maps to black.
std::array<double, 2> FiniteRange(const Image& img) {
  bool any = false;
  double lo = 0, hi = 0;
  for (const double d : img.pixels) {
    if (!std::isfinite(d)) continue;
    if (!any || d < lo) lo = d;
    if (!any || d > hi) hi = d;
    any = true;
  }
  return {lo, hi};
}

// Clamps to 0..1, then rounds halves up: 0.5 * 255 = 127.5 gives 128.
std::uint8_t To8(double c) {
  if (!(c > 0)) return 0;  // also not-a-number
  if (c >= 1) return 255;
  return static_cast<std::uint8_t>(std::lround(c * 255));
}

std::uint16_t To16(double d, double lo, double hi) {
  if (std::isnan(d)) return 0;
  // Equal ends would divide by zero, so they give level 0 throughout. Over 2 to 4, the value 2.5
  // gives t = 0.25 and 16383.75, which rounds to 16384.
  const double t = lo == hi ? 0 : (d - lo) / (hi - lo);
  if (!(t > 0)) return 0;
  if (t >= 1) return 65535;
  return static_cast<std::uint16_t>(std::lround(t * 65535));
}

std::vector<std::uint8_t> EncodePng(const Image& img, const std::array<double, 2>& range) {
  const int bytesPerPixel = img.channels == 3 ? 3 : 2;
  const std::size_t stride = static_cast<std::size_t>(img.width) * bytesPerPixel;
  std::vector<std::uint8_t> data(stride * img.height);
  // The buffers live here and not in EncodeRows, where a longjmp would skip their destructors. The
  // row pointers point into data, which must not be resized after this.
  std::vector<png_bytep> rows(img.height);
  for (int j = 0; j < img.height; ++j) {
    std::uint8_t* row = data.data() + stride * j;
    rows[j] = row;
    const double* src = img.Row(j);
    if (img.channels == 3) {
      for (int k = 0; k < 3 * img.width; ++k) row[k] = To8(src[k]);
    } else {
      for (int i = 0; i < img.width; ++i) {
        const std::uint16_t v = To16(src[i], range[0], range[1]);
        row[2 * i] = static_cast<std::uint8_t>(v >> 8);  // PNG samples are big-endian
        row[2 * i + 1] = static_cast<std::uint8_t>(v & 0xff);
      }
    }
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
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw ImageFileError(path + ": cannot write: " + std::strerror(errno));
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved at once because fclose may overwrite errno. fclose is tested first, so the file is
  // closed after a short write too, and its own failure counts, since buffered bytes may reach the
  // disk only then.
  const int err = errno;
  if (std::fclose(f) != 0 || !ok)
    throw ImageFileError(path + ": cannot write: " + std::strerror(ok ? errno : err));
}

void WriteExr(const std::string& path, const Image& img) {
  // OpenEXR takes 32-bit floats; the values go in as they are (nan and infinities too).
  std::vector<float> data(img.pixels.size());
  std::transform(img.pixels.begin(), img.pixels.end(), data.begin(),
                 [](double d) { return static_cast<float>(d); });
  try {
    Imf::Header header(img.width, img.height);
    header.compression() = Imf::ZIP_COMPRESSION;
    static constexpr const char* kRgb[] = {"R", "G", "B"};
    Imf::FrameBuffer fb;
    // The samples are interleaved: channel c starts c floats in, xStride leads to the next pixel
    // and yStride to the next row. An RGB image 640 wide has strides of 12 and 7680 bytes.
    const std::size_t xStride = sizeof(float) * img.channels;
    const std::size_t yStride = xStride * img.width;
    for (int c = 0; c < img.channels; ++c) {
      // One channel is stored as "Y"; otherwise the count must not exceed the three names in kRgb.
      const char* name = img.channels == 1 ? "Y" : kRgb[c];
      header.channels().insert(name, Imf::Channel(Imf::FLOAT));
      fb.insert(name,
                Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(data.data() + c), xStride, yStride));
    }
    // The header must have its channels by now. The slices only point into data, so it has to
    // outlive writePixels.
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(fb);
    file.writePixels(img.height);
  } catch (const std::exception& e) {
    throw ImageFileError(path + ": cannot write the EXR image: " + e.what());
  }
}

}  // namespace qxhost
