// vorn/Math.h's correctly rounded functions against the C library's, per call, over fixed argument
// sets of several ranges; both in the same run, so the ratio is what the change costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Report.h"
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

template <class F>
void Run1(benchmark::State& state, const std::vector<double>& xs, F f) {
  for (auto _ : state) {
    double sum = 0;
    for (double x : xs) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(xs.size()));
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
  }
  // atan2 over points of a square about the origin, and of a ring far out.
  const struct {
    const char* name;
    double r;
  } boxes[] = {{"unit", 1}, {"1e6", 1e6}};
  for (const auto& b : boxes) {
    auto pts = std::make_shared<std::vector<double>>();
    std::mt19937_64 g(seed++);
    std::uniform_real_distribution<double> u(-b.r, b.r);
    for (int i = 0; i < 2 * kCount; ++i) pts->push_back(u(g));
    const std::string base = std::string("Math/atan2.") + b.name;
    auto run = [pts](benchmark::State& st, double (*f)(double, double)) {
      for (auto _ : st) {
        double sum = 0;
        for (size_t i = 0; i < pts->size(); i += 2) sum += f((*pts)[i], (*pts)[i + 1]);
        benchmark::DoNotOptimize(sum);
      }
      st.SetItemsProcessed(st.iterations() * std::int64_t(pts->size() / 2));
    };
    benchmark::RegisterBenchmark((base + "/libc").c_str(), [run](benchmark::State& st) {
      run(st, [](double y, double x) { return std::atan2(y, x); });
    });
    benchmark::RegisterBenchmark((base + "/vorn").c_str(),
                                 [run](benchmark::State& st) { run(st, vorn::math::Atan2); });
    AddRatio({std::string("atan2 ") + b.name + " / libc", base + "/vorn", base + "/libc",
              Ratio::AtMost, 1.5});
  }
}

}  // namespace qxbench
