// Twister: a point turned about an axis by an angle shaped by an axial and a radial curve.
#include <cmath>
#include <iterator>

#include "plugin/Node.h"
#include "vorn/CurveHolder.h"
#include "vorn/Math.h"

namespace qx {

namespace {
using vorn::ParamType;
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
static_assert(std::size(kParams) == kNumParams);
constexpr CurveSpec kCurves[] = {
    {1, "Axial"},
    {1, "Radial"},
};
enum : int { kAxialCurve, kRadialCurve };
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinRadius = 0.001;
}  // namespace

class FTwister final : public Node<FTwister, kTwister, kVec3dRules> {
 public:
  FTwister() : Node({kParams, kCurves}) {}
  using Node::Eval;

  void Eval(vorn::Vec3d& out, const vorn::FunContext& ctx) const override {
    const vorn::Vec3d start = P(kAxisStart).GetVec3d(ctx);
    const vorn::Vec3d point = P(kInputPoint).GetVec3d(ctx);
    const vorn::Vec3d end = P(kAxisEnd).GetVec3d(ctx);
    double rIn = P(kInnerRadius).GetDouble(ctx);
    double rOut = P(kOuterRadius).GetDouble(ctx);
    const double axialScale = P(kAxialScale).GetDouble(ctx);
    const double radialScale = P(kRadialScale).GetDouble(ctx);

    const vorn::Vec3d d = point - start;
    const vorn::Vec3d e = end - start;
    // The ring is never thinner than kMinRadius. Written as "replace when below" so that a NaN
    // radius fails the test and is kept.
    if (rIn < kMinRadius) rIn = kMinRadius;
    if (rOut < rIn + kMinRadius) rOut = rIn + kMinRadius;

    const double len = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    const double k = 1 / len;  // a degenerate axis gives NaN throughout
    const vorn::Vec3d n{e.x * k, e.y * k, e.z * k};
    const double a = n.x * d.x + n.y * d.y + n.z * d.z;

    // Rounding can leave the radicand slightly negative on or next to the axis; such a point is on
    // the axis (r = 0), not NaN. A NaN radicand fails the test and stays NaN.
    double radicand = (d.x * d.x + d.y * d.y + d.z * d.z) - a * a;
    if (radicand < 0) radicand = 0;
    double r = std::sqrt(radicand);
    if (r < kMinRadius) r = kMinRadius;

    const double w = vorn::math::Log(rOut / rIn);
    const double t = vorn::math::Log(r / rIn) / w;
    // The radial curve is evaluated before the axial one.
    const double rho = curves[kRadialCurve]->EvalGrey(t) * w * radialScale;
    const double s = a * k;
    const double theta = curves[kAxialCurve]->EvalGrey(s) * axialScale * kTwoPi + rho;

    // Sine and cosine sit in each other's places of the axis-angle matrix: this turns through
    // pi/2 - theta, which is what stored scenes were made with.
    double sn, cs;
    vorn::math::SinCos(theta, sn, cs);
    const double c = 1 - sn;
    const double x = n.x, y = n.y, z = n.z;
    const double m11 = sn + c * (x * x), m12 = c * x * y - cs * z, m13 = c * x * z + cs * y;
    const double m21 = c * x * y + cs * z, m22 = sn + c * (y * y), m23 = c * y * z - cs * x;
    const double m31 = c * x * z - cs * y, m32 = c * y * z + cs * x, m33 = sn + c * (z * z);
    out = {start.x + (m11 * d.x + m12 * d.y + m13 * d.z),
           start.y + (m21 * d.x + m22 * d.y + m23 * d.z),
           start.z + (m31 * d.x + m32 * d.y + m33 * d.z)};
  }
};

using FTwisterPlug = NodePlug<FTwister>;
template <>
vorn::Plugin* NewPlug<kTwister>() {
  return new (std::nothrow) FTwisterPlug;
}

}  // namespace qx
