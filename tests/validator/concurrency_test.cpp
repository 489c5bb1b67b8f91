// Concurrent evaluation: 16 threads evaluate every node type, in default and random
// configurations, and every node of a connected scene, at the same random points in all nine
// output types, all starting at once in a process that has evaluated nothing yet (so whatever the
// module forms on first use, such as the plane lattice's basis, is formed under concurrent first
// use). Each thread's every answer must equal, bit for bit, the one a single thread gets
// afterwards. Built for ThreadSanitizer, which reports any data race on the way.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ModuleLoader.h"
#include "Outputs.h"
#include "Randomize.h"
#include "plugin/NodeTable.h"

namespace {

constexpr int kThreads = 16;
constexpr int kPoints = 48;

using namespace qx;  // the registry indices of the node table

// The parameter with this display name (the n-th of that name, where a node repeats names).
vorn::Param& ParamNamed(vorn::Function& node, const std::string& name, int nth = 0) {
  for (int i = 0; i < node.NumParams(); ++i)
    if (node.GetParam(i)->Name() == name && nth-- == 0) return *node.GetParam(i);
  ADD_FAILURE() << node.TypeName() << " has no parameter \"" << name << "\"";
  static vorn::SParam<double> none(nullptr, 0);
  return none;
}

template <class T>
void SetValue(vorn::Function& node, const std::string& name, const T& v, int nth = 0) {
  vorn::Param& p = ParamNamed(node, name, nth);
  ASSERT_TRUE(vorn::SetValue(p, v)) << name;
}

void Feed(vorn::Function& node, const std::string& name, const vorn::Function& from, int nth = 0) {
  ParamNamed(node, name, nth).Connect(&from);
}

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(M().Ok()) << M().Error(); }
  static const qxval::Module& M() { return qxval::BuiltModule(); }

  vorn::Function& Add(int index) {
    owned.push_back(M().Create(index));
    return *owned.back();
  }

  // A scene in which every node type takes part: positions pass through Scale vertical feature
  // size and Twister into a plane lattice, a sphere lattice and Global UVpos feed W Distortion,
  // Vector to color and Curve3, and Multi Blend mixes that colour with Compass, Leapfrog and Cross
  // Product results by lattice-driven weights. Returns the scene's nodes, the root last.
  std::vector<const vorn::Function*> BuildScene() {
    owned.push_back(
        std::make_unique<qxval::PositionSource>(vorn::Vec4d{1, 1, 1, 1}, vorn::Vec4d{0, 0, 0, 0}));
    const vorn::Function& position = *owned.back();
    vorn::Function& uv = Add(kGlobalUVA);
    vorn::Function& lift = Add(kFeatureSizeScale);
    Feed(lift, "Point", position);
    SetValue(lift, "VFSscale", 0.5);
    vorn::Function& twist = Add(kTwister);
    Feed(twist, "Input point", lift);
    SetValue(twist, "Axis start", vorn::Vec3d{0, 0, 0});
    SetValue(twist, "Axis end", vorn::Vec3d{0, 0, 1});
    SetValue(twist, "Inner radius", 0.1);
    SetValue(twist, "Outer radius", 10.0);
    vorn::Function& plane = Add(kHexLattice);
    Feed(plane, "Position", twist);
    SetValue(plane, "(2=plane, 3=sphere)(how to make list box]", 2);
    vorn::Function& sphere = Add(kHexLattice);
    Feed(sphere, "Position", position);
    SetValue(sphere, "Subdivision", 4);
    vorn::Function& cross = Add(kCrossProduct);
    Feed(cross, "CrossProd 1", position);
    Feed(cross, "CrossProd 2", uv);
    vorn::Function& compass = Add(kCompass);
    Feed(compass, "Position", position);
    Feed(compass, "Direction", cross);
    vorn::Function& leap = Add(kLeapFrogFractal);
    Feed(leap, "A", twist);
    Feed(leap, "B", uv);
    SetValue(leap, "Radius", 0.3);
    SetValue(leap, "Iterations", 50);
    vorn::Function& distort = Add(kWDistortion);
    Feed(distort, "Position", uv);
    Feed(distort, "Distortion", sphere);
    vorn::Function& colour = Add(kVectorToColor);
    Feed(colour, "In", distort);
    vorn::Function& graded = Add(kCurve3);
    Feed(graded, "In", colour);
    vorn::Function& blend = Add(kMultiBlend);
    SetValue(blend, "Smoothness", 0.5);
    Feed(blend, "Weight", plane, 0);
    Feed(blend, "Color", graded, 0);
    Feed(blend, "Weight", leap, 1);
    Feed(blend, "Color", compass, 1);
    Feed(blend, "Weight", sphere, 2);
    Feed(blend, "Color", cross, 2);
    vorn::FunContext origin;
    for (vorn::Function* n : {&plane, &sphere}) n->Update(0, &origin);
    return {&plane,   &sphere, &uv,      &lift,   &twist,  &cross,
            &compass, &leap,   &distort, &colour, &graded, &blend};
  }

  std::vector<std::unique_ptr<vorn::Function>> owned;
  std::vector<qxval::Feeds> feeds;
};

TEST_F(Concurrency, SixteenThreadsFromAColdStartAnswerAsOneThreadDoes) {
  // The scene's plane and sphere lattices come first: every thread starts with them.
  std::vector<const vorn::Function*> jobs = BuildScene();
  qxval::Rng rng(8);
  for (int i = 0; i < M().Count(); ++i) {
    jobs.push_back(&Add(i));
    for (int k = 0; k < 2; ++k) {
      feeds.push_back(qxval::MakeFeeds(
          rng, [](int t) { return M().Create(t); }, M().Count()));
      vorn::Function& node = Add(i);
      qxval::ConfigOptions opt;
      opt.special = 0.05;
      qxval::Configure(node, rng, opt, feeds.back().all);
      vorn::FunContext origin;
      node.Update(0, &origin);
      jobs.push_back(&node);
    }
  }
  std::vector<vorn::FunContext> points;
  for (int s = 0; s < kPoints; ++s) points.push_back(qxval::DrawPoint(rng, 0.02));

  const int numJobs = static_cast<int>(jobs.size());
  std::vector<std::vector<std::vector<qxval::Outputs>>> results(
      kThreads,
      std::vector<std::vector<qxval::Outputs>>(numJobs, std::vector<qxval::Outputs>(kPoints)));
  std::latch start(kThreads);
  auto work = [&](int t) {
    start.arrive_and_wait();
    for (int k = 0; k < numJobs; ++k) {
      const int j = k < 2 ? k : 2 + (k - 2 + t) % (numJobs - 2);  // each thread its own order
      for (int s = 0; s < kPoints; ++s) {
        const int p = (s + 5 * t) % kPoints;
        results[t][j][p] = qxval::EvalAll(*jobs[j], points[p]);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& th : threads) th.join();

  for (int j = 0; j < numJobs; ++j) {
    for (int p = 0; p < kPoints; ++p) {
      const qxval::Outputs want = qxval::EvalAll(*jobs[j], points[p]);
      for (int t = 0; t < kThreads; ++t)
        ASSERT_TRUE(qxval::Same(results[t][j][p], want))
            << "job " << j << " (" << jobs[j]->TypeName() << "), thread " << t << ", "
            << qxval::Describe(points[p]) << "\n one thread " << qxval::Describe(want)
            << "\n concurrent " << qxval::Describe(results[t][j][p]);
    }
  }
}

}  // namespace
