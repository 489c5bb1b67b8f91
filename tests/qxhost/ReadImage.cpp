#include "ReadImage.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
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
    e.width = dw.max.x - dw.min.x + 1;
    e.height = dw.max.y - dw.min.y + 1;
    Imf::FrameBuffer fb;
    const std::size_t n = static_cast<std::size_t>(e.width) * e.height;
    for (auto c = file.header().channels().begin(); c != file.header().channels().end(); ++c) {
      e.types[c.name()] = c.channel().type;
      std::vector<float>& data = e.channels[c.name()];
      data.resize(n);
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

}  // namespace qxhosttest
