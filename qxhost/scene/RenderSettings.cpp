/*
 * Validates image settings, converts their enums to and from text, and works out the pixel
 * rectangle to render. One table per enum serves parsing, naming and the lists of accepted names,
 * so the three agree. Each check returns an empty string for a good value and the complaint
 * otherwise, stopping at the first rule broken. RenderedRect checks nothing itself: its tile has
 * to satisfy CheckTile first, since a grid count of zero would divide by zero.
 */
#include "scene/RenderSettings.h"

#include <algorithm>
#include <cmath>

namespace qxhost {

namespace {

template <class E>
struct Named {
  E value;
  const char* name;
};

constexpr Named<Projection> kProjections[] = {
    {Projection::Sphere, "sphere"}, {Projection::Plane, "plane"}, {Projection::Cube, "cube"}};
constexpr Named<PixelKind> kKinds[] = {{PixelKind::Color, "color"}, {PixelKind::Double, "double"}};
constexpr Named<CubeFace> kFaces[] = {{CubeFace::PosX, "+x"}, {CubeFace::NegX, "-x"},
                                      {CubeFace::PosY, "+y"}, {CubeFace::NegY, "-y"},
                                      {CubeFace::PosZ, "+z"}, {CubeFace::NegZ, "-z"}};
// The layouts a user names; the single face is chosen by naming the face.
constexpr Named<CubeLayout> kLayouts[] = {{CubeLayout::Cross, "cross"},
                                          {CubeLayout::Strip, "strip"}};

// Matches the whole text, case included; when nothing matches, out keeps its earlier value.
template <class E, std::size_t N>
bool ParseNamed(const Named<E> (&table)[N], std::string_view s, E& out) {
  for (const Named<E>& n : table)
    if (s == n.name) {
      out = n.value;
      return true;
    }
  return false;
}

template <class E, std::size_t N>
const char* NameOf(const Named<E> (&table)[N], E v, const char* otherwise = "?") {
  for (const Named<E>& n : table)
    if (n.value == v) return n.name;
  return otherwise;
}

// "a, b or c".
template <class E, std::size_t N>
std::string NamesOf(const Named<E> (&table)[N]) {
  std::string s;
  for (std::size_t k = 0; k < N; ++k) {
    // The last name is joined with "or", so two entries give "cross or strip" without a comma.
    if (k > 0) s += k + 1 == N ? " or " : ", ";
    s += table[k].name;
  }
  return s;
}

bool AllFinite(std::span<const double> v) {
  for (const double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

}  // namespace

// Takes long long so that a number too big for int is refused here, before it is narrowed.
std::string CheckSize(long long width, long long height) {
  if (width < 1 || height < 1) return "width and height must be at least 1";
  if (width > kMaxSide || height > kMaxSide)
    return "width and height must be at most " + std::to_string(kMaxSide);
  return {};
}

std::string CheckExtent(const std::array<double, 4>& e) {
  if (!AllFinite(e)) return "the extent must be finite";
  // Only equal edges are refused; an extent with x0 above x1 or y0 above y1 passes.
  if (e[0] == e[2] || e[1] == e[3])
    return "the extent must have a width and a height (x0 != x1, y0 != y1)";
  return {};
}

std::string CheckRange(const std::array<double, 2>& r) {
  if (!AllFinite(r)) return "the range must be finite";
  if (r[0] == r[1]) return "the range must not be empty (low != high)";
  return {};
}

std::string CheckWindow(const std::array<double, 4>& w) {
  if (!AllFinite(w)) return "the window must be finite";
  // The longitudes themselves have no bounds, only their difference, so a window across the 180th
  // meridian can be written as 170 to 190, a span of 20 degrees.
  if (!(w[0] < w[2]) || w[2] - w[0] > 360)
    return "the window's longitudes must rise from west to east over at most 360 degrees "
           "(lon0 < lon1 <= lon0 + 360)";
  if (!(w[1] < w[3]) || w[1] < -90 || w[3] > 90)
    return "the window's latitudes must rise from south to north within -90 to 90 "
           "(-90 <= lat0 < lat1 <= 90)";
  return {};
}

std::string CheckOrigin(const std::array<double, 3>& o) {
  return AllFinite(o) ? std::string() : "the origin must be finite";
}

std::string CheckAxes(const std::array<double, 6>& a) {
  if (!AllFinite(a)) return "the axes must be finite";
  // Each axis divided by its largest component first, so that tiny or huge axes (1e-200) are
  // judged by their directions: the cross product of the raw ones would underflow to zero.
  std::array<double, 6> u = a;
  for (int axis = 0; axis < 2; ++axis) {
    double* v = u.data() + 3 * axis;
    const double m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    // Has to come before the division: 0 / 0 would give NaN, which compares unequal to 0 and would
    // slip through the parallel test below.
    if (m == 0) return axis == 0 ? "the x axis must not be zero" : "the y axis must not be zero";
    for (int k = 0; k < 3; ++k) v[k] /= m;
  }
  const double cx = u[1] * u[5] - u[2] * u[4];
  const double cy = u[2] * u[3] - u[0] * u[5];
  const double cz = u[0] * u[4] - u[1] * u[3];
  // Opposite directions count as parallel too: (2,0,0) and (-4,0,0) scale to (1,0,0) and (-1,0,0),
  // whose cross product is zero. The test is exact, so axes that are merely close to parallel
  // pass.
  if (cx == 0 && cy == 0 && cz == 0)
    return "the axes must span a plane: the x and y axes are parallel";
  return {};
}

std::string CheckSamples(long long n) {
  if (n < 1 || n > kMaxSamples)
    return "the samples per side must be a whole number from 1 to " + std::to_string(kMaxSamples);
  return {};
}

std::string CheckTile(const TileSpec& t, int width, int height) {
  if (t.cols < 1 || t.rows < 1) return "the tile grid needs at least one column and one row";
  if (t.col < 0 || t.col >= t.cols || t.row < 0 || t.row >= t.rows)
    return "the tile's column and row count from 0 and must lie inside the grid (0 <= COL < "
           "COLS, 0 <= ROW < ROWS)";
  // With no more tiles than pixels in either direction, the rounded-down edges in RenderedRect
  // advance by at least one per tile, so no tile comes out empty.
  if (t.cols > width || t.rows > height)
    return "a grid of " + std::to_string(t.cols) + "x" + std::to_string(t.rows) +
           " tiles has more tiles than the " + std::to_string(width) + "x" +
           std::to_string(height) + " image has pixels across or down";
  return {};
}

std::array<int, 2> LayoutCells(CubeLayout layout) {
  switch (layout) {
    case CubeLayout::Face:
      return {1, 1};
    case CubeLayout::Cross:
      return {4, 3};
    case CubeLayout::Strip:
      return {6, 1};
  }
  // Reached only by a value outside the three enumerators, which is treated as a single face.
  return {1, 1};
}

std::string CheckCubeSize(CubeLayout layout, int width, int height) {
  const auto [cols, rows] = LayoutCells(layout);
  // For the cross, 1000x750 passes because 1000 / 4 and 750 / 3 are both 250, while 1000x700 fails
  // as 700 is not a multiple of 3.
  if (width % cols == 0 && height % rows == 0 && width / cols == height / rows) return {};
  const std::string given = ", not " + std::to_string(width) + "x" + std::to_string(height);
  if (layout == CubeLayout::Face) return "a cube face is square" + given;
  // The suggested size follows from the width alone: a 1000x700 cross gives a side of 250 and so
  // 1000x750. The minimum of 1 keeps a width below the column count from suggesting 0x0.
  const int side = std::max(1, width / cols);
  return std::string("a ") + CubeLayoutName(layout) + " image holds " + std::to_string(cols) +
         " x " + std::to_string(rows) + " square faces (faces of " + std::to_string(side) +
         " pixels: " + std::to_string(side * cols) + "x" + std::to_string(side * rows) + ")" +
         given;
}

PixelRect RenderedRect(const RenderSpec& spec) {
  if (!spec.tile) return {0, 0, spec.width, spec.height};
  const TileSpec& t = *spec.tile;
  // Tile edges at floor(k * size / count): every pixel in exactly one tile, sizes within one.
  auto edge = [](int k, int size, int count) {
    // The product is formed in long long because both factors can reach kMaxSide, and 1000000 *
    // 1000000 does not fit in an int.
    return static_cast<int>(static_cast<long long>(k) * size / count);
  };
  // A tile ends where the next begins, as both use the same edge formula. Ten pixels in three
  // columns give edges 0, 3, 6 and 10, hence widths of 3, 3 and 4.
  const int x0 = edge(t.col, spec.width, t.cols), x1 = edge(t.col + 1, spec.width, t.cols);
  const int y0 = edge(t.row, spec.height, t.rows), y1 = edge(t.row + 1, spec.height, t.rows);
  return {x0, y0, x1 - x0, y1 - y0};
}

bool ParseProjection(std::string_view s, Projection& p) { return ParseNamed(kProjections, s, p); }
bool ParsePixelKind(std::string_view s, PixelKind& k) { return ParseNamed(kKinds, s, k); }
bool ParseCubeFace(std::string_view s, CubeFace& f) { return ParseNamed(kFaces, s, f); }
bool ParseCubeLayout(std::string_view s, CubeLayout& l) { return ParseNamed(kLayouts, s, l); }
const char* ProjectionName(Projection p) { return NameOf(kProjections, p); }
const char* PixelKindName(PixelKind k) { return NameOf(kKinds, k); }
const char* CubeFaceName(CubeFace f) { return NameOf(kFaces, f); }
// CubeLayout::Face is not in kLayouts, so its name comes from the fallback, and ParseCubeLayout
// does not accept "face".
const char* CubeLayoutName(CubeLayout l) { return NameOf(kLayouts, l, "face"); }
std::string ProjectionNames() { return NamesOf(kProjections); }
std::string CubeFaceNames() { return NamesOf(kFaces); }
std::string CubeLayoutNames() { return NamesOf(kLayouts); }

}  // namespace qxhost
