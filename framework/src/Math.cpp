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
// first omitted term (below 2^-75); the rounding test uses 2^-66, a margin of four. Pow's bound is
// |y log x| 2^-73 + 2^-76 (its log within 2^-75, its exp within 2^-80), tested before the
// final scaling by a power of two. The tests check the bounds against MPFR on millions of
// arguments.
#include "vorn/Math.h"

#include <bit>
#include <cfloat>
#include <cmath>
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

constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;
inline std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }
inline double FromBits(std::uint64_t u) { return std::bit_cast<double>(u); }
// std::fabs is a bit operation (one and with a mask), exact everywhere.
inline double Abs(double d) { return std::fabs(d); }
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

// |x| < 2^22 (Cody and Waite; for |x| <= pi/4, k = 0 and r = x): k = x * 2/pi rounded, r = x - k
// pi/2 with pi/2 in pieces whose products by k are exact.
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

// |r| = a + b with a = i/256 from the table and |b| <= 2^-9 (and a hair); b = bh + bl, b26 the
// 26-bit head of bh.
struct Split256 {
  const double* row;
  double bh, bl, b26, b2;
  bool neg;
};

inline Split256 SplitArg(const DD& r) {
  // Signs by bit operations: they vary from one argument to the next, and a branch would guess.
  const std::uint64_t sign = Bits(r.hi) & kSignBit;
  const bool neg = sign != 0;
  const double rh = FromBits(Bits(r.hi) ^ sign), rl = FromBits(Bits(r.lo) ^ sign);
  const int i = int(rh * 256 + 0.5);
  const double bh = rh - i * (1.0 / 256);  // exact
  const double t = 134217729.0 * bh;       // Veltkamp: the head has 26 bits
  return {kSinCos[i], bh, rl, t - (t - bh), bh * bh, neg};
}

// u cos b + v sin b for u, v = sin a, cos a (sin(a + b)) or cos a, -sin a (cos(a + b)); u and v
// point to {hi, lo, 26-bit head, hi - head} and sv is v's sign. cos b - 1 and sin b - b are
// Taylor series, alternating, so each is within its first omitted term: below 2^-87 and 2^-90 of
// b. The product v b is the heads' exact product plus two small ones.
inline DD Kernel(const Split256& g, const double* u, const double* v, double sv) {
  const double b2 = g.b2;
  const double s3 = g.bh * b2 * (-1.0 / 6 + b2 * (1.0 / 120 - b2 * (1.0 / 5040)));
  const double d = b2 * (-0.5 + b2 * (1.0 / 24 - b2 * (1.0 / 720))) - g.bh * g.bl;
  const double ph = sv * v[2] * g.b26;
  const double pr = sv * (v[3] * g.bh + v[2] * (g.bh - g.b26));
  const DD h = FastTwoSum(u[0], ph);  // |u| >= 2^-8 > |ph| but where u = sin 0 = 0
  const double tail = h.lo + pr + u[1] + sv * (v[1] * g.bh + v[0] * (g.bl + s3)) + u[0] * d;
  return FastTwoSum(h.hi, tail);
}

// Out of line: the rare path stays out of the common one's way.
[[gnu::noinline]] Reduced ReduceLargeSigned(double x) {
  Reduced red = ReduceLarge(Abs(x));
  if (SignBit(x)) {  // x = -(q pi/2 + r) = (-q) pi/2 + (-r)
    red.r = {-red.r.hi, -red.r.lo};
    red.q = (4 - red.q) & 3;
  }
  return red;
}

// The reduction of a finite x with |x| >= 2^-27.
inline Reduced Reduce(double x) { return Abs(x) < 0x1p22 ? ReduceMedium(x) : ReduceLargeSigned(x); }

// sin(q pi/2 + r): sin r, cos r, -sin r, -cos r by the quadrant; cos x is sin of the next one.
// Branch-free, as quadrant and sign vary from one argument to the next.
inline Approx SinQuadrant(const Reduced& red, int q) {
  const Split256 g = SplitArg(red.r);
  const int odd = q & 1;
  const double* u = g.row + 4 * odd;      // sin a, or cos a
  const double* v = g.row + 4 - 4 * odd;  // cos a, or sin a (negated by sv)
  const DD k = Kernel(g, u, v, 1.0 - 2 * odd);
  // sin(-r) = -sin r, cos(-r) = cos r; then the quadrant's sign.
  const std::uint64_t flip = std::uint64_t(((q >> 1) & 1) ^ (int(g.neg) & (odd ^ 1))) << 63;
  const DD w{FromBits(Bits(k.hi) ^ flip), FromBits(Bits(k.lo) ^ flip)};
  return Result(w, kEps * Abs(w.hi) + red.err);
}
inline Approx SinFrom(const Reduced& red) { return SinQuadrant(red, red.q); }
inline Approx CosFrom(const Reduced& red) { return SinQuadrant(red, (red.q + 1) & 3); }

// ---- atan2 ----------------------------------------------------------------------------------

// atan2 of finite, nonzero y and x whose smaller-to-larger ratio is at least 2^-900.
inline Approx Atan2Core(double y, double x) {
  const double ax = Abs(x), ay = Abs(y);
  // Non-negative doubles order as their bits: integer selects, no branch.
  const std::uint64_t bx = Bits(ax), by = Bits(ay);
  const bool swap = by > bx;
  double num = FromBits(swap ? bx : by), den = FromBits(swap ? by : bx);
  const double q0 = num / den;
  if (!(q0 >= 0x1p-900)) return {0, 0, 0, false};
  // Keep the division's products and their error terms in the normal range.
  if (!(den <= 0x1p400 && num >= 0x1p-400)) {
    if (den < 0x1p-1000) num *= 0x1p600, den *= 0x1p600;
    const double s = Pow2(1 - (int(Bits(den) >> 52) - 1023));
    num *= s;
    den *= s;
  }
  // atan(num/den) = atan c + atan v, v = (num - c den) / (den + c num), c = i/256 next to num/den
  // (c = 0 too: then n = num, dd = den). Rounding at 0.51 rather than 0.5 keeps c within
  // [q/2, 2q] for i >= 1 (q = num/den), so that num - c dh is exact (Sterbenz); |v| <= 0.51/256.
  const int i = int(q0 * 256 + 0.49);
  const double c = i * (1.0 / 256);
  // c has at most 8 bits, the heads 45: each product is exact.
  const double dh = Head(den, 8), dl = den - dh;
  const double nh = Head(num, 8), nl = num - nh;
  const DD n = TwoSum(num - c * dh, -(c * dl));
  const DD b = FastTwoSum(den, c * nh);
  const DD b2 = FastTwoSum(b.hi, c * nl);
  const DD dd = FastTwoSum(b2.hi, b.lo + b2.lo);
  // v = n / dd: q1 within an ulp or two of n.hi / dd.hi, its remainder exact, one correction.
  const double rd = 1 / dd.hi;
  const double q1 = n.hi * rd;
  const DD p = TwoProd(q1, dd.hi);
  const double rem = ((n.hi - p.hi) - p.lo) + n.lo - q1 * dd.lo;
  const DD v = FastTwoSum(q1, rem * rd);
  // atan v - v to beyond 2^-90 of v.
  const double v2 = v.hi * v.hi;
  const double v3 = v.hi * v2 * (-1.0 / 3 + v2 * (1.0 / 5 + v2 * (-1.0 / 7 + v2 * (1.0 / 9))));
  const DD h = FastTwoSum(kAtan[i].hi, v.hi);
  const DD t = FastTwoSum(h.hi, h.lo + kAtan[i].lo + v.lo + v3);
  // By the octant: t, pi/2 - t, pi - t, pi/2 + t; the constant is at least pi/2 >= 2t or 0, so
  // nothing cancels. Selected without branches: the octant varies from one call to the next.
  const int octant = int(swap) + 2 * int(SignBit(x));
  static constexpr DD kBase[4] = {{0, 0}, kPio2, kPi, kPio2};
  static constexpr double kSign[4] = {1, -1, -1, 1};
  const double st = kSign[octant];
  const DD base = kBase[octant];
  const DD s = FastTwoSum(base.hi, st * t.hi);
  const DD w = FastTwoSum(s.hi, s.lo + base.lo + st * t.lo);
  const std::uint64_t sy = Bits(y) & kSignBit;
  return Result({FromBits(Bits(w.hi) ^ sy), FromBits(Bits(w.lo) ^ sy)}, kEps * Abs(w.hi));
}

// ---- log ------------------------------------------------------------------------------------

// x = 2^e m with m in [0.707, 1.414), m r = 1 + z exactly, r from the cell of m's top bits; for
// log and for pow's log.
struct LogArg {
  int e;
  const double* cell;  // {r, -log r hi, -log r lo}
  DD z;                // |z| <= 2^-8; z.lo = 0 where r = 1
  DD sq;               // z.hi^2 within 2^-79 of it
};

// A positive, finite, normal x other than 1, times 2^-scale.
inline LogArg LogReduce(double x, int scale) {
  const std::uint64_t b = Bits(x);
  const int i = int((b >> 44) & 0xff);
  const int halve = i >= kLogHalve;  // m/2 in [0.707, 1), the exponent one up
  const int e = int(b >> 52) - 1023 + scale + halve;
  const double m = FromBits(((b & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1023) << 52)) -
                            (std::uint64_t(halve) << 52));
  const double* cell = kLogCells[i];
  // z = m r - 1 exactly: r has 20 bits, m's head 33 and its tail 20.
  const double mh = Head(m, 20), ml = m - mh;
  const DD z = TwoSum(mh * cell[0] - 1, ml * cell[0]);
  // z.hi^2 = z26^2 + (z.hi + z26)(z.hi - z26): the first exact, the second within 2^-79 of z^2.
  const double t = 134217729.0 * z.hi;
  const double z26 = t - (t - z.hi);
  return {e, cell, z, {z26 * z26, (z.hi + z26) * (z.hi - z26)}};
}

// e log 2 - log r + w, w = log1p z: e times the head of log 2 is exact. |e log 2| >= 0.69 > |log r|
// unless e = 0, and |log r| > |log1p z| unless r = 1.
inline DD LogSum(const LogArg& g, const DD& w) {
  const double ed = g.e;
  const DD a = FastTwoSum(ed * kLn2Hi, g.cell[1]);
  const DD s = FastTwoSum(a.hi, w.hi);
  return FastTwoSum(s.hi, a.lo + s.lo + ed * kLn2Lo + g.cell[2] + w.lo);
}

// log of a positive, finite, normal x other than 1.
inline Approx LogCore(double x, int scale) {
  const LogArg g = LogReduce(x, scale);
  const int e = g.e;
  const double* cell = g.cell;
  const DD z = g.z, sq = g.sq;
  // log1p z = z - z^2/2 + z^3 P(z), |z| <= 2^-8; the series to z^9, within 2^-75 of z.
  const double z2 = z.hi * z.hi;
  const double pa = 1.0 / 3 - 0.25 * z.hi, pb = 0.2 - (1.0 / 6) * z.hi;
  const double pc = 1.0 / 7 - 0.125 * z.hi;
  const double zp = z.hi * z2 * ((pa + z2 * pb) + (z2 * z2) * (pc + z2 * (1.0 / 9)));
  const DD l = FastTwoSum(z.hi, -0.5 * sq.hi);
  const double ltail = l.lo + z.lo - 0.5 * sq.lo - z.hi * z.lo + zp;
  const DD v = LogSum(g, {l.hi, ltail});
  // One test, rarely true (only the two cells next to 1): a well-predicted branch.
  if ((e != 0) | (cell[0] != 1)) [[likely]]
    return Result(v, kEps * Abs(v.hi));
  // Next to 1 the result is the series alone, and a relative bound would not separate x = 1 + d
  // with d small (the result within d^3 of d - d^2/2, often a midpoint) from a midpoint: bound the
  // roundings themselves. z is exact here (z.lo = 0), the tail's four sums each err by 2^-53 of the
  // sum of its terms' magnitudes, the series' evaluation by 2^-49 of itself, the omitted terms by
  // |z|^10.
  const double terms = Abs(l.lo) + 0.5 * Abs(sq.lo) + Abs(zp);
  const double w2 = z2 * 1.01, z10 = w2 * w2 * (w2 * w2) * w2;
  return Result(v, 0x1p-50 * terms + 0x1p-49 * Abs(zp) + z10 + 0x1p-100 * Abs(v.hi));
}

// ---- pow ------------------------------------------------------------------------------------

// pow multiplies log x by y, so it needs log x to well beyond Log's bound (an error of d in
// y log x is one of d relative in the result, and |y log x| reaches 745): the same reduction, with
// z^3/3 as a double-double. The remaining roundings: the tail's last sum and the evaluation of
// z^4 Q(z) (below 2^-26 of z) err by below 2^-77 of z, and |log x| >= |z|/2, so the whole stays
// below 2^-75 of log x.
inline DD LogPrecise(double x, int scale) {
  const LogArg g = LogReduce(x, scale);
  const double zh = g.z.hi, z2 = zh * zh;
  const DD c = TwoProd(zh, g.sq.hi);  // z^3 = c.hi + clo
  const double clo = c.lo + zh * g.sq.lo;
  const DD c3 = TwoProd(c.hi, kThird.hi);
  const double c3lo = c3.lo + (c.hi * kThird.lo + clo * kThird.hi);
  // z^4 (-1/4 + z/5 - ... + z^5/9); the first omitted term, z^10/10, is below 2^-83 of z.
  const double q =
      -0.25 + zh * (0.2 + zh * (-1.0 / 6 + zh * (1.0 / 7 + zh * (-0.125 + zh * (1.0 / 9)))));
  const double rest = (z2 * z2) * q;
  const double dz = g.z.lo * ((1 - zh) + z2);  // z.lo / (1 + z)
  const DD a1 = FastTwoSum(zh, -0.5 * g.sq.hi);
  const DD a2 = FastTwoSum(a1.hi, c3.hi);
  const double tail = ((((c3lo - 0.5 * g.sq.lo) + dz) + a1.lo) + a2.lo) + rest;
  return LogSum(g, FastTwoSum(a2.hi, tail));
}

// exp t = 2^q p for |t| <= 746, p within 2^-80 of p.hi + p.lo: t = k ln2/256 + r with |r| <=
// ln2/512, exp t = 2^(k / 256) 2^(k % 256 / 256) exp r.
struct ExpParts {
  DD p;
  int q;
};
inline ExpParts ExpCore(const DD& t) {
  constexpr double kShift = 0x1.8p52;  // adding it rounds to an integer
  const double kd = (t.hi * kInvLn2N + kShift) - kShift;
  const int k = int(kd);  // |k| < 2^19
  // Exact: k = 0, or t.hi and k ln2/256 within a factor of two of each other (Sterbenz).
  const double r0 = t.hi - kd * kLn2N1;
  const DD u = TwoSum(r0, -(kd * kLn2N2));
  const DD r = TwoSum(u.hi, (u.lo + t.lo) - kd * kLn2N3);
  // exp r = 1 + r + r^2/2 + r^3 P(r): r.hi^2 as in LogReduce, the series to r^7 (the first
  // omitted term below 2^-90), its evaluation within 2^-82.
  const double rh = r.hi, s = 134217729.0 * rh;
  const double r26 = s - (s - rh);
  const double sqh = r26 * r26, sql = (rh + r26) * (rh - r26);
  const double p =
      rh * rh * rh *
      (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720 + rh * (1.0 / 5040)))));
  const DD h = FastTwoSum(1, rh);
  const DD a = FastTwoSum(h.hi, 0.5 * sqh);
  const DD e = FastTwoSum(a.hi, ((((0.5 * sql + rh * r.lo) + r.lo) + h.lo) + a.lo) + p);
  const DD& c = kExp2[k & 255];
  const DD m = TwoProd(c.hi, e.hi);
  return {FastTwoSum(m.hi, m.lo + (c.hi * e.lo + c.lo * e.hi)), k >> 8};
}

// |x|^y for finite ax > 0 other than 1 and finite y != 0.
struct PowParts {
  enum Kind { kScaled, kDecided, kMpfr } kind;
  DD p;  // kScaled: the result is 2^q (p.hi + p.lo) within 2^q err; kDecided: p.hi
  int q;
  double err;
};
inline PowParts PowCore(double ax, double y) {
  const DD l = ax < DBL_MIN ? LogPrecise(ax * 0x1p54, -54) : LogPrecise(ax, 0);
  const double t0 = y * l.hi;
  // |log x| >= 2^-54, so from here on |y| < 2^64 and y splits.
  if (!(Abs(t0) <= 746)) return {PowParts::kDecided, {t0 > 0 ? kInf : 0.0, 0}, 0, 0};
  const DD m = TwoProd(y, l.hi);
  const DD t = FastTwoSum(m.hi, m.lo + y * l.lo);
  // Past log(DBL_MAX + half an ulp) and below log(2^-1075), by far more than t's error.
  if (t.hi > 709.7828) return {PowParts::kDecided, {kInf, 0}, 0, 0};
  if (t.hi < -745.1333) return {PowParts::kDecided, {0.0, 0}, 0, 0};
  const ExpParts e = ExpCore(t);
  // t within 2^-75 of itself and 2^-1000 (a product's error term out of the normal range), the
  // exp's own error, margins of four.
  const double err = Abs(e.p.hi) * (Abs(t.hi) * 0x1p-73 + 0x1p-76);
  // A subnormal result would be rounded twice: MPFR rounds it once.
  return {e.q >= -1021 ? PowParts::kScaled : PowParts::kMpfr, e.p, e.q, err};
}

// 0 for a non-integer (NaN and infinities too), 1 for an odd integer, 2 for an even one.
inline int IntegerKind(double y) {
  const double ay = Abs(y);
  if (!(ay < 0x1p53)) return ay <= DBL_MAX ? 2 : 0;  // from 2^53 on every double is even
  const auto i = static_cast<std::int64_t>(ay);
  if (double(i) != ay) return 0;
  return (i & 1) ? 1 : 2;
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
Approx PowApprox(double x, double y) {
  const double ax = Abs(x);
  const int kind = IntegerKind(y);
  if (!(ax > 0 && ax <= DBL_MAX && Abs(y) <= DBL_MAX) || ax == 1 || y == 0 ||
      (SignBit(x) && kind == 0))
    return {0, 0, 0, false};
  const PowParts r = PowCore(ax, y);
  if (r.kind != PowParts::kScaled) return {0, 0, 0, false};
  const double s = SignBit(x) && kind == 1 ? -1 : 1;
  return {r.p.hi * s, r.p.lo * s, r.err, true, r.q};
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

double Pow(double x, double y) {
  if (y == 0 || x == 1) return 1;      // NaN's too
  if (x != x || y != y) return x + y;  // NaN
  const double ax = Abs(x), ay = Abs(y);
  const int kind = IntegerKind(y);
  const bool negative = SignBit(x) && kind == 1;  // the result's sign
  if (ay == kInf) {
    if (ax == 1) return 1;  // x = -1
    return (ax < 1) == (y < 0) ? kInf : 0.0;
  }
  if (ax == 0 || ax == kInf) {  // 0^y is inf for y < 0 and 0 for y > 0, inf^y the reverse
    const double mag = (ax == 0) == (y < 0) ? kInf : 0.0;
    return negative ? -mag : mag;
  }
  if (SignBit(x) && kind == 0) return kNaN;
  if (ax == 1) return negative ? -1.0 : 1.0;
  // Single IEEE operations, each correctly rounded, and their exact results never reach MPFR.
  if (y == 1) return x;
  if (y == 2) return x * x;
  if (y == -1) return 1 / x;
  if (y == 0.5) return std::sqrt(x);  // x > 0 here
  const PowParts r = PowCore(ax, y);
  double out;
  if (r.kind == PowParts::kDecided) {
    out = r.p.hi;
  } else if (r.kind == PowParts::kScaled && Round(r.p, r.err, out)) {
    // Exact, but past 2^1023: rounded in the scaled binade, doubling gives inf where it should.
    out = r.q > 1023 ? out * Pow2(1023) * 2 : out * Pow2(r.q);
  } else {
    return detail::PowExact(x, y);
  }
  return negative ? -out : out;
}

}  // namespace vorn::math
