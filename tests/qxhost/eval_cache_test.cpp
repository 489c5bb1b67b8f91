// qxhost eval on graphs whose nodes read the node before through several parameters: each node is
// evaluated once per sample, so deep chains finish at once, with the results of the evaluation
// that keeps nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "HostTest.h"
#include "RunHost.h"
#include "eval/Evaluate.h"
#include "scene/Points.h"
#include "scene/Scene.h"

namespace {

using qxhosttest::RunHost;
using qxhosttest::RunResult;
using qxhosttest::RunSetup;
using qxhosttest::TempDir;
using qxhosttest::WriteText;

struct Chain {
  const char* name;
  const char* type;
  std::vector<const char*> params;  // each reads the node before
  int depth;                        // without the cache: params.size() ^ depth evaluations
  int checkedDepth;                 // the deepest compared with the evaluation that keeps nothing
};

const Chain kChains[] = {
    {"CrossProducts", "Cross Product", {"CrossProd 1", "CrossProd 2"}, 30, 12},
    {"TwistersThroughTwoPoints", "Twister", {"Input point", "Axis end"}, 12, 10},
    {"TwistersThroughEveryParameter",
     "Twister",
     {"Input point", "Axis start", "Axis end", "Inner radius", "Outer radius", "Axial twist scale",
      "Radial twist scale"},
     12,
     4},
};

void PrintTo(const Chain& c, std::ostream* os) { *os << c.name; }

// The sample position, then `depth` nodes, each reading the one before through the parameters.
std::string ChainScene(const Chain& c, int depth) {
  std::string nodes = R"("n0": {"type": "Sample position"})";
  for (int k = 1; k <= depth; ++k) {
    std::string params;
    for (const char* p : c.params)
      params += std::string(params.empty() ? "" : ", ") + "\"" + p + "\": {\"node\": \"n" +
                std::to_string(k - 1) + "\"}";
    nodes += ", \"n" + std::to_string(k) + "\": {\"type\": \"" + c.type + "\", \"params\": {" +
             params + "}}";
  }
  return R"({"format": 1, "nodes": {)" + nodes + R"(}, "output": "n)" + std::to_string(depth) +
         "\"}";
}

std::string Points() {
  std::string text;
  for (int i = 0; i < 64; ++i)
    text += std::to_string(i * 937.5 - 20000) + " " + std::to_string(i * i * 11.25) + " " +
            std::to_string(6e6 - i * 1e5) + "\n";
  return text;
}

// What evaluation without any cache answers: one Eval per point, nothing kept.
std::string Uncached(const std::string& sceneText, const std::string& pointsText,
                     qxhost::OutputType type) {
  const qxhost::Scene scene =
      qxhost::ParseScene(sceneText, "chain.json", qxhosttest::TestCatalog());
  scene.Prepare();
  std::string out;
  std::size_t at = 0;
  while (at < pointsText.size()) {
    const std::size_t end = pointsText.find('\n', at);
    vorn::Vec3d p;
    EXPECT_TRUE(qxhost::ParsePoint(pointsText.substr(at, end - at), p));
    qxhost::AppendResult(scene.Output(), type, vorn::FunContext{p.x, p.y, p.z}, out);
    out += '\n';
    at = end + 1;
  }
  return out;
}

class ChainedNodes : public ::testing::TestWithParam<Chain> {};

TEST_P(ChainedNodes, EvaluateAtOnceWithTheUncachedResults) {
  const Chain& c = GetParam();
  const std::filesystem::path dir = TempDir();
  const std::string points = (dir / "pts.txt").string(), pointsText = Points();
  WriteText(points, pointsText);
  for (int depth = 1; depth <= c.checkedDepth; ++depth) {
    const std::string scene = (dir / ("d" + std::to_string(depth) + ".json")).string();
    WriteText(scene, ChainScene(c, depth));
    // Every output type at a shallow depth, the natural one deeper.
    for (const char* typeName :
         {"vec3", "int", "double", "vec2", "vec4", "quat", "color", "colora", "string"}) {
      qxhost::OutputType type;
      ASSERT_TRUE(qxhost::ParseOutputType(typeName, type));
      const RunResult r = RunHost({"eval", scene, "--type", typeName, "--points", points});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, Uncached(ChainScene(c, depth), pointsText, type))
          << "depth " << depth << ", " << typeName;
      if (depth > 2) break;
    }
  }
  // The whole chain: hours or more without the cache. The processor-time limit only stops a
  // runaway evaluation; the chain takes milliseconds.
  const std::string scene = (dir / "deep.json").string();
  WriteText(scene, ChainScene(c, c.depth));
  RunSetup limited;
  limited.cpuLimitSeconds = 60;
  const RunResult deep = RunHost({"eval", scene, "--type", "vec3", "--points", points}, limited);
  ASSERT_EQ(deep.status, 0) << "stopped by the time limit: each node evaluated more than once?";
  EXPECT_EQ(std::count(deep.out.begin(), deep.out.end(), '\n'), 64);
  EXPECT_EQ(deep.err, "");
}

INSTANTIATE_TEST_SUITE_P(Eval, ChainedNodes, ::testing::ValuesIn(kChains),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
