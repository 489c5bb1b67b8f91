// Twister's arithmetic, written once over a lane type (kernels/Lanes.h), in three stages around the
// correctly rounded log and sincos (vorn::math::Log and SinCos, whose block functions give the same
// bits) and the curves' look-ups (kernels/Curves-inl.h): the node's Eval calls the scalar
// instantiation with the scalar functions between the stages, kernels/ModuleBlocks.cpp the vector
// one of every Highway target with the math's block functions.
//
// The point is turned about the axis from start to end: its distance r from the axis (at least
// kTwistMinRadius) gives t = log(r / rIn) / log(rOut / rIn) on the radial curve, its position along
// the axis s = a / |e| on the axial curve, and the angle θ = axial(s)·axialScale·2π +
// radial(t)·w·radialScale. Sine and cosine sit in each other's places of the axis-angle matrix: it
// turns through π/2 − θ, which is what stored scenes were made with.
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard. Reads the curves,
// which must not change meanwhile; pure otherwise.
#if defined(QX_KERNELS_TWISTER_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_TWISTER_INL_H_
#undef QX_KERNELS_TWISTER_INL_H_
#else
#define QX_KERNELS_TWISTER_INL_H_
#endif

#include "kernels/Curves-inl.h"
#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
using namespace qx::lanes;
using namespace qx::lanes::HWY_NAMESPACE;

inline constexpr double kTwistTwoPi = 6.283185307179586;
inline constexpr double kTwistMinRadius = 0.001;

// What the first stage leaves: the point from the start d, the axis's unit direction n, the
// position along it a, 1 / |axis| k, and log's two arguments.
template <class L>
struct TwistFrame {
  L dx, dy, dz, nx, ny, nz, a, k, ringRatio, radiusRatio;
};

template <class L>
HWY_INLINE TwistFrame<L> TwistFrameOf(L px, L py, L pz, L sx, L sy, L sz, L ex, L ey, L ez, L rIn,
                                      L rOut) {
  TwistFrame<L> f;
  f.dx = px - sx;
  f.dy = py - sy;
  f.dz = pz - sz;
  const L axx = ex - sx, axy = ey - sy, axz = ez - sz;
  // The ring is never thinner than kTwistMinRadius. "Replace when below", so that a NaN radius
  // fails the test and is kept.
  rIn = Select(Lt(rIn, L(kTwistMinRadius)), L(kTwistMinRadius), rIn);
  const L rMin = rIn + kTwistMinRadius;
  rOut = Select(Lt(rOut, rMin), rMin, rOut);
  f.k = 1 / Sqrt((axx * axx + axy * axy) + axz * axz);  // a degenerate axis gives NaN throughout
  f.nx = axx * f.k;
  f.ny = axy * f.k;
  f.nz = axz * f.k;
  f.a = (f.nx * f.dx + f.ny * f.dy) + f.nz * f.dz;
  // Rounding can leave the radicand slightly negative on or next to the axis; such a point is on
  // the axis (r = 0), not NaN. A NaN radicand fails the test and stays NaN.
  L radicand = ((f.dx * f.dx + f.dy * f.dy) + f.dz * f.dz) - f.a * f.a;
  radicand = Select(Lt(radicand, L(0.0)), L(0.0), radicand);
  L r = Sqrt(radicand);
  r = Select(Lt(r, L(kTwistMinRadius)), L(kTwistMinRadius), r);
  f.ringRatio = rOut / rIn;
  f.radiusRatio = r / rIn;
  return f;
}

// The angle from the two logs (w = log(rOut / rIn), lr = log(r / rIn)); the radial curve first.
template <class L>
HWY_INLINE L TwistAngle(const vorn::CurveHolder& axial, const vorn::CurveHolder& radial,
                        const TwistFrame<L>& f, L w, L lr, L axialScale, L radialScale) {
  const L t = lr / w;
  const L rho = EvalGrey(radial, t) * w * radialScale;
  const L s = f.a * f.k;
  return EvalGrey(axial, s) * axialScale * kTwistTwoPi + rho;
}

// The turned point from sin θ and cos θ, about the start.
template <class L>
HWY_INLINE void TwistTurn(const TwistFrame<L>& f, L sx, L sy, L sz, L sn, L cs, L& ox, L& oy,
                          L& oz) {
  const L c = 1 - sn;
  const L x = f.nx, y = f.ny, z = f.nz;
  const L m11 = sn + c * (x * x), m12 = c * x * y - cs * z, m13 = c * x * z + cs * y;
  const L m21 = c * x * y + cs * z, m22 = sn + c * (y * y), m23 = c * y * z - cs * x;
  const L m31 = c * x * z - cs * y, m32 = c * y * z + cs * x, m33 = sn + c * (z * z);
  ox = sx + ((m11 * f.dx + m12 * f.dy) + m13 * f.dz);
  oy = sy + ((m21 * f.dx + m22 * f.dy) + m23 * f.dz);
  oz = sz + ((m31 * f.dx + m32 * f.dy) + m33 * f.dz);
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_TWISTER_INL_H_
