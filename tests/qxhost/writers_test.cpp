// The streaming image writers and the files they replace: the values read back exactly whatever
// the bands, and a failure, a full disk or a signal leaves the previous file as it was.
#include <Imath/half.h>
#include <ImfPixelType.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "HostTest.h"
#include "ReadImage.h"
#include "formats/ImageFormats.h"
#include "formats/ImageIO.h"
#include "formats/ImageWriters.h"
#include "hwy/targets.h"

namespace {

namespace fs = std::filesystem;
using qxhost::FileFormat;
using qxhost::ImageFileError;
using qxhost::WriteOptions;
using qxhosttest::ReadText;
using qxhosttest::TempDir;
using qxhosttest::WriteText;

// A synthetic image with values in and beyond [0, 1], not-a-number and infinities.
qxhost::Image Synthetic(int width, int height, int channels) {
  // The image must have at least three samples, since the first three are overwritten by index;
  // with more than three, the last one also gets a special value without touching them.
  qxhost::Image img;
  img.width = width;
  img.height = height;
  img.channels = channels;
  // The cast comes first so that the whole product is computed in size_t and a large image cannot
  // overflow int.
  img.pixels.resize(static_cast<std::size_t>(width) * height * channels);
  // The wave runs from -0.9 to 1.5, so ordinary samples fall below and above both [0, 1] and the
  // -0.75 to 1.1 range that Options sets, and the clamping at each end is exercised.
  for (std::size_t k = 0; k < img.pixels.size(); ++k)
    img.pixels[k] = std::sin(0.37 * static_cast<double>(k)) * 1.2 + 0.3;
  img.pixels[0] = NAN;
  img.pixels[1] = INFINITY;
  img.pixels[2] = -INFINITY;
  // 1e30 is finite as a float but beyond the largest half, so it reads back as infinity from a
  // half-float file.
  img.pixels[img.pixels.size() - 1] = 1e30;
  return img;
}

// Values no compressor can shrink much: a linear congruential sequence in [0, 1).
qxhost::Image Noise(int width, int height, int channels) {
  // Synthetic supplies the shape only: the loop below replaces every sample, the not-a-number and
  // infinities included.
  qxhost::Image img = Synthetic(width, height, channels);
  std::uint64_t x = 12345;
  for (double& v : img.pixels) {
    // Unsigned arithmetic wraps modulo 2^64, which the sequence relies on. The fixed start gives
    // the same image on every run.
    x = x * 6364136223846793005u + 1442695040888963407u;
    // The shift keeps the top 53 bits, which a double holds exactly. Dividing by 2^53 then gives
    // at most 1 - 2^-53, so 1 itself is never reached.
    v = static_cast<double>(x >> 11) / 9007199254740992.0;
  }
  return img;
}

// Only one-channel images get a range, and it is narrower than Synthetic's values. Colour leaves
// it unset, so callers that need one fall back to 0 to 1. Neither geoBounds nor sceneFile is set
// here; the tests that need them add them.
WriteOptions Options(FileFormat format, int channels) {
  WriteOptions o;
  o.format = format;
  o.channels = channels;
  if (channels == 1) o.range = std::array<double, 2>{-0.75, 1.1};
  o.planetRadius = 1000;
  return o;
}

// Streams the image through a writer in bands of `band` rows (the last one shorter).
std::string Stream(const std::string& path, const WriteOptions& options, const qxhost::Image& img,
                   int band) {
  // The writer is used in its required order: Begin, rows from the top, End, Commit. If a step
  // throws, the writer is destroyed uncommitted during unwinding, which the failure tests rely on
  // to keep the old file.
  const auto writer = qxhost::OpenImageWriter(path, options);
  writer->Begin({img.width, img.height, img.channels});
  // With 23 rows and a band of 7, the calls start at rows 0, 7, 14 and 21 with 7, 7, 7 and 2 rows;
  // a band of 100 gives one call of 23. The band must be positive or the loop does not advance.
  for (int row = 0; row < img.height; row += band)
    writer->WriteRows(row, std::min(band, img.height - row), img.Row(row));
  writer->End();
  writer->Commit();
  return writer->Summary();
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to let tests compare them
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A command's standard output, and its exit status in `status`.
std::string Output(const std::string& command, int& status) {
  // The command goes through the shell, so callers quote the paths. Only standard output is
  // captured; callers add 2>&1 to get a tool's error text into their failure message.
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // This is a wait status, not a bare exit code. Zero means a normal exit with code 0; a tool that
  // is not installed gives a non-zero status because the shell exits with 127.
  status = pclose(p);
  return out;
}

// The files a format writes for the target NAME: the image, and for a raw heightmap the JSON
// file beside it.
std::vector<std::string> Outputs(FileFormat format, const std::string& name) {
  // The image comes first, since callers open outputs[0] as the target. The list is also in sorted
  // order, because a name sorts before the same name with a suffix, so it can be compared directly
  // with Names().
  if (format == FileFormat::R16 || format == FileFormat::R32) return {name, name + ".json"};
  return {name};
}

// A file name for the format: map and its first ending.
std::string MapName(const qxhost::FormatInfo& f) { return std::string("map") + f.endings[0]; }

// Takes up to four bytes, from the highest down: bytes 34 12 (hex) with n = 2 give 0x12, then
// 0x1234. The cast to unsigned char stops bytes above 0x7f from being sign-extended. The caller
// makes sure that at + n is within the string.
std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int b = n - 1; b >= 0; --b) v = v << 8 | static_cast<unsigned char>(bytes[at + b]);
  return v;
}

// PNG stores its lengths and checksums high byte first: 00 00 00 0D reads as 13.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v = v << 8 | static_cast<unsigned char>(bytes[at + b]);
  return v;
}

// The samples' rounding is std::lround's, also next to every half-way point and at the ends.
TEST(Writers, SampleConversionsRoundAsLround) {
  // The list starts with values that are easy to get wrong: the smallest positive double and
  // 1e-300 must give 0, and the double just below 1 must give the full 65535 or 255.
  std::vector<double> ts = {0x1p-1074, 1e-300, 0.5 / 65535, 0.5 / 255, std::nextafter(1.0, 0.0)};
  // The half-way points run from 0.5/65535 to 65534.5/65535. Each is taken with its two
  // neighbouring doubles, because adding 0.5 and truncating can carry a value just below a half up
  // to the next integer.
  for (int k = 0; k < 65535; ++k) {
    const double half = (k + 0.5) / 65535;
    ts.insert(ts.end(), {std::nextafter(half, 0.0), half, std::nextafter(half, 1.0)});
  }
  for (int k = 0; k < 255; ++k) {
    const double half = (k + 0.5) / 255;
    ts.insert(ts.end(), {std::nextafter(half, 0.0), half, std::nextafter(half, 1.0)});
  }
  for (const double t : ts) {
    // A range of 0 to 1 makes t itself the fraction that is scaled. Each value goes through both
    // conversions, so the 8-bit half-way points test the 16-bit rounding as well.
    ASSERT_EQ(qxhost::To16(t, 0, 1), std::lround(t * 65535)) << t;
    ASSERT_EQ(qxhost::To8(t), std::lround(t * 255)) << t;
  }
}

// A row's 8-bit samples come from lanes (To8Row): on every dispatch target each is To8 of its
// value, at the ends, the half-way points, outside [0, 1], infinities, not-a-number and at random.
TEST(Writers, RowSamplesAreEachValuesOnEveryTarget) {
  // A failed ASSERT returns from the test at once, so a destructor undoes the forced target.
  // Passing 0 lifts the override, and later tests again use the targets the processor supports.
  struct Restore {
    ~Restore() { hwy::SetSupportedTargetsForTest(0); }
  } restore;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0,
                           std::nextafter(1.0, 0.0),
                           std::nextafter(1.0, 2.0),
                           0x1p-1074,
                           -0x1p-1074,
                           -1,
                           2,
                           1e300,
                           -1e300,
                           inf,
                           -inf,
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::nan("")};
  // As in the test above, but only for 8 bits: 255 half-way points with both neighbours, 765
  // values.
  for (int k = 0; k < 255; ++k) {
    const double half = (k + 0.5) / 255;
    v.insert(v.end(), {std::nextafter(half, 0.0), half, std::nextafter(half, 1.0)});
  }
  // A fixed seed keeps a failure repeatable.
  std::mt19937_64 rng(5);
  // A third of this interval lies outside [0, 1], so clamped and unclamped values meet within one
  // vector.
  std::uniform_real_distribution<double> around(-0.25, 1.25);
  for (int k = 0; k < 20000; ++k) v.push_back(around(rng));
  int targets = 0;
  // The list holds the targets that were both compiled in and can run on this processor, so
  // forcing each in turn cannot hit an illegal instruction.
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    // Every length up to a few lanes, so that rows end within a vector on every target too.
    for (const std::size_t n : {v.size(), std::size_t{1}, std::size_t{7}, std::size_t{13}}) {
      // The short rows read the start of v: 7 values end at the negative denormal and 13 at minus
      // infinity. The full row has 15 + 765 + 20000 = 20780 values and is the one that reaches the
      // not-a-numbers.
      std::vector<std::uint8_t> row(n);
      qxhost::To8Row(v.data(), n, row.data());
      for (std::size_t k = 0; k < n; ++k)
        ASSERT_EQ(row[k], qxhost::To8(v[k])) << hwy::TargetName(target) << " " << v[k];
    }
    ++targets;
  }
  // Without this the test would pass even if the loop had run for no target, or for a single one.
  EXPECT_GE(targets, 2);
}

// Only the last ending of the file name counts, in either case, and it needs a stem before it:
// dir.exr/B.PNG is png, while .png, a.png.jpg and h.r16.json match nothing.
TEST(Writers, FormatTableFindsFormatsByEnding) {
  struct Case {
    const char* path;
    const char* format;  // null: none
  };
  for (const Case& c : {Case{"a.png", "png"},
                        {"dir.exr/B.PNG", "png"},
                        {"x.Exr", "exr"},
                        {"/tmp/h.exr", "exr"},
                        {".png", nullptr},
                        {"png", nullptr},
                        {"a.png.jpg", nullptr},
                        {"h.r16", "r16"},
                        {"H.R32", "r32"},
                        {"h.raw", nullptr},
                        {"h.r16.json", nullptr},
                        {"w.tif", "geotiff"},
                        {"w.TIFF", "geotiff"}}) {
    // The lookup gives a null pointer for an unknown ending, so both sides are turned into the
    // word none before they are compared as strings.
    const qxhost::FormatInfo* f = qxhost::FormatForPath(c.path);
    EXPECT_EQ(f ? std::string(f->name) : "none", c.format ? c.format : "none") << c.path;
  }
  for (const qxhost::FormatInfo& f : qxhost::Formats()) {
    // Addresses are compared, so InfoOf has to return the table's own entry and not a copy, and no
    // two entries may share a format.
    EXPECT_EQ(&qxhost::InfoOf(f.format), &f) << f.name;
    ASSERT_FALSE(f.endings.empty()) << f.name;
    // Endings are kept with their dot and in lower case. MapName depends on the dot when it
    // appends the first ending to a stem.
    for (const char* e : f.endings) {
      EXPECT_EQ(e[0], '.') << f.name;
      for (const char* p = e; *p; ++p) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(*p)));
    }
  }
}

TEST(Writers, PngStreamedInAnyBandsHasThePixelBytesOfTheWholeImageEncoder) {
  const fs::path dir = TempDir();
  for (const int channels : {3, 1}) {
    const qxhost::Image img = Synthetic(37, 23, channels);
    const WriteOptions o = Options(FileFormat::Png, channels);
    const std::string whole = (dir / "whole.png").string();
    // Colour options have no range, so 0 to 1 is passed for them; one-channel images are scaled
    // over the same -0.75 to 1.1 as the streamed file.
    qxhost::WriteFile(whole, qxhost::EncodePng(img, o.range.value_or(std::array<double, 2>{0, 1})));
    const qxhosttest::PngFile expected = qxhosttest::ReadPng(whole);
    ASSERT_TRUE(expected.ok);
    // With 23 rows, bands of 4 and 7 leave a shorter last band, 23 is the whole image in one call,
    // and 100 is more than there is.
    for (const int band : {1, 4, 7, 23, 100}) {
      const std::string path = (dir / ("b" + std::to_string(band) + ".png")).string();
      const std::string summary = Stream(path, o, img, band);
      const qxhosttest::PngFile png = qxhosttest::ReadPng(path);
      ASSERT_TRUE(png.ok) << band;
      EXPECT_EQ(png.width, 37u);
      EXPECT_EQ(png.height, 23u);
      EXPECT_EQ(png.bitDepth, channels == 3 ? 8 : 16);
      EXPECT_EQ(png.colorType, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY);
      // Decoded rows are compared, not file bytes, because two encoders may compress the same
      // pixels differently.
      EXPECT_EQ(png.rows, expected.rows) << "channels " << channels << ", bands of " << band;
      if (channels == 1) {
        // The range is kept in a text entry of the file, without which the 16-bit samples could
        // not be turned back into values.
        EXPECT_EQ(png.texts.at("qxhost.range"), "-0.75 1.1");
        EXPECT_EQ(summary, "16-bit grey PNG over -0.75 to 1.1");
        // PNG puts the high byte of a 16-bit sample first. Samples 0 and 1 are the not-a-number
        // and plus infinity that Synthetic sets, and they must land at the two ends of the scale.
        EXPECT_EQ(png.rows[0][0] << 8 | png.rows[0][1], 0);      // not-a-number
        EXPECT_EQ(png.rows[0][2] << 8 | png.rows[0][3], 65535);  // +infinity
      } else {
        EXPECT_EQ(png.texts.count("qxhost.range"), 0u);
        EXPECT_EQ(summary, "8-bit RGB PNG");
      }
    }
  }
}

// The decompressed IDAT stream of a PNG file, through zlib's own checks (the Adler-32 too), and
// the file's chunk types in order; empty when a chunk's CRC or the stream is wrong.
std::string Inflated(const std::string& file, std::vector<std::string>& types) {
  std::string stream;
  // Chunks start after the 8-byte signature. Each has a length, a type, n bytes of body and a
  // checksum, 12 + n bytes in all, so at least 12 bytes must remain for another chunk to be read.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t n = BigEndian32(file, at);
    const std::string type = file.substr(at + 4, 4);
    const auto* body = reinterpret_cast<const Bytef*>(file.data() + at + 4);
    // The checksum covers the type and the body but not the length, hence the start at at + 4 and
    // the n + 4 bytes.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, body, n + 4));
    if (BigEndian32(file, at + 8 + n) != crc) return {};
    types.push_back(type);
    // The IDAT chunks are slices of a single zlib stream cut at arbitrary places, so they are
    // joined before anything is inflated.
    if (type == "IDAT") stream += file.substr(at + 8, n);
    at += 12 + n;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::string out(1 << 16, '\0');
  std::string all;
  z.next_in = reinterpret_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  // The output buffer is emptied and reused on each turn. A stream that is cut short ends the loop
  // too, because inflate stops returning Z_OK once it can make no progress.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    all.append(out.data(), out.size() - z.avail_out);
  }
  // The stream must reach its end marker, where zlib has checked the Adler-32, and no input may be
  // left behind it.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? all : std::string();
}

// An image of many pieces, compressed in parallel in several batches: the file is the same for
// every band size, a sound zlib stream, and its pixels are the whole-image encoder's.
TEST(Writers, PngCompressedInParallelIsTheSameFileForEveryBandSize) {
  const fs::path dir = TempDir();
  for (const int channels : {3, 1}) {
    const qxhost::Image img = Synthetic(1200, 1500, channels);  // 5 MB of samples at 8 bits
    const WriteOptions o = Options(FileFormat::Png, channels);
    const std::string whole = (dir / "whole.png").string();
    qxhost::WriteFile(whole, qxhost::EncodePng(img, o.range.value_or(std::array<double, 2>{0, 1})));
    const qxhosttest::PngFile expected = qxhosttest::ReadPng(whole);
    ASSERT_TRUE(expected.ok);
    std::string first;
    // The whole image in one call goes first and sets the reference; then single rows, and bands
    // of 64 and 333 that do not divide 1500 evenly.
    for (const int band : {1500, 1, 64, 333}) {
      const std::string path = (dir / "p.png").string();
      Stream(path, o, img, band);
      const std::string bytes = ReadText(path);
      if (first.empty()) first = bytes;
      // EXPECT_TRUE on a comparison is used instead of EXPECT_EQ so that a failure does not print
      // megabytes of binary data. The same holds for the rows below.
      EXPECT_TRUE(bytes == first) << "bands of " << band << " gave another file";
      std::vector<std::string> types;
      const std::string raw = Inflated(bytes, types);
      // Each row is preceded by one filter byte: 1200 * 3 + 1 = 3601 bytes for colour and 1200 * 2
      // + 1 = 2401 for 16-bit grey. Inflated returns an empty string on a bad checksum, so the
      // size check below catches that as well.
      const std::size_t rowBytes = 1200u * (channels == 3 ? 3 : 2) + 1;
      EXPECT_EQ(raw.size(), rowBytes * 1500) << "the zlib stream or a chunk is broken";
      ASSERT_GE(types.size(), 3u);
      EXPECT_EQ(types.front(), "IHDR");
      EXPECT_EQ(types.back(), "IEND");
      const qxhosttest::PngFile png = qxhosttest::ReadPng(path);
      ASSERT_TRUE(png.ok);
      EXPECT_TRUE(png.rows == expected.rows) << "channels " << channels << ", bands of " << band;
    }
  }
}

TEST(Writers, ExrStreamedInAnyBandsHoldsTheValuesAsFloatsOrHalves) {
  const fs::path dir = TempDir();
  for (const int channels : {3, 1})
    for (const bool half : {false, true})
      for (const int band : {1, 5, 16, 23, 64}) {
        const qxhost::Image img = Synthetic(19, 23, channels);
        WriteOptions o = Options(FileFormat::Exr, channels);
        o.half = half;
        const std::string path = (dir / "e.exr").string();
        const std::string summary = Stream(path, o, img, band);
        EXPECT_EQ(summary, std::string(half ? "half-float " : "float ") +
                               (channels == 3 ? "RGB " : "") + "OpenEXR (piz)");
        const qxhosttest::ExrFile exr = qxhosttest::ReadExr(path);
        ASSERT_TRUE(exr.ok) << exr.error;
        ASSERT_EQ(exr.width, 19);
        ASSERT_EQ(exr.height, 23);
        const std::vector<std::string> names =
            channels == 3 ? std::vector<std::string>{"B", "G", "R"} : std::vector<std::string>{"Y"};
        ASSERT_EQ(exr.channels.size(), names.size());
        for (std::size_t c = 0; c < names.size(); ++c) {
          const std::string& name = names[c];
          ASSERT_EQ(exr.types.at(name), half ? Imf::HALF : Imf::FLOAT) << name;
          // The file's channel order is the reverse of the image's: c = 0 is B and takes sample 2
          // of a pixel, c = 2 is R and takes sample 0.
          const int index = channels == 3 ? 2 - static_cast<int>(c) : 0;  // B, G, R sorted
          const std::vector<float>& got = exr.channels.at(name);
          for (std::size_t p = 0; p < got.size(); ++p) {
            const float f = static_cast<float>(img.pixels[p * channels + index]);
            // The expected half is rounded twice, from double to float and then to half. The
            // leading :: is needed because the loop variable named half hides the class.
            const float want = half ? static_cast<float>(::half(f)) : f;
            // Not-a-number never compares equal to itself, so it needs a check of its own.
            if (std::isnan(want))
              EXPECT_TRUE(std::isnan(got[p])) << name << " " << p;
            else
              ASSERT_EQ(got[p], want) << name << " pixel " << p << " band " << band;
          }
        }
      }
}

// The channel list as OpenEXR's own exrheader prints it: "NAME, TYPE" for each channel.
std::vector<std::string> ExrheaderChannels(const std::string& path) {
  int status = 0;
  // The path stands in single quotes for the shell, so it must not contain one itself.
  const std::string out = Output("exrheader '" + path + "' 2>&1", status);
  EXPECT_EQ(status, 0) << "exrheader (Debian's openexr) failed: " << out;
  std::vector<std::string> channels;
  std::istringstream lines(out);
  bool inList = false;
  for (std::string line; std::getline(lines, line);) {
    // The list is the run of lines indented by four spaces after this heading. The first line
    // without the indent ends it, so indented lines under other attributes are not taken for
    // channels.
    if (line.rfind("channels (type chlist):", 0) == 0) {
      inList = true;
    } else if (inList && line.rfind("    ", 0) == 0) {
      // A line such as "    Y, 32-bit floating-point, sampling 1 1" becomes "Y, 32-bit
      // floating-point". The position found counts from the start of the line, so the four spaces
      // are subtracted to get the length.
      channels.push_back(line.substr(4, line.find(", sampling") - 4));
    } else {
      inList = false;
    }
  }
  return channels;
}

TEST(Writers, ExrheaderShowsHalfOrFloatChannels) {
  const fs::path dir = TempDir();
  for (const int channels : {1, 3})
    for (const bool half : {false, true}) {
      WriteOptions o = Options(FileFormat::Exr, channels);
      o.half = half;
      const std::string path = (dir / "h.exr").string();
      Stream(path, o, Synthetic(20, 10, channels), 3);
      const std::string type = half ? "16-bit floating-point" : "32-bit floating-point";
      // OpenEXR lists channels by name, so colour appears as B, G, R and not in the order of the
      // image's samples.
      const std::vector<std::string> want =
          channels == 1 ? std::vector<std::string>{"Y, " + type}
                        : std::vector<std::string>{"B, " + type, "G, " + type, "R, " + type};
      EXPECT_EQ(ExrheaderChannels(path), want) << channels << " channels, half " << half;
    }
}

// Every compression offered is lossless: the floats read back as written, in any bands; the
// file's header names the compression asked for.
TEST(Writers, ExrCompressionsKeepTheValues) {
  const fs::path dir = TempDir();
  // 41 rows span several compression blocks for zip, which packs 16 rows at a time, and for piz,
  // which packs 32, so bands also cross block borders.
  const qxhost::Image img = Synthetic(37, 41, 3);
  // Each name and exrheader's name for it.
  const std::pair<const char*, const char*> kinds[] = {{"piz", "piz"},
                                                       {"zip", "zip, multi-scanline blocks"},
                                                       {"zips", "zip, individual scanlines"},
                                                       {"rle", "run-length encoding"},
                                                       {"none", "none"}};
  for (const auto& [name, shown] : kinds)
    for (const int band : {1, 16, 41}) {
      WriteOptions o = Options(FileFormat::Exr, 3);
      o.compression = name;
      const std::string path = (dir / "c.exr").string();
      EXPECT_EQ(Stream(path, o, img, band), std::string("float RGB OpenEXR (") + name + ")");
      const qxhosttest::ExrFile exr = qxhosttest::ReadExr(path);
      ASSERT_TRUE(exr.ok) << exr.error;
      for (int c = 0; c < 3; ++c) {
        // Indexing the literal picks the channel whose samples sit at position c of each pixel: c
        // = 0 is R.
        const std::vector<float>& got = exr.channels.at(std::string(1, "RGB"[c]));
        for (std::size_t p = 0; p < got.size(); ++p) {
          const float want = static_cast<float>(img.pixels[p * 3 + c]);
          if (std::isnan(want))
            ASSERT_TRUE(std::isnan(got[p])) << name;
          else
            ASSERT_EQ(got[p], want) << name << " pixel " << p << " band " << band;
        }
      }
      int status = 0;
      const std::string header = Output("exrheader '" + path + "' 2>&1", status);
      // The line break is part of the search, so the name must end there and a longer name that
      // begins the same way does not match.
      EXPECT_NE(header.find(std::string("compression (type compression): ") + shown + "\n"),
                std::string::npos)
          << header;
    }
  WriteOptions bad = Options(FileFormat::Exr, 3);
  // dwaa is a real but lossy OpenEXR compression. It is refused when the writer is opened, not
  // when the first rows arrive.
  bad.compression = "dwaa";
  EXPECT_THROW(qxhost::OpenImageWriter((dir / "x.exr").string(), bad), std::invalid_argument);
}

TEST(Writers, ExrWholeImageEntryPointGivesTheStreamedFile) {
  const fs::path dir = TempDir();
  const qxhost::Image img = Synthetic(40, 33, 3);
  qxhost::WriteExr((dir / "whole.exr").string(), img);
  Stream((dir / "bands.exr").string(), Options(FileFormat::Exr, 3), img, 7);
  // Whole files are compared, headers included, so the defaults of WriteExr have to agree with
  // those of the options and nothing that varies between runs may be stored.
  EXPECT_EQ(ReadText(dir / "whole.exr"), ReadText(dir / "bands.exr"));
}

TEST(Writers, RawHeightmapsAreLittleEndianRowsFromTheTopDescribedBesideThem) {
  const fs::path dir = TempDir();
  struct Case {
    FileFormat format;
    int channels;
    const char* summary;
    const char* layout;
  };
  for (const Case& c :
       {Case{FileFormat::R16, 1, "16-bit raw over -0.75 to 1.1", "grey"},
        {FileFormat::R32, 1, "32-bit float raw", "grey"},
        {FileFormat::R32, 3, "32-bit float raw, RGB interleaved", "RGB interleaved"}})
    for (const int band : {1, 6, 23, 50}) {
      const qxhost::Image img = Synthetic(13, 23, c.channels);
      const bool r16 = c.format == FileFormat::R16;
      const std::string path = (dir / (r16 ? "h.r16" : "h.r32")).string();
      const WriteOptions o = Options(c.format, c.channels);
      EXPECT_EQ(Stream(path, o, img, band),
                std::string(c.summary) + ", described in " + path + ".json");
      const std::string bytes = ReadText(path);
      const int size = r16 ? 2 : 4;
      // The file is samples and nothing else, with no header or padding: 13 * 23 * 2 = 598 bytes
      // for r16, 1196 for one-channel r32 and 3588 for RGB.
      ASSERT_EQ(bytes.size(), img.pixels.size() * size) << band;
      for (std::size_t k = 0; k < img.pixels.size(); ++k) {
        const std::uint32_t got = LittleEndian(bytes, k * size, size);
        if (r16) {
          // r16 samples are scaled over the range, while r32 keeps the value itself, rounded to a
          // float and never clamped.
          ASSERT_EQ(got, qxhost::To16(img.pixels[k], -0.75, 1.1)) << "sample " << k;
        } else {
          const float want = static_cast<float>(img.pixels[k]);
          const float f = std::bit_cast<float>(got);
          if (std::isnan(want))
            EXPECT_TRUE(std::isnan(f)) << k;
          else
            ASSERT_EQ(f, want) << "sample " << k << ", bands of " << band;
        }
      }
      const auto j = nlohmann::json::parse(ReadText(path + ".json"));
      EXPECT_EQ(j.at("format"), r16 ? "r16" : "r32");
      EXPECT_EQ(j.at("width"), 13);
      EXPECT_EQ(j.at("height"), 23);
      EXPECT_EQ(j.at("channels"), c.layout);
      EXPECT_EQ(j.at("sample"), r16 ? "uint16" : "float32");
      EXPECT_EQ(j.at("byteOrder"), "little-endian");
      EXPECT_EQ(j.at("rowOrder"), "top row first");
      // A one-channel description gives the range for r32 too, although those samples are not
      // scaled by it. Colour has none to give.
      if (c.channels == 1)
        EXPECT_EQ(j.at("range"), nlohmann::json::array({-0.75, 1.1}));
      else
        EXPECT_FALSE(j.contains("range"));
    }
}

TEST(Writers, GeoTiffStreamedInAnyBandsReadsBackAsWritten) {
  const fs::path dir = TempDir();
  // bits and sampleFormat are what the file's tags must say; uint16 is the option that chooses
  // scaled integers over floats for a one-channel map.
  struct Case {
    int channels;
    bool uint16;
    int bits, sampleFormat;
    const char* summary;
  };
  for (const Case& c : {Case{1, false, 32, SAMPLEFORMAT_IEEEFP, "float32 GeoTIFF"},
                        {1, true, 16, SAMPLEFORMAT_UINT, "16-bit GeoTIFF over -0.75 to 1.1"},
                        {3, false, 8, SAMPLEFORMAT_UINT, "8-bit RGB GeoTIFF"}})
    for (const int band : {1, 100, 256, 600}) {
      // Two columns and three rows of tiles, the last of each partly outside the image.
      const qxhost::Image img = Synthetic(300, 530, c.channels);
      // With 256-pixel tiles the image needs 256 + 44 columns and 256 + 256 + 18 rows. Bands of
      // 100 straddle the tile borders, 256 matches a row of tiles, and 600 covers everything at
      // once.
      WriteOptions o = Options(FileFormat::GeoTiff, c.channels);
      o.uint16 = c.uint16;
      o.geoBounds = std::array<double, 4>{-180, -90, 180, 90};
      const std::string path = (dir / "g.tif").string();
      EXPECT_EQ(
          Stream(path, o, img, band),
          std::string(c.summary) + ", longitude -180 to 180, latitude -90 to 90, sphere of 1000 m");
      const qxhosttest::TiffFile tif = qxhosttest::ReadTiff(path);
      ASSERT_TRUE(tif.ok) << tif.error;
      EXPECT_EQ(tif.width, 300u);
      EXPECT_EQ(tif.height, 530u);
      EXPECT_EQ(tif.tileWidth, 256u);
      EXPECT_EQ(tif.tileHeight, 256u);
      EXPECT_EQ(tif.compression, COMPRESSION_ADOBE_DEFLATE);
      EXPECT_EQ(tif.samplesPerPixel, c.channels);
      EXPECT_EQ(tif.bitsPerSample, c.bits);
      EXPECT_EQ(tif.sampleFormat, c.sampleFormat);
      EXPECT_EQ(tif.photometric, c.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
      ASSERT_EQ(tif.samples.size(), img.pixels.size());
      for (std::size_t k = 0; k < img.pixels.size(); ++k) {
        const double v = img.pixels[k];
        // The expected sample follows the layout: colour is 8-bit, a uint16 map goes through
        // To16Reserved over the options' range, and otherwise the value is only narrowed to float.
        const double want = c.channels == 3 ? qxhost::To8(v)
                            : c.uint16      ? qxhost::To16Reserved(v, -0.75, 1.1)
                                            : static_cast<float>(v);
        if (std::isnan(want))
          EXPECT_TRUE(std::isnan(tif.samples[k])) << k;
        else
          ASSERT_EQ(tif.samples[k], want) << "sample " << k << ", bands of " << band;
      }
    }
}

// What a GIS tool sees: GDAL's own reading of the corners, the coordinate system and the layout.
TEST(Writers, GdalinfoShowsTheCornersOfTheMapOrItsWindow) {
  const fs::path dir = TempDir();
  // The bounds are given as west, south, east, north, whereas GDAL's corners are checked as west,
  // north, east, south. An east that lies below west is carried on past 180: 170 to -170 becomes
  // 170 to 190.
  struct Case {
    std::array<double, 4> bounds;
    double west, north, east, south;  // as GDAL gives them
  };
  for (const Case& c : {Case{{-180, -90, 180, 90}, -180, 90, 180, -90},
                        {{10, 35, 40, 50}, 10, 50, 40, 35},
                        {{10, 50, 40, 35}, 10, 50, 40, 35},            // north first: the same map
                        {{170, -10, -170, 10}, 170, 10, 190, -10}}) {  // across the antimeridian
    const qxhost::Image img = Synthetic(60, 30, 1);
    WriteOptions o = Options(FileFormat::GeoTiff, 1);
    o.geoBounds = c.bounds;
    const std::string path = (dir / "w.tif").string();
    Stream(path, o, img, 7);
    int status = 0;
    const std::string out = Output("gdalinfo -json '" + path + "' 2>&1", status);
    ASSERT_EQ(status, 0) << "gdalinfo (Debian's gdal-bin) failed: " << out;
    const auto info = nlohmann::json::parse(out);
    const auto& corners = info.at("cornerCoordinates");
    // GDAL computes the far corners from an origin and a pixel size. A size such as 20 degrees /
    // 60 pixels has no exact double, so a small tolerance is allowed.
    const auto near = [](const nlohmann::json& xy, double x, double y) {
      return std::fabs(xy.at(0).get<double>() - x) < 1e-9 &&
             std::fabs(xy.at(1).get<double>() - y) < 1e-9;
    };
    EXPECT_TRUE(near(corners.at("upperLeft"), c.west, c.north)) << corners.dump();
    EXPECT_TRUE(near(corners.at("upperRight"), c.east, c.north)) << corners.dump();
    EXPECT_TRUE(near(corners.at("lowerLeft"), c.west, c.south)) << corners.dump();
    EXPECT_TRUE(near(corners.at("lowerRight"), c.east, c.south)) << corners.dump();
    const std::string wkt = info.at("coordinateSystem").at("wkt");
    // The planet's own sphere (Options' radius), not the Earth's ellipsoid.
    EXPECT_NE(wkt.find("ELLIPSOID[\"Sphere of radius 1000 m\",1000,0,"), std::string::npos) << wkt;
    EXPECT_EQ(wkt.find("WGS 84"), std::string::npos) << wkt;
    // Area means that the coordinates belong to pixel edges, so the map's bounds are the outer
    // edges of the border pixels and not their centres.
    EXPECT_EQ(info.at("metadata").at("").at("AREA_OR_POINT"), "Area");
    EXPECT_EQ(info.at("metadata").at("IMAGE_STRUCTURE").at("COMPRESSION"), "DEFLATE");
    const auto& band = info.at("bands").at(0);
    EXPECT_EQ(band.at("type"), "Float32");
    EXPECT_EQ(band.at("block"), nlohmann::json::array({256, 256}));
  }
}

// GDAL's fatal errors (its allocators' when memory has run out) abort once the handler returns:
// the writer's handler ends the process first, its temporary file removed, in one line.
TEST(WritersDeathTest, GdalFatalErrorIsOneLineAndLeavesNoFile) {
  // In this style the child process runs the test program afresh instead of only forking, which
  // matters when the program may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends, so the child's error output must be exactly that one
  // line. The second message contains a line break, and only its first line may appear.
  struct Case {
    const char* text;
    const char* line;
  };
  for (const Case& c :
       {Case{"CPLMalloc(): Out of memory allocating 8 bytes.", "^qxhost: out of memory\n$"},
        Case{"something else\nand more", "^qxhost: GDAL failed: something else\n$"}}) {
    const fs::path dir = TempDir();
    EXPECT_EXIT(
        {
          const auto writer =
              qxhost::OpenImageWriter((dir / "f.tif").string(), Options(FileFormat::GeoTiff, 1));
          // GDAL came with the writer's module; its CPLError raises what its allocators raise.
          std::string gdal;
          dl_iterate_phdr(
              [](dl_phdr_info* info, std::size_t, void* out) {
                // The walk visits each loaded library and keeps the path of the one that is GDAL.
                // The path is then opened without loading anything new, so the function found
                // belongs to the copy the writer uses.
                if (std::strstr(info->dlpi_name, "/libgdal.so"))
                  *static_cast<std::string*>(out) = info->dlpi_name;
                // Zero tells dl_iterate_phdr to go on to the next library.
                return 0;
              },
              &gdal);
          void* lib = dlopen(gdal.c_str(), RTLD_LAZY | RTLD_NOLOAD);
          auto* raise =
              lib ? reinterpret_cast<void (*)(int, int, const char*, ...)>(dlsym(lib, "CPLError"))
                  : nullptr;
          if (!raise) _exit(99);
          raise(4 /* CE_Fatal */, 2 /* CPLE_OutOfMemory */, "%s", c.text);
          _exit(98);  // not reached: GDAL would abort
        },
        testing::ExitedWithCode(1), c.line)
        << c.text;
    EXPECT_TRUE(fs::is_empty(dir)) << c.text;
  }
}

// An image that is no longitude/latitude map (the plane): a plain tiled TIFF, said so.
TEST(Writers, GeoTiffWithoutBoundsIsNotGeoreferenced) {
  const fs::path dir = TempDir();
  const std::string path = (dir / "plane.tif").string();
  EXPECT_EQ(Stream(path, Options(FileFormat::GeoTiff, 1), Synthetic(60, 30, 1), 7),
            "float32 GeoTIFF, not georeferenced");
  int status = 0;
  const std::string out = Output("gdalinfo -json '" + path + "' 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  const auto info = nlohmann::json::parse(out);
  // GDAL may leave the coordinate system out or give an empty one; both count as not
  // georeferenced.
  EXPECT_FALSE(info.contains("coordinateSystem") &&
               !info["coordinateSystem"].value("wkt", std::string()).empty())
      << info.dump();
  // GDAL's corners in pixels when there is no georeferencing.
  EXPECT_EQ(info.at("cornerCoordinates").at("lowerRight"), nlohmann::json::array({60.0, 30.0}));
}

TEST(Writers, GeoTiffIsBigWhenItCouldPassFourGigabytes) {
  struct Case {
    std::uint64_t bytes;
    bool big;
  };
  // Classic TIFF offsets have 32 bits and end at 4,294,967,296 bytes. The switch has to come
  // somewhat earlier, between 4.0 and 4.25 thousand million, as the samples are not all that the
  // file holds.
  for (const Case& c : {Case{0, false},
                        {1 << 20, false},
                        {4'000'000'000, false},
                        {4'250'000'000, true},
                        {std::uint64_t{1} << 40, true}})
    EXPECT_EQ(qxhost::NeedsBigTiff(c.bytes), c.big) << c.bytes;

  // A heightmap of 8 GiB of floats starts as a BigTIFF; a small one as a classic TIFF.
  const fs::path dir = TempDir();
  // 65536 * 32768 floats take 8 GiB, 4096 * 2048 take 32 MiB. The last number is the format's mark
  // in the file header: 43 for BigTIFF, 42 for classic TIFF.
  for (const auto& [width, height, magic] :
       {std::tuple{65536, 32768, 43}, std::tuple{4096, 2048, 42}}) {
    WriteOptions o = Options(FileFormat::GeoTiff, 1);
    const auto writer = qxhost::OpenImageWriter((dir / "big.tif").string(), o);
    writer->Begin({width, height, 1});
    EXPECT_EQ(writer->Summary().find("(BigTIFF)") != std::string::npos, magic == 43);
    const std::vector<std::string> names = Names(dir);
    // The one name present is the writer's temporary file, since the target does not exist before
    // Commit. Its header must already be on disk after Begin for the next lines to read it.
    ASSERT_EQ(names.size(), 1u);
    const std::string head = ReadText(dir / names[0]).substr(0, 4);
    // II says that the file is little-endian, so the 16-bit mark follows with its low byte first
    // and a zero byte after it.
    EXPECT_EQ(head, std::string("II") + static_cast<char>(magic) + '\0') << width;
  }
  // Neither writer was committed, so each removed its temporary file when it went out of scope at
  // the end of its turn.
  EXPECT_TRUE(Names(dir).empty());
}

// A writer stopped part way, as when the render fails: the good file stays, nothing is left over.
TEST(Writers, FailureMidWayKeepsThePreviousFile) {
  const fs::path dir = TempDir();
  for (const qxhost::FormatInfo& f : qxhost::Formats()) {
    const std::vector<std::string> outputs = Outputs(f.format, MapName(f));
    for (const std::string& name : outputs) WriteText(dir / name, "the good file");
    const qxhost::Image img = Synthetic(64, 64, 1);
    try {
      const auto writer =
          qxhost::OpenImageWriter((dir / outputs[0]).string(), Options(f.format, 1));
      // Only 32 of the 64 rows are written, so the image is incomplete when the error comes.
      writer->Begin({64, 64, 1});
      writer->WriteRows(0, 32, img.Row(0));
      // The targets and a temporary file beside each.
      EXPECT_EQ(Names(dir).size(), 2 * outputs.size()) << f.name;
      // Thrown while the writer is still in scope: unwinding destroys it before the handler runs,
      // and that destruction is what has to clean up.
      throw std::runtime_error("the render failed");
    } catch (const std::runtime_error& e) {
      // The text is checked so that an error raised by the writer itself is not mistaken for the
      // simulated one.
      EXPECT_STREQ(e.what(), "the render failed");
    }
    for (const std::string& name : outputs)
      EXPECT_EQ(ReadText(dir / name), "the good file") << name;
    EXPECT_EQ(Names(dir), outputs);
    // The folder is emptied so that the count of names starts from zero for the next format.
    for (const std::string& name : outputs) fs::remove(dir / name);
  }
}

// A caller's mistakes are exceptions, never a file: options a format cannot take, rows out of
// order, a commit before the end.
TEST(Writers, MisuseIsRefusedAndLeavesTheTargetAlone) {
  const fs::path dir = TempDir();
  const std::string target = (dir / "map.png").string();
  WriteText(target, "the good file");
  // One option is spoilt in each: 16-bit grey samples need a range in PNG, r16 and 16-bit GeoTIFF,
  // EXR does not take two channels, and r16 does not take three.
  WriteOptions noRange = Options(FileFormat::Png, 1);
  noRange.range.reset();
  WriteOptions twoChannels = Options(FileFormat::Exr, 3);
  twoChannels.channels = 2;
  WriteOptions r16NoRange = Options(FileFormat::R16, 1);
  r16NoRange.range.reset();
  const WriteOptions r16Colour = Options(FileFormat::R16, 3);
  WriteOptions uint16NoRange = Options(FileFormat::GeoTiff, 1);
  uint16NoRange.uint16 = true;
  uint16NoRange.range.reset();
  std::vector<WriteOptions> refused = {noRange, twoChannels, r16NoRange, r16Colour, uint16NoRange};
  // The bounds fail in turn for a not-a-number, no width (10 to 10), no height (5 to 5) and a
  // latitude below -90.
  for (const std::array<double, 4>& bounds :
       {std::array<double, 4>{NAN, 0, 10, 10}, {10, 0, 10, 5}, {0, 5, 10, 5}, {0, -95, 10, 0}}) {
    refused.push_back(Options(FileFormat::GeoTiff, 1));
    refused.back().geoBounds = bounds;
  }
  // The format comes from the options and not from the ending, so the same map.png can serve as
  // the target for all of them.
  for (const WriteOptions& o : refused)
    EXPECT_THROW(qxhost::OpenImageWriter(target, o), std::invalid_argument);
  // The loop above already requires the exception; this looks only at its text. The options here
  // lack a range as well, and the message shows that the channel count is reported.
  try {
    qxhost::OpenImageWriter(target, r16Colour);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "r16 holds one double per pixel (a heightmap), not colour");
  }

  const qxhost::Image img = Synthetic(8, 6, 3);
  for (const FileFormat format :
       {FileFormat::Png, FileFormat::Exr, FileFormat::R32, FileFormat::GeoTiff}) {
    const auto writer = qxhost::OpenImageWriter(target, Options(format, 3));
    // The shape must agree with the options' channel count. A refused Begin leaves the writer
    // usable, as the correct one right after it shows.
    EXPECT_THROW(writer->Begin({8, 6, 1}), std::invalid_argument);
    writer->Begin({8, 6, 3});
    // A refused call must not move the expected row: rows 0 to 3 are still accepted next.
    EXPECT_THROW(writer->WriteRows(2, 2, img.Row(2)), std::logic_error);  // row 0 comes first
    writer->WriteRows(0, 4, img.Row(0));
    // Rows 4 to 6 would make seven rows in an image of six.
    EXPECT_THROW(writer->WriteRows(4, 3, img.Row(4)), std::logic_error);  // beyond the last row
    EXPECT_THROW(writer->End(), std::logic_error);                        // two rows missing
    // Commit is refused because End has not succeeded, so an incomplete image cannot take the
    // target's place.
    EXPECT_THROW(writer->Commit(), std::logic_error);
  }
  EXPECT_EQ(ReadText(target), "the good file");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"map.png"});
}

// A small tmpfs mounted for the test and unmounted when it ends.
struct SmallDisk {
  fs::path dir;
  bool mounted = false;
  std::string why;
  // A failed mount is recorded rather than thrown, so the test can skip itself with the reason.
  // errno is read straight after the call, before anything else can change it.
  explicit SmallDisk(const fs::path& d) : dir(d) {
    fs::create_directories(dir);
    mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0;
    if (!mounted) why = std::strerror(errno);
  }
  ~SmallDisk() {
    // MNT_DETACH removes the mount from the tree even if something on it is still open. Nothing is
    // unmounted unless this object mounted it.
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }
};

TEST(Writers, FullDiskKeepsThePreviousFile) {
  const SmallDisk disk(TempDir() / "disk");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << disk.why;
  for (const qxhost::FormatInfo& f : qxhost::Formats())
    for (const int channels : {3, 1}) {
      // The table says which kinds of pixels a format takes; r16, for one, holds no colour.
      if (!(channels == 3 ? f.color : f.dbl)) continue;
      // Far more than 256 KiB in every format, even at 16 bits per pixel.
      const qxhost::Image img = Noise(512, 512, channels);
      const std::vector<std::string> outputs = Outputs(f.format, MapName(f));
      // The old files share the disk with the temporary ones. They take at most 2 * 40000 of the
      // 262144 bytes, while the smallest image at 16 bits per pixel needs 512 * 512 * 2 = 524288,
      // so space runs out while the new image is written.
      const std::string good(40000, 'g');
      for (const std::string& name : outputs) WriteText(disk.dir / name, good);
      const fs::path target = disk.dir / outputs[0];
      try {
        // The error may come from WriteRows, End or Commit, depending on how much a writer
        // buffers. Stream goes through all three, so any of them satisfies the test.
        Stream(target.string(), Options(f.format, channels), img, 16);
        ADD_FAILURE() << f.name << ": a full disk gave no error";
      } catch (const ImageFileError& e) {
        EXPECT_EQ(e.Status(), 1);
        // The message must name the target that the caller gave, not the temporary file on which
        // the write failed.
        EXPECT_NE(std::string(e.what()).find(target.string() + ": "), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
      }
      for (const std::string& name : outputs)
        EXPECT_TRUE(ReadText(disk.dir / name) == good) << name << ": the previous file was changed";
      EXPECT_EQ(Names(disk.dir), outputs);
      // Frees the space, so that each format meets the same nearly empty disk.
      for (const std::string& name : outputs) fs::remove(disk.dir / name);
    }
}

TEST(Writers, UnwritableTargetsAreRefusedBeforeAnythingIsWritten) {
  const fs::path dir = TempDir();
  WriteText(dir / "scene.json", "{}");
  fs::create_directories(dir / "folder.png");
  // The link has another name than the scene, so comparing path strings is not enough to notice
  // that the scene would be overwritten.
  fs::create_symlink(dir / "scene.json", dir / "link.png");
  fs::create_symlink(dir / "no" / "x.png", dir / "nowhere.png");
  WriteText(dir / "file", "x");
  // Status 1 stands for a target that cannot be written, 2 for a request that would overwrite the
  // scene.
  struct Case {
    std::string target;
    std::string message;  // after "TARGET: "
    int status;
  };
  const std::string missing = (dir / "no" / "x.png").string();
  for (const Case& c :
       {Case{missing, "cannot write: No such file or directory", 1},
        {(dir / "folder.png").string(), "cannot write: it is a folder", 1},
        {(dir / "file" / "x.png").string(), "cannot write: Not a directory", 1},
        {"/dev/null", "cannot write: it is not a regular file", 1},
        {(dir / "scene.json").string(), "the output file is the scene file", 2},
        {(dir / "link.png").string(), "the output file is the scene file", 2},
        // A dangling link into a missing folder: refused as that folder is.
        {(dir / "nowhere.png").string(), "cannot write: No such file or directory", 1}}) {
    WriteOptions o = Options(FileFormat::Png, 3);
    o.sceneFile = (dir / "scene.json").string();
    try {
      // Opening alone has to refuse: Begin is never called, so no render time is spent on an image
      // that cannot be saved.
      qxhost::OpenImageWriter(c.target, o);
      ADD_FAILURE() << c.target << " was accepted";
    } catch (const ImageFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.target + ": " + c.message);
      EXPECT_EQ(e.Status(), c.status) << c.target;
    }
  }
  // The missing folder must not be created on the way, either directly or through the dangling
  // link.
  EXPECT_FALSE(fs::exists(dir / "no"));
  EXPECT_EQ(ReadText(dir / "scene.json"), "{}");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"file", "folder.png", "link.png", "nowhere.png",
                                                  "scene.json"}));
}

TEST(Writers, ReplacedFileKeepsItsPermissionsAndLinksAreWrittenThrough) {
  const fs::path dir = TempDir();
  const qxhost::Image img = Synthetic(8, 4, 3);
  // The umask can be read only by setting it, so it is set to a passing value and put back at
  // once.
  const mode_t mask = umask(022);
  umask(mask);
  Stream((dir / "new.png").string(), Options(FileFormat::Png, 3), img, 3);
  struct stat st;
  ASSERT_EQ(stat((dir / "new.png").c_str(), &st), 0);
  // A new file gets the permissions of an ordinarily created one: with a mask of 022, 0666 becomes
  // 0644. Writing through a temporary file must not leave narrower ones.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  WriteText(dir / "old.png", "old");
  // 0640 differs from the 0644 that a common mask would give, so permissions that were reset
  // instead of kept would show.
  ASSERT_EQ(chmod((dir / "old.png").c_str(), 0640), 0);
  fs::create_symlink("old.png", dir / "link.png");
  Stream((dir / "link.png").string(), Options(FileFormat::Png, 3), img, 3);
  // Renaming over the link itself would have turned it into a regular file and left old.png with
  // its old content.
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  ASSERT_EQ(stat((dir / "old.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(qxhosttest::ReadPng((dir / "old.png").string()).ok);

  // A dangling link is written through too: its destination is made, and a chain of links to
  // it, relative or absolute, stays as it was.
  fs::create_directories(dir / "sub");
  fs::create_symlink("sub/made.png", dir / "dangling.png");
  // The chain mixes both kinds: an absolute link to a relative one, which has to be resolved
  // against the folder that the link is in.
  fs::create_symlink(dir / "dangling.png", dir / "chain.png");
  Stream((dir / "chain.png").string(), Options(FileFormat::Png, 3), img, 3);
  EXPECT_TRUE(fs::is_symlink(dir / "chain.png"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.png"));
  EXPECT_EQ(fs::read_symlink(dir / "dangling.png"), "sub/made.png");
  EXPECT_TRUE(qxhosttest::ReadPng((dir / "sub" / "made.png").string()).ok);
  EXPECT_EQ(Names(dir / "sub"), std::vector<std::string>{"made.png"});
}

// The driver program killed by a signal while it streams an image over a good file.
TEST(Writers, SignalDuringWritingKeepsThePreviousFileAndLeavesNoTemporary) {
  const fs::path dir = TempDir();
  for (const int sig : {SIGTERM, SIGINT, SIGHUP})
    for (const qxhost::FormatInfo& f : qxhost::Formats()) {
      const std::vector<std::string> outputs = Outputs(f.format, MapName(f));
      const std::string& name = outputs[0];
      const fs::path target = dir / name;
      for (const std::string& n : outputs) WriteText(dir / n, "the good file");
      // The pipe carries the child's standard output, through which it tells that writing has
      // begun. A signal sent before that would test nothing.
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // As a shell starts a program: default actions, nothing blocked.
        for (const int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The child's standard output becomes the pipe, and both original ends are then closed so
        // that no spare copy stays open in the program it starts.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(QX_WRITE_IMAGE_PATH, QX_WRITE_IMAGE_PATH, "--slow", target.c_str(), nullptr);
        // Reached only if execl fails. _exit leaves without running the test program's exit
        // handlers or flushing its copied buffers.
        _exit(127);
      }
      // The parent gives up its write end; otherwise read would wait for ever, instead of
      // reporting the end, if the child died without a word.
      close(out[1]);
      char line[16] = {};
      std::size_t got = 0;
      // A read from a pipe may return fewer bytes than asked for, so it is repeated until the 8
      // bytes of "writing" and its line break are in, or the pipe ends.
      while (got < 8) {
        const ssize_t n = read(out[0], line + got, 8 - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      close(out[0]);
      EXPECT_EQ(std::string(line, got), "writing\n") << name;
      EXPECT_EQ(Names(dir).size(), 2 * outputs.size()) << "the temporary files are being written";
      kill(pid, sig);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      // The program has to die of the signal itself, not exit with a code after cleaning up, so
      // that whatever started it can see why it stopped.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
          << name << ": status " << status << " after signal " << sig;
      for (const std::string& n : outputs)
        EXPECT_EQ(ReadText(dir / n), "the good file") << n << ", signal " << sig;
      EXPECT_EQ(Names(dir), outputs) << "signal " << sig;
      for (const std::string& n : outputs) fs::remove(dir / n);
    }
}

// Starts qx_write_image on the arguments, as a shell starts a program (default signal actions,
// nothing blocked); returns its process id.
pid_t StartWriter(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execv wants pointers to non-const char but does not change the strings. They stay owned by
    // args, which outlives the call, and the list must end with a null pointer.
    std::vector<char*> argv = {const_cast<char*>(QX_WRITE_IMAGE_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QX_WRITE_IMAGE_PATH, argv.data());
    _exit(127);
  }
  return pid;
}

// A raw image and its description go together: two writers racing to the same name, and a
// writer stopped by SIGTERM or SIGKILL at any moment, never leave data with a description that
// claims another image unseen. The two images have the same length but not the same shape
// (256x64 and 64x256), so only the description tells them apart; a pair is whole when its
// length and CRC-32 are the data's and its width is that data's, told apart when they are not.
TEST(Writers, RawDataAndItsDescriptionAreCommittedAsAPair) {
  const fs::path dir = TempDir();
  const std::vector<std::string> a = {"--size", "256x64"}, b = {"--size", "64x256"};
  // Repeats the file name, so that one process writes the same target that many times in a row. It
  // returns the process id without waiting.
  auto write = [&](std::vector<std::string> args, const fs::path& file, int times) {
    for (int k = 0; k < times; ++k) args.push_back(file.string());
    return StartWriter(args);
  };
  // Waits for the process and returns its wait status. For one that was already collected, waitpid
  // fails at once and the result is 0.
  auto finish = [](pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  };
  // Each image is written once with no competitor, which gives the reference data that judge
  // compares with.
  ASSERT_EQ(finish(write(a, dir / "a.r16", 1)), 0);
  ASSERT_EQ(finish(write(b, dir / "b.r16", 1)), 0);
  const std::string dataA = ReadText(dir / "a.r16"), dataB = ReadText(dir / "b.r16");
  // Both have 256 * 64 = 16384 samples, so a length alone can never reveal a mixed pair, and the
  // contents must differ for the test to mean anything.
  ASSERT_EQ(dataA.size(), dataB.size());
  ASSERT_NE(dataA, dataB);
  // The values also serve as indexes into the counts kept during the race.
  enum Pair { kWhole, kToldApart, kMismatched };
  const fs::path target = dir / "t.r16";
  auto judge = [&] {
    // The two files are read one after the other, so a writer may replace one in between. Such a
    // pair is acceptable as long as the length or checksum shows that they do not belong together.
    const std::string text = ReadText(dir / "t.r16.json"), data = ReadText(target);
    // The last argument turns parse exceptions off; broken text gives a discarded value instead.
    const nlohmann::json d = nlohmann::json::parse(text, nullptr, false);
    if (d.is_discarded()) return kMismatched;  // a description is never seen half written
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
    // A missing field reads as 0, which does not match the data's length, so an incomplete
    // description counts as told apart and not as whole.
    if (d.value("bytes", std::size_t{0}) != data.size() || d.value("crc32", 0ul) != crc)
      return kToldApart;
    const int width = d.value("width", 0);
    // Here the description vouches for the data, so its width has to be that of the same image:
    // 256 for the first, 64 for the second. Anything else is the mix-up that must not happen.
    return (data == dataA && width == 256) || (data == dataB && width == 64) ? kWhole : kMismatched;
  };
  auto temporaries = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".tmp" ? 1 : 0;
    return n;
  };

  // The race, read while it runs: every pair seen is whole or told apart, the last one whole.
  ASSERT_EQ(finish(write(a, target, 1)), 0);
  const pid_t one = write(a, target, 60), two = write(b, target, 60);
  int seen[3] = {};
  for (int running = 2; running > 0;) {
    // The pair is judged before the processes are polled, so at least one reading is made however
    // fast they finish.
    ++seen[judge()];
    running = 0;
    // With WNOHANG, waitpid returns 0 while a process still runs, its id once when it has ended,
    // and -1 after that. Only the 0 counts as running, so the loop ends when both are done.
    for (const pid_t p : {one, two}) running += waitpid(p, nullptr, WNOHANG) == 0 ? 1 : 0;
  }
  finish(one);
  finish(two);
  EXPECT_EQ(seen[kMismatched], 0) << seen[kWhole] << " whole, " << seen[kToldApart]
                                  << " told apart";
  EXPECT_EQ(judge(), kWhole);

  // Stopped at any moment: by SIGTERM the pair is whole (the renames wait for it), by SIGKILL
  // whole or told apart.
  for (const int sig : {SIGTERM, SIGKILL})
    for (int round = 0; round < 12; ++round) {
      // The two shapes alternate between rounds, so data from one round beside the description
      // from another would not pass as whole. A thousand repeats keep the process busy until the
      // signal arrives.
      const pid_t pid = write(round % 2 ? a : b, target, 1000);
      // The delay grows from 2 ms to 2000 + 1500 * 11 = 18500 microseconds, so that the signals
      // fall at different points of the writing.
      usleep(2000 + 1500 * round);
      kill(pid, sig);
      const int status = finish(pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      const Pair p = judge();
      EXPECT_TRUE(sig == SIGTERM ? p == kWhole : p != kMismatched) << sig << " " << round;
      // SIGKILL cannot be caught, so temporary files may remain after it and are not counted; the
      // loop below removes them before the next round.
      if (sig == SIGTERM) {
        EXPECT_EQ(temporaries(), 0);
      }
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") fs::remove(e.path());
    }
}

}  // namespace
