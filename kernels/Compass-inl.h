// Compass heading's arithmetic, written once over a lane type (kernels/Lanes.h), around the
// correctly rounded atan2 (vorn::math::Atan2, whose block function gives the same bits): the
// node's Eval calls the scalar instantiation and the scalar Atan2, kernels/ModuleBlocks.cpp the
// vector one of every Highway target and the math's Atan2Block.
//
// The local frame at the position P: east e = (−P.y, P.x, 0), P and the direction D brought to
// unit length (1 / Length, no guard: a degenerate input gives not-a-number), D's horizontal part
// h = D − (P·D) P; east = e·h, north = P·(e × h), and the heading 180 − atan2(east, P·(h × e)) in
// degrees. Dot products are summed z, y, x; lengths x, y, z (Vec3d::Length).
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard. Pure functions.
#if defined(QX_KERNELS_COMPASS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_COMPASS_INL_H_
#undef QX_KERNELS_COMPASS_INL_H_
#else
#define QX_KERNELS_COMPASS_INL_H_
#endif

#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
using namespace qx::lanes;
using namespace qx::lanes::HWY_NAMESPACE;

inline constexpr double kCompassDegreesPerRadian = 57.29577951308232;

template <class L>
struct Compass3 {
  L x, y, z;
};

template <class L>
HWY_INLINE L CompassDot(const Compass3<L>& u, const Compass3<L>& w) {
  return (u.z * w.z + u.y * w.y) + u.x * w.x;
}
// vorn::CrossProd's components.
template <class L>
HWY_INLINE Compass3<L> CompassCross(const Compass3<L>& a, const Compass3<L>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v times 1 / Vec3d::Length(v).
template <class L>
HWY_INLINE Compass3<L> CompassUnit(const Compass3<L>& v) {
  const L k = 1 / Sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
  return {v.x * k, v.y * k, v.z * k};
}

template <class L>
struct CompassFrame {
  Compass3<L> p, e, h;
  L east;
};
template <class L>
HWY_INLINE CompassFrame<L> CompassFrameOf(const Compass3<L>& position,
                                          const Compass3<L>& direction) {
  CompassFrame<L> f;
  f.e = CompassUnit(Compass3<L>{-position.y, position.x, L(0.0)});
  f.p = CompassUnit(position);
  const Compass3<L> d = CompassUnit(direction);
  const L s = CompassDot(f.p, d);
  f.h = {d.x - s * f.p.x, d.y - s * f.p.y, d.z - s * f.p.z};
  f.east = CompassDot(f.e, f.h);
  return f;
}
// atan2's second argument for the heading: minus the north component.
template <class L>
HWY_INLINE L CompassMinusNorth(const CompassFrame<L>& f) {
  return CompassDot(f.p, CompassCross(f.h, f.e));
}
template <class L>
HWY_INLINE L CompassNorth(const CompassFrame<L>& f) {
  return CompassDot(f.p, CompassCross(f.e, f.h));
}
// The heading from atan2(east, CompassMinusNorth).
template <class L>
HWY_INLINE L CompassHeading(L angle) {
  return 180 - angle * kCompassDegreesPerRadian;
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_COMPASS_INL_H_
