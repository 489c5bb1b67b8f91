// The Hexagonal lattice 3D node: dispatch on the cached mode, the derived outputs, the caching at
// Update and its copy at Clone, and the parameter reads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestNodes.h"
#include "kernels/hexlattice/Lattice.h"
#include "plugin/NodeTable.h"
#include "vorn/Convert.h"
#include "vorn/CurveHolder.h"

namespace {

using qxtest::EvalAs;
using qxtest::Set;
using vorn::Vec2d;
using vorn::Vec3d;

const double kSqrt3 = std::sqrt(3.0);

qx::hex::WeightCurves CurvesOf(const vorn::Function& n) {
  return {*n.GetCurve(0), *n.GetCurve(1), *n.GetCurve(2)};
}

// Sets Subdivision, "Rescale result?" and the mode, and lets the node cache them.
void Configure(vorn::Function& n, int subdivision, int rescale, int mode) {
  Set<int>(n, 1, subdivision);
  Set<int>(n, 2, rescale);
  Set<int>(n, 3, mode);
  vorn::FunContext ctx;
  n.Update(0, &ctx);
}

TEST(HexNode, FreshNodeIsTheSphereLatticeAtTheOrigin) {
  auto n = qxtest::MakeNode(qx::kHexLattice);
  EXPECT_EQ(EvalAs<double>(*n), 0);
  EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d(0, 0, 0));
  EXPECT_EQ(EvalAs<int>(*n), 0);
  // Vec2d is the plane lattice at (0, 0), with rescaling on.
  const Vec2d v = EvalAs<Vec2d>(*n);
  EXPECT_NEAR(v.x, 0.75, 1e-15);
  EXPECT_NEAR(v.y, kSqrt3 / 4, 1e-15);

  // Before any Update the node evaluates with Subdivision 10 and rescaling on.
  const Vec3d p{0.3, -0.5, 0.8};
  Set<Vec3d>(*n, 0, p);
  EXPECT_EQ(EvalAs<double>(*n), qx::hex::SphereScalar(CurvesOf(*n), 10, p));
  EXPECT_EQ(EvalAs<Vec3d>(*n), qx::hex::SphereVector(CurvesOf(*n), 10, 1, p));
}

TEST(HexNode, PlaneModeIgnoresZAndSubdivision) {
  auto n = qxtest::MakeNode(qx::kHexLattice);
  Configure(*n, 4, 1, 2);
  Set<Vec3d>(*n, 0, {0.5, 0, 7});
  EXPECT_NEAR(EvalAs<double>(*n), 1 + kSqrt3 / 2, 1e-14);  // the edge midpoint
  const Vec3d v = EvalAs<Vec3d>(*n);
  const Vec2d v2 = EvalAs<Vec2d>(*n);
  EXPECT_EQ(v.z, 0);
  EXPECT_FALSE(std::signbit(v.z));
  EXPECT_EQ(v.x, v2.x);
  EXPECT_EQ(v.y, v2.y);
  for (double z : {0.0, -3.0, 1e30}) {
    for (int s : {1, 10, 0}) {
      Configure(*n, s, 1, 2);
      Set<Vec3d>(*n, 0, {0.5, 0, z});
      EXPECT_EQ(EvalAs<Vec3d>(*n), v) << z << " " << s;
    }
  }
  // Rescaling off gives the plain weighted sum; at the origin (0, 0)·0 + B + C.
  Configure(*n, 10, 0, 2);
  Set<Vec3d>(*n, 0, {0, 0, 0});
  const Vec3d sum = EvalAs<Vec3d>(*n);
  EXPECT_NEAR(sum.x, 1.5, 1e-15);
  EXPECT_NEAR(sum.y, kSqrt3 / 2, 1e-15);
  EXPECT_EQ(sum.z, 0);
}

TEST(HexNode, SphereModePassesTheCachedValuesAndVec2dStaysPlanar) {
  auto n = qxtest::MakeNode(qx::kHexLattice);
  const Vec3d p{-0.4, 0.7, -0.2};
  Set<Vec3d>(*n, 0, p);
  for (int s : {1, 3, 10, -5}) {
    for (int rescale : {1, 0, 2}) {
      Configure(*n, s, rescale, 3);
      EXPECT_EQ(EvalAs<double>(*n), qx::hex::SphereScalar(CurvesOf(*n), s, p));
      EXPECT_EQ(EvalAs<Vec3d>(*n), qx::hex::SphereVector(CurvesOf(*n), s, rescale, p));
      EXPECT_EQ(EvalAs<Vec2d>(*n), qx::hex::PlaneVector(CurvesOf(*n), rescale, p.x, p.y));
    }
  }
  // Subdivision 0: the constant scalar W1(0) + W2(1) + W3(1) and the zero vector.
  Configure(*n, 0, 1, 3);
  EXPECT_NEAR(EvalAs<double>(*n), 2, 1e-15);
  EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d());
}

TEST(HexNode, EveryOutputTypeDerivesFromItsOwnResult) {
  auto n = qxtest::MakeNode(qx::kHexLattice);
  // Curves scaled up so that the int is not just 0 or 1.
  ASSERT_TRUE(n->GetCurve(0)->SetPoints(0, {{0, 0}, {1, 7}}));
  for (int mode : {2, 3}) {
    Configure(*n, 10, 0, mode);
    Set<Vec3d>(*n, 0, {1.3, -2.2, 0.4});
    const double d = EvalAs<double>(*n);
    const Vec3d v = EvalAs<Vec3d>(*n);
    ASSERT_GT(std::fabs(d), 1);
    // int truncates the double (not the Vec3d's x); the others come from the Vec3d.
    ASSERT_NE(vorn::TruncToInt(d), vorn::TruncToInt(v.x)) << mode;
    EXPECT_EQ(EvalAs<int>(*n), vorn::TruncToInt(d));
    EXPECT_EQ(EvalAs<vorn::Vec4d>(*n), vorn::Vec4d(v.x, v.y, v.z, 0));
    EXPECT_EQ(EvalAs<vorn::Quaternion>(*n), vorn::Quaternion(v.x, v.y, v.z, 0));
    EXPECT_EQ(EvalAs<vorn::Color>(*n), vorn::Color(v.x, v.y, v.z));
    EXPECT_EQ(EvalAs<vorn::ColorA>(*n), vorn::ColorA(v.x, v.y, v.z, 1));
    std::string text;
    vorn::Converter::convert(v, text);
    EXPECT_EQ(EvalAs<std::string>(*n), text);
  }
}

TEST(HexNode, OtherModeValuesGiveZeroExceptVec2d) {
  auto n = qxtest::MakeNode(qx::kHexLattice);
  const Vec3d p{0.3, 0.2, 0.9};
  Set<Vec3d>(*n, 0, p);
  for (int mode : {0, 1, 4, -3}) {
    Configure(*n, 10, 1, mode);
    EXPECT_EQ(EvalAs<double>(*n), 0) << mode;
    EXPECT_EQ(EvalAs<int>(*n), 0) << mode;
    EXPECT_EQ(EvalAs<Vec3d>(*n), Vec3d()) << mode;
    EXPECT_EQ(EvalAs<vorn::ColorA>(*n), vorn::ColorA(0, 0, 0, 1)) << mode;
    EXPECT_EQ(EvalAs<Vec2d>(*n), qx::hex::PlaneVector(CurvesOf(*n), 1, p.x, p.y)) << mode;
  }
}

TEST(HexNode, ParametersTakeEffectAtUpdate) {
  auto n = qxtest::MakeNode(qx::kHexLattice);
  const Vec3d p{0.3, 0.5, 0.8};
  Set<Vec3d>(*n, 0, p);
  const double s10 = EvalAs<double>(*n);
  const Vec2d plane = EvalAs<Vec2d>(*n);
  Set<int>(*n, 1, 3);
  Set<int>(*n, 2, 0);
  Set<int>(*n, 3, 2);
  EXPECT_EQ(EvalAs<double>(*n), s10);  // still Subdivision 10, sphere, rescaling on
  EXPECT_EQ(EvalAs<Vec2d>(*n), plane);
  vorn::FunContext ctx;
  n->Update(0, &ctx);
  EXPECT_EQ(EvalAs<double>(*n), qx::hex::PlaneScalar(CurvesOf(*n), p.x, p.y));
  EXPECT_EQ(EvalAs<Vec2d>(*n), qx::hex::PlaneVector(CurvesOf(*n), 0, p.x, p.y));
  Set<int>(*n, 3, 3);
  n->Update(0, &ctx);
  EXPECT_EQ(EvalAs<double>(*n), qx::hex::SphereScalar(CurvesOf(*n), 3, p));
  EXPECT_EQ(EvalAs<Vec3d>(*n), qx::hex::SphereVector(CurvesOf(*n), 3, 0, p));
}

TEST(HexNode, UpdateReadsTheThreeIntsInOrder) {
  auto n = qxtest::MakeNode(qx::kHexLattice);
  std::vector<std::string> log;
  const auto probes = qxtest::ProbeAllParams(*n, &log);
  vorn::FunContext ctx;
  n->Update(0, &ctx);
  EXPECT_EQ(log, (std::vector<std::string>{"1:int", "2:int", "3:int"}));
}

TEST(HexNode, EvaluationReadsOnlyPositionOnce) {
  for (int mode : {2, 3, 5}) {
    auto n = qxtest::MakeNode(qx::kHexLattice);
    Configure(*n, 10, 1, mode);
    std::vector<std::string> log;
    qxtest::Probe position("0", {0.3, 0.4, 0.5, 0}, &log);
    n->GetParam(0)->Connect(&position);
    qxtest::Probe other("other", {}, &log);
    for (int i = 1; i < 4; ++i) n->GetParam(i)->Connect(&other);
    EvalAs<double>(*n);
    EvalAs<Vec3d>(*n);
    EvalAs<Vec2d>(*n);
    EvalAs<int>(*n);
    EvalAs<vorn::Color>(*n);
    EvalAs<std::string>(*n);
    EXPECT_EQ(log, std::vector<std::string>(6, "0:Vec3d")) << mode;
  }
}

TEST(HexNode, CloneCopiesTheCachedValues) {
  struct Case {
    int subdivision, rescale, mode;
  };
  const Vec3d p{0.3, -0.5, 0.8};
  for (const Case& c : {Case{4, 0, 2}, Case{4, 0, 3}, Case{7, 2, 3}, Case{10, 1, 9}}) {
    auto n = qxtest::MakeNode(qx::kHexLattice);
    Configure(*n, c.subdivision, c.rescale, c.mode);
    // Parameters back at their defaults, not yet taken up by an Update.
    Set<int>(*n, 1, 10);
    Set<int>(*n, 2, 1);
    Set<int>(*n, 3, 3);
    Set<Vec3d>(*n, 0, p);
    std::unique_ptr<vorn::Function> copy(n->Clone(0, 0));
    ASSERT_TRUE(copy);
    const qx::hex::WeightCurves w = CurvesOf(*copy);
    Vec3d want;
    if (c.mode == 2) {
      const Vec2d v = qx::hex::PlaneVector(w, c.rescale, p.x, p.y);
      want = {v.x, v.y, 0};
    } else if (c.mode == 3) {
      want = qx::hex::SphereVector(w, c.subdivision, c.rescale, p);
    }
    EXPECT_EQ(EvalAs<Vec3d>(*copy), want) << c.subdivision << c.rescale << c.mode;
    EXPECT_EQ(EvalAs<Vec3d>(*copy), EvalAs<Vec3d>(*n));
    EXPECT_EQ(EvalAs<double>(*copy), EvalAs<double>(*n));
    EXPECT_EQ(EvalAs<Vec2d>(*copy), EvalAs<Vec2d>(*n));
    // The copy takes up its own parameters at its own Update.
    vorn::FunContext ctx;
    copy->Update(0, &ctx);
    EXPECT_EQ(EvalAs<Vec3d>(*copy), qx::hex::SphereVector(w, 10, 1, p));
  }
}

// Evaluations only read the node, its curves and the shared tables: threads evaluating at once
// get the serial results. The threads start before anything else in the process has used the
// lattice bases or the face tables (ctest runs each test in a process of its own), so their first
// use is concurrent too; under the thread sanitizer this also shows there is no race.
TEST(HexNode, ConcurrentEvaluationsAgreeWithSerialOnes) {
  auto n = qxtest::MakeNode(qx::kHexLattice);
  ASSERT_TRUE(n->GetCurve(1)->SetPoints(0, {{0.5, 1}, {0.8, 0.2}, {1, 0.6}}));
  Set<Vec3d>(*n, 0, {0.2, 0.9, -0.4});
  const qx::hex::WeightCurves w = CurvesOf(*n);
  std::vector<Vec3d> points;
  for (int k = 0; k < 400; ++k) points.push_back({0.01 * k - 2, 0.03 * k - 5, 1 - 0.005 * k});
  struct Result {
    double sphere, plane, node;
    Vec3d vector;
    bool operator==(const Result&) const = default;
  };
  auto evaluate = [&](const Vec3d& p) {
    return Result{qx::hex::SphereScalar(w, 10, p), qx::hex::PlaneScalar(w, p.x, p.y),
                  EvalAs<double>(*n), qx::hex::SphereVector(w, 10, 1, p)};
  };
  constexpr int kThreads = 4;
  std::vector<std::vector<Result>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (const Vec3d& p : points) results[t].push_back(evaluate(p));
    });
  for (auto& th : threads) th.join();
  std::vector<Result> serial;
  for (const Vec3d& p : points) serial.push_back(evaluate(p));
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(results[t] == serial) << t;
}

}  // namespace
