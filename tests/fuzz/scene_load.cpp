// Fuzzes qxhost's scene loader: any text. A scene either loads or is refused with a SceneError
// (anything else escaping is a fault and ends the run); a scene that loads is prepared and its
// output evaluated in every type without a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "FuzzNodes.h"
#include "Outputs.h"
#include "Randomize.h"
#include "eval/Catalog.h"
#include "scene/Scene.h"
#include "vorn/EvalCache.h"

namespace {

// The loader judges what a sample costs and refuses a scene above the bound (a SceneError like
// any other), so every scene that loads is evaluated, however its connections branch: through
// the per-sample cache, as qxhost evaluates, a node once per position. The bound is low, to keep
// executions fast; loop counts of a node's own are limited by LimitCosts.
constexpr qxhost::CostLimits kLimits = {1e4, 1e5, 1000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qxhost::Catalog catalog(qxfuzz::Factories());
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const qxhost::Scene scene = qxhost::ParseScene(text, "fuzz.json", catalog, kLimits);
    for (const qxhost::SceneNode& n : scene.Nodes()) qxval::LimitCosts(*n.fn);
    scene.Prepare();
    vorn::EvalCache cache(scene.Plan());
    for (vorn::FunContext at :
         {vorn::FunContext{0.3, -0.7, 0.2}, vorn::FunContext{1200, 5, -300}, vorn::FunContext{}}) {
      at.cache = &cache;
      cache.NextSample();
      qxval::EvalAll(scene.Output(), at);
    }
  } catch (const qxhost::SceneError&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
