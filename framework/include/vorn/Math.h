// Correctly rounded sin, cos, atan2, log and pow: each returns the exact result rounded to the
// nearest double, for every double argument, so a result is fixed by the arithmetic alone and is
// the same on any IEEE-754 machine, whatever its C library or instruction set.
//
// Special values answer as the C library's do: signed zeros kept (Sin(-0) = -0, Atan2(±0, x)),
// NaN for sin and cos of infinities and for log of negatives, Log(±0) = -inf, Atan2's quadrant,
// zero and infinity cases as C's atan2; Pow's as C's pow (Pow(x, ±0) = 1 and Pow(1, y) = 1 even
// for NaN, Pow(-1, ±inf) = 1, NaN for a negative x with a non-integer y, the signed zeros and
// infinities of 0 and inf to odd integer powers), overflow to inf and underflow to subnormals and
// zero rounded as any other result. (Floating-point exception flags and errno are not promised.)
//
// Thread-safe and lock-free. The usual path allocates nothing; about one call in 5000 to 20000
// (an argument whose result lies very near a rounding boundary; for Pow more where |y log x| is
// large, up to one in a few hundred near overflow, and every subnormal result) is finished with
// MPFR, which takes microseconds and may allocate: its cached constants stay with the calling
// thread until it ends.
#pragma once

namespace vorn::math {

double Sin(double x);
double Cos(double x);
// Both at once, sharing the argument reduction; bit for bit Sin(x) and Cos(x).
void SinCos(double x, double& sin, double& cos);
double Atan2(double y, double x);
double Log(double x);
double Pow(double x, double y);

namespace detail {
// The fast path's result before its rounding test: the exact value lies within err 2^scale of
// (hi + lo) 2^scale (scale is 0 but for Pow, whose test is made before the scaling). ok is false
// where the fast path does not apply (special values and the few arguments that go to MPFR
// directly). For the tests of the error bounds.
struct Approx {
  double hi, lo, err;
  bool ok;
  int scale = 0;
};
Approx SinApprox(double x);
Approx CosApprox(double x);
Approx Atan2Approx(double y, double x);
Approx LogApprox(double x);
Approx PowApprox(double x, double y);
// The MPFR results, as the rare fallback computes them.
double SinExact(double x);
double CosExact(double x);
double Atan2Exact(double y, double x);
double LogExact(double x);
double PowExact(double x, double y);
}  // namespace detail

}  // namespace vorn::math
