/*
 * Checks render settings and converts them between text and enums, for both the scene reader and
 * the command line. The checks return a complaint without saying where the value came from, and
 * the callers put the option's name or the JSON path in front. The parsers write their result only
 * when they return true, so a default already in place survives unknown text.
 */
#include "RenderSettings.h"

#include <cmath>

namespace qxhost {

std::string CheckSize(long long width, long long height) {
  // The long long parameters let a caller test numbers beyond the int range before narrowing them.
  if (width < 1 || height < 1) return "width and height must be at least 1";
  if (width > kMaxSide || height > kMaxSide)
    return "width and height must be at most " + std::to_string(kMaxSide);
  return {};
}

std::string CheckExtent(const std::array<double, 4>& e) {
  for (const double d : e)
    if (!std::isfinite(d)) return "the extent must be finite";
  // Only equal ends are refused. With x0 above x1 the extent passes, and PixelPosition then runs
  // from right to left, mirroring the image.
  if (e[0] == e[2] || e[1] == e[3])
    return "the extent must have a width and a height (x0 != x1, y0 != y1)";
  return {};
}

std::string CheckRange(const std::array<double, 2>& r) {
  if (!std::isfinite(r[0]) || !std::isfinite(r[1])) return "the range must be finite";
  // As with the extent, a reversed range passes; equal ends would leave no span to map.
  if (r[0] == r[1]) return "the range must not be empty (low != high)";
  return {};
}

bool ParseProjection(std::string_view s, Projection& p) {
  // The match is exact and case-sensitive: "Sphere" is refused.
  if (s == "sphere")
    p = Projection::Sphere;
  else if (s == "plane")
    p = Projection::Plane;
  else
    return false;
  return true;
}

bool ParsePixelKind(std::string_view s, PixelKind& k) {
  if (s == "color")
    k = PixelKind::Color;
  else if (s == "double")
    k = PixelKind::Double;
  else
    return false;
  return true;
}

const char* ProjectionName(Projection p) { return p == Projection::Sphere ? "sphere" : "plane"; }
const char* PixelKindName(PixelKind k) { return k == PixelKind::Color ? "color" : "double"; }

}  // namespace qxhost
