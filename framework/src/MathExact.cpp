// The rare fallback of vorn/Math.h's functions: MPFR's correctly rounded result, computed straight
// to 53 bits in the double's exponent range (so a subnormal result is rounded once, not twice).
//
// MPFR keeps its exponent range and constant caches per thread (Debian builds it thread-safe), so
// each call sets the range for itself and restores it. The constants MPFR caches (pi, log 2) are
// kept for the thread's later calls, which they make several times faster, and freed when the
// thread ends. The numbers live on the stack; MPFR's own work may allocate.
#include <mpfr.h>

#include "vorn/Math.h"

namespace vorn::math::detail {

namespace {

// Frees this thread's MPFR caches when the thread ends.
struct CacheRelease {
  ~CacheRelease() { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }
};

class DoubleRange {
 public:
  DoubleRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    thread_local CacheRelease release;  // made on a thread's first call
    (void)release;
    mpfr_set_emin(-1073);  // 2^-1074 = 0.5 * 2^-1073 in MPFR's convention
    mpfr_set_emax(1024);
  }
  ~DoubleRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  DoubleRange(const DoubleRange&) = delete;
  DoubleRange& operator=(const DoubleRange&) = delete;

 private:
  mpfr_exp_t emin_, emax_;
};

template <class F>
double Exact1(F f, double a) {
  DoubleRange range;
  MPFR_DECL_INIT(x, 53);
  MPFR_DECL_INIT(r, 53);
  mpfr_set_d(x, a, MPFR_RNDN);  // exact
  const int t = f(r, x, MPFR_RNDN);
  mpfr_subnormalize(r, t, MPFR_RNDN);
  return mpfr_get_d(r, MPFR_RNDN);
}

template <class F>
double Exact2(F f, double a, double b) {
  DoubleRange range;
  MPFR_DECL_INIT(ma, 53);
  MPFR_DECL_INIT(mb, 53);
  MPFR_DECL_INIT(r, 53);
  mpfr_set_d(ma, a, MPFR_RNDN);
  mpfr_set_d(mb, b, MPFR_RNDN);
  const int t = f(r, ma, mb, MPFR_RNDN);
  mpfr_subnormalize(r, t, MPFR_RNDN);
  return mpfr_get_d(r, MPFR_RNDN);
}
}  // namespace

double SinExact(double x) { return Exact1(mpfr_sin, x); }
double CosExact(double x) { return Exact1(mpfr_cos, x); }
double LogExact(double x) { return Exact1(mpfr_log, x); }
double Atan2Exact(double y, double x) { return Exact2(mpfr_atan2, y, x); }
double PowExact(double x, double y) { return Exact2(mpfr_pow, x, y); }

}  // namespace vorn::math::detail
