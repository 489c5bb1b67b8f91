// The streaming PNG writer: each row is filtered and compressed as it arrives, the compressed
// stream goes straight to the temporary file.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "Evaluate.h"
#include "ImageIO.h"
#include "ImageWriters.h"

namespace qxhost {

// out must hold 3 * width bytes for colour or 2 * width for grey; range matters for grey only. A
// grey level of 0x1234 is stored as 0x12, 0x34.
void PngRow(const double* src, int width, int channels, const std::array<double, 2>& range,
            std::uint8_t* out) {
  if (channels == 3) {
    for (int k = 0; k < 3 * width; ++k) out[k] = To8(src[k]);
    return;
  }
  for (int i = 0; i < width; ++i) {
    const std::uint16_t v = To16(src[i], range[0], range[1]);
    out[2 * i] = static_cast<std::uint8_t>(v >> 8);  // PNG samples are big-endian
    out[2 * i + 1] = static_cast<std::uint8_t>(v & 0xff);
  }
}

namespace {

class PngWriter;

// libpng reports errors by longjmp to the setjmp of the step that called it: the steps below hold
// nothing that needs destroying across one, and the callbacks pass C++ exceptions around libpng
// instead of through it.
bool PngBegin(PngWriter* w);
bool PngWriteRow(PngWriter* w);
bool PngEnd(PngWriter* w);

// The order of calls is Begin, WriteRows until all rows are in, End, Commit. Each libpng step
// returns a bool to Check, which throws on failure; after that, WriteRows and End refuse to go on.
class PngWriter final : public ImageWriter {
 public:
  PngWriter(const std::string& path, const WriteOptions& options, const PngSettings& settings)
      : file(path, options.sceneFile),
        options(options),
        settings(settings),
        range(options.range.value_or(std::array<double, 2>{0, 1})) {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (png) info = png_create_info_struct(png);
    // info is null if either creation failed. The destructor does not run when a constructor
    // throws, so png is freed here.
    if (!info) {
      png_destroy_write_struct(&png, nullptr);
      throw std::bad_alloc();
    }
  }
  ~PngWriter() override { png_destroy_write_struct(&png, &info); }

  void Begin(const ImageShape& s) override {
    if (s.channels != options.channels || s.width <= 0 || s.height <= 0)
      throw std::invalid_argument(
          "the image does not have the shape the PNG writer was opened for");
    shape = s;
    const int bytesPerPixel = shape.channels == 3 ? 3 : 2;
    row.resize(static_cast<std::size_t>(shape.width) * bytesPerPixel);
    // The range text is built before PngBegin and kept in a member, so no string has to be
    // destroyed across a longjmp. A range of 0 to 1 gives "0 1".
    if (shape.channels == 1) {
      rangeText.clear();
      AppendDouble(range[0], rangeText);
      rangeText += ' ';
      AppendDouble(range[1], rangeText);
    }
    Check(PngBegin(this));
  }

  void WriteRows(int firstRow, int count, const double* rows) override {
    // Rows must continue exactly where the last call stopped. Subtracting from the height avoids
    // the overflow that nextRow + count could cause; a count of 0 writes nothing.
    if (firstRow != nextRow || count < 0 || count > shape.height - nextRow || failed)
      throw std::logic_error("PNG rows out of order");
    const std::size_t stride = static_cast<std::size_t>(shape.width) * shape.channels;
    for (int r = 0; r < count; ++r) {
      PngRow(rows + stride * r, shape.width, shape.channels, range, row.data());
      Check(PngWriteRow(this));
    }
    nextRow += count;
  }

  void End() override {
    if (nextRow != shape.height || failed) throw std::logic_error("the PNG image is not complete");
    Check(PngEnd(this));
    ended = true;
  }

  void Commit() override {
    // ended is set only once PngEnd has succeeded, so an incomplete image never reaches
    // file.Commit().
    if (!ended) throw std::logic_error("the PNG image is committed before its end");
    file.Commit();
  }

  std::string Summary() const override {
    if (options.channels == 3) return "8-bit RGB PNG";
    std::string s = "16-bit grey PNG over ";
    AppendDouble(range[0], s);
    s += " to ";
    AppendDouble(range[1], s);
    return s;
  }

 private:
  friend bool PngBegin(PngWriter* w);
  friend bool PngWriteRow(PngWriter* w);
  friend bool PngEnd(PngWriter* w);

  // libpng requires that this does not return. The text is copied before the jump, as it may live
  // in a stack frame the jump drops; snprintf cuts it to 255 characters.
  static void OnError(png_structp png, png_const_charp message) {
    auto* w = static_cast<PngWriter*>(png_get_error_ptr(png));
    std::snprintf(w->message, sizeof w->message, "%s", message);
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}
  static void OnWrite(png_structp png, png_bytep data, png_size_t n) {
    if (!static_cast<PngWriter*>(png_get_io_ptr(png))->Append(data, n))
      png_error(png, "the file could not be written");
  }
  static void OnFlush(png_structp) {}

  // The exception is parked in writeError and the handler is left before OnWrite calls png_error,
  // so the jump starts outside any catch block. Check rethrows it later.
  bool Append(const void* data, std::size_t n) noexcept {
    try {
      file.Write(data, n);
      return true;
    } catch (...) {
      writeError = std::current_exception();
      return false;
    }
  }

  // Runs after the step has returned, with no libpng frame on the stack, so throwing is allowed
  // here. A stored file error wins over libpng's message, which would only say that the write
  // failed.
  void Check(bool ok) {
    if (ok) return;
    failed = true;
    file.Discard();
    if (writeError) std::rethrow_exception(writeError);
    throw ImageFileError(file.Target() + ": cannot write the PNG image: " + message);
  }

  AtomicFile file;
  WriteOptions options;
  PngSettings settings;
  std::array<double, 2> range;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ImageShape shape;
  // Holds one encoded row and is reused for the next, so memory does not grow with the height.
  std::vector<std::uint8_t> row;
  std::string rangeText;
  int nextRow = 0;
  bool failed = false, ended = false;
  std::exception_ptr writeError;
  char message[256] = "";
};

bool PngBegin(PngWriter* w) {
  png_structp png = w->png;
  png_infop info = w->info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, w, PngWriter::OnWrite, PngWriter::OnFlush);
  // libpng refuses sides above one million by default. The limit is raised to the largest side PNG
  // allows, and this must come before png_set_IHDR, which checks it.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // Fewer, larger writes: one IDAT chunk per 256 KiB of compressed data.
  png_set_compression_buffer_size(png, 1 << 18);
  png_set_compression_level(png, w->settings.level);
  // libpng's filter flags start at bit 3, so bit 0 of filters means no filter and bit 1 means Sub:
  // 2 << 3 = 16 = PNG_FILTER_SUB.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, static_cast<int>(w->settings.filters << 3));
  png_set_IHDR(png, info, static_cast<png_uint_32>(w->shape.width),
               static_cast<png_uint_32>(w->shape.height), w->shape.channels == 3 ? 8 : 16,
               w->shape.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_text text{};
  if (w->shape.channels == 1) {
    // The scale of the grey levels, so that a reader can get the values back.
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>("qxhost.range");
    text.text = w->rangeText.data();
    // libpng copies both strings. The call must precede png_write_info, which writes the text
    // ahead of the pixels.
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  return true;
}

bool PngWriteRow(PngWriter* w) {
  png_structp png = w->png;
  // Each step sets its own jump target, because the one set in PngBegin died when that function
  // returned.
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, w->row.data());
  return true;
}

bool PngEnd(PngWriter* w) {
  png_structp png = w->png;
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::unique_ptr<ImageWriter> OpenPngWriter(const std::string& path, const WriteOptions& options,
                                           const PngSettings& settings) {
  return std::make_unique<PngWriter>(path, options, settings);
}

}  // namespace qxhost
