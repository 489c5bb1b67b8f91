/*
 * Draws arguments for vorn's math functions and judges the results against MPFR. A table row
 * supplies a generator; the caller passes each draw to Checker::Check, which compares the
 * library's double with MPFR's correctly rounded one and tallies the outcome. A sample of the
 * draws also goes through the fast path alone, whose claimed error is measured against a 256-bit
 * value. That second step relies on Exact having put MPFR's exponent range back.
 */
#include "MathCheck.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "vorn/Math.h"

namespace qx::mathcheck {

namespace {

double FromBits(std::uint64_t u) { return std::bit_cast<double>(u); }

// A double with a random sign, an exponent uniform in [lo, hi] and a random significand.
double LogUniform(std::mt19937_64& g, int lo, int hi, bool anySign = true) {
  // One draw gives both the exponent (by remainder) and the sign (top bit). An exponent below
  // -1022 makes ldexp round into the subnormals.
  const std::uint64_t u = g();
  const int e = lo + int(u % std::uint64_t(hi - lo + 1));
  const double m = FromBits((g() >> 12) | (std::uint64_t(1023) << 52));  // [1, 2)
  const double v = std::ldexp(m, e);
  return anySign && (u >> 63) ? -v : v;
}
double AnyBits(std::mt19937_64& g) { return FromBits(g()); }
double Subnormal(std::mt19937_64& g) {
  const std::uint64_t u = g();
  return FromBits((u & ((std::uint64_t(1) << 52) - 1)) | (u & (std::uint64_t(1) << 63)));
}
// A few ulps from a double near k * pi/2 (k random below 2^kBits), where sin or cos is tiny.
template <int kBits>
Args NearPio2Multiple(std::mt19937_64& g) {
  // Per thread, because the long run calls generators from several workers at once.
  static thread_local mpfr_t t;
  static thread_local bool init = false;
  if (!init) mpfr_init2(t, 200), init = true;
  // k is at least 1, since 0 would give plain zero. Even a 62-bit k leaves over 100 of the 200
  // bits below the binary point, so the rounding to double is the one that counts.
  const std::uint64_t k = 1 + g() % ((std::uint64_t(1) << kBits) - 1);
  mpfr_const_pi(t, MPFR_RNDN);
  mpfr_mul_ui(t, t, k, MPFR_RNDN);
  mpfr_div_2ui(t, t, 1, MPFR_RNDN);
  double x = mpfr_get_d(t, MPFR_RNDN);
  const int steps = int(g() % 9) - 4;
  for (int i = 0; i < std::abs(steps); ++i) x = std::nextafter(x, steps > 0 ? INFINITY : 0.0);
  return {(g() & 1) ? -x : x, 0};
}

// math_test.cpp wants a million arguments per function. Log's rows add up to 1,055,000, so
// lowering kBig to 230000 would leave 995,000 and fail that test.
constexpr long kBig = 250000, kMid = 150000, kSmall = 50000;

// x > 0 drawn by `base` and y with y log x uniform in [lo, hi] (pow's result from e^lo to e^hi).
template <class Base>
Args PowerIn(std::mt19937_64& g, Base base, double lo, double hi) {
  double x;
  // log 1 is 0 and would be the divisor below. With x = 2 and t = 700, y comes to about 1009.9.
  do x = base(g);
  while (x == 1);
  const double t = lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(g);
  return {x, t / std::log(x)};
}

// clang-format off
const std::vector<Range> kRanges = {
    {Fn::Sin, "bits", kBig, [](auto& g) { return Args{AnyBits(g), 0}; }},
    {Fn::Sin, "near_zero", kMid, [](auto& g) { return Args{LogUniform(g, -40, -1), 0}; }},
    {Fn::Sin, "to_pi", kMid, [](auto& g) { return Args{LogUniform(g, -2, 2), 0}; }},
    {Fn::Sin, "medium", kMid, [](auto& g) { return Args{LogUniform(g, 2, 22), 0}; }},
    {Fn::Sin, "huge", kMid, [](auto& g) { return Args{LogUniform(g, 22, 1023), 0}; }},
    {Fn::Sin, "near_pi2_multiples", kMid, NearPio2Multiple<22>},
    {Fn::Sin, "near_pi2_multiples_huge", kSmall, NearPio2Multiple<62>},
    {Fn::Sin, "subnormal", kSmall, [](auto& g) { return Args{Subnormal(g), 0}; }},
    {Fn::Cos, "bits", kBig, [](auto& g) { return Args{AnyBits(g), 0}; }},
    {Fn::Cos, "near_zero", kMid, [](auto& g) { return Args{LogUniform(g, -40, -1), 0}; }},
    {Fn::Cos, "to_pi", kMid, [](auto& g) { return Args{LogUniform(g, -2, 2), 0}; }},
    {Fn::Cos, "medium", kMid, [](auto& g) { return Args{LogUniform(g, 2, 22), 0}; }},
    {Fn::Cos, "huge", kMid, [](auto& g) { return Args{LogUniform(g, 22, 1023), 0}; }},
    {Fn::Cos, "near_pi2_multiples", kMid, NearPio2Multiple<22>},
    {Fn::Cos, "near_pi2_multiples_huge", kSmall, NearPio2Multiple<62>},
    {Fn::Cos, "subnormal", kSmall, [](auto& g) { return Args{Subnormal(g), 0}; }},
    {Fn::Log, "bits", kBig, [](auto& g) { return Args{AnyBits(g), 0}; }},
    {Fn::Log, "positive", kBig, [](auto& g) { return Args{LogUniform(g, -1022, 1023, false), 0}; }},
    {Fn::Log, "near_one", kBig, [](auto& g) { return Args{1 + LogUniform(g, -44, -1), 0}; }},
    {Fn::Log, "next_to_one", kSmall / 10, [](auto& g) {
       // Doubles lie 2^-52 apart just above 1 and 2^-53 just below, so the sum rounds to one of a
       // few hundred values, 1 itself included.
       return Args{1 + LogUniform(g, -53, -45), 0}; }, true},
    {Fn::Log, "half_to_two", kMid, [](auto& g) { return Args{LogUniform(g, -1, 0, false), 0}; }},
    {Fn::Log, "subnormal", kMid, [](auto& g) { return Args{std::fabs(Subnormal(g)), 0}; }},
    {Fn::Atan2, "bits", kBig, [](auto& g) { return Args{AnyBits(g), AnyBits(g)}; }},
    {Fn::Atan2, "moderate", kBig, [](auto& g) {
       return Args{LogUniform(g, -30, 30), LogUniform(g, -30, 30)}; }},
    {Fn::Atan2, "comparable", kBig, [](auto& g) {
       const double x = LogUniform(g, -3, 3);
       return Args{x * LogUniform(g, -9, 0), (g() & 1) ? -x : x}; }},
    {Fn::Atan2, "wide", kMid, [](auto& g) {
       return Args{LogUniform(g, -1074, 1023), LogUniform(g, -1074, 1023)}; }},
    {Fn::Atan2, "one_small", kMid, [](auto& g) {
       const double big = LogUniform(g, -2, 2), small = LogUniform(g, -80, -20);
       return (g() & 1) ? Args{big, small} : Args{small, big}; }},
    {Fn::Atan2, "subnormal", kSmall, [](auto& g) { return Args{Subnormal(g), Subnormal(g)}; }},
    {Fn::Pow, "bits", kMid, [](auto& g) { return Args{AnyBits(g), AnyBits(g)}; }},
    {Fn::Pow, "moderate", kBig, [](auto& g) {
       return Args{LogUniform(g, -10, 10, false), LogUniform(g, -6, 6)}; }},
    {Fn::Pow, "near_one_large_y", kMid, [](auto& g) {
       return Args{1 + LogUniform(g, -44, -1), LogUniform(g, 0, 44)}; }},
    {Fn::Pow, "large_results", kMid, [](auto& g) {
       return PowerIn(g, [](auto& h) { return LogUniform(h, -1022, 1023, false); }, -700, 700); }},
    {Fn::Pow, "near_overflow", kSmall, [](auto& g) {
       // The largest double is about e^709.78, so the top of this interval overflows and both
       // sides of the limit are tried.
       return PowerIn(g, [](auto& h) { return LogUniform(h, -1022, 1023, false); }, 700, 709.9);
     }, false, 0.004},
    {Fn::Pow, "near_underflow", kSmall, [](auto& g) {
       return PowerIn(g, [](auto& h) { return LogUniform(h, -1022, 1023, false); }, -708.3, -690);
     }, false, 0.004},
    {Fn::Pow, "subnormal_results", kSmall / 10, [](auto& g) {
       // Half the least subnormal, 2^-1075, is about e^-745.13: the lowest draws round to zero.
       return PowerIn(g, [](auto& h) { return LogUniform(h, -1022, 1023, false); }, -745.3, -708.4);
     }, true},
    {Fn::Pow, "negative_base_integer_y", kMid, [](auto& g) {
       return Args{-LogUniform(g, -20, 20, false), double(int(g() % 121) - 60)}; }},
    // Exact results, some of them midpoints (999^6 has 60 bits): those go to MPFR.
    {Fn::Pow, "small_integers", kSmall, [](auto& g) {
       return Args{double(g() % 1000 + 1) / double(1 << (g() % 8)), double(int(g() % 25) - 12)};
     }, true},
    {Fn::Pow, "subnormal_base", kSmall, [](auto& g) {
       return Args{std::fabs(Subnormal(g)), LogUniform(g, -12, 0)}; }},
};
// clang-format on

}  // namespace

// These names are also the first word of each hard_cases.txt line, the values of --fn and part of
// the gtest names, so renaming one affects all three.
const char* FnName(Fn f) {
  switch (f) {
    case Fn::Sin:
      return "sin";
    case Fn::Cos:
      return "cos";
    case Fn::Atan2:
      return "atan2";
    case Fn::Log:
      return "log";
    case Fn::Pow:
      return "pow";
  }
  return "?";
}

// Row order matters to the long run, which seeds each range by its index: inserting a row changes
// the arguments of those after it.
const std::vector<Range>& Ranges() { return kRanges; }

double Ours(Fn f, const Args& x) {
  switch (f) {
    case Fn::Sin:
      return vorn::math::Sin(x.a);
    case Fn::Cos:
      return vorn::math::Cos(x.a);
    case Fn::Atan2:
      return vorn::math::Atan2(x.a, x.b);
    case Fn::Log:
      return vorn::math::Log(x.a);
    case Fn::Pow:
      return vorn::math::Pow(x.a, x.b);
  }
  return NAN;
}

std::string Show(Fn f, const Args& x) {
  char buf[96];
  if (f == Fn::Atan2 || f == Fn::Pow)
    std::snprintf(buf, sizeof buf, "%s(%a, %a)", FnName(f), x.a, x.b);
  else
    std::snprintf(buf, sizeof buf, "%s(%a)", FnName(f), x.a);
  return buf;
}

// Comparing bits tells 0.0 from -0.0, which == would not.
bool SameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The argument list is variadic and ends at a null mpfr_ptr; the cast gives it pointer type, where
// a bare 0 would be passed as an int.
Checker::Checker() { mpfr_inits2(256, a_, b_, r_, wide_, diff_, (mpfr_ptr)0); }
Checker::~Checker() { mpfr_clears(a_, b_, r_, wide_, diff_, (mpfr_ptr)0); }

// Returns MPFR's ternary value: positive if r was rounded above the exact result, negative if
// below, 0 if exact. Exact needs it for subnormal results.
int ApplyMpfr(Fn f, mpfr_t r, mpfr_t a, mpfr_t b) {
  switch (f) {
    case Fn::Sin:
      return mpfr_sin(r, a, MPFR_RNDN);
    case Fn::Cos:
      return mpfr_cos(r, a, MPFR_RNDN);
    case Fn::Atan2:
      return mpfr_atan2(r, a, b, MPFR_RNDN);
    case Fn::Log:
      return mpfr_log(r, a, MPFR_RNDN);
    case Fn::Pow:
      return mpfr_pow(r, a, b, MPFR_RNDN);
  }
  return 0;
}

vorn::math::detail::Approx FastApprox(Fn f, const Args& x) {
  namespace d = vorn::math::detail;
  switch (f) {
    case Fn::Sin:
      return d::SinApprox(x.a);
    case Fn::Cos:
      return d::CosApprox(x.a);
    case Fn::Atan2:
      return d::Atan2Approx(x.a, x.b);
    case Fn::Log:
      return d::LogApprox(x.a);
    case Fn::Pow:
      return d::PowApprox(x.a, x.b);
  }
  return {0, 0, 0, false};
}

double Checker::Exact(Fn f, const Args& x) {
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  // MPFR's significands lie in [1/2, 1), so the least subnormal 2^-1074 is 1/2 * 2^-1073, and
  // finite doubles stay below 2^1024. With 53 bits, r_ then overflows and underflows where a
  // double does.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_set_prec(r_, 53);
  mpfr_set_d(a_, x.a, MPFR_RNDN);
  mpfr_set_d(b_, x.b, MPFR_RNDN);
  const int t = ApplyMpfr(f, r_, a_, b_);
  // Subnormals have fewer than 53 bits, and t keeps this second rounding from going wrong. atan2(3
  // * 2^-1074, 2) is just under 1.5 * 2^-1074 and rounds up to it at 53 bits; t > 0 reveals that,
  // so the result goes down to 2^-1074 and not to even, 2^-1073.
  mpfr_subnormalize(r_, t, MPFR_RNDN);
  const double d = mpfr_get_d(r_, MPFR_RNDN);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return d;
}

void Checker::Check(Fn f, const Args& x, int boundEvery, long index, Outcome& out) {
  ++out.tested;
  const double ours = Ours(f, x), exact = Exact(f, x);
  if (!SameBits(ours, exact)) {
    ++out.mismatches;
    if (out.firstFailures.size() < 5) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "%s = %a, MPFR %a", Show(f, x).c_str(), ours, exact);
      out.firstFailures.push_back(buf);
    }
  }
  // A boundEvery of 0 or less turns the bound check off; 8 takes indices 0, 8, 16 and so on.
  if (boundEvery <= 0 || index % boundEvery != 0) return;
  const vorn::math::detail::Approx ap = FastApprox(f, x);
  // No fast result to measure; such arguments stay out of boundChecked and so out of the miss
  // rate.
  if (!ap.ok) return;
  ++out.boundChecked;
  mpfr_set_prec(wide_, 256);
  mpfr_set_d(a_, x.a, MPFR_RNDN);
  mpfr_set_d(b_, x.b, MPFR_RNDN);
  ApplyMpfr(f, wide_, a_, b_);
  // hi + lo approximates the result divided by 2^scale, and err is in the same units, so the
  // reference is scaled to match.
  mpfr_mul_2si(wide_, wide_, -ap.scale, MPFR_RNDN);  // exact
  // Subtracting hi and lo in turn keeps lo's low bits, which adding the two as doubles would round
  // away.
  mpfr_sub_d(diff_, wide_, ap.hi, MPFR_RNDN);
  mpfr_sub_d(diff_, diff_, ap.lo, MPFR_RNDN);
  mpfr_abs(diff_, diff_, MPFR_RNDN);
  if (mpfr_cmp_d(diff_, ap.err) > 0) {
    ++out.boundViolations;
    if (out.firstFailures.size() < 5) {
      char buf[240];
      std::snprintf(buf, sizeof buf, "%s: fast path %a + %a, error %.3e above its bound %.3e",
                    Show(f, x).c_str(), ap.hi, ap.lo, mpfr_get_d(diff_, MPFR_RNDN), ap.err);
      out.firstFailures.push_back(buf);
    }
  }
  // The fast path decides when both ends of its error interval round to the same double. With hi =
  // 1 and err = 2^-60, lo = 2^-54 gives 1 twice, but lo = 2^-53 gives 1 + 2^-52 and 1: a miss. The
  // parentheses matter, as adding lo to hi first would lose err.
  const double up = ap.hi + (ap.lo + ap.err), down = ap.hi + (ap.lo - ap.err);
  if (up != down) ++out.fastPathMisses;
}

}  // namespace qx::mathcheck
