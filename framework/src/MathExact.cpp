// The rare fallback of vorn/Math.h's functions: MPFR's correctly rounded result, computed straight
// to 53 bits in the double's exponent range (so a subnormal result is rounded once, not twice).
//
// MPFR keeps its exponent range and constant caches per thread (Debian builds it thread-safe), so
// each call sets the range for itself and restores it. The constants MPFR caches (pi, log 2) are
// kept for the thread's later calls, which they make several times faster, and freed when the
// thread ends. The numbers live on the stack; MPFR's own work may allocate.
#include <mpfr.h>
#include <pthread.h>

#include "vorn/Math.h"

namespace vorn::math::detail {

namespace {

// Frees this thread's MPFR caches when the thread ends: a thread-specific key's destructor, set
// on a thread's first call. (A thread_local object with a destructor would register it with
// glibc, which aborts the process when that registration's allocation fails.) A key that cannot
// be set only leaves the caches to the process's end.
pthread_key_t ReleaseKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k{};
    pthread_key_create(&k, [](void*) { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); });
    return k;
  }();
  return key;
}

class DoubleRange {
 public:
  DoubleRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    constinit thread_local bool marked = false;
    if (!marked) marked = pthread_setspecific(ReleaseKey(), &marked) == 0;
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
