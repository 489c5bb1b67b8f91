// vorn/Math.h's functions against MPFR: every argument of every range, the special values, the
// stored hard cases, SinCos against Sin and Cos, and the fallback's use from many threads.
#include "vorn/Math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "MathCheck.h"

namespace qx::mathcheck {

// gtest names a parameter by this in its messages.
void PrintTo(const Range& r, std::ostream* os) { *os << FnName(r.fn) << "/" << r.name; }

namespace {

class MathRange : public testing::TestWithParam<Range> {};

TEST_P(MathRange, AgreesWithMpfr) {
  const Range& range = GetParam();
  std::mt19937_64 gen(std::hash<std::string>{}(std::string(FnName(range.fn)) + range.name));
  Checker checker;
  Outcome out;
  for (long i = 0; i < range.count; ++i) checker.Check(range.fn, range.make(gen), 8, i, out);
  std::printf("%s/%s: %ld arguments, %ld with the bound checked, %ld of those left to MPFR\n",
              FnName(range.fn), range.name, out.tested, out.boundChecked, out.fastPathMisses);
  std::string failures;
  for (const std::string& f : out.firstFailures) failures += "\n  " + f;
  EXPECT_EQ(out.mismatches, 0) << failures;
  EXPECT_EQ(out.boundViolations, 0) << failures;
  // The fast path must decide nearly always: a miss costs microseconds.
  if (!range.mostlyFallback) {
    EXPECT_LE(double(out.fastPathMisses), range.maxMissRate * double(out.boundChecked) + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(All, MathRange, testing::ValuesIn(Ranges()),
                         [](const testing::TestParamInfo<Range>& p) {
                           return std::string(FnName(p.param.fn)) + "_" + p.param.name;
                         });

TEST(MathRange, EveryFunctionHasAMillionArguments) {
  long counts[kFnCount] = {};
  for (const Range& r : Ranges()) counts[int(r.fn)] += r.count;
  for (int f = 0; f < kFnCount; ++f) EXPECT_GE(counts[f], 1000000) << FnName(Fn(f));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMin = std::numeric_limits<double>::denorm_min();
constexpr double kPi = 0x1.921fb54442d18p+1, kPio2 = 0x1.921fb54442d18p+0;

struct Special {
  Fn fn;
  Args x;
  double want;  // compared bit for bit: the sign of a zero counts
};

// As C's functions answer (C17 Annex F), NaN's sign and payload aside.
const Special kSpecials[] = {
    {Fn::Sin, {0.0, 0}, 0.0},
    {Fn::Sin, {-0.0, 0}, -0.0},
    {Fn::Sin, {kInf, 0}, kNaN},
    {Fn::Sin, {-kInf, 0}, kNaN},
    {Fn::Sin, {kNaN, 0}, kNaN},
    {Fn::Sin, {kMin, 0}, kMin},
    {Fn::Sin, {-kMin, 0}, -kMin},
    {Fn::Cos, {0.0, 0}, 1.0},
    {Fn::Cos, {-0.0, 0}, 1.0},
    {Fn::Cos, {kInf, 0}, kNaN},
    {Fn::Cos, {-kInf, 0}, kNaN},
    {Fn::Cos, {kNaN, 0}, kNaN},
    {Fn::Log, {1.0, 0}, 0.0},
    {Fn::Log, {0.0, 0}, -kInf},
    {Fn::Log, {-0.0, 0}, -kInf},
    {Fn::Log, {kInf, 0}, kInf},
    {Fn::Log, {-kInf, 0}, kNaN},
    {Fn::Log, {-1.0, 0}, kNaN},
    {Fn::Log, {-kMin, 0}, kNaN},
    {Fn::Log, {kNaN, 0}, kNaN},
    {Fn::Atan2, {0.0, 0.0}, 0.0},
    {Fn::Atan2, {-0.0, 0.0}, -0.0},
    {Fn::Atan2, {0.0, -0.0}, kPi},
    {Fn::Atan2, {-0.0, -0.0}, -kPi},
    {Fn::Atan2, {0.0, 1.0}, 0.0},
    {Fn::Atan2, {-0.0, 1.0}, -0.0},
    {Fn::Atan2, {0.0, -1.0}, kPi},
    {Fn::Atan2, {-0.0, -1.0}, -kPi},
    {Fn::Atan2, {1.0, 0.0}, kPio2},
    {Fn::Atan2, {1.0, -0.0}, kPio2},
    {Fn::Atan2, {-1.0, 0.0}, -kPio2},
    {Fn::Atan2, {-1.0, -0.0}, -kPio2},
    {Fn::Atan2, {kInf, 1.0}, kPio2},
    {Fn::Atan2, {-kInf, -1.0}, -kPio2},
    {Fn::Atan2, {kInf, kInf}, kPio2 / 2},
    {Fn::Atan2, {-kInf, kInf}, -kPio2 / 2},
    {Fn::Atan2, {kInf, -kInf}, 0x1.2d97c7f3321d2p+1},
    {Fn::Atan2, {-kInf, -kInf}, -0x1.2d97c7f3321d2p+1},
    {Fn::Atan2, {1.0, kInf}, 0.0},
    {Fn::Atan2, {-1.0, kInf}, -0.0},
    {Fn::Atan2, {1.0, -kInf}, kPi},
    {Fn::Atan2, {-1.0, -kInf}, -kPi},
    {Fn::Atan2, {kNaN, 1.0}, kNaN},
    {Fn::Atan2, {1.0, kNaN}, kNaN},
    {Fn::Atan2, {kInf, kNaN}, kNaN},
    {Fn::Atan2, {kMin, 1.0}, kMin},
    {Fn::Atan2, {-kMin, 1.0}, -kMin},
    {Fn::Atan2, {kMin, -1.0}, kPi},
    {Fn::Atan2, {3 * kMin, 2.0}, kMin},  // 1.5 2^-1074 less a little: down, not to even
    {Fn::Atan2, {1.0, kMin}, kPio2},
    // pow: C17 F.10.4.4, then the results that single IEEE operations give exactly.
    {Fn::Pow, {kNaN, 0.0}, 1.0},
    {Fn::Pow, {kNaN, -0.0}, 1.0},
    {Fn::Pow, {-kInf, 0.0}, 1.0},
    {Fn::Pow, {1.0, kNaN}, 1.0},
    {Fn::Pow, {1.0, -kInf}, 1.0},
    {Fn::Pow, {-1.0, kInf}, 1.0},
    {Fn::Pow, {-1.0, -kInf}, 1.0},
    {Fn::Pow, {-1.0, kNaN}, kNaN},
    {Fn::Pow, {kNaN, 1.0}, kNaN},
    {Fn::Pow, {2.0, kNaN}, kNaN},
    {Fn::Pow, {-1.0, 0.5}, kNaN},
    {Fn::Pow, {-2.0, 1.5}, kNaN},
    {Fn::Pow, {-kMin, 0x1.0000000000001p0}, kNaN},
    {Fn::Pow, {-1.0, 3.0}, -1.0},
    {Fn::Pow, {-1.0, 0x1p60}, 1.0},
    {Fn::Pow, {0.0, -3.0}, kInf},
    {Fn::Pow, {-0.0, -3.0}, -kInf},
    {Fn::Pow, {-0.0, -2.0}, kInf},
    {Fn::Pow, {-0.0, -0.5}, kInf},
    {Fn::Pow, {-0.0, -kInf}, kInf},
    {Fn::Pow, {0.0, 3.0}, 0.0},
    {Fn::Pow, {-0.0, 3.0}, -0.0},
    {Fn::Pow, {-0.0, 2.0}, 0.0},
    {Fn::Pow, {-0.0, 0.5}, 0.0},
    {Fn::Pow, {-0.0, kInf}, 0.0},
    {Fn::Pow, {0.5, kInf}, 0.0},
    {Fn::Pow, {-0.5, -kInf}, kInf},
    {Fn::Pow, {1.5, kInf}, kInf},
    {Fn::Pow, {-1.5, -kInf}, 0.0},
    {Fn::Pow, {-kInf, -3.0}, -0.0},
    {Fn::Pow, {-kInf, -2.0}, 0.0},
    {Fn::Pow, {-kInf, 3.0}, -kInf},
    {Fn::Pow, {-kInf, 0.5}, kInf},
    {Fn::Pow, {kInf, -0.5}, 0.0},
    {Fn::Pow, {kInf, kMin}, kInf},
    {Fn::Pow, {2.0, 1024.0}, kInf},
    {Fn::Pow, {-2.0, 1025.0}, -kInf},
    {Fn::Pow, {2.0, -1074.0}, kMin},
    {Fn::Pow, {-2.0, -1075.0}, -0.0},  // half the least subnormal: to even, zero
    {Fn::Pow, {2.0, -1075.5}, 0.0},
    {Fn::Pow, {0x1.8p0, -0x1.9fp10}, 0x1.f2c6b4c016a21p-972},
    {Fn::Pow, {0x1p-537, 2.0}, kMin},
    {Fn::Pow, {0x1p-538, 2.0}, 0.0},  // x * x below half the least subnormal
    {Fn::Pow, {3.0, 2.0}, 9.0},
    {Fn::Pow, {2.0, 3.0}, 8.0},
    {Fn::Pow, {-3.0, 3.0}, -27.0},
    {Fn::Pow, {10.0, 22.0}, 1e22},
    {Fn::Pow, {4.0, 0.5}, 2.0},
    {Fn::Pow, {2.0, 0.5}, 0x1.6a09e667f3bcdp0},
    {Fn::Pow, {8.0, -1.0}, 0.125},
    {Fn::Pow, {3.0, -1.0}, 0x1.5555555555555p-2},
    {Fn::Pow, {0x1.fffffffffffffp1023, 1.0}, 0x1.fffffffffffffp1023},
    {Fn::Pow, {0x1.fffffffffffffp1023, -1.0}, 0x1.0000000000001p-1024},
    {Fn::Pow, {kMin, 0.5}, 0x1p-537},
    {Fn::Pow, {262143.0, 3.0}, 0x1.fffe80006p53},  // exactly a midpoint: to even
};

TEST(MathSpecial, AsTheCLibraryAnswers) {
  Checker checker;
  for (const Special& s : kSpecials) {
    const double got = Ours(s.fn, s.x);
    EXPECT_TRUE(SameBits(got, s.want)) << Show(s.fn, s.x) << " = " << got << ", want " << s.want;
    EXPECT_TRUE(SameBits(got, checker.Exact(s.fn, s.x))) << Show(s.fn, s.x) << " against MPFR";
  }
}

// The stored hard cases: arguments whose results lie nearest a rounding boundary among many
// searched (qx_math_hardcases writes the file), with MPFR's result.
TEST(MathHardCases, AgreeWithTheStoredResultsAndMpfr) {
  std::ifstream in(QX_MATH_HARD_CASES);
  ASSERT_TRUE(in) << "cannot read " << QX_MATH_HARD_CASES;
  Checker checker;
  std::string line;
  long n[kFnCount] = {};
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string name, a, b, want;
    ls >> name >> a >> b >> want;
    ASSERT_FALSE(ls.fail()) << "bad line: " << line;
    Fn fn = Fn::Atan2;
    for (int f = 0; f < kFnCount; ++f)
      if (name == FnName(Fn(f))) fn = Fn(f);
    const Args x{std::strtod(a.c_str(), nullptr), std::strtod(b.c_str(), nullptr)};
    const double expected = std::strtod(want.c_str(), nullptr);
    const double got = Ours(fn, x);
    EXPECT_TRUE(SameBits(got, expected)) << Show(fn, x) << " = " << got << ", stored " << want;
    EXPECT_TRUE(SameBits(expected, checker.Exact(fn, x))) << Show(fn, x) << ": stored result";
    ++n[int(fn)];
  }
  for (int f = 0; f < kFnCount; ++f)
    EXPECT_GE(n[f], 20) << "too few hard cases of " << FnName(Fn(f));
}

TEST(MathSinCos, IsSinAndCos) {
  for (const Range& r : Ranges()) {
    if (r.fn != Fn::Sin) continue;
    std::mt19937_64 gen(7);
    for (int i = 0; i < 20000; ++i) {
      const double x = r.make(gen).a;
      double s, c;
      vorn::math::SinCos(x, s, c);
      ASSERT_TRUE(SameBits(s, vorn::math::Sin(x))) << x;
      ASSERT_TRUE(SameBits(c, vorn::math::Cos(x))) << x;
    }
  }
}

// f(x) for every x of xs, five times over, on 8 threads at once: each must be want's.
template <class F>
void ExpectSameOnThreads(const std::vector<Args>& xs, const std::vector<double>& want, F f) {
  std::vector<int> bad(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int rep = 0; rep < 5; ++rep)
        for (size_t i = 0; i < xs.size(); ++i)
          if (!SameBits(f(xs[i]), want[i])) ++bad[t];
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

// The fallback sets MPFR's exponent range per call: that needs MPFR's thread-local state, and the
// same results from threads as from one.
TEST(MathThreads, FallbackIsPerThread) {
  ASSERT_TRUE(mpfr_buildopt_tls_p()) << "MPFR must be built thread-safe";
  // Subnormal and extreme-ratio atan2 go to MPFR always; mixed with ordinary calls.
  std::vector<Args> xs;
  std::mt19937_64 gen(11);
  for (int i = 0; i < 2000; ++i)
    xs.push_back({std::ldexp(1.0 + (gen() % 1000) / 1000.0, -1060), 1.0 + (gen() % 1000) / 3.0});
  const auto f = [](const Args& x) { return vorn::math::Atan2(x.a, x.b) + vorn::math::Sin(x.b); };
  std::vector<double> want;
  for (const Args& x : xs) want.push_back(f(x));
  ExpectSameOnThreads(xs, want, f);
}

// pow's fallback (every subnormal result goes to MPFR) from several threads, between fast calls.
TEST(MathThreads, PowFallbackIsPerThread) {
  std::vector<Args> xs;
  std::mt19937_64 gen(13);
  for (int i = 0; i < 1000; ++i) {
    const double x = 1.5 + (gen() % 1000) / 1000.0;
    xs.push_back({x, (i & 1 ? -720.0 : 30.0) / std::log(x)});  // subnormal, then moderate results
  }
  std::vector<double> want;
  Checker checker;
  for (const Args& x : xs) {
    want.push_back(checker.Exact(Fn::Pow, x));
    ASSERT_TRUE(SameBits(vorn::math::Pow(x.a, x.b), want.back())) << Show(Fn::Pow, x);
  }
  ExpectSameOnThreads(xs, want, [](const Args& x) { return vorn::math::Pow(x.a, x.b); });
}

TEST(MathThreads, FallbackRestoresTheCallersRange) {
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  EXPECT_EQ(vorn::math::Atan2(kMin, 1.0), kMin);  // decided by MPFR
  EXPECT_EQ(mpfr_get_emin(), emin);
  EXPECT_EQ(mpfr_get_emax(), emax);
}

}  // namespace
}  // namespace qx::mathcheck
