// What an image shows and how it is laid out; shared by the scene's own defaults and the command
// line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qxhost {

enum class Projection { Sphere, Plane };
enum class PixelKind { Color, Double };

struct RenderSpec {
  int width = 512, height = 256;
  Projection projection = Projection::Sphere;
  // Plane only: x0, y0 (lower left), x1, y1 (upper right) at z = 0.
  std::array<double, 4> extent = {-10, -10, 10, 10};
  PixelKind kind = PixelKind::Color;
  // Double output to 16-bit PNG: the values mapped to 0 and 65535; none means the rendered
  // minimum and maximum.
  std::optional<std::array<double, 2>> range;
  int threads = 0;  // 0: every core
};

// What a scene may set; the rest comes from the command line or the defaults above.
struct RenderDefaults {
  std::optional<int> width, height;
  std::optional<Projection> projection;
  std::optional<std::array<double, 4>> extent;
  std::optional<PixelKind> kind;
  std::optional<std::array<double, 2>> range;
};

// The largest width or height accepted: libpng's own limit for either side.
inline constexpr int kMaxSide = 1000000;

// Each returns an empty text when the value is acceptable, otherwise what is wrong with it.
std::string CheckSize(long long width, long long height);
std::string CheckExtent(const std::array<double, 4>& e);
std::string CheckRange(const std::array<double, 2>& r);

bool ParseProjection(std::string_view s, Projection& p);
bool ParsePixelKind(std::string_view s, PixelKind& k);
const char* ProjectionName(Projection p);
const char* PixelKindName(PixelKind k);

}  // namespace qxhost
