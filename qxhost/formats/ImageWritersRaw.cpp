// The raw heightmap writers: .r16 (16-bit unsigned over the range) and .r32 (32-bit floats, the
// values as they are), little-endian, row-major from the top row, as game engines import them.
// A raw file says nothing about itself, so a small JSON file beside it (NAME.r16.json) holds the
// size, the sample layout and the range, and the data's length and CRC-32, by which a reader
// tells that the two belong together.
#include <libdeflate.h>

#include <bit>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "eval/Evaluate.h"
#include "formats/ImageIO.h"
#include "formats/ImageWriters.h"

namespace qxhost {

void RawRow(const double* src, int width, int channels, FileFormat format,
            const std::array<double, 2>& range, std::uint8_t* out) {
  const std::size_t n = static_cast<std::size_t>(width) * channels;
  if (format == FileFormat::R16) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint16_t v = To16(src[k], range[0], range[1]);
      out[2 * k] = static_cast<std::uint8_t>(v & 0xff);
      out[2 * k + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return;
  }
  if constexpr (std::endian::native == std::endian::little) {
    // The floats as they are in memory: a loop the compiler vectorises.
    for (std::size_t k = 0; k < n; ++k) {
      const float v = static_cast<float>(src[k]);
      std::memcpy(out + 4 * k, &v, 4);
    }
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t v = std::bit_cast<std::uint32_t>(static_cast<float>(src[k]));
    for (int b = 0; b < 4; ++b) out[4 * k + b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
}

std::string RawSidecarPath(const std::string& path) { return path + ".json"; }

namespace {

class RawWriter final : public ImageWriter {
 public:
  RawWriter(const std::string& path, const WriteOptions& options)
      : file(path, options.sceneFile),
        sidecar(RawSidecarPath(path), options.sceneFile),
        options(options),
        range(options.range.value_or(std::array<double, 2>{0, 1})),
        sampleBytes(options.format == FileFormat::R16 ? 2 : 4) {}

  void Begin(const ImageShape& s) override {
    if (s.channels != options.channels || s.width <= 0 || s.height <= 0)
      throw std::invalid_argument(
          "the image does not have the shape the raw writer was opened for");
    shape = s;
  }

  void WriteRows(int firstRow, int count, const double* rows) override {
    if (shape.width == 0 || firstRow != nextRow || count < 0 || count > shape.height - nextRow)
      throw std::logic_error("raw rows out of order");
    const std::size_t stride = static_cast<std::size_t>(shape.width) * shape.channels;
    bytes.resize(stride * sampleBytes * static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r)
      RawRow(rows + stride * r, shape.width, shape.channels, options.format, range,
             bytes.data() + stride * sampleBytes * r);
    Guard([&] { file.Write(bytes.data(), bytes.size()); });
    crc = libdeflate_crc32(crc, bytes.data(), bytes.size());
    nextRow += count;
  }

  void End() override {
    if (shape.width == 0 || nextRow != shape.height)
      throw std::logic_error("the raw image is not complete");
    const std::string text = Describe().dump(2) + "\n";
    Guard([&] { sidecar.Write(text.data(), text.size()); });
    ended = true;
  }

  // Both synced, then the image renamed first and its description right after, neither signals
  // nor another qxhost's commit between them (AtomicFile::CommitTogether); a full disk has
  // already shown while the two were written.
  void Commit() override {
    if (!ended) throw std::logic_error("the raw image is committed before its end");
    Guard([&] { AtomicFile::CommitTogether({&file, &sidecar}); });
  }

  std::string Summary() const override {
    std::string s = options.format == FileFormat::R16 ? "16-bit raw over " : "32-bit float raw";
    if (options.format == FileFormat::R16) {
      AppendShort(range[0], s);
      s += " to ";
      AppendShort(range[1], s);
    }
    if (options.channels == 3) s += ", RGB interleaved";
    return s + ", described in " + sidecar.Target();
  }

 private:
  nlohmann::ordered_json Describe() const {
    const bool r16 = options.format == FileFormat::R16;
    nlohmann::ordered_json j;
    j["format"] = r16 ? "r16" : "r32";
    j["width"] = shape.width;
    j["height"] = shape.height;
    j["channels"] = shape.channels == 3 ? "RGB interleaved" : "grey";
    j["sample"] = r16 ? "uint16" : "float32";
    j["byteOrder"] = "little-endian";
    j["rowOrder"] = "top row first";
    j["bytes"] = file.Size();
    j["crc32"] = crc;
    if (options.range) {
      j["range"] = {range[0], range[1]};
      if (r16) j["mapping"] = "value = range[0] + (range[1] - range[0]) * sample / 65535";
    }
    // Where the pixels sit: a tile's place in the whole image, a sphere map's edges in degrees.
    if (const auto& t = options.tile)
      j["tile"] = {{"column", t->col},
                   {"row", t->row},
                   {"columns", t->cols},
                   {"rows", t->rows},
                   {"x", t->x},
                   {"y", t->y},
                   {"imageWidth", t->fullWidth},
                   {"imageHeight", t->fullHeight}};
    if (const auto& b = options.geoBounds) j["lonLatBounds"] = {(*b)[0], (*b)[1], (*b)[2], (*b)[3]};
    return j;
  }

  template <class F>
  void Guard(F&& f) {
    try {
      f();
    } catch (...) {
      file.Discard();
      sidecar.Discard();
      throw;
    }
  }

  AtomicFile file;
  AtomicFile sidecar;
  WriteOptions options;
  std::array<double, 2> range;
  std::size_t sampleBytes;
  ImageShape shape;
  std::vector<std::uint8_t> bytes;  // the band being written
  int nextRow = 0;
  bool ended = false;
  std::uint32_t crc = 0;  // CRC-32 (zlib's and gzip's) of the data written so far
};

}  // namespace

std::unique_ptr<ImageWriter> OpenRawWriter(const std::string& path, const WriteOptions& options) {
  return std::make_unique<RawWriter>(path, options);
}

}  // namespace qxhost
