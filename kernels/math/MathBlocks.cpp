// The block functions of kernels/math/MathBlocks.h, compiled once per Highway target: each block
// of LaneCount() arguments runs the fast path's template (Math-inl.h) on Lanes, with a harmless
// argument in the lanes the fast path does not take; the lanes whose fast path did not decide are
// then finished by vorn::math's scalar functions, which give the same bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/math/MathBlocks.cpp"
#include "kernels/math/MathBlocks.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "kernels/LanesHwy-inl.h"
#include "kernels/math/Math-inl.h"
#include "kernels/math/WordsHwy-inl.h"
#include "vorn/Math.h"

#ifndef QX_KERNELS_MATH_BLOCKS_ONCE
#define QX_KERNELS_MATH_BLOCKS_ONCE
namespace qx::kernels::math {
// The widest vector's lane count (AVX-512: 8), for the tail's and the fallback's buffers.
inline constexpr std::size_t kMaxLanes = 8;
}  // namespace qx::kernels::math
#endif

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::math::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using qx::lanes::HWY_NAMESPACE::D;
using qx::lanes::HWY_NAMESPACE::Lane;
using qx::lanes::HWY_NAMESPACE::LaneCount;
using qx::lanes::HWY_NAMESPACE::Load;
using qx::lanes::HWY_NAMESPACE::Mask;
using qx::lanes::HWY_NAMESPACE::Store;

static_assert(HWY_MAX_BYTES / sizeof(double) <= kMaxLanes);

// The arguments a block's spare lanes get: fast-path arguments of every function here.
constexpr double kPad = 2.0;

// One block of lanes: body(x, r, ok) computes every output r[o] from the inputs x[k] and says in
// ok[o] which lanes it decided; the others are output o of slow(args, r), the scalar function of
// the lane's inputs. count is the
// number of lanes that are arguments (the others are padding).
template <size_t In, size_t Out, class Body, class Slow>
HWY_INLINE void Block(const Lane (&x)[In], double* const (&out)[Out], size_t at, size_t count,
                      const Body& body, const Slow& slow) {
  Lane r[Out];
  Mask ok[Out];
  body(x, r, ok);
  for (size_t o = 0; o < Out; ++o) Store(r[o], out[o] + at);
  Mask all = ok[0];
  for (size_t o = 1; o < Out; ++o) all = And(all, ok[o]);
  if (AllTrue(all)) [[likely]]
    return;
  // The inputs from the registers: an output may have overwritten its input.
  alignas(64) double args[In][kMaxLanes] = {};
  for (size_t k = 0; k < In; ++k) Store(x[k], args[k]);
  uint8_t bits[Out][(kMaxLanes + 7) / 8] = {};
  for (size_t o = 0; o < Out; ++o) hn::StoreMaskBits(D(), ok[o].m, bits[o]);
  for (size_t j = 0; j < count; ++j) {
    bool done = true;
    for (size_t o = 0; o < Out; ++o) done = done && ((bits[o][j / 8] >> (j % 8)) & 1);
    if (done) continue;
    double a[In], res[Out];
    for (size_t k = 0; k < In; ++k) a[k] = args[k][j];
    slow(a, res);
    for (size_t o = 0; o < Out; ++o)
      if (!((bits[o][j / 8] >> (j % 8)) & 1)) out[o][at + j] = res[o];
  }
}

template <size_t In, size_t Out, class Body, class Slow>
HWY_INLINE void Run(const double* const (&in)[In], double* const (&out)[Out], size_t n,
                    const Body& body, const Slow& slow) {
#if HWY_TARGET == HWY_SCALAR
  // One lane: the scalar function (the template's double instantiation) is the block, and the
  // lane's bookkeeping would only add to it.
  (void)body;
  for (size_t i = 0; i < n; ++i) {
    double a[In];
    for (size_t k = 0; k < In; ++k) a[k] = in[k][i];
    double r[Out];
    slow(a, r);
    for (size_t o = 0; o < Out; ++o) out[o][i] = r[o];
  }
  return;
#endif
  const size_t lanes = LaneCount();
  size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    Lane x[In];
    for (size_t k = 0; k < In; ++k) x[k] = Load(in[k] + i);
    Block(x, out, i, lanes, body, slow);
  }
  if (i == n) return;
  // The tail, padded to a whole vector in buffers of this frame.
  const size_t rest = n - i;
  alignas(64) double src[In][kMaxLanes], dst[Out][kMaxLanes];
  Lane x[In];
  for (size_t k = 0; k < In; ++k) {
    for (size_t j = 0; j < lanes; ++j) src[k][j] = j < rest ? in[k][i + j] : kPad;
    x[k] = Load(src[k]);
  }
  double* tail[Out];
  for (size_t o = 0; o < Out; ++o) tail[o] = dst[o];
  double* const(&tailRef)[Out] = tail;
  Block(x, tailRef, 0, rest, body, slow);
  for (size_t o = 0; o < Out; ++o)
    for (size_t j = 0; j < rest; ++j) out[o][i + j] = dst[o][j];
}

// A block none of whose lanes the fast path takes (huge sin arguments, say) skips it: every
// output is the scalar function's.
template <size_t Out>
HWY_INLINE bool Skip(Mask fast, Lane (&r)[Out], Mask (&ok)[Out]) {
  if (AnyTrue(fast)) [[likely]]
    return false;
  for (size_t o = 0; o < Out; ++o) {
    r[o] = Lane(0.0);
    ok[o] = fast;
  }
  return true;
}

// sin and cos: |x| in [2^-26, 2^22) here; smaller, larger and not finite by the scalar function.
HWY_INLINE Lane SinCosArgument(Lane x, Mask& fast) {
  const Lane ax = Abs(x);
  fast = And(ax >= 0x1p-26, ax < 0x1p22);
  return Select(fast, x, Lane(kPad));
}

void SinLanes(const double* x, double* sin, size_t n) {
  Run<1, 1>(
      {x}, {sin}, n,
      [](const Lane(&a)[1], Lane(&r)[1], Mask(&ok)[1]) {
        Mask fast;
        const Lane x = SinCosArgument(a[0], fast);
        if (Skip(fast, r, ok)) return;
        const Reduced<Lane> red = ReduceMedium(x);
        ok[0] = And(fast, Round(SinFrom(red, SplitArg(red)), r[0]));
      },
      [](const double* a, double* r) { r[0] = vorn::math::Sin(a[0]); });
}

void CosLanes(const double* x, double* cos, size_t n) {
  Run<1, 1>(
      {x}, {cos}, n,
      [](const Lane(&a)[1], Lane(&r)[1], Mask(&ok)[1]) {
        Mask fast;
        const Lane x = SinCosArgument(a[0], fast);
        if (Skip(fast, r, ok)) return;
        const Reduced<Lane> red = ReduceMedium(x);
        ok[0] = And(fast, Round(CosFrom(red, SplitArg(red)), r[0]));
      },
      [](const double* a, double* r) { r[0] = vorn::math::Cos(a[0]); });
}

void SinCosLanes(const double* x, double* sin, double* cos, size_t n) {
  Run<1, 2>(
      {x}, {sin, cos}, n,
      [](const Lane(&a)[1], Lane(&r)[2], Mask(&ok)[2]) {
        Mask fast;
        const Lane x = SinCosArgument(a[0], fast);
        if (Skip(fast, r, ok)) return;
        const Reduced<Lane> red = ReduceMedium(x);
        const SinCosArg<Lane> g = SplitArg(red);
        ok[0] = And(fast, Round(SinFrom(red, g), r[0]));
        ok[1] = And(fast, Round(CosFrom(red, g), r[1]));
      },
      [](const double* a, double* r) { vorn::math::SinCos(a[0], r[0], r[1]); });
}

// atan2: finite, nonzero y and x here.
void Atan2Lanes(const double* y, const double* x, double* out, size_t n) {
  Run<2, 1>(
      {y, x}, {out}, n,
      [](const Lane(&a)[2], Lane(&r)[1], Mask(&ok)[1]) {
        const Mask fast =
            And(And(Abs(a[0]) <= DBL_MAX, Abs(a[1]) <= DBL_MAX), And(a[0] != 0, a[1] != 0));
        if (Skip(fast, r, ok)) return;
        const Atan2Result<Lane> res =
            Atan2Core(Select(fast, a[0], Lane(kPad)), Select(fast, a[1], Lane(kPad)));
        ok[0] = And(And(fast, res.ok), Round(res.a, r[0]));
      },
      [](const double* a, double* r) { r[0] = vorn::math::Atan2(a[0], a[1]); });
}

// log: positive, finite x other than 1 here.
void LogLanes(const double* x, double* out, size_t n) {
  Run<1, 1>(
      {x}, {out}, n,
      [](const Lane(&a)[1], Lane(&r)[1], Mask(&ok)[1]) {
        const Mask fast = And(And(a[0] > 0, a[0] <= DBL_MAX), a[0] != 1);
        if (Skip(fast, r, ok)) return;
        ok[0] = And(fast, Round(LogCore(Select(fast, a[0], Lane(kPad))), r[0]));
      },
      [](const double* a, double* r) { r[0] = vorn::math::Log(a[0]); });
}

// pow: finite x and y, x not 0 or +-1, y not 0, and y an integer where x < 0; the scalar
// function's single operations (y = 1, 2, -1, 1/2) as it makes them.
void PowLanes(const double* x, const double* y, double* out, size_t n) {
  Run<2, 1>(
      {x, y}, {out}, n,
      [](const Lane(&a)[2], Lane(&r)[1], Mask(&ok)[1]) {
        const Lane x = a[0], y = a[1], ax = Abs(x), ay = Abs(y);
        const Mask finite =
            And(And(And(ax > 0, ax <= DBL_MAX), ay <= DBL_MAX), And(ax != 1, y != 0));
        // Integers: every double from 2^53 on is an even one.
        const Mask integer = Floor(ay) == ay;
        const Mask odd = And(integer, Floor(ay * 0.5) * 2 != ay);
        const Mask xneg = IsNegative(x);
        const Mask fast = AndNot(AndNot(integer, xneg), finite);
        if (Skip(fast, r, ok)) return;
        Lane p;
        const Mask decided =
            PowFast(Select(fast, ax, Lane(kPad)), Select(fast, y, Lane(kPad)), And(xneg, odd), p);
        const Mask one = y == 1, two = y == 2, minusOne = y == -1, half = y == 0.5;
        r[0] =
            Select(one, x, Select(two, x * x, Select(minusOne, 1 / x, Select(half, Sqrt(x), p))));
        ok[0] = And(fast, Or(decided, Or(Or(one, two), Or(minusOne, half))));
      },
      [](const double* a, double* r) { r[0] = vorn::math::Pow(a[0], a[1]); });
}

}  // namespace qx::kernels::math::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qx::kernels::math {

HWY_EXPORT(SinLanes);
HWY_EXPORT(CosLanes);
HWY_EXPORT(SinCosLanes);
HWY_EXPORT(Atan2Lanes);
HWY_EXPORT(LogLanes);
HWY_EXPORT(PowLanes);

void SinBlock(const double* x, double* sin, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(SinLanes)(x, sin, n);
}
void CosBlock(const double* x, double* cos, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(CosLanes)(x, cos, n);
}
void SinCosBlock(const double* x, double* sin, double* cos, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(SinCosLanes)(x, sin, cos, n);
}
void Atan2Block(const double* y, const double* x, double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(Atan2Lanes)(y, x, out, n);
}
void LogBlock(const double* x, double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(LogLanes)(x, out, n);
}
void PowBlock(const double* x, const double* y, double* out, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(PowLanes)(x, y, out, n);
}

}  // namespace qx::kernels::math
#endif  // HWY_ONCE
