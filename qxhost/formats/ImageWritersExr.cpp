// The streaming OpenEXR writer: rows collect until there are blocks enough for every thread of the
// library's pool, which compresses them, and go through a stream onto the temporary file.
#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/ImageWriters.h"

namespace qxhost {

namespace {

// The lossless compressions offered, by name; the first is the default, chosen by measurement
// (bench/README.md, "Float EXR compression"): piz makes the smallest float files of both example
// maps, and costs less processor time than zip on colour; zip and zips save less (8 to 16 %).
struct ExrCompression {
  const char* name;
  Imf::Compression compression;
  int zipLevel;   // zip and zips only
  int blockRows;  // the rows the library compresses together
};
constexpr ExrCompression kExrCompressions[] = {{"piz", Imf::PIZ_COMPRESSION, 0, 32},
                                               {"zip", Imf::ZIP_COMPRESSION, 1, 16},
                                               {"zips", Imf::ZIPS_COMPRESSION, 1, 1},
                                               {"rle", Imf::RLE_COMPRESSION, 0, 1},
                                               {"none", Imf::NO_COMPRESSION, 0, 1}};

const ExrCompression* FindExrCompression(const std::string& name) {
  if (name.empty()) return &kExrCompressions[0];
  for (const ExrCompression& c : kExrCompressions)
    if (name == c.name) return &c;
  return nullptr;
}

// OpenEXR writes through this; it keeps the first error, since the library swallows errors of
// the line offset table written by OutputFile's destructor.
class FileStream final : public Imf::OStream {
 public:
  explicit FileStream(AtomicFile& file) : Imf::OStream(file.Target().c_str()), file(file) {}
  void write(const char c[], int n) override {
    try {
      file.WriteAt(c, static_cast<std::size_t>(n), pos);
    } catch (...) {
      if (!error) error = std::current_exception();
      throw;
    }
    pos += static_cast<std::uint64_t>(n);
  }
  std::uint64_t tellp() override { return pos; }
  void seekp(std::uint64_t p) override { pos = p; }

  std::exception_ptr error;

 private:
  AtomicFile& file;
  std::uint64_t pos = 0;
};

// The library's pool on every core. OpenEXR 3.1 goes on with a block whose allocation failed on
// its pool (a SIGSEGV in copyFromFrameBuffer), so where allocations can fail the blocks are
// written on the calling thread instead, where a failed one is a std::bad_alloc; so too when the
// pool's threads cannot be started.
void UseEveryCore() {
  static std::once_flag once;
  std::call_once(once, [] {
    const unsigned n = std::thread::hardware_concurrency();
    try {
      Imf::setGlobalThreadCount(AllocationsCanFail() ? 0 : static_cast<int>(n > 0 ? n : 1));
    } catch (const std::system_error&) {
      Imf::setGlobalThreadCount(0);
    }
  });
}

class ExrWriter final : public ImageWriter {
 public:
  ExrWriter(const std::string& path, const WriteOptions& options)
      : file(path, options.sceneFile),
        options(options),
        compression(FindExrCompression(options.compression)) {
    if (!compression)
      throw std::invalid_argument("\"" + options.compression + "\" is no EXR compression (" +
                                  ExrCompressionNames() + ")");
    UseEveryCore();
  }

  void Begin(const ImageShape& s) override {
    if (s.channels != options.channels || s.width <= 0 || s.height <= 0)
      throw std::invalid_argument(
          "the image does not have the shape the EXR writer was opened for");
    shape = s;
    Guard([&] {
      Imf::Header header(shape.width, shape.height);
      header.compression() = compression->compression;
      if (compression->zipLevel > 0) header.zipCompressionLevel() = compression->zipLevel;
      for (int c = 0; c < shape.channels; ++c)
        header.channels().insert(Name(c), Imf::Channel(options.half ? Imf::HALF : Imf::FLOAT));
      // Blocks of the compression's rows (1 for zips, 16 for zip, 32 for piz) for each of the
      // library's threads, a few blocks each, within about 32 MiB.
      const std::size_t rowBytes = static_cast<std::size_t>(shape.width) * shape.channels *
                                   (options.half ? sizeof(half) : sizeof(float));
      const std::size_t block = static_cast<std::size_t>(compression->blockRows);
      const std::size_t threads = static_cast<std::size_t>(std::max(1, Imf::globalThreadCount()));
      const std::size_t fit = std::max<std::size_t>(block, (std::size_t{32} << 20) / rowBytes);
      batchRows = static_cast<int>(
          std::min<std::size_t>(std::max<std::size_t>(16, block) * threads, fit) / block * block);
      stream = std::make_unique<FileStream>(file);
      out = std::make_unique<Imf::OutputFile>(*stream, header, Imf::globalThreadCount());
    });
  }

  void WriteRows(int firstRow, int count, const double* rows) override {
    if (!out || firstRow != nextRow || count < 0 || count > shape.height - nextRow)
      throw std::logic_error("EXR rows out of order");
    const std::size_t perRow = static_cast<std::size_t>(shape.width) * shape.channels;
    // OpenEXR takes the values as they are, not-a-number and infinities too.
    for (int r = 0; r < count; ++r) {
      const double* src = rows + perRow * r;
      if (options.half)
        for (std::size_t k = 0; k < perRow; ++k) halves.push_back(half(static_cast<float>(src[k])));
      else
        for (std::size_t k = 0; k < perRow; ++k) floats.push_back(static_cast<float>(src[k]));
      ++nextRow;
      if (nextRow - pendingFrom == batchRows) Flush();
    }
  }

  void End() override {
    if (!out || nextRow != shape.height) throw std::logic_error("the EXR image is not complete");
    Flush();
    Guard([&] { out.reset(); });
    if (stream->error) Fail(stream->error, "");
    ended = true;
  }

  void Commit() override {
    if (!ended) throw std::logic_error("the EXR image is committed before its end");
    file.Commit();
  }

  std::string Summary() const override {
    std::string s = options.half ? "half-float " : "float ";
    if (options.channels == 3) s += "RGB ";
    return s + "OpenEXR (" + compression->name + ")";
  }

 private:
  // The rows collected since pendingFrom to the library, which compresses their blocks on its
  // threads and returns when all are written: so it gets rows enough for every thread at once.
  void Flush() {
    const int count = nextRow - pendingFrom;
    if (count == 0) return;
    const std::size_t size = options.half ? sizeof(half) : sizeof(float);
    char* base = options.half ? reinterpret_cast<char*>(halves.data())
                              : reinterpret_cast<char*>(floats.data());
    Guard([&] {
      Imf::FrameBuffer fb;
      const std::size_t xStride = size * shape.channels;
      for (int c = 0; c < shape.channels; ++c)
        fb.insert(Name(c), Imf::Slice::Make(options.half ? Imf::HALF : Imf::FLOAT, base + size * c,
                                            Imath::V2i(0, pendingFrom), shape.width, count, xStride,
                                            xStride * shape.width));
      out->setFrameBuffer(fb);
      out->writePixels(count);
    });
    pendingFrom = nextRow;
    floats.clear();
    halves.clear();
  }

  const char* Name(int c) const {
    static constexpr const char* kRgb[] = {"R", "G", "B"};
    return shape.channels == 1 ? "Y" : kRgb[c];
  }

  template <class F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const std::bad_alloc&) {  // out of memory, as anywhere else
      out.reset();
      file.Discard();
      throw;
    } catch (const std::exception& e) {
      Fail(stream ? stream->error : nullptr, e.what());
    }
  }

  [[noreturn]] void Fail(std::exception_ptr writeError, const char* what) {
    out.reset();
    file.Discard();
    if (writeError) std::rethrow_exception(writeError);
    // OpenEXR wraps an allocation that failed in its own exception: out of memory all the same.
    if (std::strstr(what, "bad_alloc")) throw std::bad_alloc();
    throw ImageFileError(file.Target() + ": cannot write the EXR image: " + what);
  }

  AtomicFile file;  // declared first: the library's objects, which write to it, go first
  WriteOptions options;
  const ExrCompression* compression;
  std::unique_ptr<FileStream> stream;
  std::unique_ptr<Imf::OutputFile> out;
  ImageShape shape;
  std::vector<float> floats;  // the rows from pendingFrom, not yet given to the library
  std::vector<half> halves;
  int batchRows = 16, pendingFrom = 0;
  int nextRow = 0;
  bool ended = false;
};

}  // namespace

bool IsExrCompression(const std::string& name) { return FindExrCompression(name) != nullptr; }

std::string ExrCompressionNames() {
  std::string s;
  const std::size_t n = std::size(kExrCompressions);
  for (std::size_t k = 0; k < n; ++k)
    s += std::string(k == 0 ? "" : k + 1 == n ? " or " : ", ") + kExrCompressions[k].name;
  return s;
}

std::unique_ptr<ImageWriter> OpenExrWriter(const std::string& path, const WriteOptions& options) {
  return std::make_unique<ExrWriter>(path, options);
}

}  // namespace qxhost
