// vorn/Math.h's functions. Each computes its result as an unevaluated sum hi + lo of two doubles
// (double-double arithmetic: Knuth's and Dekker's error-free sums, Dekker's product on Veltkamp
// halves) with a proven bound on its error, then rounds: when hi + lo - err and hi + lo + err
// round to the same double, that double is the correctly rounded result; otherwise MPFR decides
// (MathExact.cpp).
//
// Only +, -, *, / and integer operations are used, each exact or correctly rounded by IEEE-754, and
// the build turns contraction off (-ffp-contract=off): a fused multiply-add would change the error
// terms, and so the bits, from one machine or -march to the next.
//
// Error bounds (relative to the result unless said): each kernel's sum is bounded below 2^-68 by
// counting its roundings (about 2^-71 each on terms at most 2^-17 of the result) and its series'
// first omitted term (below 2^-75); the rounding test uses 2^-66, a margin of four. The tests
// check the bound against MPFR on millions of arguments.
#include "vorn/Math.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

static_assert(FLT_EVAL_METHOD == 0, "each double operation must round to double");
static_assert(std::numeric_limits<double>::is_iec559, "IEEE-754 doubles are assumed");

namespace vorn::math {

namespace {

using detail::Approx;

struct DD {
  double hi, lo;
};

#include "MathTables.inc"

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The kernels' bound, with room for the rounding of lo +- err in the test.
constexpr double kEps = 0x1.01p-66;

// a + b exactly, when |a| >= |b| or a = 0.
inline DD FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}
// a + b exactly.
inline DD TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
// a as two halves of 26 bits each; |a| < 2^996.
inline void Split(double a, double& h, double& l) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  h = t - (t - a);
  l = a - h;
}
// a * b exactly, when neither the product nor its error term leaves the normal range.
inline DD TwoProd(double a, double b) {
  double ah, al, bh, bl;
  Split(a, ah, al);
  Split(b, bh, bl);
  const double p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }
inline double FromBits(std::uint64_t u) { return std::bit_cast<double>(u); }
inline double Abs(double d) { return FromBits(Bits(d) & ~(std::uint64_t(1) << 63)); }
inline bool SignBit(double d) { return (Bits(d) >> 63) != 0; }
inline double CopySign(double mag, double sign) {
  return FromBits((Bits(mag) & ~(std::uint64_t(1) << 63)) |
                  (Bits(sign) & (std::uint64_t(1) << 63)));
}
// 2^k for k in the normal range.
inline double Pow2(int k) { return FromBits(std::uint64_t(k + 1023) << 52); }
// a with its lowest `bits` fraction bits cleared: a head of 53 - bits significant bits.
inline double Head(double a, int bits) {
  return FromBits(Bits(a) & ~((std::uint64_t(1) << bits) - 1));
}

// The rounding test: true, with out the correctly rounded value, when the exact value, known to be
// within err of hi + lo (|lo| below an ulp of hi), rounds to a single double.
inline bool Round(const DD& v, double err, double& out) {
  const double up = v.hi + (v.lo + err);
  const double down = v.hi + (v.lo - err);
  out = up;
  return up == down;
}

inline Approx Result(const DD& v, double err) { return {v.hi, v.lo, err, true}; }

// ---- sin and cos ----------------------------------------------------------------------------

// x = q pi/2 + r modulo 2 pi, with r within err (absolute) of r.hi + r.lo, |r| <= pi/4 + a hair.
struct Reduced {
  DD r;
  int q;
  double err;
};

// |x| < 2^22 (Cody and Waite): k = x * 2/pi rounded, r = x - k pi/2 with pi/2 in pieces whose
// products by k are exact.
inline Reduced ReduceMedium(double x) {
  constexpr double kInvPio2 = 0x1.45f306dc9c883p-1;  // 2/pi, only to choose k
  constexpr double kShift = 0x1.8p52;                // adding it rounds to an integer
  const double k = (x * kInvPio2 + kShift) - kShift;
  const double r0 = x - k * kPio2C1;  // exact: a multiple of ulp(x) no larger than |x|
  const DD s = TwoSum(r0, -(k * kPio2C2));
  const DD t = TwoSum(s.hi, -(k * kPio2C3));
  const double lo = (s.lo + t.lo) - k * kPio2C4;
  const DD r = TwoSum(t.hi, lo);
  // k times the pieces' shortfall from pi/2 (below 2^-143) and the roundings of lo.
  const double err = 0x1p-118 + 0x1p-102 * Abs(r.hi);
  return {r, int(static_cast<std::int64_t>(k) & 3), err};
}

// |x| >= 2^22, finite (Payne and Hanek): with x = M 2^E, only the bits of 2/pi from 2^-(E-1) on
// matter to x * 2/pi modulo 4; 256 of them times M, in integers, give the quadrant and 254 bits of
// fraction.
inline Reduced ReduceLarge(double ax) {
  using U128 = unsigned __int128;
  const std::uint64_t b = Bits(ax);
  const int e = int(b >> 52) - 1075;
  const std::uint64_t m = (b & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
  const int t0 = e + 62;  // table bit of 2^-(e-1); word 0 is a word of zeros
  const int w0 = t0 >> 6, sh = t0 & 63;
  std::uint64_t w[4];
  for (int k = 0; k < 4; ++k)
    w[k] = sh == 0 ? kTwoOverPi[w0 + k]
                   : (kTwoOverPi[w0 + k] << sh) | (kTwoOverPi[w0 + k + 1] >> (64 - sh));
  // m * w modulo 2^256; the product's bit 255 weighs 2^1.
  std::uint64_t a[6] = {0, 0, 0, 0, 0, 0};
  U128 p = U128(m) * w[3];
  a[3] = std::uint64_t(p);
  p = U128(m) * w[2] + (p >> 64);
  a[2] = std::uint64_t(p);
  p = U128(m) * w[1] + (p >> 64);
  a[1] = std::uint64_t(p);
  a[0] = m * w[0] + std::uint64_t(p >> 64);
  int q = int(a[0] >> 62);
  a[0] &= (std::uint64_t(1) << 62) - 1;
  const bool neg = ((a[0] >> 61) & 1) != 0;
  if (neg) {  // fraction >= 1/2: the next quadrant and a negative r, magnitude 2^254 - fraction
    q = (q + 1) & 3;
    std::uint64_t carry = 1;
    for (int k = 3; k >= 0; --k) {
      a[k] = ~a[k] + carry;
      carry = carry && a[k] == 0;
    }
    a[0] &= (std::uint64_t(1) << 62) - 1;
  }
  int lead = 0;
  while (lead < 4 && a[lead] == 0) ++lead;
  if (lead == 4) return {{0, 0}, q, kInf};  // cannot happen for a double; leave it to MPFR
  const int lz = std::countl_zero(a[lead]);
  const std::uint64_t h = lz == 0 ? a[lead] : (a[lead] << lz) | (a[lead + 1] >> (64 - lz));
  const std::uint64_t l = lz == 0 ? a[lead + 1] : (a[lead + 1] << lz) | (a[lead + 2] >> (64 - lz));
  const int top = 255 - 64 * lead - lz;  // the leading bit weighs 2^(top - 254)
  const double fh = double(h >> 11) * Pow2(top - 306);
  const double fl = double(((h & 0x7ff) << 42) | (l >> 22)) * Pow2(top - 359);
  // r = f * pi/2; f's dropped bits are below 2^-105 of f.
  const DD pr = TwoProd(fh, kPio2.hi);
  DD r = FastTwoSum(pr.hi, pr.lo + (fh * kPio2.lo + fl * kPio2.hi));
  if (neg) r = {-r.hi, -r.lo};
  return {r, q, 0x1p-100 * Abs(r.hi)};
}

// r = a + b with a = i/256 from the table and |b| <= 2^-9 (and a hair); b = bh + bl.
struct Split256 {
  int i;
  double bh, bl, b2;
  bool neg;
};

inline Split256 SplitArg(const DD& r) {
  const bool neg = r.hi < 0;
  const double rh = neg ? -r.hi : r.hi, rl = neg ? -r.lo : r.lo;
  const int i = int(rh * 256 + 0.5);
  const double bh = rh - i * (1.0 / 256);  // exact
  return {i, bh, rl, bh * bh, neg};
}

// sin b - b and cos b - 1 to beyond 2^-75 of b and 2^-87: Taylor series, alternating, so each is
// within its first omitted term.
inline double SinTail(const Split256& g) {
  return g.bh * g.b2 * (-1.0 / 6 + g.b2 * (1.0 / 120 - g.b2 * (1.0 / 5040)));
}
inline double CosTail(const Split256& g) {
  return g.b2 * (-0.5 + g.b2 * (1.0 / 24 - g.b2 * (1.0 / 720))) - g.bh * g.bl;
}

// sin(a + b) = sin a cos b + cos a sin b, |r|'s sign restored.
inline DD SinOf(const Split256& g, double s3, double d) {
  const double* t = kSinCos[g.i];
  const DD p = TwoProd(t[2], g.bh);
  const DD h = FastTwoSum(t[0], p.hi);
  const double tail = h.lo + p.lo + t[1] + t[3] * g.bh + t[2] * (g.bl + s3) + t[0] * d;
  const DD v = FastTwoSum(h.hi, tail);
  return g.neg ? DD{-v.hi, -v.lo} : v;
}
// cos(a + b) = cos a cos b - sin a sin b.
inline DD CosOf(const Split256& g, double s3, double d) {
  const double* t = kSinCos[g.i];
  const DD p = TwoProd(t[0], g.bh);
  const DD h = FastTwoSum(t[2], -p.hi);
  const double tail = h.lo - p.lo + t[3] - t[1] * g.bh + t[2] * d - t[0] * (g.bl + s3);
  return FastTwoSum(h.hi, tail);
}

inline DD Neg(const DD& v) { return {-v.hi, -v.lo}; }

// The reduction of a finite x with |x| >= 2^-27; ok false when it leaves the result to MPFR.
inline Reduced Reduce(double x) {
  const double ax = Abs(x);
  if (ax <= 0x1.921fb54442d18p-1) return {{x, 0}, 0, 0};  // |x| <= pi/4 rounded down: r = x
  if (ax < 0x1p22) return ReduceMedium(x);
  Reduced red = ReduceLarge(ax);
  if (SignBit(x)) {  // sin(-x) = -sin x, cos(-x) = cos x: x = -(q pi/2 + r) = (-q) pi/2 + (-r)
    red.r = Neg(red.r);
    red.q = (4 - red.q) & 3;
  }
  return red;
}

// sin of the quadrant: sin r, cos r, -sin r, -cos r.
inline Approx SinFrom(const Reduced& red) {
  const Split256 g = SplitArg(red.r);
  const double s3 = SinTail(g), d = CosTail(g);
  const DD v = (red.q & 1) ? CosOf(g, s3, d) : SinOf(g, s3, d);
  const DD w = (red.q & 2) ? Neg(v) : v;
  return Result(w, kEps * Abs(w.hi) + red.err);
}
inline Approx CosFrom(const Reduced& red) {
  const Split256 g = SplitArg(red.r);
  const double s3 = SinTail(g), d = CosTail(g);
  const DD v = (red.q & 1) ? SinOf(g, s3, d) : CosOf(g, s3, d);
  const DD w = ((red.q + 1) & 2) ? Neg(v) : v;
  return Result(w, kEps * Abs(w.hi) + red.err);
}

// ---- atan2 ----------------------------------------------------------------------------------

// atan2 of finite, nonzero y and x whose smaller-to-larger ratio is at least 2^-900.
inline Approx Atan2Core(double y, double x) {
  const double ax = Abs(x), ay = Abs(y);
  const bool swap = ay > ax;
  double num = swap ? ax : ay, den = swap ? ay : ax;
  const double q0 = num / den;
  if (!(q0 >= 0x1p-900)) return {0, 0, 0, false};
  // Keep the division's products and their error terms in the normal range.
  if (!(den <= 0x1p400 && num >= 0x1p-400)) {
    if (den < 0x1p-1000) num *= 0x1p600, den *= 0x1p600;
    const double s = Pow2(1 - (int(Bits(den) >> 52) - 1023));
    num *= s;
    den *= s;
  }
  // atan(num/den) = atan c + atan v, v = (num - c den) / (den + c num), c = i/256 next to num/den.
  const int i = int(q0 * 256 + 0.5);
  const double c = i * (1.0 / 256);
  DD n{num, 0}, dd{den, 0};
  if (i != 0) {
    // c has at most 8 bits, the heads 45: each product is exact.
    const double dh = Head(den, 8), dl = den - dh;
    const double nh = Head(num, 8), nl = num - nh;
    const DD a = TwoSum(num, -(c * dh));
    const DD a2 = TwoSum(a.hi, -(c * dl));
    n = TwoSum(a2.hi, a.lo + a2.lo);
    const DD b = FastTwoSum(den, c * nh);
    const DD b2 = FastTwoSum(b.hi, c * nl);
    dd = FastTwoSum(b2.hi, b.lo + b2.lo);
  }
  const double q1 = n.hi / dd.hi;
  const DD p = TwoProd(q1, dd.hi);
  const double rem = ((n.hi - p.hi) - p.lo) + n.lo - q1 * dd.lo;
  const DD v = FastTwoSum(q1, rem / dd.hi);
  // atan v - v to beyond 2^-90 of v.
  const double v2 = v.hi * v.hi;
  const double v3 = v.hi * v2 * (-1.0 / 3 + v2 * (1.0 / 5 + v2 * (-1.0 / 7 + v2 * (1.0 / 9))));
  const DD h = FastTwoSum(kAtan[i].hi, v.hi);
  DD t = FastTwoSum(h.hi, h.lo + kAtan[i].lo + v.lo + v3);
  if (swap) {  // pi/2 - t, at least pi/4: no cancellation
    const DD s = FastTwoSum(kPio2.hi, -t.hi);
    t = FastTwoSum(s.hi, s.lo + kPio2.lo - t.lo);
  }
  if (SignBit(x)) {  // pi - t
    const DD s = FastTwoSum(kPi.hi, -t.hi);
    t = FastTwoSum(s.hi, s.lo + kPi.lo - t.lo);
  }
  if (SignBit(y)) t = Neg(t);
  return Result(t, kEps * Abs(t.hi));
}

// ---- log ------------------------------------------------------------------------------------

// log of a positive, finite, normal x other than 1.
inline Approx LogCore(double x, int scale) {
  const std::uint64_t b = Bits(x);
  int e = int(b >> 52) - 1023 + scale;
  const int i = int((b >> 44) & 0xff);
  std::uint64_t mb = (b & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1023) << 52);
  if (i >= kLogHalve) mb -= std::uint64_t(1) << 52, ++e;  // m/2 in [0.707, 1)
  const double m = FromBits(mb);
  const double* cell = kLogCells[i];
  // z = m r - 1 exactly: r has 20 bits, m's head 33 and its tail 20.
  const double mh = Head(m, 20), ml = m - mh;
  const DD z = TwoSum(mh * cell[0] - 1, ml * cell[0]);
  // log1p z = z - z^2/2 + z^3 P(z), |z| <= 2^-8; the series to z^9, within 2^-75 of z.
  const DD sq = TwoProd(z.hi, z.hi);
  const double zp =
      z.hi * sq.hi *
      (1.0 / 3 +
       z.hi * (-0.25 +
               z.hi * (0.2 +
                       z.hi * (-1.0 / 6 + z.hi * (1.0 / 7 + z.hi * (-0.125 + z.hi * (1.0 / 9)))))));
  const DD l = FastTwoSum(z.hi, -0.5 * sq.hi);
  const double ltail = l.lo + z.lo - 0.5 * sq.lo - z.hi * z.lo + zp;
  // e log 2 - log r + log1p z; e times the head of log 2 is exact.
  const double ed = e;
  const DD a = TwoSum(ed * kLn2Hi, cell[1]);
  const DD s = TwoSum(a.hi, l.hi);
  const DD v = FastTwoSum(s.hi, a.lo + s.lo + ed * kLn2Lo + cell[2] + ltail);
  if (e != 0 || cell[0] != 1) return Result(v, kEps * Abs(v.hi));
  // Next to 1 the result is the series alone, and a relative bound would not separate x = 1 + d
  // with d small (the result within d^3 of d - d^2/2, often a midpoint) from a midpoint: bound the
  // roundings themselves. z is exact here (z.lo = 0), the tail's four sums each err by 2^-53 of the
  // sum of its terms' magnitudes, the series' evaluation by 2^-49 of itself, the omitted terms by
  // |z|^10.
  const double terms = Abs(l.lo) + 0.5 * Abs(sq.lo) + Abs(zp);
  const double z2 = sq.hi * 1.01, z10 = z2 * z2 * (z2 * z2) * z2;
  return Result(v, 0x1p-50 * terms + 0x1p-49 * Abs(zp) + z10 + 0x1p-100 * Abs(v.hi));
}

}  // namespace

namespace detail {

Approx SinApprox(double x) {
  if (!(Abs(x) <= DBL_MAX) || Abs(x) < 0x1p-26) return {0, 0, 0, false};
  return SinFrom(Reduce(x));
}
Approx CosApprox(double x) {
  if (!(Abs(x) <= DBL_MAX) || Abs(x) < 0x1p-27) return {0, 0, 0, false};
  return CosFrom(Reduce(x));
}
Approx Atan2Approx(double y, double x) {
  if (!(Abs(x) <= DBL_MAX && Abs(y) <= DBL_MAX) || x == 0 || y == 0) return {0, 0, 0, false};
  return Atan2Core(y, x);
}
Approx LogApprox(double x) {
  if (!(x > 0 && x <= DBL_MAX) || x == 1) return {0, 0, 0, false};
  return x < DBL_MIN ? LogCore(x * 0x1p54, -54) : LogCore(x, 0);
}

}  // namespace detail

double Sin(double x) {
  const double ax = Abs(x);
  if (ax < 0x1p-26) return x;  // sin x within a quarter ulp of x; keeps -0 and subnormals
  if (!(ax <= DBL_MAX)) return ax == kInf ? kNaN : x;
  const Approx a = SinFrom(Reduce(x));
  double out;
  return Round({a.hi, a.lo}, a.err, out) ? out : detail::SinExact(x);
}

double Cos(double x) {
  const double ax = Abs(x);
  if (ax < 0x1p-27) return 1;  // 1 - x^2/2 rounds to 1
  if (!(ax <= DBL_MAX)) return ax == kInf ? kNaN : x;
  const Approx a = CosFrom(Reduce(x));
  double out;
  return Round({a.hi, a.lo}, a.err, out) ? out : detail::CosExact(x);
}

void SinCos(double x, double& sin, double& cos) {
  const double ax = Abs(x);
  if (ax < 0x1p-26 || !(ax <= DBL_MAX)) {
    sin = Sin(x);
    cos = Cos(x);
    return;
  }
  const Reduced red = Reduce(x);
  const Approx s = SinFrom(red);
  const Approx c = CosFrom(red);
  if (!Round({s.hi, s.lo}, s.err, sin)) sin = detail::SinExact(x);
  if (!Round({c.hi, c.lo}, c.err, cos)) cos = detail::CosExact(x);
}

double Atan2(double y, double x) {
  if (x != x || y != y) return x + y;
  const double ax = Abs(x), ay = Abs(y);
  const bool xneg = SignBit(x);
  if (ay == 0) return xneg ? CopySign(kPi.hi, y) : y;  // atan2(+-0, +-0) too
  if (ax == 0) return CopySign(kPio2.hi, y);
  if (ay == kInf) return CopySign(ax == kInf ? (xneg ? kThreePio4 : 0.5 * kPio2.hi) : kPio2.hi, y);
  if (ax == kInf) return CopySign(xneg ? kPi.hi : 0.0, y);
  const Approx a = Atan2Core(y, x);
  double out;
  return a.ok && Round({a.hi, a.lo}, a.err, out) ? out : detail::Atan2Exact(y, x);
}

double Log(double x) {
  if (!(x > 0 && x <= DBL_MAX)) {
    if (x == 0) return -kInf;
    if (x == kInf || x != x) return x;
    return kNaN;  // negative
  }
  if (x == 1) return 0;
  const Approx a = x < DBL_MIN ? LogCore(x * 0x1p54, -54) : LogCore(x, 0);
  double out;
  return Round({a.hi, a.lo}, a.err, out) ? out : detail::LogExact(x);
}

}  // namespace vorn::math
