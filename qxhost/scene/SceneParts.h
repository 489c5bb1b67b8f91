// The parts of the scene loader beside the values, each in its own file: the stored parameter
// layout (SceneStored.cpp), the order of the nodes (SceneOrder.cpp) and the "render" object
// (SceneRender.cpp). All run on the loading thread and throw SceneError through the reader.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/Json.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"
#include "scene/SceneValues.h"
#include "vorn/Function.h"

namespace qxhost {

// "version" and "stored" of a node's description: loads fn from that stored parameter layout.
void LoadStored(const ValueReader& reader, vorn::Function& fn, const Json& desc, const Path& p,
                const std::string& id);

struct Edge {
  std::size_t from, to;  // node `from` reads node `to`
  int param;             // through this parameter of `from`
  Path path;             // the connected parameter
};

// The order of preparation, every node after the nodes it reads; refuses a cycle of connections
// and a chain longer than kMaxChain.
std::vector<std::size_t> OrderNodes(const ValueReader& reader, const std::vector<SceneNode>& nodes,
                                    const std::vector<Edge>& edges);

// Ids of a chain of nodes, "a" -> "b" -> ..., naming a few at either end when there are many.
std::string ChainText(const std::vector<const std::string*>& ids);

// What a sample costs (CostLimits), counted over `nodes` (the loader's), their connections and
// their order of preparation (OrderNodes); appends the warning to `warnings` or refuses the scene
// through the reader, on the costliest node's path under `nodesPath`. Returns the cost.
double JudgeCost(const ValueReader& reader, const std::vector<SceneNode>& nodes,
                 const std::vector<Edge>& edges, const std::vector<std::size_t>& order,
                 std::size_t output, const CostLimits& limits, const Path& nodesPath,
                 std::vector<std::string>& warnings);

// Puts a node that clamps to `most` between every connected loop count of `nodes` and its
// source; the clamps are returned, to be owned by the scene.
std::vector<std::unique_ptr<vorn::Function>> ClampLoopCounts(const std::vector<SceneNode>& nodes,
                                                             int most);

// Whether the parameter is a per-sample loop count (an int named "Iterations": Leapfrog
// fractal's), one step of which costs about one evaluation.
bool IsLoopCount(const vorn::Param& p);

// The scene's "render" object: its defaults for rendering.
RenderDefaults ReadRenderObject(const ValueReader& reader, const Json& v, const Path& p);
// The warnings for keys of the "render" object at `p` that another projection than the object's
// own (sphere by default) takes, so that a render ignores them: "FILE: .render.window: ...".
std::vector<std::string> OtherProjectionKeys(const RenderDefaults& r, const std::string& file,
                                             const Path& p);

}  // namespace qxhost
