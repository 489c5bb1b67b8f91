// Where each pixel samples the scene. A position is an exact function of the pixel's place in the
// whole image, the image's size and the projection, never of what else is rendered, so a tile
// rendered alone gives the same positions, bit for bit, as the same pixels of the whole image.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "scene/RenderSettings.h"
#include "vorn/Vec.h"

namespace qxhost {

// The sine and cosine of an angle in radians: the one place the sphere mapping takes them.
void SinCos(double angle, double& s, double& c);

// The world direction of a cube-map point: face f at (sc, tc) in [-1, 1], sc to the face's right,
// tc down (not normalised). The faces follow the cube-map convention of OpenGL, Direct3D and
// Vulkan on this host's axes: see docs/qxhost.md.
vorn::Vec3d CubeDirection(CubeFace f, double sc, double tc);

// The face shown by cell (cx, cy) of a layout's grid; none for the cross's empty cells. `face` is
// the face of CubeLayout::Face.
std::optional<CubeFace> LayoutFace(CubeLayout layout, CubeFace face, int cx, int cy);

// The sample position of pixel (i, j) of the whole image (i from the left, j from the top), at
// its centre, or at sub-sample (si, sj) of the settings' N x N grid when given. None for a pixel of
// a cube layout that shows no face. Computed from scratch per pixel; PixelMapping gives the same
// positions faster.
std::optional<vorn::Vec3d> PixelSample(const RenderSpec& spec, double radius, int i, int j,
                                       int si = -1, int sj = -1);
// The centre of pixel (i, j), for a pixel that has a position.
vorn::Vec3d PixelPosition(const RenderSpec& spec, double radius, int i, int j);

// The longitudes and latitudes (degrees) of the outer edges of the rendered rectangle of a sphere
// map: lon0, lat0 (south west), lon1, lat1 (north east); none for the other projections.
std::optional<std::array<double, 4>> GeoBounds(const RenderSpec& spec);

// The positions of whole rows of the rendered rectangle, with what can be shared between rows
// computed once: the sphere's longitudes' sines and cosines once per column, its latitude's once
// per row. Thread contract: built on one thread; const afterwards, and Row may be called from many
// threads at once.
class PixelMapping {
 public:
  PixelMapping(const RenderSpec& spec, double radius);

  const PixelRect& Rect() const { return rect; }
  int Samples() const { return samples; }
  // The rendered rectangle's columns, in runs that show a face (true) or not (false): one run of
  // the whole width but for cube layouts.
  struct Run {
    int x0, x1;  // columns of the whole image, x1 past the end
    bool covered;
  };
  // The runs of row j (of the whole image); at most one per layout cell.
  std::span<const Run> Runs(int j) const;
  // Sub-row sj of row j: out[(i - rect.x) * samples + si] for the columns i of a covered run from
  // x0 to x1, sub-columns si. Other entries are left as they are.
  void Row(int j, int sj, int x0, int x1, vorn::Vec3d* out) const;
  // The same positions as structure of arrays, for the batched evaluator: sub-row sj of row j,
  // columns x0 to x1 of one covered run, entry (i - x0) * samples + si of x, y and z.
  void Row(int j, int sj, int x0, int x1, double* x, double* y, double* z) const;

 private:
  const RenderSpec spec;
  double radius;
  PixelRect rect;
  int samples;
  std::vector<double> sinLon, cosLon;         // sphere: per sub-column of the rectangle
  int faceSide = 0;                           // cube
  std::vector<std::vector<Run>> cellRowRuns;  // per row of layout cells (one for the others)
};

}  // namespace qxhost
