// The arithmetic of "Normal map" and "Hillshade" (docs/hostnodes.md), written once over a lane
// type (kernels/Lanes.h): the frame's tangents, the four points a step away, the normal from the
// heights there and the light on it. Relief.cpp's per-sample Eval calls the scalar instantiation
// (L = double); ReliefBlocks.cpp compiles the vector one for every Highway target, over the
// batched evaluator's rows. Only + − × ÷, Sqrt, Abs, Neg, compares and selects, in the order the
// per-sample node has always used: the same bits in every lane. The frame is a parameter's value,
// the same for every lane of a call, so it is a branch; the choices within a frame are selects.
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard. Pure functions.
#if defined(QXHOST_RELIEF_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QXHOST_RELIEF_KERNELS_INL_H_
#undef QXHOST_RELIEF_KERNELS_INL_H_
#else
#define QXHOST_RELIEF_KERNELS_INL_H_
#endif

#include "hostnodes/ReliefBlocks.h"
#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qxhost::relief::HWY_NAMESPACE {

using namespace qx::lanes;                 // the scalar lane
using namespace qx::lanes::HWY_NAMESPACE;  // the vector lane

template <class L>
struct V3 {
  L x, y, z;
};

// The framework's Vec3d::Normalize: times 1 / sqrt((x·x + y·y) + z·z), the zero vector kept.
template <class L>
HWY_INLINE V3<L> Normalized(const V3<L>& v) {
  const L len = Sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
  const auto zero = Eq(len, L(0.0));
  const L k = L(1.0) / len;
  return {Select(zero, v.x, v.x * k), Select(zero, v.y, v.y * k), Select(zero, v.z, v.z * k)};
}

template <class L>
HWY_INLINE V3<L> Cross(const V3<L>& a, const V3<L>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The frame: e the first tangent, n the second.
template <class L>
struct Tangents {
  V3<L> e, n;
};

// East about the z axis and north; at the poles (x = y = 0) east is +y.
template <class L>
HWY_INLINE Tangents<L> SphereTangents(const V3<L>& p) {
  const auto pole = And(Eq(p.x, L(0.0)), Eq(p.y, L(0.0)));
  const V3<L> e =
      Normalized(V3<L>{Select(pole, L(0.0), Neg(p.y)), Select(pole, L(1.0), p.x), L(0.0)});
  return {e, Cross(Normalized(p), e)};
}

// A cube face's right and up in the world, as the cube projection lays the face out; the face is
// the position's largest component by magnitude (the first of equal ones).
template <class L>
HWY_INLINE Tangents<L> CubeTangents(const V3<L>& p) {
  const L ax = Abs(p.x), ay = Abs(p.y), az = Abs(p.z);
  const auto xFace = And(Ge(ax, ay), Ge(ax, az));
  const auto yFace = AndNot(xFace, Ge(ay, az));
  const L zero(0.0), one(1.0), minus(-1.0);
  // x face: e (0, 0, ∓1), n (0, 1, 0); y face: e (1, 0, 0), n (0, 0, ∓1); z face: e (±1, 0, 0),
  // n (0, 1, 0).
  const L xe = Select(Ge(p.x, zero), minus, one), ye = Select(Ge(p.y, zero), minus, one);
  const L ze = Select(Ge(p.z, zero), one, minus);
  return {{Select(xFace, zero, Select(yFace, one, ze)), zero, Select(xFace, xe, zero)},
          {zero, Select(yFace, zero, one), Select(yFace, ye, zero)}};
}

// The frame at p: the sphere's, the cube's, or the plane's given tangent and bitangent.
template <class L>
HWY_INLINE Tangents<L> FrameAt(int frame, const V3<L>& p, const V3<L>& tangent,
                               const V3<L>& bitangent) {
  if (frame == kPlaneFrame) return {tangent, bitangent};
  if (frame == kCubeFrame) return CubeTangents(p);
  return SphereTangents(p);
}

// The frame is on a sphere (the points are brought back to the sample's radius) but for the plane.
inline bool OnSphere(int frame) { return frame != kPlaneFrame; }

// The sample's radius, sqrt((x·x + y·y) + z·z).
template <class L>
HWY_INLINE L Radius(const V3<L>& p) {
  return Sqrt((p.x * p.x + p.y * p.y) + p.z * p.z);
}

// p + a·e + b·n, brought back to the sphere of radius r when onSphere.
template <class L>
HWY_INLINE V3<L> PointAt(const V3<L>& p, const Tangents<L>& t, L a, L b, bool onSphere, L r) {
  V3<L> q{(p.x + t.e.x * a) + t.n.x * b, (p.y + t.e.y * a) + t.n.y * b,
          (p.z + t.e.z * a) + t.n.z * b};
  if (onSphere) {
    const L k = r / Sqrt((q.x * q.x + q.y * q.y) + q.z * q.z);
    q = {q.x * k, q.y * k, q.z * k};
  }
  return q;
}

// The four points a step h away, in the order the heights are passed to SurfaceNormal:
// (h, 0), (−h, 0), (0, h), (0, −h).
template <class L>
HWY_INLINE void FourPoints(const V3<L>& p, const Tangents<L>& t, L h, bool onSphere,
                           V3<L> (&out)[4]) {
  const L r = Radius(p), zero(0.0), minus = Neg(h);
  out[0] = PointAt(p, t, h, zero, onSphere, r);
  out[1] = PointAt(p, t, minus, zero, onSphere, r);
  out[2] = PointAt(p, t, zero, h, onSphere, r);
  out[3] = PointAt(p, t, zero, minus, onSphere, r);
}

// The unit normal in the frame (first tangent, second tangent, up) from the heights at the four
// points: the central differences times Strength / (h + h).
template <class L>
HWY_INLINE V3<L> SurfaceNormal(L h, L strength, L east, L west, L north, L south) {
  const L k = strength / (h + h);
  const L gx = (east - west) * k;
  const L gy = (north - south) * k;
  return Normalized(V3<L>{Neg(gx), Neg(gy), L(1.0)});
}

// The normal map's colour: 0.5 + 0.5 · N, green towards the second tangent.
template <class L>
HWY_INLINE V3<L> NormalColor(const V3<L>& v) {
  return {L(0.5) + L(0.5) * v.x, L(0.5) + L(0.5) * v.y, L(0.5) + L(0.5) * v.z};
}

// The light on the surface, max(0, N · l) with a not-a-number kept, from the sines and cosines
// of the azimuth and the altitude.
template <class L>
HWY_INLINE L Shade(const V3<L>& v, L azSin, L azCos, L altSin, L altCos) {
  const L d = (v.x * (azSin * altCos) + v.y * (azCos * altCos)) + v.z * altSin;
  return Select(Ne(d, d), d, Select(Gt(d, L(0.0)), d, L(0.0)));
}

}  // namespace qxhost::relief::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QXHOST_RELIEF_KERNELS_INL_H_
