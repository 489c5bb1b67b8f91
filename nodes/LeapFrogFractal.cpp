// Leapfrog fractal: an escape-time iteration that reflects three directions in one another.
#include <iterator>

#include "kernels/LeapFrog-inl.h"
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
    // The scalar instantiation of the batched kernel (kernels/LeapFrog-inl.h).
    namespace k = kernels::HWY_NAMESPACE;
    const Vec3d a = P(kA).GetVec3d(ctx);
    const Vec3d b = P(kB).GetVec3d(ctx);
    const Vec3d c = P(kC).GetVec3d(ctx);
    const double radius = P(kRadius).GetDouble(ctx);
    const int iterations = P(kIterations).GetInt(ctx);
    out = k::LeapFrog<double>({a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}, radius,
                              static_cast<double>(iterations));
  }
};

using FLeapFrogFractalPlug = NodePlug<FLeapFrogFractal>;
template <>
vorn::Plugin* NewPlug<kLeapFrogFractal>() {
  return new (std::nothrow) FLeapFrogFractalPlug;
}

}  // namespace qx
