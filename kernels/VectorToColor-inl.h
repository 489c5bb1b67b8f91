// Vector to color's arithmetic, written once over a lane type (kernels/Lanes.h): four components
// looked up in four gradients and mixed by the weights, each divided by their sum
// ((w + z) + y) + x. Every gradient is looked up, also under a zero weight, and nothing is
// clamped: weights may be negative, and weights summing to 0 give not-a-number. The node's Eval
// calls the scalar instantiation (the gradient's own ColourAt), kernels/ModuleBlocks.cpp the vector
// one of every Highway target.
//
// The gradient's look-up over lanes gives ColourAt's bits lane by lane: the span is the last stop
// at or below t, which is one stop whatever finds it (the stops strictly ascend), and its
// interpolation is the gradient's own formula (vorn/GradientSpanAt.inc, included here per target).
// A lane finds its span without branching: among few stops by compares and selects over them,
// among more, on AVX-512, by ColourAt's bucket and steps as masked table look-ups (gathers); below
// AVX-512, where gathers are slow, each lane of a gradient of more stops goes through ColourAt. A t
// not strictly inside takes an end colour (t at or below the first stop the first's, else the
// last's) or, for not-a-number, not-a-number, as ColourAt's out-of-line part.
//
// Re-included once per target (hwy/foreach_target.h), hence the toggling guard. Reads the
// gradients, which must not change meanwhile (their own contract); allocates nothing.
#if defined(QX_KERNELS_VECTOR_TO_COLOR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_VECTOR_TO_COLOR_INL_H_
#undef QX_KERNELS_VECTOR_TO_COLOR_INL_H_
#else
#define QX_KERNELS_VECTOR_TO_COLOR_INL_H_
#endif

#include <limits>
#include <type_traits>

#include "hwy/highway.h"
#include "kernels/Lanes.h"
#include "kernels/LanesHwy-inl.h"
#include "vorn/Gradient.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::HWY_NAMESPACE {
using namespace qx::lanes;

#include "vorn/GradientSpanAt.inc"

// Up to this many stops, a vector lane's span is chosen by a compare and eight selects per inner
// stop; beyond, by the bucket search's look-ups (some ten per vector, whatever the count). On
// AVX-512 the two cost the same at about 38 stops; 6 stops by selects made hex_planet's render
// 8 % faster than by look-ups.
inline constexpr int kGradientSelectStops = 8;

// The colour of the gradient at t (Gradient::ColourAt) over lanes.
template <class L>
HWY_INLINE void GradientColourAt(const vorn::Gradient& g, L t, L& red, L& green, L& blue) {
  if constexpr (std::is_same_v<L, double>) {
    const vorn::Color c = g.ColourAt(t);
    red = c.red, green = c.green, blue = c.blue;
  } else {
    const int count = static_cast<int>(g.Stops().size());
#if !(HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3)
    // Below AVX-512 a gather costs about as much as its loads one by one, and the bucket search
    // over lanes lost to ColourAt's own (AVX2 1.09 times its time): each lane by the scalar
    // instantiation, the same bits by construction.
    // With two lanes or one (below AVX2), the selects too lost to it beyond two stops.
    if (count > (HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2 ? kGradientSelectStops : 2)) {
      namespace ql = qx::lanes::HWY_NAMESPACE;
      HWY_ALIGN double v[4][HWY_MAX_BYTES / sizeof(double)];
      ql::Store(t, v[0]);
      const int lanes = static_cast<int>(ql::LaneCount());
      for (int i = 0; i < lanes; ++i) {
        const vorn::Color c = g.ColourAt(v[0][i]);
        v[1][i] = c.red, v[2][i] = c.green, v[3][i] = c.blue;
      }
      red = ql::Load(v[1]), green = ql::Load(v[2]), blue = ql::Load(v[3]);
      return;
    }
#endif
    const auto& stops = g.Stops();
    const vorn::GradientStop &front = stops.front(), &back = stops.back();
    // Outside: not-a-number, else the first stop's colour at or below it, else the last's.
    const L qnan(std::numeric_limits<double>::quiet_NaN());
    const auto nan = Ne(t, t);
    const auto below = Le(t, L(g.Low()));
    const L endRed = Select(nan, qnan, Select(below, L(front.red), L(back.red)));
    const L endGreen = Select(nan, qnan, Select(below, L(front.green), L(back.green)));
    const L endBlue = Select(nan, qnan, Select(below, L(front.blue), L(back.blue)));
    const auto inside = And(Gt(t, L(g.Low())), Lt(t, L(g.High())));
    if (!AnyTrue(inside)) {  // one stop always, and blocks wholly outside
      red = endRed, green = endGreen, blue = endBlue;
      return;
    }
    const vorn::Gradient::Span* spans = g.Spans();
    L at, dt, r, dr, gr, dg, b, db;
    if (count <= kGradientSelectStops) {
      const vorn::Gradient::Span& s0 = spans[0];
      at = s0.t, dt = s0.dt, r = s0.red, dr = s0.dRed, gr = s0.green, dg = s0.dGreen;
      b = s0.blue, db = s0.dBlue;
      for (int i = 1; i + 1 < count; ++i) {
        const vorn::Gradient::Span& s = spans[i];
        const auto from = Ge(t, L(s.t));
        at = Select(from, L(s.t), at), dt = Select(from, L(s.dt), dt);
        r = Select(from, L(s.red), r), dr = Select(from, L(s.dRed), dr);
        gr = Select(from, L(s.green), gr), dg = Select(from, L(s.dGreen), dg);
        b = Select(from, L(s.blue), b), db = Select(from, L(s.dBlue), db);
      }
    } else {
      // ColourAt's search from the lanes' own buckets, each lane's stop held as the index of its
      // first number among the spans' doubles; lanes outside start at bucket 0 and take no step.
      constexpr double kStep = vorn::Gradient::kSpanDoubles;
      const double* table = &spans[0].t;
      const L scaled = (t - L(g.Low())) * L(g.LaneBucketScale());
      const L bucket = SelectOrZero(inside, Floor(Min(scaled, L(g.LaneLastBucket()))));
      L a = Lookup(g.BucketFirst(), bucket);
      for (;;) {  // forward while the next stop is not beyond t
        const auto step = And(inside, Le(Lookup(table + vorn::Gradient::kSpanDoubles, a), t));
        if (!AnyTrue(step)) break;
        a = a + SelectOrZero(step, L(kStep));
      }
      at = Lookup(table, a);
      for (;;) {  // back while the stop is beyond t
        const auto step = And(inside, Gt(at, t));
        if (!AnyTrue(step)) break;
        a = a - SelectOrZero(step, L(kStep));
        at = Lookup(table, a);
      }
      r = Lookup(table + 1, a), gr = Lookup(table + 2, a), b = Lookup(table + 3, a);
      dt = Lookup(table + 4, a), dr = Lookup(table + 5, a), dg = Lookup(table + 6, a);
      db = Lookup(table + 7, a);
    }
    L ir, ig, ib;
    GradientSpanAt(t, at, dt, r, dr, gr, dg, b, db, ir, ig, ib);
    red = Select(inside, ir, endRed), green = Select(inside, ig, endGreen);
    blue = Select(inside, ib, endBlue);
  }
}

// The gradients of the node's "X color" to "W color", in that order.
struct VectorToColorGradients {
  const vorn::Gradient *x, *y, *z, *w;
};

// A colour of lanes, with the operations the weighted sum uses (vorn::Color's, lane by lane);
// the scalar lane uses vorn::Color itself, so that the per-sample sum is the node's own code.
template <class L>
struct LaneColor {
  L red, green, blue;
  HWY_INLINE LaneColor operator*(L k) const { return {red * k, green * k, blue * k}; }
  HWY_INLINE LaneColor& operator+=(const LaneColor& o) {
    red = red + o.red, green = green + o.green, blue = blue + o.blue;
    return *this;
  }
};
template <class L>
using ColorOf = std::conditional_t<std::is_same_v<L, double>, vorn::Color, LaneColor<L>>;

template <class L>
HWY_INLINE ColorOf<L> GradientColour(const vorn::Gradient& g, L t) {
  if constexpr (std::is_same_v<L, double>) {
    return g.ColourAt(t);
  } else {
    ColorOf<L> c;
    GradientColourAt(g, t, c.red, c.green, c.blue);
    return c;
  }
}

// The colour of the components (x, y, z, w) under the weights (wx, wy, wz, ww).
template <class L>
HWY_INLINE ColorOf<L> VectorToColor(const VectorToColorGradients& g, L x, L y, L z, L w, L wx, L wy,
                                    L wz, L ww) {
  const L k = 1 / (((ww + wz) + wy) + wx);
  // The look-ups are inline, so that the sum stays in registers across them.
  ColorOf<L> sum = GradientColour(*g.x, x) * (wx * k);
  sum += GradientColour(*g.y, y) * (wy * k);
  sum += GradientColour(*g.z, z) * (wz * k);
  sum += GradientColour(*g.w, w) * (ww * k);
  return sum;
}

}  // namespace qx::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_VECTOR_TO_COLOR_INL_H_
