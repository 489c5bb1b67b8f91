// The lane layer on every target this machine runs: each operation over every pair of a table of
// edge values gives the scalar lane's bits (a NaN result only as "is a NaN", see kernels/Lanes.h),
// and the scalar lane's Floor gives std::floor's.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/kernels/lanes_test.cpp"
#include <cstring>
#include <vector>

#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "kernels/LanesHwy-inl.h"

#ifndef QX_TESTS_LANES_TEST_ONCE
#define QX_TESTS_LANES_TEST_ONCE
namespace qx::lanes::test {
// The operations under test, one output each.
inline constexpr int kNumOps = 21;
}  // namespace qx::lanes::test
#endif

// Compiled per target (and instantiated for double by the static target, the reference), as the
// kernels are.
HWY_BEFORE_NAMESPACE();
namespace qx::lanes::test::HWY_NAMESPACE {
using namespace qx::lanes;
using namespace qx::lanes::HWY_NAMESPACE;

template <class L>
void ApplyOps(L a, L b, L (&out)[kNumOps]) {
  const auto lt = a < b;
  const Floors<L> f = FloorAndNext(a);
  const auto pair = FloorAndNext2(a, b);
  L ra = a, rb = b;
  Sqrt2(ra, rb);
  out[0] = f.f;
  out[1] = f.f1;
  out[2] = Min(a, b);
  out[3] = Max(a, b);
  out[4] = Abs(a);
  out[5] = Neg(a);
  out[6] = FlipSign(lt, a);
  out[7] = Select(Or(lt, IsNegative(b)), a, b);
  out[8] = Select(IsNaN(a), L(1), L(0));
  out[9] = Sqrt(a);
  out[10] = (a + b) * (a - b);
  out[11] = a / b;
  out[12] = pair.fb;
  out[13] = pair.fb1;
  out[14] = rb;
  out[15] = Select(AndNot(a == b, a <= b), L(1), L(0)) + Select(Not(a != a), L(2), L(0));
  // The named compares and their masks (the scalar lane's Mask1).
  out[16] = Select(Lt(a, b), L(1), L(0)) + Select(Le(a, b), L(2), L(0)) +
            Select(Gt(a, b), L(4), L(0)) + Select(Ge(a, b), L(8), L(0)) +
            Select(Eq(a, b), L(16), L(0)) + Select(Ne(a, b), L(32), L(0));
  out[17] = Select(And(Lt(a, b), Ne(b, b)), a, b) + Select(Or(Gt(a, b), Ne(a, a)), L(64), L(0));
  out[18] = FlipSign(Ge(a, b), b);
  out[20] = SelectOrZero(Lt(a, b), a) + SelectOrZero(IsNaN(b), L(2)) +
            Select(Xor(Le(a, b), Ge(a, b)), L(4), L(0));
  out[19] = Select(AndNot(Eq(a, a), Le(b, a)), L(1), L(0)) + Select(Not(Lt(b, a)), L(2), L(0));
}

// out[op * n + i] for the pairs (a[i], b[i]); n is a multiple of the lane count.
void RunOps(const double* a, const double* b, double* out, size_t n) {
  for (size_t i = 0; i < n; i += LaneCount()) {
    Lane r[kNumOps];
    ApplyOps(Load(a + i), Load(b + i), r);
    for (int op = 0; op < kNumOps; ++op) Store(r[op], out + op * n + i);
  }
}
}  // namespace qx::lanes::test::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace qx::lanes::test {
HWY_EXPORT(RunOps);

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEdges[] = {0.0,
                             -0.0,
                             0.3,
                             -0.3,
                             0.5,
                             -0.5,
                             1.0,
                             -1.0,
                             2.5,
                             -2.5,
                             3.5,
                             -3.5,
                             0x1p52,
                             -0x1p52,
                             0x1p52 - 0.5,
                             -(0x1p52 - 0.5),
                             0x1p53 + 2,
                             4.9e-324,
                             -4.9e-324,
                             2.2e-308,
                             1e300,
                             -1e300,
                             kInf,
                             -kInf,
                             std::nan(""),
                             -std::nan(""),
                             0.49999999999999994,
                             -0.49999999999999994,
                             7.0};

bool SameOrBothNaN(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  return std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want);
}

TEST(Lanes, ScalarFloorIsStdFloor) {
  for (double x : kEdges) {
    EXPECT_TRUE(SameOrBothNaN(Floor(x), std::floor(x))) << x;
    EXPECT_TRUE(SameOrBothNaN(FloorAndNext(x).f1, std::floor(x) + 1)) << x;
  }
}

// Gives the CPU's targets back however the test ends.
struct RestoreTargets {
  ~RestoreTargets() { hwy::SetSupportedTargetsForTest(0); }
};

TEST(Lanes, EveryTargetGivesTheScalarLanesBits) {
  const RestoreTargets restore;
  // Every ordered pair of edge values, padded to a multiple of the widest vector.
  std::vector<double> a, b;
  for (double x : kEdges)
    for (double y : kEdges) {
      a.push_back(x);
      b.push_back(y);
    }
  while (a.size() % 16) {
    a.push_back(1.25);
    b.push_back(-7.75);
  }
  const size_t n = a.size();
  std::vector<double> want(kNumOps * n);
  for (size_t i = 0; i < n; ++i) {
    double r[kNumOps];
    HWY_NAMESPACE::ApplyOps(a[i], b[i], r);
    for (int op = 0; op < kNumOps; ++op) want[op * n + i] = r[op];
  }
  int targets = 0;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    std::vector<double> got(kNumOps * n, 99.0);
    HWY_DYNAMIC_DISPATCH(RunOps)(a.data(), b.data(), got.data(), n);
    for (int op = 0; op < kNumOps; ++op)
      for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE(SameOrBothNaN(got[op * n + i], want[op * n + i]))
            << hwy::TargetName(target) << " op " << op << " a " << a[i] << " b " << b[i] << ": got "
            << got[op * n + i] << ", want " << want[op * n + i];
    ++targets;
  }
  // This machine runs the baseline and SSSE3 at least, besides whatever it adds.
  EXPECT_GE(targets, 2);
}

}  // namespace
}  // namespace qx::lanes::test
#endif  // HWY_ONCE
