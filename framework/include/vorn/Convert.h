// The conversion table between value types. One rule per (from, to) pair; the framework's
// parameter getters and the nodes' derived outputs both convert through these, so a value reads
// the same whichever way it travels.
//   from Vec3d  (x, y, z):    int x, double x, (x, y), (x, y, z, 0), quaternion (x, y, z, 0),
//                             colour (x, y, z), (x, y, z, 1), text "(x, y, z)"
//   from double d:            int d, (d, d), (d, d, d), (d, d, d, d), quaternion (0, 0, 0, d),
//                             colour (d, d, d), (d, d, d, 1), text of d
//   from Color  (r, g, b):    int (g + b + r) · 84.99999999999915, double (g + b + r) ·
//   0.3333333333333,
//                             (r, g), (r, g, b), (r, g, b, 0), quaternion (r, g, b, 0), (r, g, b,
//                             1)
//   from Vec4d  (x, y, z, w): componentwise: x, (x, y), (x, y, z), quaternion/colour-alpha (x, y,
//   z, w)
// Ints convert as doubles. Doubles reach int through TruncToInt.
#pragma once

#include <string>

#include "vorn/Converter.h"
#include "vorn/Vec.h"

namespace vorn {

// Truncation toward zero that saturates: not-a-number gives 0 and values beyond the int range the
// nearest limit (a plain cast is undefined behaviour there).
inline int TruncToInt(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(d);
}

// The two colour constants are 85 · 0.99999999999999 and thirteen threes, not 85 and 1/3; the sum
// is formed as (g + b) + r.
inline constexpr double kColorToInt = 84.99999999999915;
inline constexpr double kColorToDouble = 0.3333333333333;

// from Vec3d
inline void Convert(const Vec3d& v, int& o) { o = TruncToInt(v.x); }
inline void Convert(const Vec3d& v, double& o) { o = v.x; }
inline void Convert(const Vec3d& v, Vec2d& o) { o = {v.x, v.y}; }
inline void Convert(const Vec3d& v, Vec3d& o) { o = v; }
inline void Convert(const Vec3d& v, Vec4d& o) { o = {v.x, v.y, v.z, 0}; }
inline void Convert(const Vec3d& v, Quaternion& o) { o = {v.x, v.y, v.z, 0}; }
inline void Convert(const Vec3d& v, Color& o) { o = {v.x, v.y, v.z}; }
inline void Convert(const Vec3d& v, ColorA& o) { o = {v.x, v.y, v.z, 1}; }
inline void Convert(const Vec3d& v, std::string& o) { Converter::convert(v, o); }

// from double
inline void Convert(double d, int& o) { o = TruncToInt(d); }
inline void Convert(double d, double& o) { o = d; }
inline void Convert(double d, Vec2d& o) { o = {d, d}; }
inline void Convert(double d, Vec3d& o) { o = {d, d, d}; }
inline void Convert(double d, Vec4d& o) { o = {d, d, d, d}; }
inline void Convert(double d, Quaternion& o) { o = {0, 0, 0, d}; }
inline void Convert(double d, Color& o) { o = {d, d, d}; }
inline void Convert(double d, ColorA& o) { o = {d, d, d, 1}; }
inline void Convert(double d, std::string& o) { Converter::convert(d, o); }

// from int: as the double it is, except that int to int is exact
inline void Convert(int i, int& o) { o = i; }
template <class Out>
inline void Convert(int i, Out& o) {
  Convert(static_cast<double>(i), o);
}

// from Color
inline void Convert(const Color& c, int& o) {
  o = TruncToInt(((c.green + c.blue) + c.red) * kColorToInt);
}
inline void Convert(const Color& c, double& o) {
  o = ((c.green + c.blue) + c.red) * kColorToDouble;
}
inline void Convert(const Color& c, Vec2d& o) { o = {c.red, c.green}; }
inline void Convert(const Color& c, Vec3d& o) { o = {c.red, c.green, c.blue}; }
inline void Convert(const Color& c, Vec4d& o) { o = {c.red, c.green, c.blue, 0}; }
inline void Convert(const Color& c, Quaternion& o) { o = {c.red, c.green, c.blue, 0}; }
inline void Convert(const Color& c, Color& o) { o = c; }
inline void Convert(const Color& c, ColorA& o) { o = {c.red, c.green, c.blue, 1}; }
inline void Convert(const Color& c, std::string& o) { Converter::convert(c, o); }

// from Vec4d, componentwise
inline void Convert(const Vec4d& v, int& o) { o = TruncToInt(v.x); }
inline void Convert(const Vec4d& v, double& o) { o = v.x; }
inline void Convert(const Vec4d& v, Vec2d& o) { o = {v.x, v.y}; }
inline void Convert(const Vec4d& v, Vec3d& o) { o = {v.x, v.y, v.z}; }
inline void Convert(const Vec4d& v, Vec4d& o) { o = v; }
inline void Convert(const Vec4d& v, Quaternion& o) { o = {v.x, v.y, v.z, v.w}; }
inline void Convert(const Vec4d& v, Color& o) { o = {v.x, v.y, v.z}; }
inline void Convert(const Vec4d& v, ColorA& o) { o = {v.x, v.y, v.z, v.w}; }

}  // namespace vorn
