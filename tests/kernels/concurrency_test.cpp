// The blocks from many threads at once, starting together in a process that has dispatched
// nothing yet (so that Highway's choice of target is made under concurrent first calls): every
// thread's every output equals, bit for bit, what one thread gets afterwards. Built for
// ThreadSanitizer too (the tsan stage runs the Concurrency tests).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "kernels/hexlattice/Lattice.h"
#include "vorn/CurveHolder.h"

namespace {

constexpr int kThreads = 8;
constexpr std::size_t kPoints = 777;  // a partial last vector on every target

struct Outputs {
  std::vector<double> o[7];
};

Outputs RunAll(const qx::kernels::LatticeParams& p, const std::vector<double> (&in)[3]) {
  Outputs r;
  for (auto& v : r.o) v.assign(kPoints, 0);
  const double *x = in[0].data(), *y = in[1].data(), *z = in[2].data();
  qx::kernels::PlaneBlock(p, x, y, z, r.o[0].data(), kPoints);
  qx::kernels::PlaneVectorBlock(p, x, y, z, r.o[1].data(), r.o[2].data(), kPoints);
  qx::kernels::SphereBlock(p, x, y, z, r.o[3].data(), kPoints);
  qx::kernels::SphereVectorBlock(p, x, y, z, r.o[4].data(), r.o[5].data(), r.o[6].data(), kPoints);
  return r;
}

bool SameBits(const Outputs& a, const Outputs& b) {
  for (int k = 0; k < 7; ++k)
    for (std::size_t i = 0; i < kPoints; ++i)
      if (std::bit_cast<std::uint64_t>(a.o[k][i]) != std::bit_cast<std::uint64_t>(b.o[k][i]))
        return false;
  return true;
}

TEST(Concurrency, BlocksFromAColdStartAnswerAsOneThreadDoes) {
  vorn::CurveHolder w1(1, "W1"), w2(1, "W2"), w3(1, "W3");
  ASSERT_TRUE(w1.SetPoints(0, {{0, 1}, {0.3, 0.2}, {0.6, 0}}));
  ASSERT_TRUE(w2.SetPoints(0, {{0.5, 0}, {0.6, 0.5}, {0.7, 0.1}, {0.9, 0.3}, {1, 0}}));
  const qx::kernels::LatticeParams params{&w1, &w2, &w3, 10, 1};
  std::vector<double> in[3];
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-3, 3);
  for (auto& v : in)
    for (std::size_t i = 0; i < kPoints; ++i) v.push_back(u(rng));
  std::vector<Outputs> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      got[t] = RunAll(params, in);
    });
  for (std::thread& t : threads) t.join();
  const Outputs want = RunAll(params, in);
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(SameBits(got[t], want)) << "thread " << t;
}

}  // namespace
