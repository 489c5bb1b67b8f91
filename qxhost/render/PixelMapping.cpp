/*
 * Turns pixels into points by three routes: longitude and latitude on a sphere, a linear map of
 * the extent onto a plane, or a cube face's direction scaled to the radius. PixelSample needs only
 * the spec and the radius, while PixelMapping's constructor tabulates the column sines and cosines
 * and the runs of covered columns that Runs and the two Row methods read. Row either calls the
 * same helpers or repeats their arithmetic in the same order, so a changed expression has to
 * change in each copy or the results stop agreeing in the last bit. Callers take the runs of a row
 * first and pass Row columns of a covered run.
 */
#include "render/PixelMapping.h"

#include <algorithm>
#include <cmath>

#include "render/MappingBlocks.h"
#include "vorn/Math.h"

namespace qxhost {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180;

// A window of the whole planet is the whole map, with the whole map's own arithmetic.
bool HasWindow(const RenderSpec& spec) {
  if (!spec.window) return false;
  const std::array<double, 4> whole = {-180, -90, 180, 90};
  // Compared exactly: only -180, -90, 180, 90 falls back to the formulas without a window, which
  // may round differently from the windowed ones.
  return *spec.window != whole;
}

// The offset of sub-sample s of n inside its pixel: the centre when n is 1.
double SubOffset(int s, int n) { return n == 1 || s < 0 ? 0.5 : (s + 0.5) / n; }

// Longitude and latitude (radians) at x, y measured in pixels of the whole image from its left
// and top edges.
double Longitude(const RenderSpec& spec, bool window, double x) {
  // x counts from the whole image's left edge, not the tile's. At width 360 without a window, x =
  // 90.5 gives u = 0.2514 and a longitude of -89.5 degrees.
  const double u = x / spec.width;
  if (!window) return (u - 0.5) * (2 * kPi);
  const auto& w = *spec.window;
  return (w[0] + (w[2] - w[0]) * u) * kDegree;
}

double Latitude(const RenderSpec& spec, bool window, double y) {
  const double v = y / spec.height;
  // y grows downwards and latitude upwards, hence the subtraction: v = 0 is the north pole, v = 1
  // the south pole.
  if (!window) return (0.5 - v) * kPi;
  const auto& w = *spec.window;
  return (w[3] - (w[3] - w[1]) * v) * kDegree;
}

// Longitude 0 lies along +y, longitude 90 along +x and north along +z. The brackets fix the
// rounding: PixelMapping::Row multiplies in the same order.
vorn::Vec3d OnSphere(double radius, double sinLat, double cosLat, double sinLon, double cosLon) {
  return {radius * (cosLat * sinLon), radius * (cosLat * cosLon), radius * sinLat};
}

vorn::Vec3d OnPlane(const RenderSpec& spec, double x, double y) {
  const auto& e = spec.extent;
  const double a = e[0] + (e[2] - e[0]) * (x / spec.width);
  // e[3] belongs to the top edge, so b falls as y grows: an extent from 0 to 10 over 5 rows puts
  // the first row's centre, y = 0.5, at b = 9.
  const double b = e[3] - (e[3] - e[1]) * (y / spec.height);
  if (!spec.origin && !spec.axes) return {a, b, 0};
  // Reached when at least one of the two is given; the other takes its default, a zero origin or
  // the x and y axes.
  const std::array<double, 3> o = spec.origin.value_or(std::array<double, 3>{0, 0, 0});
  const std::array<double, 6> ax = spec.axes.value_or(std::array<double, 6>{1, 0, 0, 0, 1, 0});
  return {o[0] + a * ax[0] + b * ax[3], o[1] + a * ax[1] + b * ax[4], o[2] + a * ax[2] + b * ax[5]};
}

// A point of a face, lx and ly in pixels from the face's top left corner, on the sphere.
vorn::Vec3d OnCube(CubeFace f, int side, double radius, double lx, double ly) {
  // Pixels of the face become -1 to 1: at side 4 the first centre, lx = 0.5, gives -0.75.
  const vorn::Vec3d d = CubeDirection(f, 2 * (lx / side) - 1, 2 * (ly / side) - 1);
  // The length is at least 1, because one component of the direction is always +1 or -1, so the
  // division is defined.
  const double scale = radius / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return {d.x * scale, d.y * scale, d.z * scale};
}

// A face's axes: the direction it looks along, then the world directions of its +sc (right) and
// +tc (down), each as (axis, sign).
struct FaceAxes {
  // Axis numbers index x, y, z as 0, 1, 2. The three in a row must differ, since CubeDirection
  // writes one component through each.
  int major, majorSign, s, sSign, t, tSign;
};
// Indexed by CubeFace.
constexpr FaceAxes kFaceAxes[] = {
    {0, +1, 2, -1, 1, -1},  // +x: right -z, down -y
    {0, -1, 2, +1, 1, -1},  // -x: right +z, down -y
    {1, +1, 0, +1, 2, +1},  // +y: right +x, down +z
    {1, -1, 0, +1, 2, -1},  // -y: right +x, down -z
    {2, +1, 0, +1, 1, -1},  // +z: right +x, down -y
    {2, -1, 0, -1, 1, -1},  // -z: right -x, down -y
};

// The cross: +y above +z, then -x, +z, +x, -z from left to right, -y below +z; -1 for none.
constexpr int kCross[3][4] = {{-1, 2, -1, -1}, {1, 4, 0, 5}, {-1, 3, -1, -1}};

}  // namespace

// Correctly rounded, so that a map's sample positions are the same on every machine.
void SinCos(double angle, double& s, double& c) { vorn::math::SinCos(angle, s, c); }

// For +x at sc = 0.5, tc = -0.25, the table sends sc to -z and tc to -y, giving (1, 0.25, -0.5).
vorn::Vec3d CubeDirection(CubeFace f, double sc, double tc) {
  const FaceAxes& a = kFaceAxes[static_cast<int>(f)];
  double d[3] = {0, 0, 0};
  d[a.major] = a.majorSign;
  d[a.s] = a.sSign * sc;
  d[a.t] = a.tSign * tc;
  return {d[0], d[1], d[2]};
}

std::optional<CubeFace> LayoutFace(CubeLayout layout, CubeFace face, int cx, int cy) {
  switch (layout) {
    case CubeLayout::Face:
      return face;
    case CubeLayout::Strip:
      // Strip cells follow the enum's order, so the column is the face's number; cx must be below
      // the number of faces.
      return static_cast<CubeFace>(cx);
    case CubeLayout::Cross:
      // Indexed row first and without a bounds check, so cx must be 0 to 3 and cy 0 to 2. Cell (2,
      // 1) holds 0, the +x face.
      if (const int k = kCross[cy][cx]; k >= 0) return static_cast<CubeFace>(k);
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<vorn::Vec3d> PixelSample(const RenderSpec& spec, double radius, int i, int j, int si,
                                       int sj) {
  // The default sub-sample of -1 makes SubOffset return 0.5, the pixel's centre, whatever
  // spec.samples is.
  const double ox = SubOffset(si, spec.samples), oy = SubOffset(sj, spec.samples);
  switch (spec.projection) {
    case Projection::Sphere: {
      const bool window = HasWindow(spec);
      double sinLat, cosLat, sinLon, cosLon;
      SinCos(Latitude(spec, window, j + oy), sinLat, cosLat);
      SinCos(Longitude(spec, window, i + ox), sinLon, cosLon);
      return OnSphere(radius, sinLat, cosLat, sinLon, cosLon);
    }
    case Projection::Plane:
      return OnPlane(spec, i + ox, j + oy);
    case Projection::Cube: {
      // One side length, taken from the width, divides both i and j: the cells are square.
      const int side = spec.width / LayoutCells(spec.layout)[0];
      const int cx = i / side, cy = j / side;
      const auto face = LayoutFace(spec.layout, spec.face, cx, cy);
      if (!face) return std::nullopt;
      return OnCube(*face, side, radius, (i - cx * side) + ox, (j - cy * side) + oy);
    }
  }
  return std::nullopt;
}

vorn::Vec3d PixelPosition(const RenderSpec& spec, double radius, int i, int j) {
  // An empty cube cell gives the origin here, so a caller that has to tell it from a real position
  // needs PixelSample.
  return PixelSample(spec, radius, i, j).value_or(vorn::Vec3d(0, 0, 0));
}

std::optional<std::array<double, 4>> GeoBounds(const RenderSpec& spec) {
  if (spec.projection != Projection::Sphere) return std::nullopt;
  const std::array<double, 4> w =
      HasWindow(spec) ? *spec.window : std::array<double, 4>{-180, -90, 180, 90};
  const PixelRect r = RenderedRect(spec);
  auto lon = [&](int x) { return w[0] + (w[2] - w[0]) * (static_cast<double>(x) / spec.width); };
  auto lat = [&](int y) { return w[3] - (w[3] - w[1]) * (static_cast<double>(y) / spec.height); };
  // Edges rather than centres, with south taken from the bottom row's lower edge. A 90x90 tile at
  // the top left of a 360x180 whole map gives -180, 0, -90, 90.
  return std::array<double, 4>{lon(r.x), lat(r.y + r.height), lon(r.x + r.width), lat(r.y)};
}

PixelMapping::PixelMapping(const RenderSpec& spec, double radius)
    : spec(spec), radius(radius), rect(RenderedRect(spec)), samples(spec.samples) {
  if (spec.projection == Projection::Sphere) {
    const bool window = HasWindow(spec);
    const std::size_t n = static_cast<std::size_t>(rect.width) * samples;
    sinLon.resize(n);
    cosLon.resize(n);
    for (int c = 0; c < rect.width; ++c)
      for (int s = 0; s < samples; ++s) {
        const std::size_t k = static_cast<std::size_t>(c) * samples + s;
        // rect.x + c is the column in the whole image, which is why a tile's table holds the same
        // numbers as the whole image's.
        SinCos(Longitude(spec, window, (rect.x + c) + SubOffset(s, samples)), sinLon[k], cosLon[k]);
      }
  }
  if (spec.projection == Projection::Cube) {
    const auto [cols, rows] = LayoutCells(spec.layout);
    faceSide = spec.width / cols;
    for (int cy = 0; cy < rows; ++cy) {
      std::vector<Run> runs;
      for (int cx = 0; cx < cols; ++cx) {
        // The cell's columns clipped to the rendered rectangle; a cell outside it ends with x0 >=
        // x1 and adds no run.
        const int x0 = std::max(rect.x, cx * faceSide);
        const int x1 = std::min(rect.x + rect.width, (cx + 1) * faceSide);
        if (x0 >= x1) continue;
        const bool covered = LayoutFace(spec.layout, spec.face, cx, cy).has_value();
        // Neighbouring cells of the same state merge. The cross's top row with faces 4 wide gives
        // 0-4 empty, 4-8 covered, 8-16 empty.
        if (!runs.empty() && runs.back().covered == covered && runs.back().x1 == x0)
          runs.back().x1 = x1;
        else
          runs.push_back({x0, x1, covered});
      }
      // Pushed even when empty, so that the index stays the cell row of the whole image.
      cellRowRuns.push_back(std::move(runs));
    }
  } else {
    cellRowRuns.push_back({{rect.x, rect.x + rect.width, true}});
  }
}

std::span<const PixelMapping::Run> PixelMapping::Runs(int j) const {
  // faceSide stays 0 outside cube layouts; the test avoids dividing by it and picks the single
  // shared list.
  return cellRowRuns[faceSide > 0 ? j / faceSide : 0];
}

// Entry 0 is column x0, unlike the Vec3d overload, which counts from rect.x. Each array needs room
// for (x1 - x0) * samples values.
void PixelMapping::Row(int j, int sj, int x0, int x1, double* x, double* y, double* z) const {
  const std::size_t n = static_cast<std::size_t>(x1 - x0) * samples;
  const double v = j + SubOffset(sj, samples);
  switch (spec.projection) {
    case Projection::Sphere: {
      // OnSphere's products, a row of columns at a time.
      double sinLat, cosLat;
      SinCos(Latitude(spec, HasWindow(spec), v), sinLat, cosLat);
      // The tables begin at rect.x, not at column 0 of the image.
      const std::size_t k0 = static_cast<std::size_t>(x0 - rect.x) * samples;
      const double* s = sinLon.data() + k0;
      const double* c = cosLon.data() + k0;
      const double r = radius, h = radius * sinLat;
      for (std::size_t k = 0; k < n; ++k) {
        x[k] = r * (cosLat * s[k]);
        y[k] = r * (cosLat * c[k]);
        z[k] = h;
      }
      return;
    }
    case Projection::Plane:
      if (!spec.origin && !spec.axes) {
        // OnPlane's arithmetic without the origin and axes, its row term once.
        const auto& e = spec.extent;
        const double e0 = e[0], de = e[2] - e[0], w = spec.width;
        const double b = e[3] - (e[3] - e[1]) * (v / spec.height);
        if (samples == 1) {  // the centres, i + 0.5, over lanes
          PlaneCentresBlock(e0, de, w, x0, n, x);
          std::fill_n(y, n, b);
          std::fill_n(z, n, 0.0);
          return;
        }
        for (int i = x0; i < x1; ++i)
          for (int s = 0; s < samples; ++s) {
            const std::size_t k = static_cast<std::size_t>(i - x0) * samples + s;
            x[k] = e0 + de * ((i + SubOffset(s, samples)) / w);
            y[k] = b;
            z[k] = 0;
          }
        return;
      }
      [[fallthrough]];
    case Projection::Cube:
      for (int i = x0; i < x1; ++i)
        for (int s = 0; s < samples; ++s) {
          const std::size_t k = static_cast<std::size_t>(i - x0) * samples + s;
          // Dereferencing the cube's sample relies on the run being covered: an empty cell would
          // yield no value.
          const vorn::Vec3d p = spec.projection == Projection::Plane
                                    ? OnPlane(spec, i + SubOffset(s, samples), v)
                                    : *PixelSample(spec, radius, i, j, s, sj);
          x[k] = p.x;
          y[k] = p.y;
          z[k] = p.z;
        }
      return;
  }
}

// A column keeps its place in the rectangle's row whatever run it is in: with rect.x = 100 and 2
// samples, column 103's second sub-column is entry 7.
void PixelMapping::Row(int j, int sj, int x0, int x1, vorn::Vec3d* out) const {
  const double y = j + SubOffset(sj, samples);
  switch (spec.projection) {
    case Projection::Sphere: {
      double sinLat, cosLat;
      SinCos(Latitude(spec, HasWindow(spec), y), sinLat, cosLat);
      const std::size_t k0 = static_cast<std::size_t>(x0 - rect.x) * samples;
      const std::size_t k1 = static_cast<std::size_t>(x1 - rect.x) * samples;
      for (std::size_t k = k0; k < k1; ++k)
        out[k] = OnSphere(radius, sinLat, cosLat, sinLon[k], cosLon[k]);
      return;
    }
    case Projection::Plane:
      for (int i = x0; i < x1; ++i)
        for (int s = 0; s < samples; ++s)
          out[static_cast<std::size_t>(i - rect.x) * samples + s] =
              OnPlane(spec, i + SubOffset(s, samples), y);
      return;
    case Projection::Cube: {
      const int cy = j / faceSide;
      const double ly = (j - cy * faceSide) + SubOffset(sj, samples);
      for (int i = x0; i < x1; ++i) {
        // Looked up per column, since one covered run can cross several faces, as in the cross's
        // middle row.
        const int cx = i / faceSide;
        const auto face = LayoutFace(spec.layout, spec.face, cx, cy);
        if (!face) continue;
        for (int s = 0; s < samples; ++s)
          out[static_cast<std::size_t>(i - rect.x) * samples + s] =
              OnCube(*face, faceSide, radius, (i - cx * faceSide) + SubOffset(s, samples), ly);
      }
      return;
    }
  }
}

}  // namespace qxhost
