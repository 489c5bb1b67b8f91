// Fuzzes qxhost's scene loader: any text. A scene either loads or is refused with a SceneError
// (anything else escaping is a fault and ends the run); a scene that loads is prepared and its
// output evaluated in every type without a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <unordered_map>

#include "FuzzNodes.h"
#include "Outputs.h"
#include "Randomize.h"
#include "eval/Catalog.h"
#include "scene/Scene.h"
#include "vorn/Param.h"

namespace {

// The number of node evaluations one evaluation of the output may cost: a node costs itself plus
// what its connected parameters cost, so a node read through many paths counts once per path.
double EvaluationCost(const qxhost::Scene& scene) {
  std::unordered_map<const vorn::Function*, double> cost;
  for (const qxhost::SceneNode& n : scene.Nodes()) {  // every node after those it reads
    double c = 1;
    for (int i = 0; i < n.fn->NumParams(); ++i)
      if (const vorn::Function* s = n.fn->GetParam(i)->Source()) c += cost[s];
    cost[n.fn.get()] = c;
  }
  return cost[&scene.Output()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qxhost::Catalog catalog(qxfuzz::Factories());
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const qxhost::Scene scene = qxhost::ParseScene(text, "fuzz.json", catalog);
    // Pulling a value through a graph re-evaluates a shared node once per path to it, so a small
    // file can describe an evaluation of astronomical cost; that is slow, not faulty.
    if (EvaluationCost(scene) > 1e5) return 0;
    for (const qxhost::SceneNode& n : scene.Nodes()) qxval::LimitCosts(*n.fn);
    scene.Prepare();
    for (const vorn::FunContext& at :
         {vorn::FunContext{0.3, -0.7, 0.2}, vorn::FunContext{1200, 5, -300}, vorn::FunContext{}})
      qxval::EvalAll(scene.Output(), at);
  } catch (const qxhost::SceneError&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
