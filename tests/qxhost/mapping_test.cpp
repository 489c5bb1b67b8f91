// Pixel positions: today's whole sphere map and plane slice unchanged, rows equal to positions
// computed per pixel, windows, tiles, plane sections and the six faces of the cube map.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hwy/targets.h"
#include "render/PixelMapping.h"

namespace {

using qxhost::CubeFace;
using qxhost::CubeLayout;
using qxhost::PixelMapping;
using qxhost::Projection;
using qxhost::RenderSpec;
using vorn::Vec3d;

constexpr double kPi = 3.141592653589793;
constexpr double kRadius = 1000;

bool SameBits(const Vec3d& a, const Vec3d& b) {
  return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
         std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
         std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

double Distance(const Vec3d& a, const Vec3d& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

RenderSpec Sphere(int w, int h) {
  RenderSpec s;
  s.width = w;
  s.height = h;
  return s;
}

RenderSpec Cube(CubeLayout layout, int side, CubeFace face = CubeFace::PosX) {
  RenderSpec s;
  s.projection = Projection::Cube;
  s.layout = layout;
  s.face = face;
  const auto cells = qxhost::LayoutCells(layout);
  s.width = cells[0] * side;
  s.height = cells[1] * side;
  return s;
}

// The whole sphere map and the plane slice as they were computed per pixel before rows were
// shared: the same arithmetic, written out, so that any change of a default position shows.
TEST(Mapping, DefaultMapsKeepTheirPositionsBitForBit) {
  const RenderSpec sphere = Sphere(37, 19);
  for (int j = 0; j < sphere.height; ++j)
    for (int i = 0; i < sphere.width; ++i) {
      const double u = (i + 0.5) / sphere.width, v = (j + 0.5) / sphere.height;
      const double lon = (u - 0.5) * (2 * kPi), lat = (0.5 - v) * kPi;
      const double c = std::cos(lat);
      const Vec3d expected = {kRadius * (c * std::sin(lon)), kRadius * (c * std::cos(lon)),
                              kRadius * std::sin(lat)};
      ASSERT_TRUE(SameBits(qxhost::PixelPosition(sphere, kRadius, i, j), expected))
          << i << "," << j;
    }
  RenderSpec plane = Sphere(23, 11);
  plane.projection = Projection::Plane;
  plane.extent = {-3.25, 1, 7, 9.5};
  const auto& e = plane.extent;
  for (int j = 0; j < plane.height; ++j)
    for (int i = 0; i < plane.width; ++i) {
      const double u = (i + 0.5) / plane.width, v = (j + 0.5) / plane.height;
      const Vec3d expected = {e[0] + (e[2] - e[0]) * u, e[3] - (e[3] - e[1]) * v, 0};
      ASSERT_TRUE(SameBits(qxhost::PixelPosition(plane, kRadius, i, j), expected)) << i << "," << j;
    }
}

// Every projection: the rows of PixelMapping, sines and cosines shared, equal the positions
// computed per sample from scratch, for the whole image and for tiles of it.
TEST(Mapping, RowsEqualThePositionsOfEachSample) {
  std::vector<std::pair<std::string, RenderSpec>> cases;
  cases.emplace_back("sphere", Sphere(64, 32));
  RenderSpec s = Sphere(50, 30);
  s.window = {-20, 10, 75.5, 60};
  cases.emplace_back("window", s);
  s.samples = 3;
  s.tile = qxhost::TileSpec{1, 2, 3, 4};
  cases.emplace_back("window tile samples 3", s);
  RenderSpec p = Sphere(40, 20);
  p.projection = Projection::Plane;
  p.origin = {{1, -2, 3}};
  p.axes = {{0, 0.5, 1, 1, 0, -0.25}};
  p.samples = 2;
  cases.emplace_back("plane section", p);
  RenderSpec q = Sphere(37, 23);
  q.projection = Projection::Plane;
  q.extent = {-3.3, 0.7, 11.1, 5.9};
  cases.emplace_back("plane", q);
  q.samples = 3;
  q.tile = qxhost::TileSpec{1, 0, 2, 2};
  cases.emplace_back("plane tile samples 3", q);
  cases.emplace_back("cross", Cube(CubeLayout::Cross, 8));
  RenderSpec strip = Cube(CubeLayout::Strip, 6);
  strip.samples = 2;
  strip.tile = qxhost::TileSpec{2, 0, 5, 1};
  cases.emplace_back("strip tile samples 2", strip);
  cases.emplace_back("face -y", Cube(CubeLayout::Face, 9, CubeFace::NegY));

  // The arrays' plane centres run over lanes: every dispatch target the machine runs, forced.
  struct Restore {
    ~Restore() { hwy::SetSupportedTargetsForTest(0); }
  } restore;
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    for (const auto& [name, spec] : cases) {
      const PixelMapping map(spec, kRadius);
      const qxhost::PixelRect r = map.Rect();
      const int n = spec.samples;
      std::vector<Vec3d> row(static_cast<std::size_t>(r.width) * n);
      std::vector<double> xs(row.size()), ys(row.size()), zs(row.size());
      int covered = 0;
      for (int j = r.y; j < r.y + r.height; ++j)
        for (int sj = 0; sj < n; ++sj)
          for (const PixelMapping::Run& run : map.Runs(j)) {
            if (!run.covered) continue;
            map.Row(j, sj, run.x0, run.x1, row.data());
            // The rows as structure of arrays, from a column inside the run as a block starts.
            const int from = run.x0 + (run.x1 - run.x0) / 3;
            map.Row(j, sj, from, run.x1, xs.data(), ys.data(), zs.data());
            for (int i = run.x0; i < run.x1; ++i)
              for (int si = 0; si < n; ++si) {
                const auto expected =
                    qxhost::PixelSample(spec, kRadius, i, j, n > 1 ? si : -1, n > 1 ? sj : -1);
                ASSERT_TRUE(expected.has_value()) << name << " " << i << "," << j;
                ASSERT_TRUE(SameBits(row[static_cast<std::size_t>(i - r.x) * n + si], *expected))
                    << name << " " << i << "," << j << " sample " << si << "," << sj;
                if (i >= from) {
                  const std::size_t k = static_cast<std::size_t>(i - from) * n + si;
                  ASSERT_TRUE(SameBits(Vec3d(xs[k], ys[k], zs[k]), *expected))
                      << name << " " << i << "," << j << " sample " << si << "," << sj
                      << " (arrays)";
                }
                ++covered;
              }
          }
      EXPECT_GT(covered, 0) << name;
    }
  }
}

TEST(Mapping, AWindowSpansItsLongitudesAndLatitudes) {
  RenderSpec s = Sphere(40, 25);
  s.window = {10, -20, 50, 30};  // a pixel is 1 degree across and 2 down
  for (int j = 0; j < s.height; ++j)
    for (int i = 0; i < s.width; ++i) {
      const Vec3d p = qxhost::PixelPosition(s, kRadius, i, j);
      // Longitude from +y towards +x, as the whole map measures it.
      EXPECT_NEAR(std::atan2(p.x, p.y) * 180 / kPi, 10 + (i + 0.5), 1e-11) << i;
      EXPECT_NEAR(std::asin(p.z / kRadius) * 180 / kPi, 30 - 2 * (j + 0.5), 1e-9) << j;
    }
  EXPECT_EQ(qxhost::GeoBounds(s), (std::array<double, 4>{10, -20, 50, 30}));
  // A tile's bounds are its own edges.
  s.tile = qxhost::TileSpec{1, 0, 4, 5};
  EXPECT_EQ(qxhost::GeoBounds(s), (std::array<double, 4>{20, 20, 30, 30}));
  EXPECT_EQ(qxhost::GeoBounds(Sphere(8, 4)), (std::array<double, 4>{-180, -90, 180, 90}));
  RenderSpec plane = Sphere(8, 4);
  plane.projection = Projection::Plane;
  EXPECT_FALSE(qxhost::GeoBounds(plane).has_value());
}

TEST(Mapping, AWindowOfTheWholePlanetIsTheWholeMap) {
  const RenderSpec whole = Sphere(36, 18);
  RenderSpec w = whole;
  w.window = {-180, -90, 180, 90};
  for (int j = 0; j < whole.height; ++j)
    for (int i = 0; i < whole.width; ++i)
      ASSERT_TRUE(SameBits(qxhost::PixelPosition(w, kRadius, i, j),
                           qxhost::PixelPosition(whole, kRadius, i, j)));
}

TEST(Mapping, APlaneSectionGoesThroughItsOriginAlongItsAxes) {
  RenderSpec s = Sphere(4, 2);
  s.projection = Projection::Plane;
  s.extent = {0, 0, 4, 2};
  s.origin = {{10, 20, 30}};
  s.axes = {{0, 0, 1, 0, 1, 0}};  // u along +z, v along +y: the x = 10 section
  EXPECT_EQ(qxhost::PixelPosition(s, kRadius, 0, 0), Vec3d(10, 21.5, 30.5));
  EXPECT_EQ(qxhost::PixelPosition(s, kRadius, 3, 1), Vec3d(10, 20.5, 33.5));
  // Only the origin: the axes are x and y.
  s.axes.reset();
  EXPECT_EQ(qxhost::PixelPosition(s, kRadius, 1, 0), Vec3d(11.5, 21.5, 30));
}

TEST(Mapping, TilesCoverTheImageOnce) {
  for (const auto& [w, h, cols, rows] :
       {std::array<int, 4>{10, 7, 3, 2}, {4096, 2048, 7, 5}, {5, 5, 5, 5}, {100, 1, 3, 1}}) {
    std::vector<int> hits(static_cast<std::size_t>(w) * h, 0);
    for (int ty = 0; ty < rows; ++ty)
      for (int tx = 0; tx < cols; ++tx) {
        RenderSpec s = Sphere(w, h);
        s.tile = qxhost::TileSpec{tx, ty, cols, rows};
        ASSERT_EQ(qxhost::CheckTile(*s.tile, w, h), "");
        const qxhost::PixelRect r = qxhost::RenderedRect(s);
        EXPECT_GE(r.width, w / cols);
        EXPECT_LE(r.width, w / cols + 1);
        for (int y = r.y; y < r.y + r.height; ++y)
          for (int x = r.x; x < r.x + r.width; ++x) ++hits[static_cast<std::size_t>(y) * w + x];
      }
    for (const int n : hits) ASSERT_EQ(n, 1) << w << "x" << h << " in " << cols << "x" << rows;
  }
  EXPECT_NE(qxhost::CheckTile({3, 0, 3, 1}, 10, 10), "");
  EXPECT_NE(qxhost::CheckTile({0, 0, 11, 1}, 10, 10), "");
}

// Every border pixel of every face has its nearest border pixel of another face within one pixel
// spacing across the edge; the pixels along one side all meet one face, each face meets four
// others and never its opposite: the twelve edges of the cube.
TEST(Cube, TheSixFacesMeetAtEveryEdge) {
  constexpr int kSide = 16;
  struct Border {
    int face, side;  // side: 0 top, 1 right, 2 bottom, 3 left
    Vec3d p;
  };
  std::vector<Border> border;
  for (int f = 0; f < 6; ++f) {
    const RenderSpec s = Cube(CubeLayout::Face, kSide, static_cast<CubeFace>(f));
    for (int k = 0; k < kSide; ++k) {
      border.push_back({f, 0, qxhost::PixelPosition(s, kRadius, k, 0)});
      border.push_back({f, 1, qxhost::PixelPosition(s, kRadius, kSide - 1, k)});
      border.push_back({f, 2, qxhost::PixelPosition(s, kRadius, k, kSide - 1)});
      border.push_back({f, 3, qxhost::PixelPosition(s, kRadius, 0, k)});
    }
  }
  // Two pixel centres half a pixel from the edge on either side: at most one pixel of the face
  // (2 / side of the cube's half-width) apart on the sphere.
  const double spacing = kRadius * 2.0 / kSide;
  std::set<std::pair<int, int>> edges;
  std::set<std::pair<int, int>> sideMeets;  // (face * 4 + side, other face)
  for (const Border& b : border) {
    double best = 1e300;
    int other = -1;
    for (const Border& c : border) {
      if (c.face == b.face) continue;
      const double d = Distance(b.p, c.p);
      if (d < best) {
        best = d;
        other = c.face;
      }
    }
    ASSERT_LE(best, spacing) << "face " << b.face << " side " << b.side;
    sideMeets.insert({b.face * 4 + b.side, other});
    edges.insert({std::min(b.face, other), std::max(b.face, other)});
  }
  // Corner pixels are near two faces; the pixels of a side away from the corners meet one.
  EXPECT_EQ(edges.size(), 12u);
  for (const auto& [a, b] : edges) EXPECT_NE(a / 2, b / 2) << a << " and " << b << " are opposite";
  for (int f = 0; f < 6; ++f) {
    std::set<int> neighbours;
    for (const auto& [fs, other] : sideMeets)
      if (fs / 4 == f) neighbours.insert(other);
    EXPECT_EQ(neighbours.size(), 4u) << "face " << f;
  }
  // Exactly: the continuous edge lines coincide, e.g. +z's right edge is +x's left edge.
  for (const double t : {-1.0, -0.3, 0.0, 0.7, 1.0}) {
    EXPECT_EQ(qxhost::CubeDirection(CubeFace::PosZ, 1, t),
              qxhost::CubeDirection(CubeFace::PosX, -1, t));
    EXPECT_EQ(qxhost::CubeDirection(CubeFace::PosZ, t, -1),
              qxhost::CubeDirection(CubeFace::PosY, t, 1));
  }
}

// In the cross and the strip, pixels side by side across a cell border that both show a face are
// neighbours on the sphere where the layout joins faces at an edge.
TEST(Cube, TheCrossJoinsNeighbouringFacesEdgeToEdge) {
  constexpr int kSide = 12;
  const RenderSpec s = Cube(CubeLayout::Cross, kSide);
  const double spacing = kRadius * 2.0 / kSide;
  int joins = 0;
  for (int j = 0; j < s.height; ++j)
    for (int i = 0; i < s.width; ++i) {
      const auto p = qxhost::PixelSample(s, kRadius, i, j);
      if (!p) continue;
      // The cross's row of four wraps around: -z's right edge is -x's left edge.
      for (const auto& [di, dj] : {std::pair{1, 0}, {0, 1}}) {
        const int ni = (i + di) % s.width, nj = j + dj;
        if (nj >= s.height || ((i + di) / kSide == i / kSide && nj / kSide == j / kSide)) continue;
        const auto q = qxhost::PixelSample(s, kRadius, ni, nj);
        if (!q) continue;
        EXPECT_LE(Distance(*p, *q), spacing) << i << "," << j << " to " << ni << "," << nj;
        ++joins;
      }
    }
  // Row of four: 4 vertical borders of 12 pixels; +y over +z and +z over -y: 2 of 12.
  EXPECT_EQ(joins, 6 * kSide);
  int empty = 0;
  for (int j = 0; j < s.height; ++j)
    for (int i = 0; i < s.width; ++i) empty += !qxhost::PixelSample(s, kRadius, i, j);
  EXPECT_EQ(empty, 6 * kSide * kSide);
}

// Each face's centre looks along its axis; right and up as docs/qxhost.md tabulates them.
TEST(Cube, FacesLookAlongTheirAxesWithTheDocumentedRightAndUp) {
  struct Case {
    CubeFace face;
    Vec3d look, right, up;
  };
  const Case cases[] = {{CubeFace::PosX, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                        {CubeFace::NegX, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                        {CubeFace::PosY, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
                        {CubeFace::NegY, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                        {CubeFace::PosZ, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                        {CubeFace::NegZ, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
  constexpr int kSide = 4;
  for (const Case& c : cases) {
    const RenderSpec s = Cube(CubeLayout::Face, kSide, c.face);
    EXPECT_EQ(qxhost::CubeDirection(c.face, 0, 0), c.look) << qxhost::CubeFaceName(c.face);
    const Vec3d left = qxhost::PixelPosition(s, kRadius, 0, 1);
    const Vec3d right = qxhost::PixelPosition(s, kRadius, 3, 1);
    const Vec3d top = qxhost::PixelPosition(s, kRadius, 1, 0);
    const Vec3d bottom = qxhost::PixelPosition(s, kRadius, 1, 3);
    auto along = [](const Vec3d& a, const Vec3d& b, const Vec3d& d) {
      return (b.x - a.x) * d.x + (b.y - a.y) * d.y + (b.z - a.z) * d.z;
    };
    EXPECT_GT(along(left, right, c.right), 0) << qxhost::CubeFaceName(c.face);
    EXPECT_GT(along(bottom, top, c.up), 0) << qxhost::CubeFaceName(c.face);
    const Vec3d centre = qxhost::PixelPosition(s, kRadius, 1, 1);
    EXPECT_NEAR(std::sqrt(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z), kRadius,
                1e-9);
  }
  EXPECT_EQ(qxhost::CheckCubeSize(CubeLayout::Cross, 4 * 5, 3 * 5), "");
  EXPECT_NE(qxhost::CheckCubeSize(CubeLayout::Cross, 20, 16), "");
  EXPECT_NE(qxhost::CheckCubeSize(CubeLayout::Face, 20, 16), "");
  EXPECT_EQ(qxhost::CheckCubeSize(CubeLayout::Strip, 60, 10), "");
}

}  // namespace
