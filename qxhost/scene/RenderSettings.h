// What an image shows and how it is laid out; shared by the scene's own defaults and the command
// line.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "eval/Program.h"
#include "qxfunctions/Cancel.h"

namespace qxhost {

enum class Projection { Sphere, Plane, Cube };
enum class PixelKind { Color, Double };

// The six faces of a cube map, in the order cube-map files list them.
enum class CubeFace { PosX, NegX, PosY, NegY, PosZ, NegZ };
// One face alone, the horizontal cross (4 x 3 faces) or the strip of all six in face order.
enum class CubeLayout { Face, Cross, Strip };

// Tile (col, row) of a grid of cols x rows tiles over the whole image.
struct TileSpec {
  int col = 0, row = 0, cols = 1, rows = 1;
};

// A rectangle of pixels of the whole image: x, y of its top left pixel.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct RenderSpec {
  // The whole image; a tile renders a part of it.
  int width = 512, height = 256;
  Projection projection = Projection::Sphere;
  // Plane only: x0, y0 (lower left), x1, y1 (upper right) in the section's own coordinates.
  std::array<double, 4> extent = {-10, -10, 10, 10};
  // Plane only: the section's origin and its axes (u to the right, v up, as x and y of the
  // extent); none: the z = 0 slice, x to the right and y up.
  std::optional<std::array<double, 3>> origin;
  std::optional<std::array<double, 6>> axes;
  // Sphere only: lon0, lat0 (lower left), lon1, lat1 (upper right) in degrees; none: the whole
  // planet.
  std::optional<std::array<double, 4>> window;
  // Cube only.
  CubeLayout layout = CubeLayout::Cross;
  CubeFace face = CubeFace::PosX;  // for CubeLayout::Face
  std::optional<TileSpec> tile;
  int samples = 1;  // an N x N grid of samples per pixel, averaged
  PixelKind kind = PixelKind::Color;
  // Double output to 16-bit integers: the values mapped to 0 and 65535; none means the rendered
  // minimum and maximum.
  std::optional<std::array<double, 2>> range;
  int threads = 0;  // 0: every core
  // The batched evaluator, or each sample through the module's Eval; the same pixels either way.
  Evaluator evaluator = Evaluator::Batched;
  int bandRows = 0;  // rows per band handed to the sink; 0: chosen from the row size
  // When given: the render stops within a few hundred samples of a request and throws
  // RenderCancelled, and the calling thread polls it (qxfunctions/Cancel.h); the pixels of a
  // render that is not cancelled are the same either way.
  qxfunctions::Cancel* cancel = nullptr;
};

// What a scene may set; the rest comes from the command line or the defaults above.
struct RenderDefaults {
  std::optional<int> width, height;
  std::optional<Projection> projection;
  std::optional<std::array<double, 4>> extent;
  std::optional<std::array<double, 3>> origin;
  std::optional<std::array<double, 6>> axes;
  std::optional<std::array<double, 4>> window;
  std::optional<CubeLayout> layout;
  std::optional<CubeFace> face;
  std::optional<int> samples;
  std::optional<PixelKind> kind;
  std::optional<std::array<double, 2>> range;
};

// The largest width or height accepted: libpng's own limit for either side.
inline constexpr int kMaxSide = 1000000;
inline constexpr int kMaxSamples = 16;
// A cube face's default side in pixels.
inline constexpr int kDefaultFaceSide = 512;

// Each returns an empty text when the value is acceptable, otherwise what is wrong with it.
std::string CheckSize(long long width, long long height);
std::string CheckExtent(const std::array<double, 4>& e);
std::string CheckRange(const std::array<double, 2>& r);
std::string CheckWindow(const std::array<double, 4>& w);
std::string CheckOrigin(const std::array<double, 3>& o);
std::string CheckAxes(const std::array<double, 6>& a);
std::string CheckSamples(long long n);
// The tile's place in its grid and the grid against the image (every tile at least one pixel).
std::string CheckTile(const TileSpec& t, int width, int height);
// A cube image holds whole faces, square, as many across and down as the layout has.
std::string CheckCubeSize(CubeLayout layout, int width, int height);

// Faces across and down in a layout's image.
std::array<int, 2> LayoutCells(CubeLayout layout);

// The pixels of the whole image that the settings render: its tile, else all of it.
PixelRect RenderedRect(const RenderSpec& spec);

bool ParseProjection(std::string_view s, Projection& p);
bool ParsePixelKind(std::string_view s, PixelKind& k);
bool ParseCubeFace(std::string_view s, CubeFace& f);
bool ParseCubeLayout(std::string_view s, CubeLayout& l);
const char* ProjectionName(Projection p);
const char* PixelKindName(PixelKind k);
const char* CubeFaceName(CubeFace f);  // "+x", "-x", ...
const char* CubeLayoutName(CubeLayout l);
// The names a setting accepts, "sphere, plane or cube", for messages and help.
std::string ProjectionNames();
std::string CubeFaceNames();
std::string CubeLayoutNames();

}  // namespace qxhost
