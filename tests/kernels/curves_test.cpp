// The curves' look-up over lanes on every target this machine runs: the same bits as
// CurveHolder::EvalGrey for curves of every shape the segment choice distinguishes, at the
// control points, between and beyond them, and at the edge values.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/kernels/curves_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "kernels/Curves-inl.h"
#include "kernels/LanesHwy-inl.h"

HWY_BEFORE_NAMESPACE();
namespace qx::kernels::test::HWY_NAMESPACE {
namespace hl = qx::lanes::HWY_NAMESPACE;
// n is a multiple of the lane count.
void EvalCurveBlock(const vorn::CurveHolder& c, const double* x, double* out, size_t n) {
  for (size_t i = 0; i < n; i += hl::LaneCount())
    hl::Store(qx::kernels::HWY_NAMESPACE::EvalGrey(c, hl::Load(x + i)), out + i);
}
}  // namespace qx::kernels::test::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qx::kernels::test {
HWY_EXPORT(EvalCurveBlock);

namespace {

using vorn::CurvePoint;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool SameOrBothNaN(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  return std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want);
}

// Gives the CPU's targets back however the test ends.
struct RestoreTargets {
  ~RestoreTargets() { hwy::SetSupportedTargetsForTest(0); }
};

TEST(KernelCurves, EveryTargetGivesTheCurvesBits) {
  const RestoreTargets restore;
  const std::vector<int64_t> all = hwy::SupportedAndGeneratedTargets();
  struct Case {
    const char* what;
    std::vector<CurvePoint> points;
  };
  const Case cases[] = {
      {"identity", {{0, 0}, {1, 1}}},
      {"constant", {{0.3, 0.7}}},
      {"sloped", {{0.1, 0.2}, {0.9, -0.4}}},
      {"flat", {{0.1, 0.5}, {0.9, 0.5}}},
      {"one bend", {{0, 0}, {0.4, 0.9}, {1, 0.2}}},
      {"bend with a flat end", {{0, 0.3}, {0.5, 0.3}, {1, 1}}},
      {"five points, a diagonal", {{0, 1}, {0.2, 0.2}, {0.5, 0.5}, {0.7, 0.1}, {1, 1}}},
      {"twelve points",
       {{0, 0},
        {0.1, 0.3},
        {0.2, 0.1},
        {0.3, 0.3},
        {0.4, 0.3},
        {0.5, 0.9},
        {0.6, 0.2},
        {0.7, 0.4},
        {0.8, 0.8},
        {0.9, 0.1},
        {0.95, 0.5},
        {1, 1}}},
  };
  for (const Case& c : cases) {
    vorn::CurveHolder curve(1, "W");
    ASSERT_TRUE(curve.SetPoints(0, c.points)) << c.what;
    std::vector<double> x = {-kInf,  kInf,  std::nan(""), -std::nan(""), 0.0, -0.0,
                             -1e300, 1e300, 4.9e-324,     -4.9e-324,     -5,  5,
                             2,      -0.25};
    for (const CurvePoint& p : c.points)
      x.insert(x.end(), {p.x, std::nextafter(p.x, -kInf), std::nextafter(p.x, kInf)});
    for (int i = 0; i <= 64; ++i) x.push_back(-0.1 + 1.2 * i / 64);
    while (x.size() % 8) x.push_back(0.5);
    int targets = 0;
    for (int64_t target : all) {
      hwy::SetSupportedTargetsForTest(target);
      std::vector<double> got(x.size());
      HWY_DYNAMIC_DISPATCH(EvalCurveBlock)(curve, x.data(), got.data(), x.size());
      for (size_t i = 0; i < x.size(); ++i)
        EXPECT_TRUE(SameOrBothNaN(got[i], curve.EvalGrey(x[i])))
            << c.what << " on " << hwy::TargetName(target) << " at " << x[i] << ": got " << got[i]
            << ", want " << curve.EvalGrey(x[i]);
      ++targets;
    }
    EXPECT_GE(targets, 2);
  }
}

}  // namespace
}  // namespace qx::kernels::test
#endif  // HWY_ONCE
