// Writes hard_cases.txt: per function the arguments, among many drawn from the test ranges, whose
// exact results lie nearest a rounding boundary (a midpoint between two doubles), with MPFR's
// correctly rounded result. The fast path's rounding test picks the candidates: it fails exactly
// where the result is within its error bound of a midpoint.
// Usage: qx_math_hardcases [--per-range N] [--keep K] OUT
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MathCheck.h"
#include "vorn/Math.h"

using namespace qx::mathcheck;

namespace {

struct Hard {
  Fn fn;
  Args x;
  double result, log2Distance;  // distance to the nearest midpoint, in log2 of ulps
};

// log2 of the distance, in ulps of the result, from the exact value to the nearest midpoint.
double MidpointDistance(Fn fn, const Args& x, double rounded) {
  mpfr_t a, b, y, m;
  mpfr_inits2(400, a, b, y, m, (mpfr_ptr)0);
  mpfr_set_d(a, x.a, MPFR_RNDN);
  mpfr_set_d(b, x.b, MPFR_RNDN);
  ApplyMpfr(fn, y, a, b);
  const double ulp = std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
  mpfr_sub_d(m, y, rounded, MPFR_RNDN);  // within half an ulp
  mpfr_abs(m, m, MPFR_RNDN);
  mpfr_div_d(m, m, ulp, MPFR_RNDN);
  mpfr_ui_sub(m, 0, m, MPFR_RNDN);
  mpfr_add_d(m, m, 0.5, MPFR_RNDN);  // 1/2 - |y - rounded| / ulp
  mpfr_abs(m, m, MPFR_RNDN);
  const double d = mpfr_zero_p(m) ? -1000 : std::log2(mpfr_get_d(m, MPFR_RNDN));
  mpfr_clears(a, b, y, m, (mpfr_ptr)0);
  return d;
}

bool FastPathDecides(Fn fn, const Args& x) {
  const vorn::math::detail::Approx ap = FastApprox(fn, x);
  if (!ap.ok) return true;  // special values and direct fallbacks are not hard cases
  return ap.hi + (ap.lo + ap.err) == ap.hi + (ap.lo - ap.err);
}

}  // namespace

int main(int argc, char** argv) {
  long perRange = 4000000;
  size_t keep = 30;
  std::string outPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: qx_math_hardcases [--per-range N] [--keep K] OUT\n"
          "Searches N arguments of each test range (default 4000000) and writes the K\n"
          "hardest to round of each function (default 30) to OUT.\n");
      return 0;
    } else if (a == "--per-range" && i + 1 < argc) {
      perRange = std::atol(argv[++i]);
    } else if (a == "--keep" && i + 1 < argc) {
      keep = size_t(std::atol(argv[++i]));
    } else if (!a.empty() && a[0] != '-' && outPath.empty()) {
      outPath = a;
    } else {
      std::fprintf(stderr, "qx_math_hardcases: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  if (outPath.empty()) {
    std::fprintf(stderr, "qx_math_hardcases: name the file to write (see --help)\n");
    return 2;
  }
  std::vector<Hard> found[kFnCount];
  Checker checker;
  for (const Range& range : Ranges()) {
    std::mt19937_64 gen(0x4a11 + std::hash<std::string>{}(range.name) + int(range.fn));
    for (long i = 0; i < perRange; ++i) {
      const Args x = range.make(gen);
      if (FastPathDecides(range.fn, x)) continue;
      const double r = checker.Exact(range.fn, x);
      found[int(range.fn)].push_back({range.fn, x, r, MidpointDistance(range.fn, x, r)});
    }
  }
  FILE* out = std::fopen(outPath.c_str(), "w");
  if (!out) {
    std::fprintf(stderr, "qx_math_hardcases: cannot write %s\n", outPath.c_str());
    return 1;
  }
  std::fprintf(
      out,
      "# Hard-to-round arguments: function, argument (y for atan2, x for pow), x for atan2 or y\n"
      "# for pow (else 0),\n"
      "# the correctly rounded result, log2 of the distance to a midpoint in ulps.\n"
      "# Written by qx_math_hardcases (tests/math/hardcases.cpp).\n");
  for (auto& list : found) {
    std::sort(list.begin(), list.end(),
              [](const Hard& a, const Hard& b) { return a.log2Distance < b.log2Distance; });
    std::vector<Hard> kept;
    for (const Hard& h : list) {
      if (kept.size() == keep) break;
      const bool seen = std::any_of(kept.begin(), kept.end(), [&](const Hard& k) {
        return SameBits(k.x.a, h.x.a) && SameBits(k.x.b, h.x.b);
      });
      if (!seen) kept.push_back(h);
    }
    for (const Hard& h : kept)
      std::fprintf(out, "%s %a %a %a  # 2^%.1f\n", FnName(h.fn), h.x.a, h.x.b, h.result,
                   h.log2Distance);
  }
  std::fclose(out);
  for (int f = 0; f < kFnCount; ++f)
    std::printf("%s: %zu candidates\n", FnName(Fn(f)), found[f].size());
  return 0;
}
