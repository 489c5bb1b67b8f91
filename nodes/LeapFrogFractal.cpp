// Leapfrog fractal: an escape-time iteration that reflects three directions in one another.
#include <cmath>
#include <iterator>

#include "plugin/Node.h"

namespace qx {

namespace {
using vorn::ParamType;
using vorn::Vec3d;

constexpr ParamSpec kParams[] = {
    {"A", ParamType::Vec3d, {1, 0, 0}, 1},    {"B", ParamType::Vec3d, {0, 1, 0}, 1},
    {"C", ParamType::Vec3d, {0, 0, 1}, 1},    {"Radius", ParamType::Double, {0.1}, 1},
    {"Iterations", ParamType::Int, {100}, 1},
};
// Indices into kParams.
enum : int { kA, kB, kC, kRadius, kIterations, kNumParams };
static_assert(std::size(kParams) == kNumParams);

// Sums are formed x, y, z.
inline double Dot(const Vec3d& u, const Vec3d& w) { return (u.x * w.x + u.y * w.y) + u.z * w.z; }
inline double SquaredLength(const Vec3d& u) { return (u.x * u.x + u.y * u.y) + u.z * u.z; }

// u reflected in the plane through the origin perpendicular to m, whose squared length is s.
inline Vec3d Reflect(const Vec3d& u, const Vec3d& m, double s) {
  const double k = Dot(u, m) * (2 / s);
  return u - m * k;
}

}  // namespace

// Every other output is the double v spread by the double rules: (v, v), (v, v, v, v),
// quaternion (0, 0, 0, v), colour (v, v, v) with alpha 1.
class FLeapFrogFractal final : public Node<FLeapFrogFractal, kLeapFrogFractal, kDoubleRules> {
 public:
  FLeapFrogFractal() : Node({kParams}) {}
  using Node::Eval;

  // The run stops at the first squared length below Radius² and answers it divided by Radius²;
  // a run that never escapes answers the last |C'|² over Radius².
  //
  // The directions are scaled by 1 / Length without a guard: a zero-length A, B or C becomes
  // not-a-number (0 · ∞), no test involving it can pass, and the first step's reflections carry
  // the not-a-number into all three directions. Such a run answers not-a-number, unless a test
  // that does not involve the zero direction escapes in the first step.
  //
  // With Iterations below 1 no step runs; the last squared length is then the one a unit
  // direction has, 1, so the output is 1 / Radius², as for a run that never escapes.
  void Eval(double& out, const vorn::FunContext& ctx) const override {
    Vec3d a = P(kA).GetVec3d(ctx);
    Vec3d b = P(kB).GetVec3d(ctx);
    Vec3d c = P(kC).GetVec3d(ctx);
    a *= 1 / a.Length();
    b *= 1 / b.Length();
    c *= 1 / c.Length();
    const double radius = P(kRadius).GetDouble(ctx);
    const double r2 = radius * radius;
    const int iterations = P(kIterations).GetInt(ctx);

    // A tested squared length below Radius² ends the run; not-a-number never does.
    const auto escapes = [&out, r2](double s) {
      if (!(s < r2)) return false;
      out = s / r2;
      return true;
    };
    double last = 1;
    for (int n = 0; n < iterations; ++n) {
      // All three reflections use the directions at the start of the step.
      Vec3d m = b + c;
      double s = SquaredLength(m);
      if (escapes(s)) return;
      Vec3d a2 = Reflect(a, m, s);

      m = a + c;
      s = SquaredLength(m);
      if (escapes(s)) return;
      Vec3d b2 = Reflect(b, m, s);

      m = a + b;
      s = SquaredLength(m);
      if (escapes(s)) return;
      Vec3d c2 = Reflect(c, m, s);

      s = SquaredLength(a2);
      if (escapes(s)) return;
      a2 *= 1 / std::sqrt(s);
      s = SquaredLength(b2);
      if (escapes(s)) return;
      b2 *= 1 / std::sqrt(s);
      s = SquaredLength(c2);
      if (escapes(s)) return;
      c2 *= 1 / std::sqrt(s);
      last = s;

      a2.Normalize();
      b2.Normalize();
      c2.Normalize();
      a = a2;
      b = b2;
      c = c2;
    }
    out = last / r2;
  }
};

using FLeapFrogFractalPlug = NodePlug<FLeapFrogFractal>;
template <>
vorn::Plugin* NewPlug<kLeapFrogFractal>() {
  return new (std::nothrow) FLeapFrogFractalPlug;
}

}  // namespace qx
