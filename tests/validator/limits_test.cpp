// Limits a user can reach by mistake get a clear error from qxhost, not a crash: a scene nested a
// million levels deep, a chain of connections longer than the host evaluates, an image too large
// for memory, a points line with a million columns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ModuleLoader.h"
#include "Outputs.h"
#include "eval/Catalog.h"
#include "render/Render.h"
#include "scene/Points.h"
#include "scene/Scene.h"

namespace {

const qxhost::Catalog& TheCatalog() {
  static const qxhost::Catalog catalog(qxval::BuiltModule().Factories());
  return catalog;
}

// The error a scene is refused with, or "" when it loads.
std::string Refusal(const std::string& text) {
  try {
    qxhost::ParseScene(text, "limits.json", TheCatalog());
  } catch (const qxhost::SceneError& e) {
    return e.Path() + ": " + e.Message();
  }
  return "";
}

// A chain of `length` nodes, each reading the one before: Sample position, then Twisters, the node
// type whose evaluation takes the most stack per connection.
std::string Chain(int length) {
  std::string s = R"({"format": 1, "nodes": {"n0": {"type": "Sample position"})";
  for (int i = 1; i < length; ++i)
    s += ", \"n" + std::to_string(i) +
         R"(": {"type": "Twister", "params": {"Input point": {"node": "n)" + std::to_string(i - 1) +
         "\"}}}";
  return s + "}, \"output\": \"n" + std::to_string(length - 1) + "\"}";
}

class Limits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(qxval::BuiltModule().Ok()) << qxval::BuiltModule().Error(); }
};

TEST_F(Limits, JsonNestedAMillionLevelsDeepIsRefused) {
  const int depth = 1000000;
  const std::string text = R"({"format": 1, "nodes": {"a": )" + std::string(depth, '[') +
                           std::string(depth, ']') + R"(}, "output": "a"})";
  EXPECT_NE(Refusal(text).find("nested more than 64 levels deep"), std::string::npos);
}

// The longest chain the host takes, of the node type that takes the most stack per level (about
// 450 bytes, 1.5 KB with sanitizers), evaluates in every type; a node more is refused.
TEST_F(Limits, TheLongestChainEvaluatesInEveryTypeAndALongerOneIsRefused) {
  const int longest = static_cast<int>(qxhost::kMaxChain);
  const qxhost::Scene scene = qxhost::ParseScene(Chain(longest), "limits.json", TheCatalog());
  scene.Prepare();
  std::string unwritten;
  qxval::EvalAllChecked(scene.Output(), {1, 2, 3}, unwritten);
  EXPECT_EQ(unwritten, "");
  EXPECT_NE(Refusal(Chain(longest + 1)).find("more than the 1000 this host evaluates"),
            std::string::npos);
}

TEST_F(Limits, AnImageTooLargeForMemoryIsRefusedBeforeRendering) {
  const qxhost::Scene scene = qxhost::ParseScene(
      R"({"format": 1, "nodes": {"p": {"type": "Sample position"}}, "output": "p"})", "limits.json",
      TheCatalog());
  scene.Prepare();
  qxhost::RenderSpec spec;
  spec.width = spec.height = qxhost::kMaxSide;
  EXPECT_NE(qxhost::CheckImageMemory(spec.width, spec.height, 3), "");
  EXPECT_THROW(qxhost::Render(scene, spec), qxhost::RenderError);
}

TEST_F(Limits, APointsLineOfAMillionColumnsIsRefused) {
  std::string line;
  for (int i = 0; i < 1000000; ++i) line += "1 ";
  std::istringstream in("0 0 0\n" + line + "\n");
  try {
    qxhost::ReadPoints(in, "points.txt");
    ADD_FAILURE() << "accepted";
  } catch (const qxhost::PointError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("points.txt:2: expected three numbers", 0), 0u)
        << e.what();
  }
}

}  // namespace
