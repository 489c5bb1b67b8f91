// The streaming PNG writer. Rows are converted to samples as they arrive and cut into pieces of
// a fixed number of rows (from the width alone, so the file is the same whatever the bands); the
// pieces of a batch are filtered and deflated in parallel, each ending on a byte boundary (a sync
// flush), and concatenated into one zlib stream, as pigz does. A batch is compressed while the
// next one is collected.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "eval/Evaluate.h"
#include "formats/ImageIO.h"
#include "formats/ImageWriters.h"

namespace qxhost {

void PngRow(const double* src, int width, int channels, const std::array<double, 2>& range,
            std::uint8_t* out) {
  if (channels == 3) {
    To8Row(src, static_cast<std::size_t>(width) * 3, out);
    return;
  }
  for (int i = 0; i < width; ++i) {
    const std::uint16_t v = To16(src[i], range[0], range[1]);
    out[2 * i] = static_cast<std::uint8_t>(v >> 8);  // PNG samples are big-endian
    out[2 * i + 1] = static_cast<std::uint8_t>(v & 0xff);
  }
}

namespace {

constexpr std::size_t kPieceBytes = 1 << 18;  // filtered bytes per piece, about
constexpr std::size_t kChunkBytes = 1 << 18;  // the largest IDAT chunk written

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Row `cur` filtered with filter type `type` (0 to 4) against the row above, `prev`, into
// out[1..n]; out[0] is the type.
void Filter(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
            std::size_t bpp, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(type);
  std::uint8_t* o = out + 1;
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= bpp ? prev[i - bpp] : 0;
    int pred = 0;
    switch (type) {
      case 1:
        pred = a;
        break;
      case 2:
        pred = b;
        break;
      case 3:
        pred = (a + b) / 2;
        break;
      case 4:
        pred = Paeth(a, b, c);
        break;
      default:
        break;
    }
    o[i] = static_cast<std::uint8_t>(cur[i] - pred);
  }
}

// The filtered bytes as signed numbers, summed by magnitude: libpng's measure for choosing.
std::uint64_t Cost(const std::uint8_t* row, std::size_t n) {
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < n; ++i)
    s += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(row[i])));
  return s;
}

// One piece of the zlib stream: its filtered rows deflated, ending on a byte boundary (or the
// stream's end for the last piece), and their Adler-32.
struct Piece {
  std::vector<std::uint8_t> above;    // the samples of the row above the piece (zeros at the top)
  std::vector<std::uint8_t> samples;  // the piece's rows as samples
  // Sized before they are written, and not zeroed first: zlib writes only the first part of
  // `packed` (its bound), whose other pages are then never touched.
  std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>> raw, packed;
  uLong adler = 0;
  bool last = false;
};

// The piece's rows filtered into raw: by the one filter of the set, or each row by the cheapest.
void FilterRows(Piece& p, std::size_t rowBytes, std::size_t bpp, unsigned filters) {
  const std::size_t rows = p.samples.size() / rowBytes;
  p.raw.resize(rows * (rowBytes + 1));
  std::vector<std::uint8_t> trial(rowBytes + 1);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* cur = p.samples.data() + r * rowBytes;
    const std::uint8_t* prev = r == 0 ? p.above.data() : cur - rowBytes;
    std::uint8_t* out = p.raw.data() + r * (rowBytes + 1);
    if (filters == kFilterSub) {  // the default, without the general loop's switch
      out[0] = 1;
      for (std::size_t i = 0; i < bpp; ++i) out[1 + i] = cur[i];
      for (std::size_t i = bpp; i < rowBytes; ++i)
        out[1 + i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
      continue;
    }
    std::uint64_t best = ~std::uint64_t{0};
    for (int type = 0; type < 5; ++type) {
      if (!(filters & (1u << type))) continue;
      if (best == ~std::uint64_t{0} && (filters >> (type + 1)) == 0) {
        Filter(type, cur, prev, rowBytes, bpp, out);  // the only one left
        break;
      }
      Filter(type, cur, prev, rowBytes, bpp, trial.data());
      const std::uint64_t cost = Cost(trial.data() + 1, rowBytes);
      if (cost < best) {
        best = cost;
        std::memcpy(out, trial.data(), rowBytes + 1);
      }
    }
  }
}

void Deflate(Piece& p, std::size_t rowBytes, std::size_t bpp, const PngSettings& settings) {
  FilterRows(p, rowBytes, bpp, settings.filters);
  const int level = settings.level;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  p.packed.resize(deflateBound(&z, static_cast<uLong>(p.raw.size())) + 16);
  z.next_in = p.raw.data();
  z.avail_in = static_cast<uInt>(p.raw.size());
  z.next_out = p.packed.data();
  z.avail_out = static_cast<uInt>(p.packed.size());
  const int rc = deflate(&z, p.last ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t n = p.packed.size() - z.avail_out;
  deflateEnd(&z);
  if (rc != (p.last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
    throw std::runtime_error("zlib could not compress the image");
  p.packed.resize(n);
  p.adler = libdeflate_adler32(1, p.raw.data(), p.raw.size());
}

// Where the PNG's bytes go: a file written atomically, or memory.
class PngOutput {
 public:
  PngOutput(const std::string& path, const std::string& sceneFile) {
    file.emplace(path, sceneFile);
  }
  explicit PngOutput(std::vector<std::uint8_t>& memory) : memory(&memory) {}
  void Write(const void* data, std::size_t n) {
    if (file) return file->Write(data, n);
    const auto* d = static_cast<const std::uint8_t*>(data);
    memory->insert(memory->end(), d, d + n);
  }
  void Commit() {
    if (file) file->Commit();
  }
  void Discard() noexcept {
    if (file)
      file->Discard();
    else
      memory->clear();
  }
  std::string Target() const { return file ? file->Target() : std::string("the preview"); }

 private:
  std::optional<AtomicFile> file;
  std::vector<std::uint8_t>* memory = nullptr;
};

class PngWriter final : public ImageWriter {
 public:
  template <class... Target>
  PngWriter(const WriteOptions& options, const PngSettings& settings, Target&&... target)
      : file(std::forward<Target>(target)...),
        options(options),
        settings(settings),
        range(options.range.value_or(std::array<double, 2>{0, 1})) {
    if (settings.level < 0 || settings.level > 9 || (settings.filters & kFilterAll) == 0 ||
        (settings.filters & ~unsigned{kFilterAll}) != 0)
      throw std::invalid_argument("PNG settings out of range");
    const unsigned n = std::thread::hardware_concurrency();
    batchSize = std::clamp<std::size_t>(n, 1, 32);
  }

  ~PngWriter() override {
    // The compression in flight uses this writer's pieces: it finishes before they go.
    for (auto& f : inFlight)
      if (f.valid()) f.wait();
  }

  void Begin(const ImageShape& s) override {
    if (s.channels != options.channels || s.width <= 0 || s.height <= 0 || rowBytes)
      throw std::invalid_argument(
          "the image does not have the shape the PNG writer was opened for");
    shape = s;
    bpp = shape.channels == 3 ? 3 : 2;
    rowBytes = static_cast<std::size_t>(shape.width) * bpp;
    pieceRows = static_cast<int>(std::max<std::size_t>(1, kPieceBytes / (rowBytes + 1)));
    cur.resize(rowBytes);
    prev.assign(rowBytes, 0);

    std::vector<std::uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> ihdr;
    Put32(ihdr, static_cast<std::uint32_t>(shape.width));
    Put32(ihdr, static_cast<std::uint32_t>(shape.height));
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(shape.channels == 3 ? 8 : 16),
                             static_cast<std::uint8_t>(shape.channels == 3 ? 2 : 0), 0, 0, 0});
    Chunk(head, "IHDR", ihdr.data(), ihdr.size());
    if (shape.channels == 1) {
      // The scale of the grey levels, so that a reader can get the values back.
      std::string text = "qxhost.range";
      text += '\0';
      AppendDouble(range[0], text);
      text += ' ';
      AppendDouble(range[1], text);
      Chunk(head, "tEXt", text.data(), text.size());
    }
    Guard([&] { file.Write(head.data(), head.size()); });
    // The zlib header: deflate with a 32 KiB window, the level's hint, no dictionary.
    const int hint = settings.level <= 1   ? 0
                     : settings.level <= 5 ? 1
                     : settings.level == 6 ? 2
                                           : 3;
    const unsigned cmf = 0x78, flg = static_cast<unsigned>(hint) << 6;
    idat = {static_cast<std::uint8_t>(cmf),
            static_cast<std::uint8_t>(flg + 31 - (cmf * 256 + flg) % 31)};
    batch.assign(batchSize, {});
    inFlight.resize(batchSize);
    flying.resize(batchSize);
  }

  void WriteRows(int firstRow, int count, const double* rows) override {
    if (!rowBytes || firstRow != nextRow || count < 0 || count > shape.height - nextRow || failed)
      throw std::logic_error("PNG rows out of order");
    const std::size_t stride = static_cast<std::size_t>(shape.width) * shape.channels;
    for (int r = 0; r < count; ++r) {
      PngRow(rows + stride * r, shape.width, shape.channels, range, cur.data());
      AddRow();
    }
  }

  void End() override {
    if (!rowBytes || nextRow != shape.height || failed)
      throw std::logic_error("the PNG image is not complete");
    Guard([&] {
      Launch();
      Collect();
      Put32(idat, static_cast<std::uint32_t>(adler));
      WriteIdat(0);
      std::vector<std::uint8_t> tail;
      Chunk(tail, "IEND", nullptr, 0);
      file.Write(tail.data(), tail.size());
    });
    ended = true;
  }

  void Commit() override {
    if (!ended) throw std::logic_error("the PNG image is committed before its end");
    file.Commit();
  }

  std::string Summary() const override {
    if (options.channels == 3) return "8-bit RGB PNG";
    std::string s = "16-bit grey PNG over ";
    AppendShort(range[0], s);
    s += " to ";
    AppendShort(range[1], s);
    return s;
  }

 private:
  // The row in `cur` into the current piece; the piece goes into the batch when it has its rows.
  void AddRow() {
    Piece& p = batch[filled];
    if (p.samples.empty()) {
      p.samples.reserve(static_cast<std::size_t>(pieceRows) * rowBytes);
      p.above = prev;
    }
    p.samples.insert(p.samples.end(), cur.begin(), cur.end());
    std::swap(cur, prev);
    ++nextRow;
    if (nextRow % pieceRows != 0 && nextRow != shape.height) return;
    p.last = nextRow == shape.height;
    if (++filled == batchSize) Guard([&] { Launch(); });
  }

  // Writes the previous batch's compressed pieces and starts compressing this one.
  void Launch() {
    Collect();
    for (std::size_t k = 0; k < filled; ++k) {
      std::swap(flying[k], batch[k]);
      batch[k].samples.clear();
      batch[k].last = false;
      inFlight[k] = RunAside(Deflate, std::ref(flying[k]), rowBytes, bpp, std::cref(settings));
    }
    flyingCount = filled;
    filled = 0;
  }

  void Collect() {
    for (std::size_t k = 0; k < flyingCount; ++k) {
      inFlight[k].get();
      const Piece& p = flying[k];
      adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.raw.size()));
      idat.insert(idat.end(), p.packed.begin(), p.packed.end());
      WriteIdat(kChunkBytes);
    }
    flyingCount = 0;
  }

  // The collected stream in IDAT chunks, keeping back less than `keep` bytes.
  void WriteIdat(std::size_t keep) {
    std::size_t at = 0;
    std::vector<std::uint8_t> out;
    while (idat.size() - at >= std::max<std::size_t>(keep, 1)) {
      const std::size_t n = std::min(kChunkBytes, idat.size() - at);
      Chunk(out, "IDAT", idat.data() + at, n);
      at += n;
    }
    if (!out.empty()) file.Write(out.data(), out.size());
    idat.erase(idat.begin(), idat.begin() + static_cast<std::ptrdiff_t>(at));
  }

  static void Chunk(std::vector<std::uint8_t>& out, const char* type, const void* data,
                    std::size_t n) {
    const std::uint8_t head[8] = {
        static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
        static_cast<std::uint8_t>(n >> 8),  static_cast<std::uint8_t>(n),
        static_cast<std::uint8_t>(type[0]), static_cast<std::uint8_t>(type[1]),
        static_cast<std::uint8_t>(type[2]), static_cast<std::uint8_t>(type[3])};
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    out.insert(out.end(), head, head + 8);
    if (n) {
      const auto* d = static_cast<const std::uint8_t*>(data);
      out.insert(out.end(), d, d + n);
      crc = libdeflate_crc32(crc, d, n);
    }
    Put32(out, static_cast<std::uint32_t>(crc));
  }

  template <class F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const ImageFileError&) {
      Fail();
      throw;
    } catch (const std::bad_alloc&) {  // out of memory, as anywhere else
      Fail();
      throw;
    } catch (const std::exception& e) {
      Fail();
      throw ImageFileError(file.Target() + ": cannot write the PNG image: " + e.what());
    }
  }

  void Fail() {
    failed = true;
    for (auto& f : inFlight)
      if (f.valid()) f.wait();
    file.Discard();
  }

  PngOutput file;
  WriteOptions options;
  PngSettings settings;
  std::array<double, 2> range;
  ImageShape shape;
  std::size_t bpp = 0, rowBytes = 0;
  int pieceRows = 0;
  std::vector<std::uint8_t> cur, prev;  // this row's samples, the row above's
  std::size_t batchSize = 1, filled = 0, flyingCount = 0;
  std::vector<Piece> batch, flying;  // being filled; being compressed
  std::vector<std::uint8_t> idat;    // the zlib stream not yet in a chunk
  uLong adler = 1;
  int nextRow = 0;
  bool failed = false, ended = false;
  std::vector<std::future<void>> inFlight;  // last: waited for before the pieces go
};

}  // namespace

std::unique_ptr<ImageWriter> OpenPngWriter(const std::string& path, const WriteOptions& options,
                                           const PngSettings& settings) {
  return std::make_unique<PngWriter>(options, settings, path, options.sceneFile);
}

std::unique_ptr<ImageWriter> OpenPngMemoryWriter(std::vector<std::uint8_t>& out,
                                                 const WriteOptions& options,
                                                 const PngSettings& settings) {
  return std::make_unique<PngWriter>(options, settings, out);
}

}  // namespace qxhost
