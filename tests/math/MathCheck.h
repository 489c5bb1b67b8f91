// Checks vorn/Math.h's functions against MPFR, shared by the CTest suite and the long run: the
// argument ranges (one table), MPFR's correctly rounded result, and the comparison.
//
// Single-threaded per Checker; each Checker owns its MPFR numbers.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vorn/Math.h"

namespace qx::mathcheck {

enum class Fn { Sin, Cos, Atan2, Log, Pow };
constexpr int kFnCount = 5;
const char* FnName(Fn f);

struct Args {
  double a, b;  // b only for atan2 (y = a, x = b) and pow (x = a, y = b)
};

// One family of arguments: `make` draws one from the generator.
struct Range {
  Fn fn;
  const char* name;
  long count;  // in the CTest run
  Args (*make)(std::mt19937_64&);
  // Arguments whose results sit within 2^-100 of a rounding boundary by their form (log of the
  // few doubles next to 1), or that go to MPFR by design (subnormal powers): MPFR decides most of
  // them, which is correct but slow.
  bool mostlyFallback = false;
  // The share of the checked arguments the fast path may leave to MPFR: pow's bound grows with
  // |y log x|, to about one in 700 next to overflow and underflow.
  double maxMissRate = 0.001;
};
const std::vector<Range>& Ranges();

double Ours(Fn f, const Args& x);
// MPFR's function into r at r's precision.
int ApplyMpfr(Fn f, mpfr_t r, mpfr_t a, mpfr_t b);
// The fast path's result before its rounding test.
vorn::math::detail::Approx FastApprox(Fn f, const Args& x);
std::string Show(Fn f, const Args& x);
bool SameBits(double a, double b);  // NaNs of any sign and payload are alike

struct Outcome {
  long tested = 0, mismatches = 0, boundChecked = 0, boundViolations = 0, fastPathMisses = 0;
  std::vector<std::string> firstFailures;  // a few, for the message
};

class Checker {
 public:
  Checker();
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // MPFR's result rounded once to the nearest double, subnormals included.
  double Exact(Fn f, const Args& x);
  // Every argument against MPFR; each boundEvery-th also has its fast-path error bound checked
  // against a 256-bit result.
  void Check(Fn f, const Args& x, int boundEvery, long index, Outcome& out);

 private:
  mpfr_t a_, b_, r_, wide_, diff_;
};

}  // namespace qx::mathcheck
