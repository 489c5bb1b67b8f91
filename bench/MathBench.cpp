// vorn/Math.h's correctly rounded functions against the C library's, per call, over fixed argument
// sets of several ranges; both in the same run, so the ratio is what the change costs. Beside each
// scalar row, the block functions of kernels/math on every Highway target the machine runs (each
// forced in its own row), with their ratio to the scalar function over the same arguments.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Report.h"
#include "hwy/targets.h"
#include "kernels/math/MathBlocks.h"
#include "vorn/Math.h"

namespace qxbench {

namespace {

constexpr int kCount = 4096;

struct ArgSet {
  const char* name;
  double lo, hi;  // uniform in [lo, hi), or log-uniform in magnitude when logScale
  bool logScale;
};

std::vector<double> Make(const ArgSet& s, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> v(kCount);
  for (double& x : v) {
    const double t = u(g);
    x = s.logScale ? std::exp2(std::log2(s.lo) + t * (std::log2(s.hi) - std::log2(s.lo))) *
                         (u(g) < 0.5 ? -1 : 1)
                   : s.lo + t * (s.hi - s.lo);
  }
  return v;
}

struct Fn1 {
  const char* name;
  double (*libc)(double);
  double (*ours)(double);
  std::vector<ArgSet> sets;
};

double LibcSin(double x) { return std::sin(x); }
double LibcCos(double x) { return std::cos(x); }
double LibcLog(double x) { return std::log(x); }

const std::vector<Fn1>& Fns() {
  static const std::vector<Fn1> fns = {
      {"sin",
       LibcSin,
       vorn::math::Sin,
       {{"pi4", -0.78, 0.78, false},
        {"pi", -3.2, 3.2, false},
        {"100", -100, 100, false},
        {"1e6", 1e5, 4e6, true},
        {"huge", 1e7, 1e300, true}}},
      {"cos",
       LibcCos,
       vorn::math::Cos,
       {{"pi4", -0.78, 0.78, false},
        {"pi", -3.2, 3.2, false},
        {"100", -100, 100, false},
        {"1e6", 1e5, 4e6, true},
        {"huge", 1e7, 1e300, true}}},
      {"log",
       LibcLog,
       vorn::math::Log,
       {{"near1", 0.9, 1.1, false}, {"0.5-2", 0.5, 2, false}, {"wide", 1e-300, 1e300, true}}},
  };
  return fns;
}

// f over the pairs (xs[i], ys[i]).
void Run2(benchmark::State& state, const std::vector<double>& xs, const std::vector<double>& ys,
          double (*f)(double, double)) {
  for (auto _ : state) {
    double sum = 0;
    for (size_t i = 0; i < xs.size(); ++i) sum += f(xs[i], ys[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(xs.size()));
}

// Registers f against the C library's g over the pairs, with its ratio.
void RegisterPair(const std::string& label, const std::string& base,
                  std::shared_ptr<const std::vector<double>> xs,
                  std::shared_ptr<const std::vector<double>> ys, double (*libc)(double, double),
                  double (*ours)(double, double)) {
  benchmark::RegisterBenchmark((base + "/libc").c_str(),
                               [xs, ys, libc](benchmark::State& st) { Run2(st, *xs, *ys, libc); });
  benchmark::RegisterBenchmark((base + "/vorn").c_str(),
                               [xs, ys, ours](benchmark::State& st) { Run2(st, *xs, *ys, ours); });
  AddRatio({label + " / libc", base + "/vorn", base + "/libc", Ratio::AtMost, 1.5});
}

template <class F>
void Run1(benchmark::State& state, const std::vector<double>& xs, F f) {
  for (auto _ : state) {
    double sum = 0;
    for (double x : xs) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(xs.size()));
}

// A block function over arrays a (and b) into o0 (and o1).
using BlockFn = void (*)(const double* a, const double* b, double* o0, double* o1, size_t n);

namespace km = qx::kernels::math;
const BlockFn kSinBlock = [](const double* a, const double*, double* o, double*, size_t n) {
  km::SinBlock(a, o, n);
};
const BlockFn kCosBlock = [](const double* a, const double*, double* o, double*, size_t n) {
  km::CosBlock(a, o, n);
};
const BlockFn kLogBlock = [](const double* a, const double*, double* o, double*, size_t n) {
  km::LogBlock(a, o, n);
};

// The block function over the same arguments as the scalar row `scalar`, once per target, each
// forced for its own row, and its ratio to the scalar row.
void RegisterBlocks(const std::string& base, const std::string& label,
                    std::shared_ptr<const std::vector<double>> as,
                    std::shared_ptr<const std::vector<double>> bs, BlockFn block) {
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    const std::string name = base + "/block/" + hwy::TargetName(target);
    benchmark::RegisterBenchmark(name.c_str(), [as, bs, block, target](benchmark::State& st) {
      hwy::SetSupportedTargetsForTest(target);
      const size_t n = as->size();
      std::vector<double> o0(n), o1(n);
      const double* b = bs ? bs->data() : as->data();
      for (auto _ : st) {
        block(as->data(), b, o0.data(), o1.data(), n);
        benchmark::DoNotOptimize(o0.data());
        benchmark::ClobberMemory();
      }
      st.SetItemsProcessed(st.iterations() * std::int64_t(n));
      hwy::SetSupportedTargetsForTest(0);
    });
    AddRatio({label + " block " + hwy::TargetName(target) + " / scalar", name, base + "/vorn"});
  }
}

}  // namespace

void RegisterMathBenchmarks() {
  unsigned seed = 1;
  for (const Fn1& fn : Fns()) {
    for (const ArgSet& s : fn.sets) {
      const std::string base = std::string("Math/") + fn.name + "." + s.name;
      auto xs = std::make_shared<std::vector<double>>(Make(s, seed++));
      auto libc = fn.libc, ours = fn.ours;
      benchmark::RegisterBenchmark((base + "/libc").c_str(),
                                   [xs, libc](benchmark::State& st) { Run1(st, *xs, libc); });
      benchmark::RegisterBenchmark((base + "/vorn").c_str(),
                                   [xs, ours](benchmark::State& st) { Run1(st, *xs, ours); });
      AddRatio({std::string(fn.name) + " " + s.name + " / libc", base + "/vorn", base + "/libc",
                Ratio::AtMost, 1.5});
      const std::string name = fn.name;
      RegisterBlocks(base, name + " " + s.name, xs, nullptr,
                     name == "sin"   ? kSinBlock
                     : name == "cos" ? kCosBlock
                                     : kLogBlock);
    }
  }
  // sin and cos of one argument together, as the nodes use them.
  {
    auto xs = std::make_shared<std::vector<double>>(Make({"pi", -3.2, 3.2, false}, 99));
    benchmark::RegisterBenchmark("Math/sincos.pi/libc", [xs](benchmark::State& st) {
      Run1(st, *xs, [](double x) { return std::sin(x) + std::cos(x); });
    });
    benchmark::RegisterBenchmark("Math/sincos.pi/vorn", [xs](benchmark::State& st) {
      Run1(st, *xs, [](double x) {
        double s, c;
        vorn::math::SinCos(x, s, c);
        return s + c;
      });
    });
    AddRatio({"sin+cos pi (SinCos) / libc", "Math/sincos.pi/vorn", "Math/sincos.pi/libc",
              Ratio::AtMost, 1.5});
    RegisterBlocks("Math/sincos.pi", "sincos pi", xs, nullptr,
                   [](const double* a, const double*, double* s, double* c, size_t n) {
                     km::SinCosBlock(a, s, c, n);
                   });
  }
  // atan2 over points of a square about the origin, and of a ring far out.
  const struct {
    const char* name;
    double r;
  } boxes[] = {{"unit", 1}, {"1e6", 1e6}};
  for (const auto& b : boxes) {
    auto ys = std::make_shared<std::vector<double>>(), xs = std::make_shared<std::vector<double>>();
    std::mt19937_64 g(seed++);
    std::uniform_real_distribution<double> u(-b.r, b.r);
    for (int i = 0; i < kCount; ++i) {
      ys->push_back(u(g));
      xs->push_back(u(g));
    }
    RegisterPair(
        std::string("atan2 ") + b.name, std::string("Math/atan2.") + b.name, ys, xs,
        [](double y, double x) { return std::atan2(y, x); }, vorn::math::Atan2);
    RegisterBlocks(std::string("Math/atan2.") + b.name, std::string("atan2 ") + b.name, ys, xs,
                   [](const double* y, const double* x, double* o, double*, size_t n) {
                     km::Atan2Block(y, x, o, n);
                   });
  }
  // pow over (base, exponent) pairs: a field in 0..10 sharpened or flattened, as the Power node
  // is used; bases near 1 with large exponents; bases over the whole range with |y| <= 1.
  const struct {
    const char* name;
    ArgSet x, y;
  } pairs[] = {{"field", {"", 0, 10, false}, {"", 0.2, 5, false}},
               {"near1", {"", 0.9, 1.1, false}, {"", -300, 300, false}},
               {"wide", {"", 1e-300, 1e300, true}, {"", -1, 1, false}}};
  for (const auto& p : pairs) {
    auto xs = std::make_shared<std::vector<double>>(Make(p.x, seed++));
    auto ys = std::make_shared<std::vector<double>>(Make(p.y, seed++));
    for (double& x : *xs) x = std::fabs(x);
    RegisterPair(
        std::string("pow ") + p.name, std::string("Math/pow.") + p.name, xs, ys,
        [](double x, double y) { return std::pow(x, y); }, vorn::math::Pow);
    RegisterBlocks(std::string("Math/pow.") + p.name, std::string("pow ") + p.name, xs, ys,
                   [](const double* x, const double* y, double* o, double*, size_t n) {
                     km::PowBlock(x, y, o, n);
                   });
  }
}

}  // namespace qxbench
