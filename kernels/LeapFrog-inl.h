// Leapfrog fractal's arithmetic, written once over a lane type (kernels/Lanes.h): the node's Eval
// calls the scalar instantiation, kernels/ModuleBlocks.cpp the vector one of every Highway target.
// Each step reflects each of the three directions in the plane perpendicular to the sum of the
// other two and brings the results back to unit length; the run stops at the first tested squared
// length below Radius² and answers it over Radius², and a run that never escapes answers the last
// |C'|² over Radius² (1 / Radius² when no step runs: a unit direction's squared length).
//
// Lane-wise control by masks: every lane takes the steps until it escapes or reaches its own
// Iterations; an escaped lane keeps the squared length it escaped with, and the loop ends when no
// lane runs. Sums are formed x, y, z; a zero-length direction becomes not-a-number (no guard), and
// not-a-number never escapes.
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard. Pure functions.
#if defined(QX_KERNELS_LEAP_FROG_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_LEAP_FROG_INL_H_
#undef QX_KERNELS_LEAP_FROG_INL_H_
#else
#define QX_KERNELS_LEAP_FROG_INL_H_
#endif

#include <type_traits>

#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
using namespace qx::lanes;
using namespace qx::lanes::HWY_NAMESPACE;

template <class L>
struct Leap3 {
  L x, y, z;
};

template <class L>
HWY_INLINE L LeapDot(const Leap3<L>& u, const Leap3<L>& w) {
  return (u.x * w.x + u.y * w.y) + u.z * w.z;
}
template <class L>
HWY_INLINE Leap3<L> LeapSum(const Leap3<L>& u, const Leap3<L>& w) {
  return {u.x + w.x, u.y + w.y, u.z + w.z};
}
template <class L>
HWY_INLINE Leap3<L> LeapScaled(const Leap3<L>& u, L k) {
  return {u.x * k, u.y * k, u.z * k};
}
// u reflected in the plane through the origin perpendicular to m, whose squared length is s.
template <class L>
HWY_INLINE Leap3<L> LeapReflect(const Leap3<L>& u, const Leap3<L>& m, L s) {
  const L k = LeapDot(u, m) * (2 / s);
  return {u.x - m.x * k, u.y - m.y * k, u.z - m.z * k};
}
// Vec3d::Normalize: times 1 / length, a zero vector left as it is.
template <class L>
HWY_INLINE Leap3<L> LeapNormalize(const Leap3<L>& u) {
  const L len = Sqrt(LeapDot(u, u));
  const auto zero = len == L(0.0);
  const L k = 1 / len;
  if constexpr (std::is_same_v<L, double>) {  // the scalar lane branches, as Normalize does
    if (zero) return u;
    return {u.x * k, u.y * k, u.z * k};
  } else {
    return {Select(zero, u.x, u.x * k), Select(zero, u.y, u.y * k), Select(zero, u.z, u.z * k)};
  }
}

// The run of a, b, c (as given, not yet unit) with the radius and the iteration count (a whole
// number held in the lane).
template <class L>
HWY_INLINE L LeapFrog(Leap3<L> a, Leap3<L> b, Leap3<L> c, L radius, L iterations) {
  // The operators' masks: bools for the scalar lane, which leaves the step at its escape as the
  // loop's test would at the step's end (the same values, less work per sample).
  using M = decltype(L() < L());
  constexpr bool kScalar = std::is_same_v<L, double>;
  a = LeapScaled(a, 1 / Sqrt(LeapDot(a, a)));
  b = LeapScaled(b, 1 / Sqrt(LeapDot(b, b)));
  c = LeapScaled(c, 1 / Sqrt(LeapDot(c, c)));
  const L r2 = radius * radius;
  L v(1.0);  // the escaping squared length, or the last |C'|²
  M running = L(0.0) < iterations;
  // A tested squared length below Radius² ends the lane's run; not-a-number never does. The scalar
  // lane branches: its one escape ends the run, and the branch-free select through the integer
  // registers cost six instructions a test.
  const auto test = [&](L s) {
    if constexpr (kScalar) {
      if (running && s < r2) {
        v = s;
        running = false;
      }
    } else {
      const M escapes = And(running, s < r2);
      v = Select(escapes, s, v);
      running = AndNot(escapes, running);
    }
  };
  for (double n = 1; AnyTrue(running); n += 1) {
    // All three reflections use the directions at the start of the step.
    Leap3<L> m = LeapSum(b, c);
    L s = LeapDot(m, m);
    test(s);
    if (kScalar && !AnyTrue(running)) break;
    Leap3<L> a2 = LeapReflect(a, m, s);
    m = LeapSum(a, c);
    s = LeapDot(m, m);
    test(s);
    if (kScalar && !AnyTrue(running)) break;
    Leap3<L> b2 = LeapReflect(b, m, s);
    m = LeapSum(a, b);
    s = LeapDot(m, m);
    test(s);
    if (kScalar && !AnyTrue(running)) break;
    Leap3<L> c2 = LeapReflect(c, m, s);

    s = LeapDot(a2, a2);
    test(s);
    if (kScalar && !AnyTrue(running)) break;
    a2 = LeapScaled(a2, 1 / Sqrt(s));
    s = LeapDot(b2, b2);
    test(s);
    if (kScalar && !AnyTrue(running)) break;
    b2 = LeapScaled(b2, 1 / Sqrt(s));
    s = LeapDot(c2, c2);
    test(s);
    if (kScalar && !AnyTrue(running)) break;
    c2 = LeapScaled(c2, 1 / Sqrt(s));
    if constexpr (kScalar) {
      v = s;  // the scalar lane is running here: it left the step at its escape
    } else {
      v = Select(running, s, v);
    }

    a = LeapNormalize(a2);
    b = LeapNormalize(b2);
    c = LeapNormalize(c2);
    running = And(running, L(n) < iterations);  // step n + 1 runs while n < Iterations
  }
  return v / r2;
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_LEAP_FROG_INL_H_
