// kernels/math's block functions on every Highway target this machine runs, each forced in turn:
// bit for bit the scalar functions' results (NaNs included: a lane the fast path does not take is
// the scalar function's own), over arguments of every test range, the special values, the stored
// hard cases and their mixtures, shuffled so that fast and finished lanes share blocks; at a
// length that leaves a tail and in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MathCheck.h"
#include "hwy/targets.h"
#include "kernels/math/MathBlocks.h"
#include "vorn/Math.h"

namespace qx::mathcheck {
namespace {

namespace km = qx::kernels::math;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMin = std::numeric_limits<double>::denorm_min();

// Where the fast paths' domains end, and the values every function treats apart.
const std::vector<double> kEdges = {0.0,
                                    -0.0,
                                    kInf,
                                    -kInf,
                                    kNaN,
                                    -kNaN,
                                    kMin,
                                    -kMin,
                                    3 * kMin,
                                    DBL_MIN,
                                    -DBL_MIN,
                                    DBL_MIN*(1 - DBL_EPSILON),
                                    DBL_MAX,
                                    -DBL_MAX,
                                    1.0,
                                    -1.0,
                                    1 + DBL_EPSILON,
                                    1 - DBL_EPSILON / 2,
                                    -1 - DBL_EPSILON,
                                    0.5,
                                    -0.5,
                                    2.0,
                                    -2.0,
                                    3.0,
                                    -3.0,
                                    1.5,
                                    -1.5,
                                    0x1p-26,
                                    0x1p-26 * (1 - DBL_EPSILON),
                                    -0x1p-27,
                                    0x1p-27 * (1 - DBL_EPSILON),
                                    0x1p22,
                                    -0x1p22,
                                    0x1p22 * (1 - DBL_EPSILON),
                                    0x1p53,
                                    -0x1p53 - 2,
                                    0x1p-900,
                                    0x1p400,
                                    0x1p-400,
                                    0x1p-1000,
                                    1e300,
                                    -1e300,
                                    1e22,
                                    0x1.921fb54442d18p0,
                                    -0x1.921fb54442d18p1,
                                    709.78,
                                    -745.2,
                                    1074.0,
                                    -1075.0,
                                    1023.5};

struct ArgSet {
  std::vector<double> a, b;
  void Add(double x, double y) {
    a.push_back(x);
    b.push_back(y);
  }
};

// The arguments of `fns`: some of every range, the edges (pairs of them for two arguments), the
// hard cases; shuffled.
ArgSet Arguments(std::initializer_list<Fn> fns, bool two) {
  ArgSet s;
  std::mt19937_64 gen(std::hash<std::string>{}(FnName(*fns.begin())));
  for (const Range& r : Ranges())
    if (std::find(fns.begin(), fns.end(), r.fn) != fns.end())
      for (int i = 0; i < 1500; ++i) {
        const Args x = r.make(gen);
        s.Add(x.a, x.b);
      }
  for (double x : kEdges)
    if (two)
      for (double y : kEdges) s.Add(x, y);
    else
      s.Add(x, 0);
  std::ifstream in(QX_MATH_HARD_CASES);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string name, a, b;
    ls >> name >> a >> b;
    for (Fn f : fns)
      if (name == FnName(f))
        s.Add(std::strtod(a.c_str(), nullptr), std::strtod(b.c_str(), nullptr));
  }
  std::vector<size_t> order(s.a.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), gen);
  ArgSet shuffled;
  for (size_t i : order) shuffled.Add(s.a[i], s.b[i]);
  // An odd count: every lane width leaves a tail.
  if (shuffled.a.size() % 2 == 0) shuffled.Add(0.25, 0.75);
  return shuffled;
}

// One block function and its scalar counterpart, over n arguments into `outputs` arrays.
struct Subject {
  const char* name;
  std::initializer_list<Fn> argsOf;
  bool twoArgs;
  int outputs;
  void (*block)(const double* a, const double* b, double* o0, double* o1, size_t n);
  void (*scalar)(double a, double b, double& o0, double& o1);
};

const Subject kSubjects[] = {
    {"SinBlock",
     {Fn::Sin, Fn::Cos},
     false,
     1,
     [](const double* a, const double*, double* o, double*, size_t n) { km::SinBlock(a, o, n); },
     [](double a, double, double& o, double&) { o = vorn::math::Sin(a); }},
    {"CosBlock",
     {Fn::Cos, Fn::Sin},
     false,
     1,
     [](const double* a, const double*, double* o, double*, size_t n) { km::CosBlock(a, o, n); },
     [](double a, double, double& o, double&) { o = vorn::math::Cos(a); }},
    {"SinCosBlock",
     {Fn::Sin, Fn::Cos},
     false,
     2,
     [](const double* a, const double*, double* s, double* c, size_t n) {
       km::SinCosBlock(a, s, c, n);
     },
     [](double a, double, double& s, double& c) { vorn::math::SinCos(a, s, c); }},
    {"Atan2Block",
     {Fn::Atan2},
     true,
     1,
     [](const double* y, const double* x, double* o, double*, size_t n) {
       km::Atan2Block(y, x, o, n);
     },
     [](double y, double x, double& o, double&) { o = vorn::math::Atan2(y, x); }},
    {"LogBlock",
     {Fn::Log},
     false,
     1,
     [](const double* a, const double*, double* o, double*, size_t n) { km::LogBlock(a, o, n); },
     [](double a, double, double& o, double&) { o = vorn::math::Log(a); }},
    {"PowBlock",
     {Fn::Pow},
     true,
     1,
     [](const double* x, const double* y, double* o, double*, size_t n) {
       km::PowBlock(x, y, o, n);
     },
     [](double x, double y, double& o, double&) { o = vorn::math::Pow(x, y); }},
};

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(MathBlocks, EveryTargetGivesTheScalarFunctionsBits) {
  std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  // The baseline, SSSE3 and SSE4 at least on any x86-64 machine that runs the tests.
  EXPECT_GE(targets.size(), 3u);
  for (const Subject& f : kSubjects) {
    const ArgSet args = Arguments(f.argsOf, f.twoArgs);
    const size_t n = args.a.size();
    std::vector<double> want[2] = {std::vector<double>(n), std::vector<double>(n)};
    for (size_t i = 0; i < n; ++i) f.scalar(args.a[i], args.b[i], want[0][i], want[1][i]);
    for (int64_t target : targets) {
      hwy::SetSupportedTargetsForTest(target);
      std::vector<double> got[2] = {std::vector<double>(n, 99.0), std::vector<double>(n, 99.0)};
      f.block(args.a.data(), args.b.data(), got[0].data(), got[1].data(), n);
      // In place, over a prefix of another length: the output overwrites the first argument.
      std::vector<double> inPlace(args.a.begin(), args.a.begin() + (n - 6)), other(n);
      f.block(inPlace.data(), args.b.data(), inPlace.data(), other.data(), inPlace.size());
      int bad = 0;
      for (int o = 0; o < f.outputs; ++o)
        for (size_t i = 0; i < n && bad < 5; ++i)
          if (Bits(got[o][i]) != Bits(want[o][i])) {
            ++bad;
            ADD_FAILURE() << f.name << " on " << hwy::TargetName(target) << ", output " << o
                          << ", arguments " << std::hexfloat << args.a[i] << " " << args.b[i]
                          << ": got " << got[o][i] << ", want " << want[o][i];
          }
      for (size_t i = 0; i < inPlace.size() && bad < 5; ++i)
        if (Bits(inPlace[i]) != Bits(want[0][i])) {
          ++bad;
          ADD_FAILURE() << f.name << " in place on " << hwy::TargetName(target) << ", arguments "
                        << std::hexfloat << args.a[i] << " " << args.b[i] << ": got " << inPlace[i]
                        << ", want " << want[0][i];
        }
    }
    hwy::SetSupportedTargetsForTest(0);
  }
}

// The block functions from 8 threads at once, through the dispatch the CPU chooses (its first call
// among them) and the scalar fallback's MPFR (pow's subnormal results go there): each thread's
// results are the scalar function's.
TEST(MathBlocks, ThreadsGetTheScalarFunctionsBits) {
  std::vector<double> x, y;
  std::mt19937_64 gen(17);
  for (int i = 0; i < 3000; ++i) {
    const double b = 1.5 + double(gen() % 1000) / 1000;
    x.push_back(b);
    y.push_back((i % 7 == 0 ? -720.0 : 30.0) / std::log(b));  // subnormal results, then moderate
  }
  std::vector<double> want(x.size());
  for (size_t i = 0; i < x.size(); ++i) want[i] = vorn::math::Pow(x[i], y[i]);
  std::vector<int> bad(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      std::vector<double> got(x.size());
      for (int rep = 0; rep < 3; ++rep) {
        km::PowBlock(x.data(), y.data(), got.data(), got.size());
        for (size_t i = 0; i < got.size(); ++i) bad[t] += Bits(got[i]) != Bits(want[i]);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace qx::mathcheck
