// The arithmetic of qxhost's own nodes, in one place for both evaluators: each node's per-sample
// Eval calls these functions, and the batched evaluator (eval/Program.h) calls the same functions
// over blocks of samples, so the two paths cannot drift apart. Also here: the rules and parameter
// layouts the batched evaluator needs to read a node as its Eval does.
//
// Pure functions: any thread, no allocation, no state.
#pragma once

#include <cmath>
#include <limits>

#include "hostnodes/HostMath.h"
#include "hostnodes/Noise.h"
#include "scaffold/BasicNode.h"
#include "vorn/Vec.h"

namespace qxhost::hostkernels {

// ---- componentwise arithmetic: Op(double...) per component -------------------------------------

//                                                  str colA col quat vec4 vec3 vec2 dbl int
inline constexpr qx::Rules kComponentwiseRules{qx::V, qx::O, qx::O, qx::V, qx::O,
                                               qx::O, qx::O, qx::O, qx::D};

// Not-a-number in either operand gives not-a-number; of two equal values (0 and −0) A is kept.
inline double Smaller(double a, double b) {
  if (a != a) return a;
  if (b != b) return b;
  return b < a ? b : a;
}
inline double Larger(double a, double b) {
  if (a != a) return a;
  if (b != b) return b;
  return b > a ? b : a;
}

struct AddOp {
  static constexpr int kArity = 2;
  static double Op(double a, double b) { return a + b; }
};
struct SubtractOp {
  static constexpr int kArity = 2;
  static double Op(double a, double b) { return a - b; }
};
struct MultiplyOp {
  static constexpr int kArity = 2;
  static double Op(double a, double b) { return a * b; }
};
// x / 0 is ±infinity by the signs of x and of the zero, 0 / 0 not-a-number, as IEEE division is.
struct DivideOp {
  static constexpr int kArity = 2;
  static double Op(double a, double b) { return a / b; }
};
struct MinOp {
  static constexpr int kArity = 2;
  static double Op(double a, double b) { return Smaller(a, b); }
};
struct MaxOp {
  static constexpr int kArity = 2;
  static double Op(double a, double b) { return Larger(a, b); }
};
struct AbsOp {
  static constexpr int kArity = 1;
  static double Op(double a) { return std::fabs(a); }
};
// Low first, then High: with Low above High the result is High. Not-a-number A stays; a
// not-a-number bound is no bound.
struct ClampOp {
  static constexpr int kArity = 3;
  static double Op(double a, double low, double high) {
    const double r = a < low ? low : a;
    return r > high ? high : r;
  }
};
// A + (B − A) · T: A at T = 0, B at T = 1, extrapolated beyond.
struct MixOp {
  static constexpr int kArity = 3;
  static double Op(double a, double b, double t) { return a + (b - a) * t; }
};
// pow, correctly rounded, with C's special values: a negative base with a non-integer exponent
// gives not-a-number.
struct PowerOp {
  static constexpr int kArity = 2;
  static double Op(double base, double exponent) { return HostPow(base, exponent); }
};

// ---- Transform position ------------------------------------------------------------------------

enum TransformParam : int {
  kTransformInput,
  kTransformScale,
  kTransformRotation,
  kTransformTranslation
};

inline constexpr double kRadiansPerDegree = 0.017453292519943295;

// The turns of a rotation in degrees about x, y and z: each angle's sine and cosine, none for a
// zero angle (no turn, so that an infinite position passes: times a zero sine it would be
// not-a-number). A kernel whose rotation is the same for a whole block forms them once.
struct Turns {
  SineCosine t[3];
  bool turn[3];
};
inline Turns TurnsOf(const vorn::Vec3d& degrees) {
  Turns r{};
  const double d[3] = {degrees.x, degrees.y, degrees.z};
  for (int k = 0; k < 3; ++k) {
    r.turn[k] = d[k] != 0;
    if (r.turn[k]) r.t[k] = HostSinCos(d[k] * kRadiansPerDegree);
  }
  return r;
}

// Turns (a, b): (a cos − b sin, a sin + b cos).
inline void Turn(const SineCosine& t, double& a, double& b) {
  const double na = a * t.cos - b * t.sin;
  const double nb = a * t.sin + b * t.cos;
  a = na;
  b = nb;
}

// Scale componentwise, then turn about x, y and z in that order (each by the right hand), then
// translate.
inline vorn::Vec3d Move(double px, double py, double pz, const vorn::Vec3d& s, const Turns& r,
                        const vorn::Vec3d& t) {
  double x = px * s.x, y = py * s.y, z = pz * s.z;
  if (r.turn[0]) Turn(r.t[0], y, z);
  if (r.turn[1]) Turn(r.t[1], z, x);
  if (r.turn[2]) Turn(r.t[2], x, y);
  return {x + t.x, y + t.y, z + t.z};
}

// ---- noise -------------------------------------------------------------------------------------

enum FractalParam : int {
  kFractalPosition,
  kFractalSeed,
  kFractalFrequency,
  kFractalOctaves,
  kFractalLacunarity,
  kFractalPersistence
};
enum CellularParam : int { kCellularPosition, kCellularSeed, kCellularFrequency, kCellularMeasure };

// Every type but Vec3d from the double, as for the other noise nodes: a chain of colours or
// vectors sees what "Measure" names.
//                                           str colA col quat vec4 vec3 vec2 dbl int
inline constexpr qx::Rules kCellularRules{qx::D, qx::D, qx::D, qx::D, qx::D,
                                          qx::O, qx::D, qx::O, qx::D};

// The three fractal sums differ only in their kernel.
using FractalKernel = double (*)(double, double, double, const noise::Octaves&);

// One fractal sample: the position (already the connected one or the context's) times the
// frequency, then the sum.
inline double FractalSample(FractalKernel k, double x, double y, double z, double frequency,
                            int seed, int octaves, double lacunarity, double persistence) {
  noise::Octaves o;
  o.seed = static_cast<std::uint32_t>(seed);
  o.octaves = octaves;
  o.lacunarity = lacunarity;
  o.persistence = persistence;
  return k(x * frequency, y * frequency, z * frequency, o);
}

// What the cellular node's double is: the nearest distance F1, the second nearest F2, the border
// measure F2 − F1 (0 on the borders between cells) or the cell value. A "Measure" outside 0 to 3
// is the nearest distance, the default.
enum Measure : int { kNearest = 0, kSecond = 1, kBorder = 2, kCellValue = 3 };

inline noise::Cells CellularSample(double x, double y, double z, double frequency, int seed) {
  return noise::Cellular(x * frequency, y * frequency, z * frequency,
                         static_cast<std::uint32_t>(seed));
}

inline double CellularMeasure(const noise::Cells& k, int measure) {
  switch (measure) {
    case kSecond:
      return k.f2;
    case kBorder:
      return k.f2 - k.f1;
    case kCellValue:
      return k.cell;
    default:
      return k.f1;
  }
}

// ---- Component ---------------------------------------------------------------------------------

enum ComponentParam : int { kComponentInput, kComponentOf, kComponentIndex };
// What "Of" reads "Input" as, and so what "Index" counts: the getter of that kind. An "Of" outside
// 0 to 3 reads a vector.
enum ComponentKind : int { kOfVec3d = 0, kOfColor = 1, kOfVec4d = 2, kOfColorA = 3 };

// Component "index" of the value c of a kind with `count` (3 or 4) components; an index past them
// is not-a-number, which shows in any picture.
inline bool HasComponent(int count, int index) { return index >= 0 && index < count; }
inline constexpr double kNoComponent = std::numeric_limits<double>::quiet_NaN();
inline double ComponentAt(const double* c, int count, int index) {
  return HasComponent(count, index) ? c[index] : kNoComponent;
}

// ---- Constant ----------------------------------------------------------------------------------

enum ConstantKind : int {
  kKindDouble = 0,
  kKindVec3d = 1,
  kKindColor = 2,
  kKindVec4d = 3,
  kKindInt = 4
};

}  // namespace qxhost::hostkernels
