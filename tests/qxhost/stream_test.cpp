// The streamed renderer: bands in order under the sink's contract, the same rows for every thread
// count and band size, tiles equal to the whole map, supersampling, bounded memory, and failures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostTest.h"
#include "ReadImage.h"
#include "formats/ImageFormats.h"
#include "render/Render.h"
#include "scene/Scene.h"

namespace {

using qxhost::PixelKind;
using qxhost::Projection;
using qxhost::RenderSpec;
using qxhosttest::TestCatalog;

qxhost::Scene Load(const std::string& text) {
  qxhost::Scene s = qxhost::ParseScene(text, "test.json", TestCatalog());
  s.Prepare();
  return s;
}

using qxhosttest::kLatticeScene;
using qxhosttest::kPositionScene;

// Records what the renderer hands over and checks the sink contract as it goes: Begin once, bands
// of consecutive rows from the top, End once after the last row.
class RecordingSink : public qxhost::ImageSink {
 public:
  void Begin(const qxhost::ImageShape& s) override {
    ++begins;
    shape = s;
  }
  void WriteRows(int firstRow, int count, const double* rows) override {
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(firstRow, nextRow) << "bands out of order";
    EXPECT_GE(count, 1);
    nextRow = firstRow + count;
    counts.push_back(count);
    const std::size_t n = static_cast<std::size_t>(count) * shape.width * shape.channels;
    bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(rows),
                 reinterpret_cast<const unsigned char*>(rows + n));
    if (failAtBand >= 0 && static_cast<int>(counts.size()) > failAtBand)
      throw std::runtime_error("disk full");
  }
  void End() override {
    ++ends;
    EXPECT_EQ(nextRow, shape.height);
  }

  qxhost::ImageShape shape;
  int begins = 0, ends = 0, nextRow = 0, failAtBand = -1;
  std::vector<int> counts;
  std::vector<unsigned char> bytes;
};

RenderSpec Sphere(int w, int h, PixelKind kind = PixelKind::Color) {
  RenderSpec s;
  s.width = w;
  s.height = h;
  s.kind = kind;
  return s;
}

std::vector<unsigned char> Stream(const qxhost::Scene& scene, const RenderSpec& spec) {
  RecordingSink sink;
  qxhost::RenderToSink(scene, spec, sink);
  EXPECT_EQ(sink.ends, 1);
  return sink.bytes;
}

TEST(Stream, SameRowsForEveryThreadCountAndBandSize) {
  const qxhost::Scene scene = Load(kLatticeScene);
  RenderSpec cube;
  cube.projection = Projection::Cube;
  cube.width = 4 * 12;
  cube.height = 3 * 12;
  cube.samples = 2;
  for (const RenderSpec& base : {Sphere(96, 47), cube}) {
    RenderSpec s = base;
    s.threads = 1;
    s.bandRows = 1;
    const std::vector<unsigned char> reference = Stream(scene, s);
    ASSERT_EQ(reference.size(), std::size_t{3} * base.width * base.height * sizeof(double));
    for (const int threads : {1, 3, 8})
      for (const int band : {0, 1, 5, 16, 1000}) {
        s.threads = threads;
        s.bandRows = band;
        RecordingSink sink;
        qxhost::RenderToSink(scene, s, sink);
        EXPECT_EQ(sink.bytes, reference) << threads << " threads, bands of " << band;
        if (band > 0) {  // every band full but the last
          for (std::size_t k = 0; k + 1 < sink.counts.size(); ++k) ASSERT_EQ(sink.counts[k], band);
        }
      }
  }
}

// The files too: PNG and EXR of the same render are byte for byte the same for every thread
// count and band size.
TEST(Stream, SameFileBytesForEveryThreadCountAndBandSize) {
  const qxhost::Scene scene = Load(kLatticeScene);
  const std::filesystem::path dir = qxhosttest::TempDir();
  for (const char* ending : {".png", ".exr"}) {
    std::string reference;
    for (const int threads : {1, 3, 8})
      for (const int band : {1, 7, 0}) {
        RenderSpec s = Sphere(120, 61);
        s.threads = threads;
        s.bandRows = band;
        const std::string path = (dir / (std::string("m") + ending)).string();
        qxhost::WriteOptions o;
        o.format = qxhost::FormatForPath(path)->format;
        const auto w = qxhost::OpenImageWriter(path, o);
        qxhost::RenderToSink(scene, s, *w);
        w->Commit();
        const std::string bytes = qxhosttest::ReadText(path);
        if (reference.empty()) reference = bytes;
        EXPECT_EQ(bytes, reference) << ending << ", " << threads << " threads, bands of " << band;
      }
    EXPECT_GT(reference.size(), 100u) << ending;
  }
}

// The acceptance case: a 4096x2048 map of a cheap scene, every tile of several grids rendered
// alone, each equal byte for byte to the same pixels of the whole map.
TEST(Stream, EveryTileEqualsTheSamePixelsOfTheWholeMap) {
  const qxhost::Scene scene = Load(kPositionScene);
  RenderSpec whole = Sphere(4096, 2048, PixelKind::Double);
  const qxhost::Image map = qxhost::Render(scene, whole);
  for (const auto& [cols, rows] : {std::pair{2, 2}, {3, 7}, {16, 1}, {5, 3}}) {
    for (int ty = 0; ty < rows; ++ty)
      for (int tx = 0; tx < cols; ++tx) {
        RenderSpec s = whole;
        s.tile = qxhost::TileSpec{tx, ty, cols, rows};
        const qxhost::Image tile = qxhost::Render(scene, s);
        const qxhost::PixelRect r = qxhost::RenderedRect(s);
        ASSERT_EQ(tile.width, r.width);
        ASSERT_EQ(tile.height, r.height);
        for (int j = 0; j < r.height; ++j)
          ASSERT_EQ(std::memcmp(tile.Row(j), map.Row(r.y + j) + r.x, sizeof(double) * r.width), 0)
              << "tile " << tx << "," << ty << " of " << cols << "x" << rows << ", row " << j;
      }
  }
}

// The same through the PNG writer: each tile's file holds, row for row, the bytes of the same
// pixels of the whole map's file (8-bit colour of the lattice planet, 16-bit grey of a window).
TEST(Stream, EveryTileFileHoldsTheWholeMapsPixels) {
  const qxhost::Scene scene = Load(kLatticeScene);
  const qxhost::Scene heights = Load(kPositionScene);
  RenderSpec grey = Sphere(300, 160, PixelKind::Double);
  grey.window = {{-30, -10, 60, 50}};
  grey.range = {{-1000, 1000}};
  const std::filesystem::path dir = qxhosttest::TempDir();
  for (const auto& [s, spec] : {std::pair{&scene, Sphere(256, 128)}, {&heights, grey}}) {
    qxhost::WriteOptions o;
    o.channels = spec.kind == PixelKind::Color ? 3 : 1;
    o.range = spec.range;
    auto write = [&](const RenderSpec& r, const std::string& name) {
      const std::string path = (dir / name).string();
      const auto w = qxhost::OpenImageWriter(path, o);
      qxhost::RenderToSink(*s, r, *w);
      w->Commit();
      return qxhosttest::ReadPng(path);
    };
    const qxhosttest::PngFile whole = write(spec, "whole.png");
    ASSERT_TRUE(whole.ok);
    const int bytesPerPixel = o.channels == 3 ? 3 : 2;
    for (int ty = 0; ty < 2; ++ty)
      for (int tx = 0; tx < 3; ++tx) {
        RenderSpec t = spec;
        t.tile = qxhost::TileSpec{tx, ty, 3, 2};
        const qxhosttest::PngFile tile = write(t, "tile.png");
        const qxhost::PixelRect r = qxhost::RenderedRect(t);
        ASSERT_TRUE(tile.ok);
        ASSERT_EQ(tile.width, static_cast<unsigned>(r.width));
        ASSERT_EQ(tile.height, static_cast<unsigned>(r.height));
        for (int j = 0; j < r.height; ++j) {
          const auto& row = whole.rows[r.y + j];
          const std::vector<unsigned char> part(row.begin() + r.x * bytesPerPixel,
                                                row.begin() + (r.x + r.width) * bytesPerPixel);
          ASSERT_EQ(tile.rows[j], part) << "tile " << tx << "," << ty << " row " << j;
        }
      }
  }
}

TEST(Stream, SupersamplingAveragesAFixedGridOfSamples) {
  const qxhost::Scene scene = Load(kPositionScene);
  RenderSpec s = Sphere(9, 5);
  s.projection = Projection::Plane;
  s.extent = {-1, -2, 3, 5};
  const qxhost::Image centres = qxhost::Render(scene, s);
  s.samples = 1;  // one sample is the pixel centre
  EXPECT_EQ(std::memcmp(qxhost::Render(scene, s).pixels.data(), centres.pixels.data(),
                        centres.pixels.size() * sizeof(double)),
            0);
  s.samples = 3;
  s.projection =
      Projection::Sphere;  // positions not linear in the pixel: the mean is not the centre
  const qxhost::Image img = qxhost::Render(scene, s);
  for (int j = 0; j < s.height; ++j)
    for (int i = 0; i < s.width; ++i) {
      vorn::Vec3d sum;
      bool first = true;
      for (int sj = 0; sj < 3; ++sj)
        for (int si = 0; si < 3; ++si) {
          const vorn::Vec3d p = *qxhost::PixelSample(s, 1000, i, j, si, sj);
          sum = first ? p : vorn::Vec3d(sum.x + p.x, sum.y + p.y, sum.z + p.z);
          first = false;
        }
      EXPECT_EQ(img.Row(j)[3 * i], sum.x / 9) << i << "," << j;
      EXPECT_EQ(img.Row(j)[3 * i + 1], sum.y / 9);
      EXPECT_EQ(img.Row(j)[3 * i + 2], sum.z / 9);
      EXPECT_NE(img.Row(j)[3 * i + 2], qxhost::PixelPosition(s, 1000, i, j).z);
    }
}

TEST(Stream, TheCrossEmptyCellsHoldNoValue) {
  const qxhost::Scene scene = Load(kPositionScene);
  RenderSpec s;
  s.projection = Projection::Cube;
  s.width = 8;
  s.height = 6;
  s.kind = PixelKind::Double;
  const qxhost::Image img = qxhost::Render(scene, s);
  EXPECT_TRUE(std::isnan(img.Row(0)[0]));                            // above -x
  EXPECT_TRUE(std::isnan(img.Row(5)[7]));                            // below -z
  EXPECT_FALSE(std::isnan(img.Row(0)[2]));                           // +y
  EXPECT_EQ(img.Row(3)[5], qxhost::PixelPosition(s, 1000, 5, 3).x);  // +x
  qxhost::RangeSink range;
  qxhost::ReplayImage(img, range, 2);
  ASSERT_TRUE(range.Any());
  EXPECT_GT(range.Range()[1], 0);
  s.kind = PixelKind::Color;
  EXPECT_EQ(qxhost::Render(scene, s).Row(0)[0], 0.0);
}

TEST(Stream, ASinkErrorStopsTheRenderAndIsPassedOn) {
  const qxhost::Scene scene = Load(kLatticeScene);
  RenderSpec s = Sphere(64, 400);
  s.bandRows = 4;
  s.threads = 4;
  RecordingSink sink;
  sink.failAtBand = 2;
  EXPECT_THROW(qxhost::RenderToSink(scene, s, sink), std::runtime_error);
  EXPECT_EQ(sink.counts.size(), 3u);  // nothing after the failing band
  EXPECT_EQ(sink.ends, 0);
}

TEST(Stream, ImpossibleSpecsAreRefusedBeforeTheSinkBegins) {
  const qxhost::Scene scene = Load(kPositionScene);
  RenderSpec bad = Sphere(10, 10);
  bad.samples = 17;
  RenderSpec tile = Sphere(10, 10);
  tile.tile = qxhost::TileSpec{0, 0, 11, 1};
  RenderSpec cube = Sphere(10, 10);
  cube.projection = Projection::Cube;
  for (const RenderSpec& s : {bad, tile, cube}) {
    RecordingSink sink;
    EXPECT_THROW(qxhost::RenderToSink(scene, s, sink), qxhost::RenderError);
    EXPECT_EQ(sink.begins, 0);
  }
}

TEST(Stream, RangeSinkKeepsTheFiniteExtremes) {
  qxhost::RangeSink r;
  r.Begin({3, 2, 1});
  const double rows[] = {NAN, 2, -INFINITY, -3, INFINITY, 1.5};
  r.WriteRows(0, 2, rows);
  EXPECT_EQ(r.Range(), (std::array<double, 2>{-3, 2}));
  qxhost::RangeSink none;
  none.Begin({2, 1, 1});
  const double flat[] = {NAN, INFINITY};
  none.WriteRows(0, 1, flat);
  EXPECT_FALSE(none.Any());
  EXPECT_EQ(none.Range(), (std::array<double, 2>{0, 0}));
}

TEST(Stream, BandsStayFewWhateverTheHeight) {
  for (const int threads : {1, 16}) {
    const qxhost::BandPlan small = qxhost::PlanBands(Sphere(65536, 64, PixelKind::Double), threads);
    const qxhost::BandPlan tall =
        qxhost::PlanBands(Sphere(65536, 32768, PixelKind::Double), threads);
    EXPECT_EQ(tall.bytes, small.bytes) << threads;
    EXPECT_LT(tall.bytes, std::uint64_t{100} << 20) << threads;
    EXPECT_LE(tall.bands * tall.bandRows, 4 * threads + 2 * tall.bandRows);
  }
}

// The peak resident memory a render adds, measured in a child process with getrusage: a
// 16384x8192 one-channel map (1 GiB of doubles as a whole image) streamed into a sink that keeps
// nothing stays within a small fixed bound.
TEST(Stream, AStreamedRenderTakesAFewBandsOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are not the renderer's";
#endif
  const qxhost::Scene scene = Load(kPositionScene);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    const long before = resident * (sysconf(_SC_PAGE_SIZE) / 1024);  // KiB
    qxhost::RangeSink sink;
    RenderSpec s = Sphere(16384, 8192, PixelKind::Double);
    s.threads = 8;
    qxhost::RenderToSink(scene, s, sink);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const long addedMiB = (u.ru_maxrss - before) / 1024;
    std::fprintf(stderr, "peak resident memory added: %ld MiB\n", addedMiB);
    _exit(sink.Any() && addedMiB < 96 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the render took more than 96 MiB (see its line above)";
}

// The memory check takes what is available, not what the machine has: under an address-space
// limit a little above what the process uses, a whole image of a few hundred megabytes is refused.
TEST(Stream, TheMemoryCheckUsesTheAvailableMemory) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * sysconf(_SC_PAGE_SIZE);
    const rlimit rl{used + (200u << 20), used + (200u << 20)};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    const std::uint64_t available = qxhost::AvailableMemory();
    const std::string refused = qxhost::CheckImageMemory(8192, 4096, 1);  // 256 MiB of doubles
    const std::string accepted = qxhost::CheckImageMemory(1024, 1024, 1);
    _exit(available <= (200u << 20) && refused.find("of memory available") != std::string::npos &&
                  accepted.empty()
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
