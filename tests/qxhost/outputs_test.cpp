// Several nodes' outputs in one pass (the editor's thumbnails): each image the bits of that node
// rendered alone as the scene's output.
#include "render/Outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "HostTest.h"
#include "base/Options.h"
#include "eval/Program.h"
#include "render/RenderOptions.h"
#include "scene/Scene.h"
#include "vorn/EvalCache.h"

namespace {

using qxhost::Image;
using qxhost::NodeOutput;
using qxhost::PixelKind;
using qxhosttest::TestCatalog;

// The outputs rendered together, each compared bit for bit with the node rendered alone (one
// thread) as the scene's output; "" when all are equal, else the first that differs.
std::string CompareWithAlone(qxhost::Scene& scene, const std::vector<std::string>& ids,
                             const std::vector<PixelKind>& kinds, qxhost::RenderSpec spec) {
  std::vector<NodeOutput> outputs;
  for (std::size_t k = 0; k < ids.size(); ++k)
    outputs.push_back({scene.Find(ids[k])->fn.get(), kinds[k]});
  scene.Prepare();
  spec.threads = 3;
  const std::vector<Image> together = qxhost::RenderOutputs(outputs, spec);
  if (together.size() != ids.size()) return "wrong number of images";
  spec.threads = 1;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    scene.SetOutput(ids[k]);
    spec.kind = kinds[k];
    const Image alone = qxhost::Render(scene, spec);
    const Image& t = together[k];
    if (t.width != alone.width || t.height != alone.height || t.channels != alone.channels ||
        std::memcmp(t.pixels.data(), alone.pixels.data(), alone.pixels.size() * sizeof(double)))
      return ids[k] + (kinds[k] == PixelKind::Color ? " as colour" : " as double");
  }
  return "";
}

qxhost::RenderSpec SpecOf(const qxhost::Scene& scene, std::vector<std::string> args) {
  return qxhost::RenderSpecOf(
      scene, qxhost::Options(std::move(args), "render", qxhost::RenderSettingOptions()));
}

// Each node of the scene twice, in colour and in grey.
void EveryNodeInBothKinds(const qxhost::Scene& scene, std::vector<std::string>& ids,
                          std::vector<PixelKind>& kinds) {
  for (const qxhost::SceneNode& n : scene.Nodes())
    for (const PixelKind k : {PixelKind::Color, PixelKind::Double}) {
      ids.push_back(n.id);
      kinds.push_back(k);
    }
}

// Every node of every example in both kinds, at the example's own projection; the size (45 wide)
// lets blocks run on over the ends of rows.
TEST(RenderOutputs, EveryNodeOfEveryExampleIsItsOwnRender) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(QX_SOURCE_DIR "/examples"))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    qxhost::Scene scene = qxhost::LoadSceneFile(file.string(), TestCatalog());
    std::vector<std::string> ids;
    std::vector<PixelKind> kinds;
    EveryNodeInBothKinds(scene, ids, kinds);
    EXPECT_EQ(CompareWithAlone(scene, ids, kinds, SpecOf(scene, {"--size", "45x22"})), "")
        << file.filename();
  }
}

// A tile of a cube cross (the empty cells filled as a render fills them), and a node listed
// twice.
TEST(RenderOutputs, BothKindsCubeCellsAndTiles) {
  qxhost::Scene scene =
      qxhost::LoadSceneFile(QX_SOURCE_DIR "/examples/hex_biomes.json", TestCatalog());
  std::vector<std::string> ids;
  std::vector<PixelKind> kinds;
  EveryNodeInBothKinds(scene, ids, kinds);
  ids.push_back(ids.front());
  kinds.push_back(kinds.front());
  EXPECT_EQ(CompareWithAlone(scene, ids, kinds,
                             SpecOf(scene, {"--projection", "cube", "--layout", "cross", "--size",
                                            "64x48", "--tile", "10,6,40,30"})),
            "");
}

// A pass asked to stop stops before its first block, every thread it started ended.
TEST(RenderOutputs, ACancelledPassThrows) {
  qxhost::Scene scene = qxhost::LoadSceneFile(QX_SOURCE_DIR "/examples/biomes.json", TestCatalog());
  scene.Prepare();
  std::vector<NodeOutput> outputs;
  for (const qxhost::SceneNode& n : scene.Nodes())
    outputs.push_back({n.fn.get(), PixelKind::Color});
  qxfunctions::Cancel cancel;
  cancel.Request();
  qxhost::RenderSpec spec = SpecOf(scene, {"--size", "64x32", "--threads", "4"});
  spec.cancel = &cancel;
  EXPECT_THROW(qxhost::RenderOutputs(outputs, spec), qxhost::RenderCancelled);
  // Polled on the calling thread, as a render polls.
  qxfunctions::Cancel polled([] { return true; });
  spec.cancel = &polled;
  EXPECT_THROW(qxhost::RenderOutputs(outputs, spec), qxhost::RenderCancelled);
}

// A program of several values evaluates each node once per block: the values of a chain's nodes
// together take the steps of the top node's value alone, where a program per node takes every
// step below it again.
TEST(RenderOutputs, AProgramOfSeveralValuesEvaluatesEachNodeOnce) {
  const qxhost::Scene scene = qxhost::ParseScene(R"({"format": 1, "output": "top", "nodes": {
      "f": {"type": "Fractal noise", "params": {"Octaves": 4}},
      "m": {"type": "Multiply", "params": {"A": {"node": "f"}, "B": 6}},
      "s": {"type": "Add", "params": {"A": {"node": "m"}, "B": {"node": "f"}}},
      "top": {"type": "Add", "params": {"A": {"node": "s"}, "B": {"node": "m"}}}}})",
                                                 "chain.json", TestCatalog());
  const auto evaluations = [](const qxhost::batched::Program& p) {
    return p.KernelSteps() + p.PerSampleSteps();
  };
  std::vector<qxhost::batched::Program::Output> values;
  std::vector<const vorn::Function*> nodes;
  int alone = 0;
  for (const qxhost::SceneNode& n : scene.Nodes()) {
    values.push_back({n.fn.get(), qxhost::OutputType::Double});
    nodes.push_back(n.fn.get());
    alone += evaluations(qxhost::batched::Program::Build(*n.fn, qxhost::OutputType::Double,
                                                         vorn::CachePlan::ForGraph(*n.fn)));
  }
  const vorn::CachePlan plan = vorn::CachePlan::ForGraphs(nodes);
  const qxhost::batched::Program together = qxhost::batched::Program::Build(values, plan);
  EXPECT_EQ(evaluations(together), 4);
  EXPECT_EQ(evaluations(scene.BatchedProgram(qxhost::OutputType::Double)), 4);
  EXPECT_EQ(alone, 1 + 2 + 3 + 4);
}

}  // namespace
