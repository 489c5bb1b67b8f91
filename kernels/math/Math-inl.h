// The fast paths of vorn/Math.h's correctly rounded functions, written once over the lane type L
// (kernels/Lanes.h; its words in kernels/math/Words.h): the framework's scalar functions
// instantiate them for double (framework/src/Math.cpp, which adds the special values, the large
// reduction of sin and cos and the MPFR fallback), the block functions for every Highway target
// (kernels/math/MathBlocks.cpp). Each returns the result as an unevaluated sum hi + lo of two
// doubles with a bound err on its error; the rounding test (Round) then gives the correctly rounded
// double, or says that the lane must be finished by the scalar function.
//
// The arithmetic: double-double steps (Knuth's and Dekker's error-free sums, Dekker's product on
// Veltkamp halves) of + - * / alone, each correctly rounded, contraction off; the integer work
// (exponents, table indices, signs) on the words of the lanes, exact. So a lane's every
// intermediate value is the same in every lane width, and a vector lane that passes the rounding
// test gives the scalar function's bits (as any lane would: the correctly rounded result is
// unique).
//
// Error bounds (relative to the result unless said): each kernel's sum is bounded below 2^-68 by
// counting its roundings (about 2^-71 each on terms at most 2^-17 of the result) and its series'
// first omitted term (below 2^-75); the rounding test uses 2^-66, a margin of four. Pow's bound is
// |y log x| 2^-73 + 2^-76 (its log within 2^-75, its exp within 2^-80), tested before the final
// scaling by a power of two. tests/math checks the bounds against MPFR on millions of arguments.
//
// Lane-wise choices are selects; a rare case is computed under `if (AnyTrue(...))`, which for the
// scalar lane is the branch it always was. A lane out of a function's domain here must be given a
// harmless argument by the caller (the block functions put 2 there and finish the lane
// by the scalar function), so that every table index stays in its table.
//
// Threads and ownership: pure functions of their arguments over constant tables; no state.
//
// Re-included per target (hwy/foreach_target.h): the templates live in
// qx::kernels::math::HWY_NAMESPACE; for the scalar lane any one instantiation serves (the
// framework's is the static target's, compiled with the baseline flags).
#if defined(QX_KERNELS_MATH_MATH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QX_KERNELS_MATH_MATH_INL_H_
#undef QX_KERNELS_MATH_MATH_INL_H_
#else
#define QX_KERNELS_MATH_MATH_INL_H_
#endif

#include <cfloat>
#include <cstdint>
#include <limits>
#include <utility>

#include "hwy/highway.h"
#include "kernels/Lanes.h"
#include "kernels/math/MathTables.h"
#include "kernels/math/Words.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::math::HWY_NAMESPACE {

using namespace qx::lanes;
namespace tb = qx::kernels::math::tables;

template <class L>
using WordOf = decltype(ToWord(std::declval<L>()));
// The mask of the compare operators (bool for double: the scalar functions branch on the rounding
// test, and their few selects sit behind branches that settle them).
template <class L>
using CmpOf = decltype(std::declval<L>() < std::declval<L>());

// The kernels' bound, with room for the rounding of lo +- err in the test.
inline constexpr double kEps = 0x1.01p-66;
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;
inline constexpr std::uint64_t kFraction = (std::uint64_t(1) << 52) - 1;
inline constexpr double kVeltkamp = 134217729.0;  // 2^27 + 1: splits a double into 26-bit halves
inline constexpr double kShift = 0x1.8p52;        // adding it rounds to an integer

template <class L>
struct DDv {
  L hi, lo;
};

// a + b exactly, when |a| >= |b| or a = 0.
template <class L>
HWY_INLINE DDv<L> FastTwoSum(L a, L b) {
  const L s = a + b;
  return {s, b - (s - a)};
}
// a + b exactly.
template <class L>
HWY_INLINE DDv<L> TwoSum(L a, L b) {
  const L s = a + b;
  const L bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
// a * b exactly, when neither the product nor its error term leaves the normal range (|a|, |b| <
// 2^996 for the halves).
template <class L>
HWY_INLINE DDv<L> TwoProd(L a, L b) {
  const L ta = kVeltkamp * a, tb2 = kVeltkamp * b;
  const L ah = ta - (ta - a), al = a - ah;
  const L bh = tb2 - (tb2 - b), bl = b - bh;
  const L p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
// a with its lowest `bits` fraction bits cleared: a head of 53 - bits significant bits.
template <class L>
HWY_INLINE L Head(L a, int bits) {
  using W = WordOf<L>;
  return ToLane(ToWord(a) & W(~((std::uint64_t(1) << bits) - 1)));
}
template <class L>
HWY_INLINE DDv<L> FlipSigns(CmpOf<L> m, const DDv<L>& v) {
  return {FlipSign(m, v.hi), FlipSign(m, v.lo)};
}

// A fast path's result: the exact value lies within err of hi + lo (|lo| below an ulp of hi).
template <class L>
struct Approx {
  L hi, lo, err;
};

// The rounding test: true, with out the correctly rounded value, where the exact value rounds to a
// single double.
template <class L>
HWY_INLINE CmpOf<L> Round(const Approx<L>& v, L& out) {
  const L up = v.hi + (v.lo + v.err);
  const L down = v.hi + (v.lo - v.err);
  out = up;
  return up == down;
}

// ---- sin and cos ----------------------------------------------------------------------------

// x = q pi/2 + r modulo 2 pi, with r within err (absolute) of r.hi + r.lo, |r| <= pi/4 + a hair;
// q in 0..3.
template <class L>
struct Reduced {
  DDv<L> r;
  WordOf<L> q;
  L err;
};

// |x| < 2^22 (Cody and Waite; for |x| <= pi/4, k = 0 and r = x): k = x * 2/pi rounded, r = x - k
// pi/2 with pi/2 in pieces whose products by k are exact.
template <class L>
HWY_INLINE Reduced<L> ReduceMedium(L x) {
  constexpr double kInvPio2 = 0x1.45f306dc9c883p-1;  // 2/pi, only to choose k
  const L shifted = x * kInvPio2 + kShift;
  const L k = shifted - kShift;
  const L r0 = x - k * tb::kPio2C1;  // exact: a multiple of ulp(x) no larger than |x|
  const DDv<L> s = TwoSum(r0, -(k * tb::kPio2C2));
  const DDv<L> t = TwoSum(s.hi, -(k * tb::kPio2C3));
  const L lo = (s.lo + t.lo) - k * tb::kPio2C4;
  const DDv<L> r = TwoSum(t.hi, lo);
  // k times the pieces' shortfall from pi/2 (below 2^-143) and the roundings of lo.
  const L err = 0x1p-118 + 0x1p-102 * Abs(r.hi);
  // The shifted sum's ulp is 1 and 2^51 a multiple of 4: its low bits are k's, two's complement.
  return {r, ToWord(shifted) & 3, err};
}

// |r| = a + b with a = i/256 from the table and |b| <= 2^-9 (and a hair); b = bh + bl, b26 the
// 26-bit head of bh; the table's row for i and the quadrant's parity: u = {sin a, cos a} and v the
// other, each {hi, lo, 26-bit head, hi - head}.
template <class L>
struct SinCosArg {
  L bh, bl, b26, b2;
  WordOf<L> neg;  // 1 where r < 0
  WordOf<L> odd;  // 1 where q is odd
  L sv;           // 1 - 2 odd: v's sign for sin (cos has the other one)
  L u[4], v[4];
};

// The 26-bit head of a table entry hi and the rest hi - head (columns col and col + 1 of kSinCos
// at index i hold them): the scalar lane loads them, a vector lane splits hi itself (Veltkamp),
// cheaper than two gathers. The table generator checks that every stored head is that split, so
// both are the same values.
HWY_INLINE void HeadOf(const double* col, std::uint64_t i, double, double& head, double& rest) {
  head = col[i];
  rest = col[i + 1];
}
template <class L, class W>
HWY_INLINE void HeadOf(const double*, W, L hi, L& head, L& rest) {
  const L t = kVeltkamp * hi;
  head = t - (t - hi);
  rest = hi - head;  // exact
}

template <class L>
HWY_INLINE SinCosArg<L> SplitArg(const Reduced<L>& red) {
  using W = WordOf<L>;
  SinCosArg<L> g;
  const W sign = ToWord(red.r.hi) & W(kSignBit);
  g.neg = sign >> 63;
  const L rh = ToLane(ToWord(red.r.hi) ^ sign), rl = ToLane(ToWord(red.r.lo) ^ sign);
  const W i = TruncToWord(rh * 256 + 0.5);
  g.bh = rh - WordToDouble(i) * (1.0 / 256);  // exact
  const L t = kVeltkamp * g.bh;               // Veltkamp: the head has 26 bits
  g.bl = rl;
  g.b26 = t - (t - g.bh);
  g.b2 = g.bh * g.bh;
  g.odd = red.q & 1;
  g.sv = 1.0 - 2.0 * WordToDouble(g.odd);
  const W row = i << 3, at = g.odd << 2;
  const double* table = &tb::kSinCos[0][0];
  const W ui = row + at, vi = (row + 4) - at;
  for (int c = 0; c < 2; ++c) {
    g.u[c] = Gather(table + c, ui);
    g.v[c] = Gather(table + c, vi);
  }
  HeadOf(table + 2, ui, g.u[0], g.u[2], g.u[3]);
  HeadOf(table + 2, vi, g.v[0], g.v[2], g.v[3]);
  return g;
}

// u cos b + v sin b for u, v = sin a, cos a (sin(a + b)) or cos a, -sin a (cos(a + b)); v's sign
// times sv = +-1. cos b - 1 and sin b - b are Taylor series, alternating, so each is within
// its first omitted term: below 2^-87 and 2^-90 of b. The product v b is the heads' exact product
// plus two small ones.
template <class L>
HWY_INLINE DDv<L> Kernel(const SinCosArg<L>& g, const L* u, const L* v, L sv) {
  const L b2 = g.b2;
  const L s3 = g.bh * b2 * (-1.0 / 6 + b2 * (1.0 / 120 - b2 * (1.0 / 5040)));
  const L d = b2 * (-0.5 + b2 * (1.0 / 24 - b2 * (1.0 / 720))) - g.bh * g.bl;
  const L ph = sv * v[2] * g.b26;
  const L pr = sv * (v[3] * g.bh + v[2] * (g.bh - g.b26));
  const DDv<L> h = FastTwoSum(u[0], ph);  // |u| >= 2^-8 > |ph| but where u = sin 0 = 0
  const L tail = h.lo + pr + u[1] + sv * (v[1] * g.bh + v[0] * (g.bl + s3)) + u[0] * d;
  return FastTwoSum(h.hi, tail);
}

// sin(q pi/2 + r): sin r, cos r, -sin r, -cos r by the quadrant q (which has g.odd's parity or the
// other one: then u and v trade places); cos x is sin of the next quadrant.
template <class L>
HWY_INLINE Approx<L> SinQuadrant(const Reduced<L>& red, const SinCosArg<L>& g, WordOf<L> q,
                                 bool nextQuadrant) {
  using W = WordOf<L>;
  const W odd = q & 1;
  const DDv<L> k = nextQuadrant ? Kernel(g, g.v, g.u, -g.sv) : Kernel(g, g.u, g.v, g.sv);
  // sin(-r) = -sin r, cos(-r) = cos r; then the quadrant's sign.
  const W flip = (((q >> 1) & 1) ^ (g.neg & (odd ^ 1))) << 63;
  const DDv<L> w{ToLane(ToWord(k.hi) ^ flip), ToLane(ToWord(k.lo) ^ flip)};
  return {w.hi, w.lo, kEps * Abs(w.hi) + red.err};
}
template <class L>
HWY_INLINE Approx<L> SinFrom(const Reduced<L>& red, const SinCosArg<L>& g) {
  return SinQuadrant(red, g, red.q, false);
}
template <class L>
HWY_INLINE Approx<L> CosFrom(const Reduced<L>& red, const SinCosArg<L>& g) {
  return SinQuadrant(red, g, (red.q + 1) & 3, true);
}

// ---- atan2 ----------------------------------------------------------------------------------

template <class L>
struct Atan2Result {
  Approx<L> a;
  CmpOf<L> ok;  // false where the smaller-to-larger ratio is below 2^-900: MPFR's
};

// atan2's constant and the sign of atan(num/den) by octant (|y| > |x|, then x < 0): t, pi/2 - t,
// pi - t, pi/2 + t. Internal linkage: nothing of the kernels is exported from the framework.
constexpr double kOctantBase[2][4] = {{0, tb::kPio2.hi, tb::kPi.hi, tb::kPio2.hi},
                                      {0, tb::kPio2.lo, tb::kPi.lo, tb::kPio2.lo}};
constexpr double kOctantSign[4] = {1, -1, -1, 1};

// atan2 of finite, nonzero y and x.
template <class L>
HWY_INLINE Atan2Result<L> Atan2Core(L y, L x) {
  using W = WordOf<L>;
  const L ax = Abs(x), ay = Abs(y);
  // Non-negative doubles order as their bits.
  // swap where |y| > |x|: then num = |x| and den = |y| (Min and Max as the selects).
  const W bx = ToWord(ax), by = ToWord(ay);
  const W swap = (bx - by) >> 63;
  L num = Min(ax, ay), den = Max(ay, ax);
  const L q0 = num / den;
  const auto ok = q0 >= 0x1p-900;
  if (!AnyTrue(ok)) return {{L(0), L(0), L(0)}, ok};
  // Keep the division's products and their error terms in the normal range.
  const auto wide = Not(And(den <= 0x1p400, num >= 0x1p-400));
  if (AnyTrue(wide)) {
    const L f = Select(den < 0x1p-1000, L(0x1p600), L(1));
    num = num * f;
    den = den * f;
    // 2^(1 - e) for den's exponent e.
    const L s = Select(wide, ToLane((W(2047) - (ToWord(den) >> 52)) << 52), L(1));
    num = num * s;
    den = den * s;
  }
  // atan(num/den) = atan c + atan v, v = (num - c den) / (den + c num), c = i/256 next to num/den
  // (c = 0 too: then n = num, dd = den). Rounding at 0.51 rather than 0.5 keeps c within
  // [q/2, 2q] for i >= 1 (q = num/den), so that num - c dh is exact (Sterbenz); |v| <= 0.51/256.
  const W i = TruncToWord(q0 * 256 + 0.49);
  const L c = WordToDouble(i) * (1.0 / 256);
  // c has at most 8 bits, the heads 45: each product is exact.
  const L dh = Head(den, 8), dl = den - dh;
  const L nh = Head(num, 8), nl = num - nh;
  const DDv<L> n = TwoSum(num - c * dh, -(c * dl));
  const DDv<L> b = FastTwoSum(den, c * nh);
  const DDv<L> b2 = FastTwoSum(b.hi, c * nl);
  const DDv<L> dd = FastTwoSum(b2.hi, b.lo + b2.lo);
  // v = n / dd: q1 within an ulp or two of n.hi / dd.hi, its remainder exact, one correction.
  const L rd = 1 / dd.hi;
  const L q1 = n.hi * rd;
  const DDv<L> p = TwoProd(q1, dd.hi);
  const L rem = ((n.hi - p.hi) - p.lo) + n.lo - q1 * dd.lo;
  const DDv<L> v = FastTwoSum(q1, rem * rd);
  // atan v - v to beyond 2^-90 of v.
  const L v2 = v.hi * v.hi;
  const L v3 = v.hi * v2 * (-1.0 / 3 + v2 * (1.0 / 5 + v2 * (-1.0 / 7 + v2 * (1.0 / 9))));
  const double* atan = &tb::kAtan[0].hi;
  const L ahi = Gather(atan, i << 1), alo = Gather(atan + 1, i << 1);
  const DDv<L> h = FastTwoSum(ahi, v.hi);
  const DDv<L> t = FastTwoSum(h.hi, h.lo + alo + v.lo + v3);
  // By the octant: t, pi/2 - t, pi - t, pi/2 + t; the constant is at least pi/2 >= 2t or 0, so
  // nothing cancels.
  const W octant = swap + ((ToWord(x) >> 63) << 1);
  const L st = Pick4(kOctantSign, octant);
  const L baseHi = Pick4(kOctantBase[0], octant), baseLo = Pick4(kOctantBase[1], octant);
  const DDv<L> s = FastTwoSum(baseHi, st * t.hi);
  const DDv<L> w = FastTwoSum(s.hi, s.lo + baseLo + st * t.lo);
  const W sy = ToWord(y) & W(kSignBit);
  return {{ToLane(ToWord(w.hi) ^ sy), ToLane(ToWord(w.lo) ^ sy), kEps * Abs(w.hi)}, ok};
}

// ---- log ------------------------------------------------------------------------------------

// x = 2^e m with m in [0.707, 1.414), m r = 1 + z exactly, r from the cell of m's top bits; for
// log and for pow's log.
template <class L>
struct LogArg {
  L e;                // the exponent, as a double
  L r, logHi, logLo;  // the cell: r, -log r as hi + lo
  DDv<L> z;           // |z| <= 2^-8; z.lo = 0 where r = 1
  DDv<L> sq;          // z.hi^2 within 2^-79 of it
};

// A positive, finite x other than 1 (subnormals scaled into the normal range first).
template <class L>
HWY_INLINE LogArg<L> LogReduce(L x) {
  using W = WordOf<L>;
  W scale(0);  // -54 where x was scaled, in two's complement
  const auto sub = x < DBL_MIN;
  if (AnyTrue(sub)) {
    x = Select(sub, x * 0x1p54, x);
    scale = SelectWord(sub, W(std::uint64_t(0) - 54), W(0));
  }
  LogArg<L> g;
  const W b = ToWord(x);
  const W i = (b >> 44) & 0xff;
  // 1 where i >= kLogHalve: m/2 in [0.707, 1), the exponent one up.
  const W halve = (i + W(256 - tb::kLogHalve)) >> 8;
  g.e = WordToDouble(((b >> 52) - W(1023)) + (halve + scale));
  const L m = ToLane(((b & W(kFraction)) | W(std::uint64_t(1023) << 52)) - (halve << 52));
  const W cell = (i << 1) + i;
  const double* cells = &tb::kLogCells[0][0];
  g.r = Gather(cells, cell);
  g.logHi = Gather(cells + 1, cell);
  g.logLo = Gather(cells + 2, cell);
  // z = m r - 1 exactly: r has 20 bits, m's head 33 and its tail 20.
  const L mh = Head(m, 20), ml = m - mh;
  g.z = TwoSum(mh * g.r - 1, ml * g.r);
  // z.hi^2 = z26^2 + (z.hi + z26)(z.hi - z26): the first exact, the second within 2^-79 of z^2.
  const L t = kVeltkamp * g.z.hi;
  const L z26 = t - (t - g.z.hi);
  g.sq = {z26 * z26, (g.z.hi + z26) * (g.z.hi - z26)};
  return g;
}

// e log 2 - log r + w, w = log1p z: e times the head of log 2 is exact. |e log 2| >= 0.69 > |log r|
// unless e = 0, and |log r| > |log1p z| unless r = 1.
template <class L>
HWY_INLINE DDv<L> LogSum(const LogArg<L>& g, const DDv<L>& w) {
  const DDv<L> a = FastTwoSum(g.e * tb::kLn2Hi, g.logHi);
  const DDv<L> s = FastTwoSum(a.hi, w.hi);
  return FastTwoSum(s.hi, a.lo + s.lo + g.e * tb::kLn2Lo + g.logLo + w.lo);
}

// log of a positive, finite x other than 1.
template <class L>
HWY_INLINE Approx<L> LogCore(L x) {
  const LogArg<L> g = LogReduce(x);
  const DDv<L> z = g.z, sq = g.sq;
  // log1p z = z - z^2/2 + z^3 P(z), |z| <= 2^-8; the series to z^9, within 2^-75 of z.
  const L z2 = z.hi * z.hi;
  const L pa = 1.0 / 3 - 0.25 * z.hi, pb = 0.2 - (1.0 / 6) * z.hi;
  const L pc = 1.0 / 7 - 0.125 * z.hi;
  const L zp = z.hi * z2 * ((pa + z2 * pb) + (z2 * z2) * (pc + z2 * (1.0 / 9)));
  const DDv<L> l = FastTwoSum(z.hi, -0.5 * sq.hi);
  const L ltail = l.lo + z.lo - 0.5 * sq.lo - z.hi * z.lo + zp;
  const DDv<L> v = LogSum(g, {l.hi, ltail});
  L err = kEps * Abs(v.hi);
  // Only the two cells next to 1 fail this: for the scalar lane a well-predicted branch.
  const auto far = Or(g.e != 0, g.r != 1);
  if (!AllTrue(far)) [[unlikely]] {
    // Next to 1 the result is the series alone, and a relative bound would not separate x = 1 + d
    // with d small (the result within d^3 of d - d^2/2, often a midpoint) from a midpoint: bound
    // the roundings themselves. z is exact here (z.lo = 0), the tail's four sums each err by
    // 2^-53 of the sum of its terms' magnitudes, the series' evaluation by 2^-49 of itself, the
    // omitted terms by |z|^10.
    const L terms = Abs(l.lo) + 0.5 * Abs(sq.lo) + Abs(zp);
    const L w2 = z2 * 1.01, z10 = w2 * w2 * (w2 * w2) * w2;
    err = Select(far, err, 0x1p-50 * terms + 0x1p-49 * Abs(zp) + z10 + 0x1p-100 * Abs(v.hi));
  }
  return {v.hi, v.lo, err};
}

// ---- pow ------------------------------------------------------------------------------------

// pow multiplies log x by y, so it needs log x to well beyond Log's bound (an error of d in
// y log x is one of d relative in the result, and |y log x| reaches 745): the same reduction, with
// z^3/3 as a double-double. The remaining roundings: the tail's last sum and the evaluation of
// z^4 Q(z) (below 2^-26 of z) err by below 2^-77 of z, and |log x| >= |z|/2, so the whole stays
// below 2^-75 of log x.
template <class L>
HWY_INLINE DDv<L> LogPrecise(L x) {
  const LogArg<L> g = LogReduce(x);
  const L zh = g.z.hi, z2 = zh * zh;
  const DDv<L> c = TwoProd(zh, g.sq.hi);  // z^3 = c.hi + clo
  const L clo = c.lo + zh * g.sq.lo;
  const DDv<L> c3 = TwoProd(c.hi, L(tb::kThird.hi));
  const L c3lo = c3.lo + (c.hi * tb::kThird.lo + clo * tb::kThird.hi);
  // z^4 (-1/4 + z/5 - ... + z^5/9); the first omitted term, z^10/10, is below 2^-83 of z.
  const L q =
      -0.25 + zh * (0.2 + zh * (-1.0 / 6 + zh * (1.0 / 7 + zh * (-0.125 + zh * (1.0 / 9)))));
  const L rest = (z2 * z2) * q;
  const L dz = g.z.lo * ((1 - zh) + z2);  // z.lo / (1 + z)
  const DDv<L> a1 = FastTwoSum(zh, -0.5 * g.sq.hi);
  const DDv<L> a2 = FastTwoSum(a1.hi, c3.hi);
  const L tail = ((((c3lo - 0.5 * g.sq.lo) + dz) + a1.lo) + a2.lo) + rest;
  return LogSum(g, FastTwoSum(a2.hi, tail));
}

// The power of two of pow's result is carried with a bias, so that its word stays non-negative.
inline constexpr std::uint64_t kExpBias = std::uint64_t(1) << 43;

// exp t = 2^q p for |t| <= 746, p within 2^-80 of p.hi + p.lo: t = k ln2/256 + r with |r| <=
// ln2/512, exp t = 2^(k / 256) 2^(k % 256 / 256) exp r.
template <class L>
struct ExpParts {
  DDv<L> p;
  WordOf<L> q;  // q + kExpBias
};
template <class L>
HWY_INLINE ExpParts<L> ExpCore(const DDv<L>& t) {
  using W = WordOf<L>;
  const L shifted = t.hi * tb::kInvLn2N + kShift;
  const L kd = shifted - kShift;  // |k| < 2^19
  // The shifted sum's fraction is 2^51 + k: its low byte is k mod 256 and the rest, shifted,
  // 2^43 + floor(k / 256).
  const W kw = ToWord(shifted);
  const W j = kw & 255;
  const W q = (kw & W(kFraction)) >> 8;
  // Exact: k = 0, or t.hi and k ln2/256 within a factor of two of each other (Sterbenz).
  const L r0 = t.hi - kd * tb::kLn2N1;
  const DDv<L> u = TwoSum(r0, -(kd * tb::kLn2N2));
  const DDv<L> r = TwoSum(u.hi, (u.lo + t.lo) - kd * tb::kLn2N3);
  // exp r = 1 + r + r^2/2 + r^3 P(r): r.hi^2 as in LogReduce, the series to r^7 (the first
  // omitted term below 2^-90), its evaluation within 2^-82.
  const L rh = r.hi, s = kVeltkamp * rh;
  const L r26 = s - (s - rh);
  const L sqh = r26 * r26, sql = (rh + r26) * (rh - r26);
  const L p = rh * rh * rh *
              (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720 + rh * (1.0 / 5040)))));
  const DDv<L> h = FastTwoSum(L(1), rh);
  const DDv<L> a = FastTwoSum(h.hi, 0.5 * sqh);
  const DDv<L> e = FastTwoSum(a.hi, ((((0.5 * sql + rh * r.lo) + r.lo) + h.lo) + a.lo) + p);
  const double* exp2 = &tb::kExp2[0].hi;
  const L chi = Gather(exp2, j << 1), clo = Gather(exp2 + 1, j << 1);
  const DDv<L> m = TwoProd(chi, e.hi);
  return {FastTwoSum(m.hi, m.lo + (chi * e.lo + clo * e.hi)), q};
}

// |x|^y for finite ax > 0 other than 1 and finite y != 0.
template <class L>
struct PowParts {
  // Where decided: the result is `value` (an overflow or underflow far from the boundary; value is
  // set only where some lane is decided).
  // Elsewhere 2^(q - kExpBias) (p.hi + p.lo) within 2^(q - kExpBias) err, and where mpfr the
  // result would be subnormal and rounded twice: MPFR rounds it once.
  CmpOf<L> decided, mpfr;
  L value;
  DDv<L> p;
  WordOf<L> q;
  L err;
};
template <class L>
HWY_INLINE PowParts<L> PowCore(L ax, L y) {
  using W = WordOf<L>;
  PowParts<L> r;
  const DDv<L> l = LogPrecise(ax);
  const L t0 = y * l.hi;
  // |log x| >= 2^-54, so from here on |y| < 2^64 and y splits.
  const auto big = Not(Abs(t0) <= 746);
  r.decided = big;
  if (AllTrue(big)) {
    r.value = Select(t0 > 0, L(kInf), L(0));
    return r;
  }
  y = Select(big, L(0), y);
  const DDv<L> m = TwoProd(y, l.hi);
  DDv<L> t = FastTwoSum(m.hi, m.lo + y * l.lo);
  // Past log(DBL_MAX + half an ulp) and below log(2^-1075), by far more than t's error.
  const auto over = t.hi > 709.7828, under = t.hi < -745.1333;
  r.decided = Or(big, Or(over, under));
  // Decided lanes are rare: for the scalar lane this is a branch, and the hot path has no select.
  if (AnyTrue(r.decided)) [[unlikely]] {
    r.value = Select(big, Select(t0 > 0, L(kInf), L(0)), Select(over, L(kInf), L(0)));
    if (AllTrue(r.decided)) return r;
    t = {Select(r.decided, L(0), t.hi), Select(r.decided, L(0), t.lo)};
  }
  const ExpParts<L> e = ExpCore(t);
  // t within 2^-75 of itself and 2^-1000 (a product's error term out of the normal range), the
  // exp's own error, margins of four.
  r.p = e.p;
  r.q = e.q;
  r.err = Abs(e.p.hi) * (Abs(t.hi) * 0x1p-73 + 0x1p-76);
  r.mpfr = e.q < W(kExpBias - 1021);
  return r;
}

// |x|^y, negated where `negative`, for finite ax > 0 other than 1 and finite y != 0: true where
// out is the correctly rounded result, false where the lane is MPFR's.
template <class L>
HWY_INLINE CmpOf<L> PowFast(L ax, L y, CmpOf<L> negative, L& out) {
  using W = WordOf<L>;
  const PowParts<L> r = PowCore(ax, y);
  if (AllTrue(r.decided)) {
    out = FlipSign(negative, r.value);
    return r.decided;
  }
  L rounded;
  const auto ok = AndNot(r.mpfr, Round(Approx<L>{r.p.hi, r.p.lo, r.err}, rounded));
  // Exact, but past 2^1023: rounded in the scaled binade, doubling gives inf where it should.
  const W qs = r.q - W(kExpBias - 1023);  // q + 1023, the biased exponent of 2^q
  L scaled = rounded * ToLane(qs << 52);
  const auto top = r.q > W(kExpBias + 1023);
  if (AnyTrue(top)) [[unlikely]]
    scaled = Select(top, rounded * 0x1p1023 * 2, scaled);
  if (AnyTrue(r.decided)) [[unlikely]]
    scaled = Select(r.decided, r.value, scaled);
  // Negative results are rare where the scalar functions are used: a branch there too.
  if (AnyTrue(negative)) scaled = FlipSign(negative, scaled);
  out = scaled;
  return Or(r.decided, ok);
}

}  // namespace qx::kernels::math::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QX_KERNELS_MATH_MATH_INL_H_
