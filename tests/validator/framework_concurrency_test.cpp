// The framework under concurrent use, built for ThreadSanitizer with the other concurrency tests:
// factories created and destroyed while other threads clone nodes (Clone needs no factory, so
// nothing is shared between them), and many threads evaluating one graph through one shared
// cache plan, each with a cache of its own.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ModuleLoader.h"
#include "Outputs.h"
#include "eval/Catalog.h"
#include "plugin/NodeTable.h"
#include "vorn/EvalCache.h"
#include "vorn/Param.h"

namespace {

constexpr int kThreads = 8;

const qxval::Module& M() { return qxval::BuiltModule(); }

TEST(ConcurrentClone, FactoriesComeAndGoWhileNodesAreCloned) {
  ASSERT_TRUE(M().Ok()) << M().Error();
  std::vector<std::unique_ptr<vorn::Function>> originals;
  for (int i = 0; i < M().Count(); ++i) originals.push_back(M().Create(i));
  const vorn::FunContext at{0.3, -0.6, 0.8};
  std::vector<qxval::Outputs> expected;
  for (const auto& n : originals) expected.push_back(qxval::EvalAll(*n, at));

  std::latch start(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 200; ++round)
        for (int i = 0; i < M().Count(); ++i) {
          if (t % 2 == 0) {  // a factory made, used and destroyed
            std::unique_ptr<vorn::Plugin> f(M().plugin(i));
            std::unique_ptr<vorn::Function> n(f ? f->Create() : nullptr);
            if (!n || n->ObjectType() != f->ObjectType()) ++failures[t];
          } else {  // a node cloned and evaluated
            std::unique_ptr<vorn::Function> copy(originals[i]->Clone(0, 0));
            if (!copy || !qxval::Same(qxval::EvalAll(*copy, at), expected[i])) ++failures[t];
          }
        }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(ConcurrentCache, ThreadsShareOnePlanEachWithACacheOfItsOwn) {
  ASSERT_TRUE(M().Ok()) << M().Error();
  // Eight Twisters, each reading the one below through its input point and inner radius, over
  // the sample position: 256 evaluations of the bottom per sample without the cache.
  qxhost::SamplePosition position;
  std::vector<std::unique_ptr<vorn::Function>> chain;
  const vorn::Function* below = &position;
  for (int k = 0; k < 8; ++k) {
    chain.push_back(M().Create(qx::kTwister));
    chain.back()->GetParam(0)->Connect(below);
    chain.back()->GetParam(3)->Connect(below);
    below = chain.back().get();
  }
  const vorn::Function& top = *chain.back();
  const vorn::CachePlan plan = vorn::CachePlan::ForGraph(top);
  ASSERT_EQ(plan.Size(), 8);

  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> coord(-3000, 3000);
  std::vector<vorn::Vec3d> points(32);
  for (auto& p : points) p = {coord(rng), coord(rng), coord(rng)};
  std::vector<qxval::Outputs> expected;
  for (const auto& p : points) expected.push_back(qxval::EvalAll(top, {p.x, p.y, p.z}));

  std::latch start(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      vorn::EvalCache cache(plan);
      std::vector<vorn::FunContext> at;
      for (const auto& p : points) at.push_back({p.x, p.y, p.z, &cache});
      std::vector<vorn::Vec3d> batch(points.size());
      start.arrive_and_wait();
      for (int round = 0; round < 4; ++round) {
        top.SIMDEval(batch.data(), at.data(), static_cast<int>(at.size()));
        for (std::size_t i = 0; i < points.size(); ++i) {
          const vorn::Vec3d& e = expected[i].vec3;
          if (!qxval::SameBits(batch[i].x, e.x) || !qxval::SameBits(batch[i].y, e.y) ||
              !qxval::SameBits(batch[i].z, e.z))
            ++failures[t];
          cache.NextSample();
          if (!qxval::Same(qxval::EvalAll(top, at[i]), expected[i])) ++failures[t];
        }
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
