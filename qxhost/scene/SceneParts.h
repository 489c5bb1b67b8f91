// The parts of the scene loader beside the values, each in its own file: the stored parameter
// layout (SceneStored.cpp), the order of the nodes (SceneOrder.cpp) and the "render" object
// (SceneRender.cpp). All run on the loading thread and throw SceneError through the reader.
#pragma once

#include <cstddef>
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
  Path path;             // the connected parameter
};

// The order of preparation, every node after the nodes it reads; refuses a cycle of connections
// and a chain longer than kMaxChain.
std::vector<std::size_t> OrderNodes(const ValueReader& reader, const std::vector<SceneNode>& nodes,
                                    const std::vector<Edge>& edges);

// The scene's "render" object: its defaults for rendering.
RenderDefaults ReadRenderObject(const ValueReader& reader, const Json& v, const Path& p);
// The warnings for keys of the "render" object at `p` that another projection than the object's
// own (sphere by default) takes, so that a render ignores them: "FILE: .render.window: ...".
std::vector<std::string> OtherProjectionKeys(const RenderDefaults& r, const std::string& file,
                                             const Path& p);

}  // namespace qxhost
