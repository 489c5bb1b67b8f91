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

namespace qx::mathcheck {

enum class Fn { Sin, Cos, Atan2, Log };
const char* FnName(Fn f);

struct Args {
  double a, b;  // b only for atan2 (y = a, x = b)
};

// One family of arguments: `make` draws one from the generator.
struct Range {
  Fn fn;
  const char* name;
  long count;  // in the CTest run
  Args (*make)(std::mt19937_64&);
  // Arguments whose results sit within 2^-100 of a rounding boundary by their form (log of the
  // few doubles next to 1): MPFR decides most of them, which is correct but slow.
  bool mostlyFallback = false;
};
const std::vector<Range>& Ranges();

double Ours(Fn f, const Args& x);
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
