// The renderer and its image files, read back with libpng and OpenEXR.
#include "render/Render.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HostTest.h"
#include "ReadImage.h"
#include "formats/ImageFormats.h"
#include "formats/ImageIO.h"
#include "scene/Scene.h"
#include "vorn/Core.h"

namespace {

using qxhost::Image;
using qxhost::PixelKind;
using qxhost::Projection;
using qxhost::RenderSpec;
using qxhosttest::PngFile;
using qxhosttest::ReadPng;
using qxhosttest::TempDir;
using qxhosttest::TestCatalog;

constexpr double kPi = 3.141592653589793;

// Parses from memory, so "test.json" is only the name that errors would carry, not a file on disk.
qxhost::Scene Load(const std::string& text) {
  return qxhost::ParseScene(text, "test.json", TestCatalog());
}

using qxhosttest::kLatticeScene;
using qxhosttest::kPositionScene;

// The extent is {x0, y0, x1, y1}, lower corner first. Fields not set here, such as the samples and
// the thread count, keep the defaults of RenderSpec.
RenderSpec Plane(int w, int h, std::array<double, 4> extent, PixelKind kind) {
  RenderSpec s;
  s.width = w;
  s.height = h;
  s.projection = Projection::Plane;
  s.extent = extent;
  s.kind = kind;
  return s;
}

TEST(Render, PlanePixelCentresSpanTheExtent) {
  // Each pixel is 1 by 1 here, so centres fall on halves: column 3 lies at 0 + 3.5 = 3.5, and row
  // 0 at 2 - 0.5 = 1.5, because rows count down from the top edge. Halves are exact in binary,
  // which is why plain equality works.
  const RenderSpec s = Plane(4, 2, {0, 0, 4, 2}, PixelKind::Color);
  EXPECT_EQ(qxhost::PixelPosition(s, 1000, 0, 0), vorn::Vec3d(0.5, 1.5, 0));  // top left
  EXPECT_EQ(qxhost::PixelPosition(s, 1000, 3, 0), vorn::Vec3d(3.5, 1.5, 0));
  EXPECT_EQ(qxhost::PixelPosition(s, 1000, 0, 1), vorn::Vec3d(0.5, 0.5, 0));  // bottom left
  EXPECT_EQ(qxhost::PixelPosition(s, 1000, 2, 1), vorn::Vec3d(2.5, 0.5, 0));
  // An extent around the origin also checks that the lower corner is added: column 1 lies at -1 +
  // 1.5 = 0.5.
  const RenderSpec m = Plane(2, 2, {-1, -1, 1, 1}, PixelKind::Color);
  EXPECT_EQ(qxhost::PixelPosition(m, 1000, 1, 0), vorn::Vec3d(0.5, 0.5, 0));
}

TEST(Render, SpherePixelCentresAreLongitudeAndLatitudeOnThePlanet) {
  RenderSpec s;
  s.width = 8;
  s.height = 4;
  // The spec keeps its default projection, the sphere, and the test inverts it: each position is
  // turned back into image fractions u and v, which must equal the pixel's centre. Pixel (0, 0) of
  // this 8 by 4 image has u = 0.0625 and v = 0.125, that is longitude -157.5 and latitude 67.5
  // degrees.
  for (int j = 0; j < s.height; ++j)
    for (int i = 0; i < s.width; ++i) {
      const vorn::Vec3d p = qxhost::PixelPosition(s, 1000, i, j);
      // Rounding of sin, cos and the products: a few units in the last place.
      EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1000, 1e-9);
      // The longitude as Global UVpos measures it, from +y towards +x, and the latitude.
      const double u = std::atan2(p.x, p.y) / (2 * kPi) + 0.5;
      // Using hypot with atan2 finds the latitude without dividing by the radius, so rounding in
      // the length of p does not enter the comparison.
      const double v = 0.5 - std::atan2(p.z, std::hypot(p.x, p.y)) / kPi;
      EXPECT_NEAR(u, (i + 0.5) / 8, 1e-15) << i << "," << j;
      EXPECT_NEAR(v, (j + 0.5) / 4, 1e-15) << i << "," << j;
    }
  // The middle of the image looks along +y on the equator; the top row is near the north pole.
  s.width = 2;
  s.height = 1;
  // In a 2 by 1 image the right pixel has u = 0.75, a quarter turn from +y towards +x, hence
  // (1000, 0, 0). Its v is 0.5, latitude 0, whose sine is exactly 0, so z can be compared without
  // a tolerance.
  const vorn::Vec3d right = qxhost::PixelPosition(s, 1000, 1, 0);
  EXPECT_NEAR(right.x, 1000 * std::sin(kPi / 2), 1e-12);
  EXPECT_NEAR(right.y, 0, 1e-12);
  EXPECT_EQ(right.z, 0);
}

TEST(Render, EachPixelIsTheOutputAtItsPosition) {
  const qxhost::Scene scene = Load(kPositionScene);
  scene.Prepare();
  // Unit pixels again: x runs over -1.5 to 2.5 and y over 1.5, 0.5, -0.5, so negative outputs must
  // reach the image without being clamped.
  const RenderSpec s = Plane(5, 3, {-2, -1, 3, 2}, PixelKind::Color);
  std::size_t lastDone = 0, lastRows = 0;
  // The callback receives the rows done and the rows in total. Keeping just the latest pair is
  // enough to check how the reports end.
  const Image img = qxhost::Render(scene, s, [&](std::size_t d, std::size_t n) {
    lastDone = d;
    lastRows = n;
  });
  ASSERT_EQ(img.width, 5);
  ASSERT_EQ(img.height, 3);
  ASSERT_EQ(img.channels, 3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i) {
      const vorn::Vec3d p = qxhost::PixelPosition(s, 1000, i, j);
      // Channels are interleaved, so pixel i of a row begins at 3 * i. Equality is exact because
      // the image stores the doubles as evaluated.
      EXPECT_EQ(img.Row(j)[3 * i], p.x);
      EXPECT_EQ(img.Row(j)[3 * i + 1], p.y);
      EXPECT_EQ(img.Row(j)[3 * i + 2], p.z);
    }
  EXPECT_EQ(lastDone, 3u);  // the last report is the whole image
  EXPECT_EQ(lastRows, 3u);

  // With PixelKind::Double a position is read as one number, its x, so the same scene gives a
  // single channel.
  const Image d = qxhost::Render(scene, Plane(5, 3, {-2, -1, 3, 2}, PixelKind::Double));
  ASSERT_EQ(d.channels, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d.Row(2)[i], qxhost::PixelPosition(s, 1000, i, 2).x);
}

TEST(Render, ChannelConversionsTo8And16Bits) {
  struct Case {
    double v;
    int to8;
  };
  // To8 clamps to 0..1, scales by 255 and rounds to nearest: 0.5 gives 127.5 and so 128, while
  // 0.499 / 255 gives 0.499 and so 0. NaN has no place on the ramp and becomes 0; the infinities
  // clamp like other values out of range.
  for (const Case& c : {Case{0, 0},
                        {1, 255},
                        {0.5, 128},
                        {-3, 0},
                        {7, 255},
                        {NAN, 0},
                        {INFINITY, 255},
                        {-INFINITY, 0},
                        {1.0 / 255, 1},
                        {0.499 / 255, 0}})
    EXPECT_EQ(qxhost::To8(c.v), c.to8) << c.v;
  // To16 takes the value and the two ends of the range, and maps (v - first) / (second - first)
  // onto 0..65535. For the reversed range 3 to -1 the value -1 gives -4 / -4 = 1, hence 65535.
  EXPECT_EQ(qxhost::To16(-1, -1, 3), 0);
  EXPECT_EQ(qxhost::To16(3, -1, 3), 65535);
  EXPECT_EQ(qxhost::To16(1, -1, 3), 32768);  // 0.5 · 65535 = 32767.5, rounded up
  EXPECT_EQ(qxhost::To16(10, -1, 3), 65535);
  EXPECT_EQ(qxhost::To16(NAN, -1, 3), 0);
  EXPECT_EQ(qxhost::To16(3, 3, -1), 0);  // a reversed range reverses the ramp
  EXPECT_EQ(qxhost::To16(-1, 3, -1), 65535);
}

TEST(Render, ColourPngReadsBackWithItsSizeAndValues) {
  const qxhost::Scene scene = Load(kPositionScene);
  scene.Prepare();
  // x runs from -0.375 to 1.375 over the columns, y from 1.25 down to -0.25: clamped at both ends.
  const RenderSpec s = Plane(8, 4, {-0.5, -0.5, 1.5, 1.5}, PixelKind::Color);
  // A column is 2 / 8 = 0.25 wide and a row 2 / 4 = 0.5 high, so column 2 lies at -0.5 + 2.5 *
  // 0.25 = 0.125.
  const Image img = qxhost::Render(scene, s);
  const std::string path = (TempDir() / "colour.png").string();
  qxhost::WriteFile(path, qxhost::EncodePng(img));
  const PngFile png = ReadPng(path);
  // The checks below index into the rows, so a failed read has to end the test here.
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 8u);
  EXPECT_EQ(png.height, 4u);
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 8; ++i) {
      const vorn::Vec3d p = qxhost::PixelPosition(s, 1000, i, j);
      EXPECT_EQ(png.rows[j][3 * i], qxhost::To8(p.x));
      EXPECT_EQ(png.rows[j][3 * i + 1], qxhost::To8(p.y));
      // Blue is z, which is 0 everywhere on this plane.
      EXPECT_EQ(png.rows[j][3 * i + 2], 0);
    }
  EXPECT_EQ(png.rows[0][0], 0);        // x = -0.375
  EXPECT_EQ(png.rows[0][3 * 7], 255);  // x = 1.375
  EXPECT_EQ(png.rows[0][3 * 2], 32);   // x = 0.125: 31.875 rounds to 32
  EXPECT_EQ(png.rows[1][1], 191);      // y = 0.75: 191.25 rounds to 191
  EXPECT_EQ(png.rows[3][1], 0);        // y = -0.25
}

TEST(Render, GreyPngSpansTheRenderedRangeIn16Bits) {
  const qxhost::Scene scene = Load(kPositionScene);
  scene.Prepare();
  const RenderSpec s = Plane(5, 2, {0, 0, 10, 1}, PixelKind::Double);  // x = 1, 3, 5, 7, 9
  const Image img = qxhost::Render(scene, s);
  // The range is taken from the pixels, so the smallest, 1, becomes black and the largest, 9,
  // becomes white.
  const std::array<double, 2> range = qxhost::FiniteRange(img);
  EXPECT_EQ(range, (std::array<double, 2>{1, 9}));
  const std::string path = (TempDir() / "grey.png").string();
  qxhost::WriteFile(path, qxhost::EncodePng(img, range));
  const PngFile png = ReadPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 5u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.bitDepth, 16);
  EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
  // For example x = 3 gives 2 / 8 * 65535 = 16383.75, rounded to 16384, and x = 7 gives 49151.25,
  // rounded to 49151.
  const int expected[] = {0, 16384, 32768, 49151, 65535};  // (x - 1) / 8 · 65535, rounded
  // PNG stores 16-bit samples with the high byte first, so each grey value is put together from
  // two neighbouring bytes.
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(png.rows[j][2 * i] << 8 | png.rows[j][2 * i + 1], expected[i]) << i;

  // A given range: values beyond it are clamped.
  qxhost::WriteFile(path, qxhost::EncodePng(img, {3, 7}));
  const PngFile clamped = ReadPng(path);
  ASSERT_TRUE(clamped.ok);
  // With the range 3 to 7, x = 5 sits in the middle at 32767.5, rounded up; 1 and 9 lie outside
  // and take the values of the ends.
  const int within[] = {0, 0, 32768, 65535, 65535};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(clamped.rows[0][2 * i] << 8 | clamped.rows[0][2 * i + 1], within[i]) << i;
}

TEST(Render, FiniteRangeSkipsNonFiniteValues) {
  Image img;
  img.width = 5;
  img.height = 1;
  img.channels = 1;
  // Without the NaN and the infinities only 2 and -3 are left, and they set the range.
  img.pixels = {NAN, 2, -INFINITY, -3, INFINITY};
  EXPECT_EQ(qxhost::FiniteRange(img), (std::array<double, 2>{-3, 2}));
  // With no finite value at all the answer is {0, 0}, never an infinite or inverted range.
  img.pixels = {NAN, INFINITY, NAN, NAN, NAN};
  EXPECT_EQ(qxhost::FiniteRange(img), (std::array<double, 2>{0, 0}));
}

TEST(Render, ExrHoldsTheValuesAsFloats) {
  const qxhost::Scene scene = Load(kPositionScene);
  scene.Prepare();
  // Pixel centres in x are the whole numbers -3 to 3, which a float holds exactly, so the
  // narrowing from double loses nothing here.
  const RenderSpec s = Plane(7, 3, {-3.5, 100, 3.5, 103}, PixelKind::Double);
  const Image img = qxhost::Render(scene, s);
  const std::string path = (TempDir() / "heights.exr").string();
  qxhost::WriteExr(path, img);
  Imf::InputFile file(path.c_str());
  // Both corners of an OpenEXR data window are inclusive, hence the + 1 in each size.
  const Imath::Box2i dw = file.header().dataWindow();
  ASSERT_EQ(dw.max.x - dw.min.x + 1, 7);
  ASSERT_EQ(dw.max.y - dw.min.y + 1, 3);
  // findChannel returns null for an absent channel, so the assertion has to come before the type
  // is read.
  const Imf::Channel* y = file.header().channels().findChannel("Y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->type, Imf::FLOAT);
  std::vector<float> data(7 * 3);
  Imf::FrameBuffer fb;
  // OpenEXR finds pixel (x, y) at base + x * xStride + y * yStride in data window coordinates.
  // With the base at the start of the buffer this fits a window that begins at (0, 0).
  fb.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(data.data()), sizeof(float),
                            sizeof(float) * 7));
  file.setFrameBuffer(fb);
  file.readPixels(dw.min.y, dw.max.y);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 7; ++i) EXPECT_EQ(data[j * 7 + i], static_cast<float>(i - 3)) << i;

  // Colour: three float channels R, G, B.
  const Image rgb = qxhost::Render(scene, Plane(7, 3, {-3.5, 100, 3.5, 103}, PixelKind::Color));
  qxhost::WriteExr(path, rgb);
  Imf::InputFile cfile(path.c_str());
  std::vector<float> r(21), g(21), b(21);
  Imf::FrameBuffer cfb;
  // The first element fixes the pair type; the braces after it are converted to that type.
  for (auto [name, v] : {std::pair{"R", &r}, {"G", &g}, {"B", &b}}) {
    ASSERT_NE(cfile.header().channels().findChannel(name), nullptr) << name;
    cfb.insert(name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(v->data()), sizeof(float),
                                sizeof(float) * 7));
  }
  cfile.setFrameBuffer(cfb);
  cfile.readPixels(0, 2);
  // Index 7 + 6 is row 1, column 6, where x = 3. Indices 0 and 14 begin rows 0 and 2.
  EXPECT_EQ(r[7 + 6], 3.0f);
  EXPECT_EQ(g[0], 102.5f);  // the top row: y = 103 - 0.5
  EXPECT_EQ(g[14], 100.5f);
  EXPECT_EQ(b[9], 0.0f);
}

TEST(Render, SameBytesForEveryThreadCount) {
  const qxhost::Scene scene = Load(kLatticeScene);
  scene.Prepare();
  RenderSpec s;
  s.width = 96;
  s.height = 48;
  std::vector<std::vector<std::uint8_t>> png;
  std::vector<std::string> exr;
  const std::filesystem::path dir = TempDir();
  // The single-threaded result comes first and is the reference for the other two. Both encoders
  // must also keep anything that changes from run to run out of their bytes.
  for (const int threads : {1, 8, 3}) {
    s.threads = threads;
    const Image img = qxhost::Render(scene, s);
    png.push_back(qxhost::EncodePng(img));
    const auto path = dir / ("t" + std::to_string(threads) + ".exr");
    qxhost::WriteExr(path.string(), img);
    exr.push_back(qxhosttest::ReadText(path));
  }
  EXPECT_EQ(png[0], png[1]);
  EXPECT_EQ(png[0], png[2]);
  EXPECT_EQ(exr[0], exr[1]);
  EXPECT_EQ(exr[0], exr[2]);
  // Two empty results would compare equal as well; this makes sure that there was something to
  // compare.
  EXPECT_GT(png[0].size(), 100u);
}

TEST(Render, RefusesImagesThatCannotExist) {
  // CheckSize and CheckImageMemory return an empty string for an acceptable size and the reason
  // for a refused one.
  EXPECT_NE(qxhost::CheckSize(0, 10), "");
  EXPECT_NE(qxhost::CheckSize(10, -1), "");
  EXPECT_NE(qxhost::CheckSize(qxhost::kMaxSide + 1, 1), "");
  EXPECT_EQ(qxhost::CheckSize(qxhost::kMaxSide, 1), "");
  // A million by a million doubles: far more memory than any machine running this has.
  const std::string e = qxhost::CheckImageMemory(1000000, 1000000, 3);
  // Three doubles are 24 bytes a pixel, so 10^12 pixels would need 2.4e13 bytes.
  EXPECT_NE(e.find("an image of 1000000x1000000 needs"), std::string::npos) << e;
  EXPECT_EQ(qxhost::CheckImageMemory(512, 256, 3), "");

  // Render makes the same checks itself and throws, so a caller that skipped them gets an error
  // and not a huge allocation. The scene is left unprepared, as no pixel should be evaluated.
  const qxhost::Scene scene = Load(kPositionScene);
  RenderSpec s;
  s.width = 1000000;
  s.height = 1000000;
  EXPECT_THROW(qxhost::Render(scene, s), qxhost::RenderError);
  s.width = 0;
  EXPECT_THROW(qxhost::Render(scene, s), qxhost::RenderError);
}

// A render cancelled part way, by its poll on the calling thread, stops with RenderCancelled and
// leaves no file of any format, neither the target nor a temporary one; cancelled before it
// starts, it opens no sink. Polls come from the calling thread only.
TEST(Render, CancelledRenderLeavesNoFile) {
  const qxhost::Scene scene = Load(kLatticeScene);
  scene.Prepare();
  const std::filesystem::path dir = TempDir();
  // The directory is shared by all four formats, so each must leave it empty before the next
  // begins.
  for (const char* name : {"a.png", "a.exr", "a.r32", "a.tif"}) {
    const std::string path = (dir / name).string();
    const qxhost::FileFormat format = qxhost::FormatForPath(path)->format;
    RenderSpec s;
    s.width = 2048;  // a second or so of work: far more than the few polls before the stop
    s.height = 1024;
    s.samples = 2;
    s.threads = 2;
    int polls = 0;
    bool onCaller = true;
    const std::thread::id caller = std::this_thread::get_id();
    // The third poll answers yes. The count must then stay at 3, which shows that nobody asks
    // again once the render is cancelled.
    qxfunctions::Cancel cancel([&] {
      onCaller = onCaller && std::this_thread::get_id() == caller;
      return ++polls == 3;
    });
    s.cancel = &cancel;
    qxhost::WriteOptions options;
    options.format = format;
    options.range = std::array<double, 2>{0, 1};
    {
      // The writer lives in its own block so that it is destroyed, along with whatever it cleans
      // up at that point, before the directory is inspected.
      const auto writer = qxhost::OpenImageWriter(path, options);
      EXPECT_THROW(qxhost::RenderToSink(scene, s, *writer), qxhost::RenderCancelled) << name;
    }
    EXPECT_EQ(polls, 3) << name;
    EXPECT_TRUE(onCaller) << name;
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << name;
  }
  // Requested before: no sink is begun.
  struct Refuses : qxhost::ImageSink {
    void Begin(const qxhost::ImageShape&) override { ADD_FAILURE() << "begun"; }
    void WriteRows(int, int, const double*) override {}
    void End() override {}
  } sink;
  // This Cancel has no poll function; Request alone sets it.
  qxfunctions::Cancel requested;
  requested.Request();
  RenderSpec s;
  s.cancel = &requested;
  EXPECT_THROW(qxhost::RenderToSink(scene, s, sink), qxhost::RenderCancelled);
}

// A Cancel that is never requested changes no pixel, though it cuts the rows into pieces.
TEST(Render, CancelNotRequestedChangesNothing) {
  const qxhost::Scene scene = Load(kLatticeScene);
  scene.Prepare();
  RenderSpec s;
  s.width = 1001;  // rows of several pieces and a partial one
  s.height = 40;
  s.samples = 3;
  const Image plain = qxhost::Render(scene, s);
  qxfunctions::Cancel cancel([] { return false; });
  s.cancel = &cancel;
  const Image cut = qxhost::Render(scene, s);
  // The sizes must agree before memcmp runs, since it reads the length of one image from both.
  ASSERT_EQ(cut.pixels.size(), plain.pixels.size());
  // Comparing bytes is stricter than comparing values: 0 and -0 would differ, and equal NaN bits
  // match.
  EXPECT_EQ(0, std::memcmp(cut.pixels.data(), plain.pixels.data(), plain.pixels.size() * 8));
}

TEST(Render, ThreadCountIsBoundedByRows) {
  // Eight threads for three rows would leave five idle, so the count drops to 3. A request of 0
  // must still yield at least one thread.
  EXPECT_EQ(qxhost::ThreadCount(8, 3), 3);
  EXPECT_EQ(qxhost::ThreadCount(1, 100), 1);
  EXPECT_GE(qxhost::ThreadCount(0, 1000), 1);
}

}  // namespace
