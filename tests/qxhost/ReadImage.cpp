/*
 * Reads PNG, OpenEXR and TIFF files into plain structs whose ok flag is set once the whole file
 * has been read. A failure comes back with ok false and, for EXR and TIFF, a message in error. PNG
 * rows keep their stored bytes, EXR channels are converted to float, and TIFF tiles are
 * reassembled into one row-major array of doubles.
 */
#include "ReadImage.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

namespace qxhosttest {

namespace {

// libpng's errors longjmp here: nothing in this function needs destroying across it.
bool ReadRows(std::FILE* f, PngFile* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // The jump target must be set before the first read that can fail. After an error control
  // returns here with a nonzero value, and the structs are freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->bitDepth = png_get_bit_depth(png, info);
  out->colorType = png_get_color_type(png, info);
  png_bytepp rows = png_get_rows(png, info);
  const png_size_t stride = png_get_rowbytes(png, info);
  out->rows.resize(out->height);
  // The rows belong to libpng and go with png_destroy_read_struct, so their bytes are copied. A
  // 16-bit grey row 6 pixels wide has a stride of 12.
  for (png_uint_32 j = 0; j < out->height; ++j) out->rows[j].assign(rows[j], rows[j] + stride);
  png_textp texts = nullptr;
  const int n = png_get_text(png, info, &texts, nullptr);
  for (int k = 0; k < n; ++k) out->texts[texts[k].key] = texts[k].text;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

PngFile ReadPng(const std::string& path) {
  PngFile p;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return p;
  p.ok = ReadRows(f, &p);
  std::fclose(f);
  return p;
}

ExrFile ReadExr(const std::string& path) {
  ExrFile e;
  try {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    // Data window corners are inclusive: x from 0 to 39 is a width of 40.
    e.width = dw.max.x - dw.min.x + 1;
    e.height = dw.max.y - dw.min.y + 1;
    Imf::FrameBuffer fb;
    const std::size_t n = static_cast<std::size_t>(e.width) * e.height;
    for (auto c = file.header().channels().begin(); c != file.header().channels().end(); ++c) {
      e.types[c.name()] = c.channel().type;
      // A std::map reference stays valid as more channels are added, so the slices made below may
      // keep pointing into these vectors until readPixels fills them.
      std::vector<float>& data = e.channels[c.name()];
      data.resize(n);
      // Make offsets the base by the window's origin, so pixel dw.min lands on data[0] even when
      // the window does not start at 0,0.
      fb.insert(c.name(), Imf::Slice::Make(Imf::FLOAT, data.data(), dw));
    }
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    e.ok = true;
  } catch (const std::exception& ex) {
    e.error = ex.what();
  }
  return e;
}

TiffFile ReadTiff(const std::string& path) {
  TiffFile out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) {
    out.error = "libtiff cannot open it";
    return out;
  }
  std::uint32_t w = 0, h = 0, tw = 0, th = 0;
  std::uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT, compression = 0, photometric = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (!TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) ||
      !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th)) {
    out.error = "not tiled";
    TIFFClose(tif);
    return out;
  }
  out.width = w;
  out.height = h;
  out.tileWidth = tw;
  out.tileHeight = th;
  out.samplesPerPixel = spp;
  out.bitsPerSample = bits;
  out.sampleFormat = format;
  out.compression = compression;
  out.photometric = photometric;
  const std::size_t bytes = bits / 8;
  // TIFFTileSize counts a full tile, also for tiles that overhang the right or bottom edge, whose
  // padding is stored too.
  std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
  out.samples.resize(static_cast<std::size_t>(w) * h * spp);
  for (std::uint32_t y0 = 0; y0 < h; y0 += th)
    for (std::uint32_t x0 = 0; x0 < w; x0 += tw) {
      if (TIFFReadTile(tif, tile.data(), x0, y0, 0, 0) < 0) {
        out.error = "a tile cannot be read";
        TIFFClose(tif);
        return out;
      }
      // The min cuts off that padding: at width 300 with tiles of 256, the second column of tiles
      // gives x from 256 to 299.
      for (std::uint32_t y = y0; y < std::min(h, y0 + th); ++y)
        for (std::uint32_t x = x0; x < std::min(w, x0 + tw); ++x)
          for (std::size_t c = 0; c < spp; ++c) {
            // Rows in the buffer are tw pixels apart, not w. With tw 256, one 2-byte sample per
            // pixel and a point one row down and 3 across, the offset is (256 + 3) * 2 = 518.
            const unsigned char* p = tile.data() + (((y - y0) * tw + (x - x0)) * spp + c) * bytes;
            double v = 0;
            if (format == SAMPLEFORMAT_IEEEFP && bits == 32) {
              float f;
              std::memcpy(&f, p, 4);
              v = f;
            } else if (bits == 16) {
              std::uint16_t u;
              std::memcpy(&u, p, 2);
              v = u;
            } else if (bits == 8) {
              v = *p;
            }
            out.samples[(static_cast<std::size_t>(y) * w + x) * spp + c] = v;
          }
    }
  TIFFClose(tif);
  out.ok = true;
  return out;
}

}  // namespace qxhosttest
