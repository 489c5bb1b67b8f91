// The batched evaluator against the per-sample path: the same bits for every example scene, every
// output type and random scenes of every node type, at random and edge positions (not-a-number,
// signed zeros, infinities, subnormals, huge values), through eval's values and through renders;
// and the kernel table's coverage of every node type the catalogue holds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "HostTest.h"
#include "eval/KernelTable.h"
#include "eval/Program.h"
#include "hwy/targets.h"
#include "render/Render.h"
#include "render/RenderOptions.h"
#include "scene/Scene.h"
#include "vorn/Components.h"
#include "vorn/Param.h"

namespace {

using qxhost::OutputType;
using qxhosttest::TestCatalog;

constexpr OutputType kTypes[] = {OutputType::Int,   OutputType::Double, OutputType::Vec2,
                                 OutputType::Vec3,  OutputType::Vec4,   OutputType::Quat,
                                 OutputType::Color, OutputType::ColorA};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal bits, or both not-a-number: a NaN's sign and payload are not promised to be the same.
bool Same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

// Positions: the edge values in every coordinate, then random ones at the scale given (a planet's
// surface or a plane's extent) and near 0; more than one block, the last one partial.
std::vector<vorn::Vec3d> Points(double scale, unsigned seed, int random = 400) {
  const double edges[] = {0.0,       -0.0,  kNaN,   kInf, -kInf, 4.9e-324,
                          -2.2e-308, 1e308, -1e308, 0.5,  -1.0,  3.0};
  std::vector<vorn::Vec3d> p;
  for (const double e : edges) {
    p.push_back({e, 0.25, -0.75});
    p.push_back({0.125, e, 0.5});
    p.push_back({1.5, -0.5, e});
    p.push_back({e, e, e});
  }
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int k = 0; k < random; ++k) {
    const double s = k % 4 == 0 ? 1 : scale;
    p.push_back({u(rng) * s, u(rng) * s, u(rng) * s});
  }
  return p;
}

// Each value's components, through the per-sample path (SIMDEval with a per-sample cache, as
// eval evaluates) and through the batched program.
template <class T>
std::vector<double> PerSample(const qxhost::Scene& scene, const std::vector<vorn::Vec3d>& pts) {
  vorn::EvalCache cache(scene.Plan());
  std::vector<vorn::FunContext> ctx;
  for (const auto& q : pts) ctx.push_back({q.x, q.y, q.z, &cache});
  std::vector<T> v(pts.size(), T{});
  scene.Output().SIMDEval(v.data(), ctx.data(), static_cast<int>(ctx.size()));
  std::vector<double> out;
  for (const T& x : v)
    for (const double d : vorn::Components(x)) out.push_back(d);
  return out;
}

template <class T>
std::vector<double> Batched(const qxhost::Scene& scene, OutputType t,
                            const std::vector<vorn::Vec3d>& pts) {
  qxhost::batched::Workspace w(scene.BatchedProgram(t), scene.Plan());
  std::vector<double> out;
  for (std::size_t start = 0; start < pts.size(); start += qxhost::batched::kBlock) {
    const int n =
        static_cast<int>(std::min<std::size_t>(qxhost::batched::kBlock, pts.size() - start));
    for (int i = 0; i < n; ++i) {
      w.X()[i] = pts[start + i].x;
      w.Y()[i] = pts[start + i].y;
      w.Z()[i] = pts[start + i].z;
    }
    w.Run(n);
    for (int i = 0; i < n; ++i)
      for (const double d : vorn::Components(w.Value<T>(i))) out.push_back(d);
  }
  return out;
}

// The first sample whose results differ, "" when none does.
std::string Compare(const qxhost::Scene& scene, OutputType t, const std::vector<vorn::Vec3d>& pts) {
  std::vector<double> a, b;
  const auto both = [&](auto zero) {
    using T = decltype(zero);
    a = PerSample<T>(scene, pts);
    b = Batched<T>(scene, t, pts);
  };
  switch (t) {
    case OutputType::Int:
      both(0);
      break;
    case OutputType::Double:
      both(0.0);
      break;
    case OutputType::Vec2:
      both(vorn::Vec2d());
      break;
    case OutputType::Vec3:
      both(vorn::Vec3d());
      break;
    case OutputType::Vec4:
      both(vorn::Vec4d());
      break;
    case OutputType::Quat:
      both(vorn::Quaternion());
      break;
    case OutputType::Color:
      both(vorn::Color());
      break;
    default:
      both(vorn::ColorA());
      break;
  }
  if (a.size() != b.size()) return "different counts";
  const std::size_t per = a.size() / pts.size();
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!Same(a[k], b[k])) {
      const vorn::Vec3d& q = pts[k / per];
      return std::string(qxhost::OutputTypeName(t)) + " at (" + std::to_string(q.x) + ", " +
             std::to_string(q.y) + ", " + std::to_string(q.z) + ") component " +
             std::to_string(k % per) + ": per-sample " + std::to_string(a[k]) + ", batched " +
             std::to_string(b[k]);
    }
  return "";
}

std::vector<std::filesystem::path> Examples() {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(QX_SOURCE_DIR "/examples"))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Batched, EveryExampleSceneInEveryTypeGivesThePerSampleBits) {
  for (const auto& file : Examples()) {
    const qxhost::Scene scene = qxhost::LoadSceneFile(file.string(), TestCatalog());
    scene.Prepare();
    const double radius = scene.PlanetRadius().value_or(6000000);
    const auto pts = Points(radius, 7, 300);
    for (const OutputType t : kTypes) EXPECT_EQ(Compare(scene, t, pts), "") << file.filename();
  }
}

// The renderer's two paths, each example at its own settings, small: the same doubles.
TEST(Batched, EveryExampleSceneRendersThePerSampleBits) {
  for (const auto& file : Examples()) {
    const qxhost::Scene scene = qxhost::LoadSceneFile(file.string(), TestCatalog());
    scene.Prepare();
    const qxhost::Options o({"--size", "48x24", "--threads", "2"}, "render",
                            qxhost::RenderSettingOptions());
    qxhost::RenderSpec spec = qxhost::RenderSpecOf(scene, o);
    spec.evaluator = qxhost::Evaluator::PerSample;
    const qxhost::Image a = qxhost::Render(scene, spec);
    spec.evaluator = qxhost::Evaluator::Batched;
    const qxhost::Image b = qxhost::Render(scene, spec);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < a.pixels.size(); ++k) differ += !Same(a.pixels[k], b.pixels[k]);
    EXPECT_EQ(differ, 0u) << file.filename();
  }
}

// The vector kernels compiled for every Highway target: each one the machine runs, forced in turn,
// gives the per-sample bits (the noise nodes' scene, continents and the lattice on the sphere and
// the plane, and a scene for each module kernel, in every type).
TEST(Batched, EveryDispatchTargetGivesThePerSampleBits) {
  struct Restore {
    ~Restore() { hwy::SetSupportedTargetsForTest(0); }
  } restore;
  const std::string noiseScene = R"({"format": 1, "nodes": {
      "f": {"type": "Fractal noise", "params": {"Octaves": 9, "Frequency": 0.7}},
      "r": {"type": "Ridged multifractal", "params": {"Position": {"node": "f"}, "Seed": -3}},
      "b": {"type": "Billow noise", "params": {"Lacunarity": 1e200, "Octaves": 4}},
      "c": {"type": "Cellular noise", "params": {"Measure": {"node": "m"}, "Seed": 7}},
      "m": {"type": "Multiply", "params": {"A": {"node": "f"}, "B": 6}},
      "s": {"type": "Add", "params": {"A": {"node": "r"}, "B": {"node": "b"}}},
      "out": {"type": "Mix", "params": {"A": {"node": "s"}, "B": {"node": "c"}, "T": 0.25}}},
      "output": "out"})";
  const qxhost::Scene noise = qxhost::ParseScene(noiseScene, "noise", TestCatalog());
  const qxhost::Scene continents =
      qxhost::LoadSceneFile(QX_SOURCE_DIR "/examples/continents.json", TestCatalog());
  const qxhost::Scene planet =
      qxhost::LoadSceneFile(QX_SOURCE_DIR "/examples/hex_planet.json", TestCatalog());
  const qxhost::Scene plane =
      qxhost::LoadSceneFile(QX_SOURCE_DIR "/examples/hex_plane.json", TestCatalog());
  // The module's vector kernels, each fed by the position and by noise (every value, edge ones
  // included, reaches them through the points and the noise's not-a-numbers and infinities).
  const std::string moduleScene = R"({"format": 1, "nodes": {
      "p": {"type": "Sample position"},
      "f": {"type": "Fractal noise", "params": {"Octaves": 3, "Frequency": 3e-7}},
      "m": {"type": "Multiply", "params": {"A": 4, "B": {"node": "f"}}},
      "v": {"type": "Scale vertical feature size", "params": {"Point": {"node": "p"},
            "VFSscale": {"node": "m"}}},
      "w": {"type": "Scale vertical feature size", "params": {"Point": {"node": "v"},
            "VFSscale": -0.5}}},
      "output": "w"})";
  const qxhost::Scene module = qxhost::ParseScene(moduleScene, "module", TestCatalog());
  // Multi Blend: weights from noise (ties where they meet, not-a-numbers from the edge points),
  // a Smoothness that goes below zero (hard choices), both falloffs, values of every kind.
  const std::string blendScene = R"({"format": 1, "nodes": {
      "p": {"type": "Sample position"},
      "f": {"type": "Fractal noise", "params": {"Octaves": 3, "Frequency": 3e-7}},
      "g": {"type": "Billow noise", "params": {"Octaves": 2, "Frequency": 2e-7, "Seed": 5}},
      "h": {"type": "Multiply", "params": {"A": {"node": "f"}, "B": 0.5}},
      "a": {"type": "Multi Blend", "params": {"0": {"node": "h"}, "1": 0,
            "2": {"node": "f"}, "3": [1e308, -0, 2], "4": {"node": "g"}, "5": {"node": "p"},
            "6": 0.1, "7": {"node": "g"}, "8": {"node": "f"}, "9": [-1e308, 0, -1e-310],
            "10": -1e51, "11": [3, 4, 5]}},
      "b": {"type": "Multi Blend", "params": {"0": 0.3, "1": 1,
            "2": {"node": "g"}, "3": {"node": "a"}, "4": {"node": "h"}, "5": [-0, -0, -0],
            "6": 0, "7": {"node": "f"}, "12": {"node": "f"}, "13": {"node": "p"},
            "16": 1e-310, "17": [0.25, -0.5, 1]}},
      "out": {"type": "Add", "params": {"A": {"node": "b"}, "B": {"node": "a"}}}},
      "output": "out"})";
  const qxhost::Scene blend = qxhost::ParseScene(blendScene, "blend", TestCatalog());
  // Leapfrog fractal: lanes that escape at different tests and steps, Iterations from noise (below
  // 1 for some lanes, so that no step runs there), a Radius from noise, degenerate directions at
  // the edge points.
  const std::string leapScene = R"({"format": 1, "nodes": {
  "p": {"type": "Sample position"},
  "f": {"type": "Fractal noise", "params": {"Octaves": 2, "Frequency": 0.9}},
  "m": {"type": "Multiply", "params": {"A": {"node": "f"}, "B": 60}},
  "q": {"type": "Add", "params": {"A": {"node": "p"}, "B": 0.3}},
  "l": {"type": "Leapfrog fractal", "params": {"A": {"node": "p"}, "B": {"node": "q"},
        "Radius": 0.35, "Iterations": {"node": "m"}}},
  "l2": {"type": "Leapfrog fractal", "params": {"C": {"node": "q"}, "Radius": {"node": "f"}}},
  "out": {"type": "Add", "params": {"A": {"node": "l"}, "B": {"node": "l2"}}}},
  "output": "out"})";
  const qxhost::Scene leap = qxhost::ParseScene(leapScene, "leap", TestCatalog());
  // Curve3: curves of one point (a constant, which answers not-a-number too), two (the diagonal, a
  // falling line), three and more, flat and sloped segments, over the noise's colours.
  const std::string curveScene = R"({"format": 1, "nodes": {
  "p": {"type": "Sample position"},
  "f": {"type": "Fractal noise", "params": {"Octaves": 2, "Frequency": 0.3}},
  "m": {"type": "Multiply", "params": {"A": {"node": "p"}, "B": {"node": "f"}}},
  "a": {"type": "Curve3", "params": {"In": {"node": "m"}},
        "curves": {"Curve": {"red": [[-3, 1], [-1, -1], [0, 0], [0.5, 0.5], [2, 0.5], [7, -4]],
                             "green": [[0, 1], [1, 0]], "blue": [[0.25, 0.25]]}}},
  "b": {"type": "Curve3", "params": {"In": {"node": "a"}},
        "curves": {"Curve": {"red": [[0, 0], [1, 1]], "green": [[-1, 2], [0, 0.5], [1e-3, 3]],
                             "blue": [[0, 0], [0.35, 0.05], [0.65, 0.95], [1, 1], [2, 1e10]]}}},
  "out": {"type": "Add", "params": {"A": {"node": "b"}, "B": {"node": "a"}}}},
  "output": "out"})";
  const qxhost::Scene curve = qxhost::ParseScene(curveScene, "curve", TestCatalog());
  // Global UVpos at the positions and at moved ones (signed zeros on the seam and the poles,
  // infinities and not-a-numbers from the edge points through the math's block functions).
  const std::string uvScene = R"({"format": 1, "nodes": {
  "u": {"type": "Global UVpos"},
  "t": {"type": "Transform position", "params": {"Input": {"node": "u"}, "Scale": [2, -1, 0.5]}},
  "out": {"type": "Add", "params": {"A": {"node": "u"}, "B": {"node": "t"}}}},
  "output": "out"})";
  const qxhost::Scene uv = qxhost::ParseScene(uvScene, "uv", TestCatalog());
  // Compass heading: directions from the position and noise, a position from noise, in every type
  // (the double through the math's Atan2Block, the others from east and north).
  const std::string compassScene = R"({"format": 1, "nodes": {
  "p": {"type": "Sample position"},
  "f": {"type": "Fractal noise", "params": {"Octaves": 2, "Frequency": 0.4}},
  "d": {"type": "Add", "params": {"A": {"node": "p"}, "B": {"node": "f"}}},
  "a": {"type": "Compass heading", "params": {"Position": {"node": "p"}, "Direction": {"node": "d"}}},
  "b": {"type": "Compass heading", "params": {"Position": {"node": "d"}}},
  "out": {"type": "Add", "params": {"A": {"node": "a"}, "B": {"node": "b"}}}},
  "output": "out"})";
  const qxhost::Scene compass = qxhost::ParseScene(compassScene, "compass", TestCatalog());
  // Twister: a point turned twice, the second time about an axis from the position (degenerate at
  // the origin), radii from noise and below the least ring, curves of three and four points.
  const std::string twisterScene = R"({"format": 1, "nodes": {
  "p": {"type": "Sample position"},
  "f": {"type": "Fractal noise", "params": {"Octaves": 2, "Frequency": 0.5}},
  "m": {"type": "Multiply", "params": {"A": {"node": "f"}, "B": 3}},
  "a": {"type": "Twister", "params": {"Input point": {"node": "p"}, "Axis start": [0, 0, -2],
        "Axis end": [0.5, 0.2, 2], "Inner radius": 0.05, "Outer radius": 1.5,
        "Axial twist scale": {"node": "m"}, "Radial twist scale": 0.7},
        "curves": {"Axial": [[-2, 0], [0, 1], [2, 0.25]], "Radial": [[0, 1], [0.5, 0.2], [0.8, 0.7], [1, 0]]}},
  "b": {"type": "Twister", "params": {"Input point": {"node": "a"}, "Axis start": {"node": "p"},
        "Axis end": [0, 0, 0], "Inner radius": {"node": "f"}, "Outer radius": -1}}},
  "output": "b"})";
  const qxhost::Scene twister = qxhost::ParseScene(twisterScene, "twister", TestCatalog());
  // The relief nodes in each frame (the sphere's poles, the cube's ties between faces and the
  // plane's given tangents at the edge points), a Hillshade read by a Normal map (four points of
  // four points), connected Step, Strength, angles (the math's SinCosBlock) and Color, and
  // Component of each kind with a constant and a connected Index.
  const std::string reliefScene = R"({"format": 1, "nodes": {
  "p": {"type": "Sample position"},
  "f": {"type": "Fractal noise", "params": {"Octaves": 3, "Frequency": 0.4}},
  "c": {"type": "Cellular noise", "params": {"Frequency": 0.7, "Measure": 2}},
  "m": {"type": "Multiply", "params": {"A": {"node": "c"}, "B": 3}},
  "s": {"type": "Hillshade", "params": {"Height": {"node": "f"}, "Step": 0.05,
        "Azimuth": {"node": "m"}, "Altitude": 30, "Color": {"node": "p"}}},
  "q": {"type": "Hillshade", "params": {"Height": {"node": "c"}, "Frame": 2,
        "Step": {"node": "f"}, "Altitude": {"node": "f"}}},
  "n": {"type": "Normal map", "params": {"Height": {"node": "s"}, "Frame": 1,
        "Tangent": {"node": "f"}, "Bitangent": [0, 0.5, -1e-310], "Strength": {"node": "c"}}},
  "k1": {"type": "Component", "params": {"Input": {"node": "n"}, "Of": 1, "Index": {"node": "m"}}},
  "k2": {"type": "Component", "params": {"Input": {"node": "q"}, "Of": 3, "Index": 3}},
  "k3": {"type": "Component", "params": {"Input": {"node": "n"}, "Of": 2, "Index": 1}},
  "a": {"type": "Add", "params": {"A": {"node": "k1"}, "B": {"node": "k2"}}},
  "b": {"type": "Add", "params": {"A": {"node": "a"}, "B": {"node": "k3"}}},
  "out": {"type": "Mix", "params": {"A": {"node": "b"}, "B": {"node": "q"}, "T": {"node": "n"}}}},
  "output": "out"})";
  const qxhost::Scene relief = qxhost::ParseScene(reliefScene, "relief", TestCatalog());
  // Vector to color: gradients of one stop (its colour everywhere), two to seven (chosen by
  // selects), nine and more (the bucket search: uneven gaps, stops one rounding apart that many
  // inputs step over from their bucket's first stop, a span too wide for a double, a range of
  // subnormals whose buckets per unit overflow), stops at the edge points' values (a colour there
  // that the span before would miss by a rounding: 1e20 + (1 - 1e20) is 0); inputs from the
  // position itself (not-a-number, ±0, ±inf, subnormals and huge values at the edge points) and
  // from noise; weights negative, summing to zero, from noise.
  const std::string gradientScene = R"({"format": 1, "nodes": {
  "p": {"type": "Sample position"},
  "f": {"type": "Fractal noise", "params": {"Octaves": 2, "Frequency": 0.3}},
  "m": {"type": "Multiply", "params": {"A": {"node": "p"}, "B": {"node": "f"}}},
  "d": {"type": "W Distortion", "params": {"Position": {"node": "m"}, "Distortion": {"node": "f"}}},
  "a": {"type": "Vector to color", "params": {"In": {"node": "d"}, "Weights": [1, -0.5, 2, 0.25]},
        "gradients": {"X color": [[0.5, 0.25, -3, 7]],
                      "Y color": [[-1, 1, 0, 0.5], [3, -2, 4, 1e300]],
                      "Z color": [[-30, 1e20, 1, 1], [0, 1, 0.5, -1], [30, 0.25, 1, 2]],
                      "W color": [[-1, 0, 1, 0], [-0.1, 1, 0, 1], [0.5, 2, 2, 2], [0.75, 0, 0, 0]]}},
  "b": {"type": "Vector to color", "params": {"In": {"node": "p"}, "Weights": [1, -1, 1, 0.5]},
        "gradients": {"X color": [[-20, 0, 0, 0], [-1, 1, 0, 0], [0, 0, 1, 0], [0.5, 0, 0, 1],
                                  [3, 1, 1, 1], [25, 0.5, 0.5, 0.5]],
                      "Y color": [[-1e308, 1, 2, 3], [-1e300, 0, 1, 0], [-1, 0.5, 0, 1],
                                  [0, -1, -2, -3], [0.5, 2, 0, 2], [1, 0, 3, 0], [1e300, 1, 1, 1],
                                  [5e307, 0, 0, 0], [1e308, 4, 5, 6]],
                      "Z color": [[-35, 0.1, 0.2, 0.3], [-34.9, 0.4, 0.5, 0.6], [-3, 1, 1, 0],
                                  [-2.5, 0, 1, 1], [-1, 0.3, 0.3, 0.3], [-0.5, 1, 0, 1],
                                  [0, 0.9, 0.1, 0.4], [0.25, 1, 1, 1],
                                  [0.25000000000000006, 0, 0, 0], [0.2500000000000001, 1, 1, 1],
                                  [0.3, 0.5, 0.25, 0.125], [0.5, 3, 2, 1], [1, 0, 0, 0],
                                  [2, 1, 0, 0], [7, 0, 1, 0], [36, 0, 0, 1]],
                      "W color": [[0, 0, 0, 0], [1e-310, 1, 0, 0], [2e-310, 0, 1, 0],
                                  [3e-310, 0, 0, 1], [4e-310, 1, 1, 1], [5e-310, 2, 2, 2],
                                  [6e-310, 0, 0, 0], [7e-310, 1, 0, 0], [8e-310, 0, 1, 0]]}},
  "c": {"type": "Vector to color", "params": {"In": {"node": "p"}, "Weights": {"node": "d"}},
        "gradients": {"X color": [[-1, 1e20, 0, 0], [0, 1, 1, 1], [1, 0, 0, 0]],
                      "Y color": [[-40, 1, 0, 0], [-10, 0, 1, 0], [-5, 0, 0, 1], [0, 1, 1, 0],
                                  [5, 0, 1, 1], [10, 1, 0, 1], [40, 0, 0, 0]],
                      "Z color": [[-3, 1, 1, 1], [3, 0, 0, 0]]}},
  "z": {"type": "Vector to color", "params": {"In": {"node": "p"}, "Weights": [1, -1, 1, -1]},
        "gradients": {"X color": [[0, 0, 0, 0], [1, 1, 2, 3]], "Y color": [[0, 0, 1, 0]]}},
  "s": {"type": "Add", "params": {"A": {"node": "a"}, "B": {"node": "b"}}},
  "out": {"type": "Add", "params": {"A": {"node": "s"}, "B": {"node": "c"}}}},
  "output": "out"})";
  const qxhost::Scene gradient = qxhost::ParseScene(gradientScene, "gradient", TestCatalog());
  // The weights summing to zero alone (they make every component infinite or not-a-number).
  std::string zeroSumScene = gradientScene;
  zeroSumScene.replace(zeroSumScene.rfind("\"out\""), 5, "\"z\"");
  const qxhost::Scene zeroSum = qxhost::ParseScene(zeroSumScene, "zero sum", TestCatalog());
  int targets = 0;
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    for (const qxhost::Scene* scene :
         {&noise, &continents, &planet, &plane, &module, &blend, &leap, &curve, &uv, &compass,
          &twister, &relief, &gradient, &zeroSum}) {
      scene->Prepare();
      const auto pts = Points(scene == &noise || scene == &plane || scene == &leap ||
                                      scene == &curve || scene == &compass || scene == &twister ||
                                      scene == &relief || scene == &gradient || scene == &zeroSum
                                  ? 40
                                  : 6000000,
                              11, 300);
      for (const OutputType t : kTypes)
        EXPECT_EQ(Compare(*scene, t, pts), "") << hwy::TargetName(target);
    }
    ++targets;
  }
  EXPECT_GE(targets, 2);  // the baseline and at least one vector target
}

// A JSON number for a parameter value, edge values included (JSON has no not-a-number: that
// comes from the arithmetic, 0 / 0, and from the positions).
std::string Number(std::mt19937_64& rng) {
  static const char* const kEdges[] = {"0",    "-0",     "1",       "-1",    "2",
                                       "0.5",  "1e-310", "-1e-310", "1e308", "-1e308",
                                       "3.75", "90",     "-45",     "1e-8",  "7"};
  std::uniform_int_distribution<int> pick(0, 3 * static_cast<int>(std::size(kEdges)));
  const int k = pick(rng);
  if (k < static_cast<int>(std::size(kEdges))) return kEdges[k];
  return std::to_string(std::uniform_real_distribution<double>(-4, 4)(rng));
}

// A random graph: nodes of every type but the slow loops (Leapfrog), each parameter either a value
// or, with some chance, a connection to an earlier node, some gradients set; the last node is the
// output.
std::string RandomScene(std::mt19937_64& rng, int count) {
  std::vector<const qxhost::NodeType*> types;
  for (const qxhost::NodeType& t : TestCatalog().Types())
    if (t.nodeName != "Leapfrog fractal") types.push_back(&t);
  std::uniform_int_distribution<std::size_t> anyType(0, types.size() - 1);
  std::string nodes = R"("n0": {"type": "Sample position"})";
  for (int k = 1; k <= count; ++k) {
    const qxhost::NodeType& type = *types[anyType(rng)];
    const auto fn = TestCatalog().Create(type);
    std::string params;
    for (int i = 0; i < fn->NumParams(); ++i) {
      const vorn::Param& p = *fn->GetParam(i);
      std::string v;
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
        v = R"({"node": "n)" + std::to_string(std::uniform_int_distribution<int>(0, k - 1)(rng)) +
            "\"}";
      } else {
        switch (p.Type()) {
          case vorn::ParamType::Int:
            v = std::to_string(std::uniform_int_distribution<int>(-1, 5)(rng));
            break;
          case vorn::ParamType::Double:
            v = Number(rng);
            break;
          case vorn::ParamType::Vec3d:
          case vorn::ParamType::Color:
            v = "[" + Number(rng) + ", " + Number(rng) + ", " + Number(rng) + "]";
            break;
          case vorn::ParamType::Vec4d:
            v = "[" + Number(rng) + ", " + Number(rng) + ", " + Number(rng) + ", " + Number(rng) +
                "]";
            break;
        }
      }
      params += (params.empty() ? "\"" : ", \"") + std::to_string(i) + "\": " + v;
    }
    // Gradients, where the node has any: some of its own stops, 1 to 14 at uneven gaps.
    std::string gradients;
    for (int g = 0; g < fn->NumGradients(); ++g) {
      if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) continue;
      const int count = std::uniform_int_distribution<int>(1, 14)(rng);
      double t = std::uniform_real_distribution<double>(-4, 2)(rng);
      std::string stops;
      for (int i = 0; i < count; ++i) {
        stops += (i ? ", [" : "[") + std::to_string(t) + ", " + Number(rng) + ", " + Number(rng) +
                 ", " + Number(rng) + "]";
        t += std::uniform_real_distribution<double>(1e-3, 1.5)(rng);
      }
      gradients += (gradients.empty() ? "\"" : ", \"") + std::to_string(g) + "\": [" + stops + "]";
    }
    nodes += ", \"n" + std::to_string(k) + "\": {\"type\": \"" + type.nodeName +
             "\", \"params\": {" + params + "}" +
             (gradients.empty() ? "" : ", \"gradients\": {" + gradients + "}") + "}";
  }
  return R"({"format": 1, "nodes": {)" + nodes + R"(}, "output": "n)" + std::to_string(count) +
         "\"}";
}

TEST(Batched, RandomScenesOfEveryNodeTypeGiveThePerSampleBits) {
  std::mt19937_64 rng(2027);
  for (int s = 0; s < 400; ++s) {
    const std::string text = RandomScene(rng, 2 + s % 7);
    const qxhost::Scene scene = qxhost::ParseScene(text, "random", TestCatalog());
    scene.Prepare();
    const auto pts = Points(s % 2 ? 6000000 : 8, static_cast<unsigned>(s), 100);
    for (const OutputType t : kTypes) {
      const std::string d = Compare(scene, t, pts);
      EXPECT_EQ(d, "") << text;
      if (!d.empty()) return;
    }
  }
}

// Every node type the catalogue holds has its row: a kernel, or per sample on purpose with a
// reason; only the sample position needs none (no node is called for it).
TEST(Batched, EveryNodeTypeHasAKernelOrIsPerSampleOnPurpose) {
  for (const qxhost::NodeType& type : TestCatalog().Types()) {
    const auto fn = TestCatalog().Create(type);
    if (fn->AnswersPosition()) continue;
    const qxhost::batched::KernelRow* row =
        qxhost::batched::FindKernel(fn->ObjectType(), fn->ParamVersion());
    ASSERT_NE(row, nullptr) << type.nodeName << " has no row in the kernel table";
    EXPECT_EQ(row->name, type.nodeName);
    EXPECT_TRUE(row->build || (row->perSample && *row->perSample)) << type.nodeName;
  }
}

// A node with a kernel runs as one, not per sample: each host node read at the sample position
// (its parameters at their defaults) builds no per-sample step in any type.
TEST(Batched, NodesWithAKernelAreNotEvaluatedPerSample) {
  for (const qxhost::batched::KernelRow& row : qxhost::batched::KernelRows()) {
    if (!row.build) continue;
    const std::string text = R"({"format": 1, "nodes": {"n": {"type": ")" + std::string(row.name) +
                             R"("}}, "output": "n"})";
    const qxhost::Scene scene = qxhost::ParseScene(text, "one", TestCatalog());
    for (const OutputType t : kTypes) {
      const qxhost::batched::Program& p = scene.BatchedProgram(t);
      EXPECT_EQ(p.PerSampleSteps(), 0) << row.name << " " << qxhost::OutputTypeName(t);
      // A Constant is its value's rows, converted: no arithmetic of its own.
      if (std::string(row.name) != "Constant") {
        EXPECT_GT(p.KernelSteps(), 0) << row.name << " " << qxhost::OutputTypeName(t);
      }
    }
  }
}

// A graph that reads one subgraph at many moved positions doubles its steps with every level; the
// program stops building kernels at its bound, and the results stay the per-sample ones.
TEST(Batched, ProgramsOfExponentialGraphsStayBounded) {
  std::string nodes = R"("n0": {"type": "Fractal noise", "params": {"Octaves": 1}})";
  const int depth = 16;
  for (int k = 1; k <= depth; ++k) {
    const std::string prev = "n" + std::to_string(k - 1), n = "n" + std::to_string(k);
    nodes += ", \"" + n +
             "a\": {\"type\": \"Transform position\", \"params\": {\"Input\": " + "{\"node\": \"" +
             prev + "\"}, \"Translation\": [0.5, 0, 0]}}";
    nodes += ", \"" + n +
             "b\": {\"type\": \"Transform position\", \"params\": {\"Input\": " + "{\"node\": \"" +
             prev + "\"}, \"Scale\": [0.5, 0.5, 0.5]}}";
    nodes += ", \"" + n + "\": {\"type\": \"Add\", \"params\": {\"A\": {\"node\": \"" + n +
             "a\"}, \"B\": {\"node\": \"" + n + "b\"}}}";
  }
  const std::string text =
      R"({"format": 1, "nodes": {)" + nodes + R"(}, "output": "n)" + std::to_string(depth) + "\"}";
  const qxhost::Scene scene = qxhost::ParseScene(text, "deep", TestCatalog());
  const qxhost::batched::Program& p = scene.BatchedProgram(OutputType::Double);
  EXPECT_LE(p.Steps().size(), qxhost::batched::kMaxSteps + 4 * depth);
  EXPECT_GT(p.PerSampleSteps(), 0);
}

}  // namespace

namespace {

// Under the thread sanitizer's stage too (its filter takes ConcurrentRender): eight threads, each
// with its own workspace, copies and stand-ins, sharing one program and the noise's dispatch (its
// first call among them), give the one-thread per-sample image.
TEST(ConcurrentRender, BatchedProgramsOnManyThreadsGiveThePerSampleImage) {
  for (const char* name : {"continents", "hex_biomes"}) {
    const qxhost::Scene scene = qxhost::LoadSceneFile(
        std::string(QX_SOURCE_DIR "/examples/") + name + ".json", TestCatalog());
    scene.Prepare();
    const qxhost::Options o({"--size", "96x48"}, "render", qxhost::RenderSettingOptions());
    qxhost::RenderSpec spec = qxhost::RenderSpecOf(scene, o);
    spec.threads = 1;
    spec.evaluator = qxhost::Evaluator::PerSample;
    const qxhost::Image want = qxhost::Render(scene, spec);
    spec.threads = 8;
    spec.bandRows = 1;
    spec.evaluator = qxhost::Evaluator::Batched;
    const qxhost::Image got = qxhost::Render(scene, spec);
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < got.pixels.size(); ++k)
      differ += !Same(got.pixels[k], want.pixels[k]);
    EXPECT_EQ(differ, 0u) << name;
  }
}

}  // namespace

namespace {

// A scene whose output is moved to another node (the editor's thumbnails render each node in
// turn) evaluates that node through the batched evaluator too: its programs are made anew.
TEST(Batched, AMovedOutputHasItsOwnPrograms) {
  qxhost::Scene scene =
      qxhost::LoadSceneFile(QX_SOURCE_DIR "/examples/continents.json", TestCatalog());
  scene.Prepare();
  const auto pts = Points(6000000, 5, 200);
  for (const char* id : {"height0", "latitude", "terrain", "planet"}) {
    ASSERT_TRUE(scene.SetOutput(id));
    for (const OutputType t : kTypes) EXPECT_EQ(Compare(scene, t, pts), "") << id;
  }
}

}  // namespace
