// Twister: a point turned about an axis by an angle shaped by an axial and a radial curve.
#include <iterator>

#include "kernels/Twister-inl.h"
#include "plugin/Node.h"
#include "vorn/CurveHolder.h"
#include "vorn/Math.h"

namespace qx {

namespace {
using vorn::ParamType;
// An entry's position is its index, so a new parameter needs its enumerator at the same place
// below. By default the axis runs along x, from 6000000 to the origin.
constexpr ParamSpec kParams[] = {
    {"Input point", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Axis start", ParamType::Vec3d, {6000000, 0, 0}, 1},
    {"Axis end", ParamType::Vec3d, {0, 0, 0}, 1},
    {"Inner radius", ParamType::Double, {100}, 1},
    {"Outer radius", ParamType::Double, {10000}, 1},
    {"Axial twist scale", ParamType::Double, {1}, 1},
    {"Radial twist scale", ParamType::Double, {1}, 1},
};
// Indices into kParams.
enum : int {
  kInputPoint,
  kAxisStart,
  kAxisEnd,
  kInnerRadius,
  kOuterRadius,
  kAxialScale,
  kRadialScale,
  kNumParams
};
// Checks the count only (7 entries, kNumParams 7); two entries swapped without their enumerators
// would still compile.
static_assert(std::size(kParams) == kNumParams);
constexpr CurveSpec kCurves[] = {
    {1, "Axial"},
    {1, "Radial"},
};
// Indices into the node's curves, in the order of kCurves; no assertion ties the two together.
enum : int { kAxialCurve, kRadialCurve };
}  // namespace

class FTwister final : public Node<FTwister, kTwister, kVec3dRules> {
 public:
  FTwister() : Node({kParams, kCurves}) {}
  using Node::Eval;

  // Builds a frame from the point, axis and radii, turns its two logarithms and the curves into an
  // angle, then rotates by that angle. All inputs are in locals before out is written.
  void Eval(vorn::Vec3d& out, const vorn::FunContext& ctx) const override {
    // The axis start is read before the point, unlike the order in kParams; reordering these calls
    // changes the order in which the inputs are evaluated.
    const vorn::Vec3d start = P(kAxisStart).GetVec3d(ctx);
    const vorn::Vec3d point = P(kInputPoint).GetVec3d(ctx);
    const vorn::Vec3d end = P(kAxisEnd).GetVec3d(ctx);
    const double rIn = P(kInnerRadius).GetDouble(ctx);
    const double rOut = P(kOuterRadius).GetDouble(ctx);
    const double axialScale = P(kAxialScale).GetDouble(ctx);
    const double radialScale = P(kRadialScale).GetDouble(ctx);

    // The scalar instantiation of the batched kernel (kernels/Twister-inl.h), the correctly
    // rounded functions between its stages.
    namespace k = kernels::HWY_NAMESPACE;
    const k::TwistFrame<double> f = k::TwistFrameOf(point.x, point.y, point.z, start.x, start.y,
                                                    start.z, end.x, end.y, end.z, rIn, rOut);
    const double w = vorn::math::Log(f.ringRatio);
    const double theta = k::TwistAngle(*curves[kAxialCurve], *curves[kRadialCurve], f, w,
                                       vorn::math::Log(f.radiusRatio), axialScale, radialScale);
    double sn, cs;
    vorn::math::SinCos(theta, sn, cs);
    k::TwistTurn(f, start.x, start.y, start.z, sn, cs, out.x, out.y, out.z);
  }
};

using FTwisterPlug = NodePlug<FTwister>;
template <>
vorn::Plugin* NewPlug<kTwister>() {
  // A failed allocation of the plug gives a null pointer instead of an exception.
  return new (std::nothrow) FTwisterPlug;
}

}  // namespace qx
