// Several nodes' outputs rendered in one pass: the editor's thumbnails. One batched program holds
// the values of every listed node (batched::Program's of several values), so that a subgraph which
// several of them read is evaluated once per block of samples and its rows read by all of them,
// where rendering each node as the scene's output evaluates it once for each.
#pragma once

#include <span>
#include <vector>

#include "render/Render.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"
#include "vorn/Function.h"

namespace qxhost {

// One image of the pass: a node of the scene and the kind of its pixels (colour, its value as a
// colour; double, its value as a double).
struct NodeOutput {
  const vorn::Function* node;
  PixelKind kind;
};

// Each output's image of the settings' rectangle, pixel for pixel what Render(scene, spec) makes
// for the nodes' scene with that node as its output (Scene::SetOutput) and spec.kind its kind: the
// same positions, the same values bit for bit (the batched program equals every evaluator), the
// same fill outside a cube layout's faces. One sample per pixel: spec.samples must be 1 (else
// std::logic_error); spec.kind and spec.evaluator are not read. Blocks of positions are handed to
// spec.threads threads (0: every core), each with a workspace of its own; spec.cancel is looked at
// before every block (RenderCancelled, after every thread has ended). Throws RenderError for
// settings that cannot be rendered or images that do not fit in memory, before any evaluation.
// Thread contract: the nodes' scene is prepared (Scene::Prepare) and holds still; the pass plans
// the cache of the listed nodes' graph, which marks its parameters ([setup]: no other evaluation of
// the scene may run at the same time).
std::vector<Image> RenderOutputs(std::span<const NodeOutput> outputs, const RenderSpec& spec);

}  // namespace qxhost
