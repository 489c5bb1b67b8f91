// libqxhost's public API: evaluation on many threads equals one thread's, and scenes whose planet
// radii differ keep their own radius while evaluated at the same time.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qxfunctions/Host.h"

namespace {

std::vector<double> RandomPoints(std::size_t n, double scale) {
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> d(-scale, scale);
  std::vector<double> p(3 * n);
  for (double& v : p) v = d(rng);
  return p;
}

std::vector<std::uint64_t> Bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> b;
  for (const double d : v) b.push_back(std::bit_cast<std::uint64_t>(d));
  return b;
}

std::vector<double> Eval(const qxfunctions::Scene& s, const std::vector<double>& points,
                         qxfunctions::OutputType t, unsigned threads) {
  std::vector<double> out(points.size() / 3 * qxfunctions::Components(t));
  s.Eval(points.data(), points.size() / 3, t, out.data(), threads);
  return out;
}

std::string ScaledScene(double radius) {
  return R"({"format": 1, "planet_radius": )" + std::to_string(radius) +
         R"(, "nodes": {"p": {"type": "Sample position"}, "s": {"type": "Scale vertical feature size",
         "params": {"Point": {"node": "p"}, "VFSscale": 0.3}}}, "output": "s"})";
}

TEST(HostApi, ManyThreadsEqualOne) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto scene = qxfunctions::Scene::FromFile(module, QX_SOURCE_DIR "/examples/biomes.json");
  const std::vector<double> points = RandomPoints(20011, 6400);  // not a multiple of any batch
  for (const auto t : {qxfunctions::OutputType::Int, qxfunctions::OutputType::Color,
                       qxfunctions::OutputType::Quat}) {
    const auto one = Bits(Eval(scene, points, t, 1));
    EXPECT_EQ(Bits(Eval(scene, points, t, 7)), one) << qxfunctions::OutputTypeName(t);
    EXPECT_EQ(Bits(Eval(scene, points, t, 0)), one) << qxfunctions::OutputTypeName(t);
  }
}

TEST(HostApi, ScenesWithOtherPlanetRadiiKeepTheirOwn) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const auto small = qxfunctions::Scene::FromText(module, ScaledScene(1));
  const auto large = qxfunctions::Scene::FromText(module, ScaledScene(1000));
  const std::vector<double> points = RandomPoints(5000, 2);
  const auto t = qxfunctions::OutputType::Vec3;
  const auto wantSmall = Bits(Eval(small, points, t, 2));
  const auto wantLarge = Bits(Eval(large, points, t, 2));
  ASSERT_NE(wantSmall, wantLarge);  // the radius matters to this scene
  std::vector<std::jthread> threads;
  std::vector<int> failures(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        const auto& s = i % 2 ? large : small;
        failures[i] += Bits(Eval(s, points, t, 2)) != (i % 2 ? wantLarge : wantSmall);
      }
    });
  threads.clear();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(failures[i], 0) << "thread " << i;
}

TEST(HostApi, ErrorsCarryTheHostsMessages) {
  const auto module = qxfunctions::Module::Load(QX_MODULE_PATH);
  const struct {
    std::string text, message;
  } cases[] = {
      {"{", "s.json: line 1, column 2: "},
      {R"({"format": 1, "nodes": {"a": {"type": "Nope"}}, "output": "a"})",
       R"(s.json: .nodes.a.type: unknown node type "Nope")"},
  };
  for (const auto& c : cases) {
    try {
      qxfunctions::Scene::FromText(module, c.text, "s.json");
      ADD_FAILURE() << c.text;
    } catch (const qxfunctions::Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      EXPECT_EQ(e.Status(), 2);
    }
  }
  EXPECT_THROW(qxfunctions::ParseOutputType("string"), qxfunctions::Error);
  try {
    qxfunctions::Module::Load("/nonexistent/3_0_qxfunctions.so");
    ADD_FAILURE();
  } catch (const qxfunctions::Error& e) {
    EXPECT_STREQ(e.what(), "/nonexistent/3_0_qxfunctions.so: no such file");
  }
}

}  // namespace
