// vorn/Math.h's functions. The fast path of each, the same for every lane width, is
// kernels/math/Math-inl.h's template, instantiated here for double (its comment gives the
// arithmetic and the error bounds); this file adds what only the scalar function does: the special
// values, sin and cos's reduction of arguments from 2^22 on (Payne and Hanek, in 64-bit integers),
// and the MPFR fallback where the rounding test fails (MathExact.cpp). The block functions
// (kernels/math/MathBlocks.h) finish their rare lanes here, so both give the same bits.
//
// Only +, -, *, / and integer operations are used, each exact or correctly rounded by IEEE-754, and
// the build turns contraction off (-ffp-contract=off): a fused multiply-add would change the error
// terms, and so the bits, from one machine or -march to the next.
#include "vorn/Math.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernels/math/Math-inl.h"

static_assert(FLT_EVAL_METHOD == 0, "each double operation must round to double");
static_assert(std::numeric_limits<double>::is_iec559, "IEEE-754 doubles are assumed");

namespace vorn::math {

namespace {

// The scalar instantiation: the static target's (baseline flags), with L = double.
namespace k = qx::kernels::math::HWY_NAMESPACE;
using namespace qx::kernels::math::tables;
using detail::Approx;
using DD = k::DDv<double>;
using Reduced = k::Reduced<double>;
using k::FastTwoSum;
using k::TwoProd;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }
// std::fabs is a bit operation (one and with a mask), exact everywhere.
inline double Abs(double d) { return std::fabs(d); }
inline bool SignBit(double d) { return (Bits(d) >> 63) != 0; }
inline double CopySign(double mag, double sign) {
  return std::bit_cast<double>((Bits(mag) & ~(std::uint64_t(1) << 63)) |
                               (Bits(sign) & (std::uint64_t(1) << 63)));
}
// 2^k for k in the normal range.
inline double Pow2(int e) { return std::bit_cast<double>(std::uint64_t(e + 1023) << 52); }

inline Approx ToApprox(const k::Approx<double>& a) { return {a.hi, a.lo, a.err, true}; }
inline bool Round(const k::Approx<double>& a, double& out) { return k::Round(a, out); }

// ---- sin and cos ----------------------------------------------------------------------------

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
  if (lead == 4)
    return {{0, 0}, std::uint64_t(q), kInf};  // cannot happen for a double; leave it to MPFR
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
  return {r, std::uint64_t(q), 0x1p-100 * Abs(r.hi)};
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
inline Reduced Reduce(double x) {
  return Abs(x) < 0x1p22 ? k::ReduceMedium(x) : ReduceLargeSigned(x);
}

inline k::Approx<double> SinOf(double x) {
  const Reduced red = Reduce(x);
  return k::SinFrom(red, k::SplitArg(red));
}
inline k::Approx<double> CosOf(double x) {
  const Reduced red = Reduce(x);
  return k::CosFrom(red, k::SplitArg(red));
}

// ---- pow ------------------------------------------------------------------------------------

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
  return ToApprox(SinOf(x));
}
Approx CosApprox(double x) {
  if (!(Abs(x) <= DBL_MAX) || Abs(x) < 0x1p-27) return {0, 0, 0, false};
  return ToApprox(CosOf(x));
}
Approx Atan2Approx(double y, double x) {
  if (!(Abs(x) <= DBL_MAX && Abs(y) <= DBL_MAX) || x == 0 || y == 0) return {0, 0, 0, false};
  const k::Atan2Result<double> r = k::Atan2Core(y, x);
  if (!r.ok) return {0, 0, 0, false};
  return ToApprox(r.a);
}
Approx LogApprox(double x) {
  if (!(x > 0 && x <= DBL_MAX) || x == 1) return {0, 0, 0, false};
  return ToApprox(k::LogCore(x));
}
Approx PowApprox(double x, double y) {
  const double ax = Abs(x);
  const int kind = IntegerKind(y);
  if (!(ax > 0 && ax <= DBL_MAX && Abs(y) <= DBL_MAX) || ax == 1 || y == 0 ||
      (SignBit(x) && kind == 0))
    return {0, 0, 0, false};
  const k::PowParts<double> r = k::PowCore(ax, y);
  if (r.decided || r.mpfr) return {0, 0, 0, false};
  const double s = SignBit(x) && kind == 1 ? -1 : 1;
  return {r.p.hi * s, r.p.lo * s, r.err, true, int(static_cast<std::int64_t>(r.q - k::kExpBias))};
}

}  // namespace detail

double Sin(double x) {
  const double ax = Abs(x);
  if (ax < 0x1p-26) return x;  // sin x within a quarter ulp of x; keeps -0 and subnormals
  if (!(ax <= DBL_MAX)) return ax == kInf ? kNaN : x;
  double out;
  return Round(SinOf(x), out) ? out : detail::SinExact(x);
}

double Cos(double x) {
  const double ax = Abs(x);
  if (ax < 0x1p-27) return 1;  // 1 - x^2/2 rounds to 1
  if (!(ax <= DBL_MAX)) return ax == kInf ? kNaN : x;
  double out;
  return Round(CosOf(x), out) ? out : detail::CosExact(x);
}

void SinCos(double x, double& sin, double& cos) {
  const double ax = Abs(x);
  if (ax < 0x1p-26 || !(ax <= DBL_MAX)) {
    sin = Sin(x);
    cos = Cos(x);
    return;
  }
  const Reduced red = Reduce(x);
  const k::SinCosArg<double> g = k::SplitArg(red);
  if (!Round(k::SinFrom(red, g), sin)) sin = detail::SinExact(x);
  if (!Round(k::CosFrom(red, g), cos)) cos = detail::CosExact(x);
}

double Atan2(double y, double x) {
  if (x != x || y != y) return x + y;
  const double ax = Abs(x), ay = Abs(y);
  const bool xneg = SignBit(x);
  if (ay == 0) return xneg ? CopySign(kPi.hi, y) : y;  // atan2(+-0, +-0) too
  if (ax == 0) return CopySign(kPio2.hi, y);
  if (ay == kInf) return CopySign(ax == kInf ? (xneg ? kThreePio4 : 0.5 * kPio2.hi) : kPio2.hi, y);
  if (ax == kInf) return CopySign(xneg ? kPi.hi : 0.0, y);
  const k::Atan2Result<double> a = k::Atan2Core(y, x);
  double out;
  return a.ok && Round(a.a, out) ? out : detail::Atan2Exact(y, x);
}

double Log(double x) {
  if (!(x > 0 && x <= DBL_MAX)) {
    if (x == 0) return -kInf;
    if (x == kInf || x != x) return x;
    return kNaN;  // negative
  }
  if (x == 1) return 0;
  double out;
  return Round(k::LogCore(x), out) ? out : detail::LogExact(x);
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
  double out;
  return k::PowFast(ax, y, negative, out) ? out : detail::PowExact(x, y);
}

}  // namespace vorn::math
