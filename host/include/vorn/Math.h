// Correctly rounded sin, cos, atan2 and log: each returns the exact result rounded to the nearest
// double, for every double argument, so a result is fixed by the arithmetic alone and is the same
// on any IEEE-754 machine, whatever its C library or instruction set.
//
// Special values answer as the C library's do: signed zeros kept (Sin(-0) = -0, Atan2(±0, x)),
// NaN for sin and cos of infinities and for log of negatives, Log(±0) = -inf, Atan2's quadrant,
// zero and infinity cases as C's atan2. (Floating-point exception flags are not promised.)
//
// Thread-safe and lock-free. The usual path allocates nothing; about one call in 5000 to 20000
// (an argument whose result lies very near a rounding boundary) is finished with MPFR, which takes
// microseconds and may allocate: its cached constants stay with the calling thread until it ends.
#pragma once

namespace vorn::math {

double Sin(double x);
double Cos(double x);
// Both at once, sharing the argument reduction; bit for bit Sin(x) and Cos(x).
void SinCos(double x, double& sin, double& cos);
double Atan2(double y, double x);
double Log(double x);

namespace detail {
// The fast path's result before its rounding test: the exact value lies within err of hi + lo.
// ok is false where the fast path does not apply (special values and the few arguments that go to
// MPFR directly). For the tests of the error bounds.
struct Approx {
  double hi, lo, err;
  bool ok;
};
Approx SinApprox(double x);
Approx CosApprox(double x);
Approx Atan2Approx(double y, double x);
Approx LogApprox(double x);
// The MPFR results, as the rare fallback computes them.
double SinExact(double x);
double CosExact(double x);
double Atan2Exact(double y, double x);
double LogExact(double x);
}  // namespace detail

}  // namespace vorn::math
