// Relief from a height scene: render's --output normal (a tangent-space normal map), --hillshade
// (shaded relief) and --shade-with (a colour scene shaded by another scene's height). Each is the
// scene with one more node over its output ("Normal map" or "Hillshade", qxhost's own nodes),
// set up for the projection: its frame (east and north on the sphere, the plane's axes, the cube
// face's right and up) and a step of one pixel of the whole image. A pixel then depends on its
// own position alone, so tiles still equal the whole map and the sphere has no seam.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "eval/Catalog.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"

namespace qxhost {

struct ReliefSpec {
  enum class Kind { None, Normal, Hillshade } kind = Kind::None;
  double azimuth = 315, altitude = 45;  // degrees, for Hillshade
  double strength = 1;                  // the height's factor
  std::string shadeWith;                // Hillshade: the height scene; empty: the scene itself
};

// One pixel of the whole image, in the positions' units along the projection's tangents.
double ReliefStep(const RenderSpec& spec, double radius);

// The relief scene: `scene`'s text (named `file`) with the relief node over its output, and for
// --shade-with the height scene's nodes beside them (ids prefixed "height."). The render's pixel
// kind becomes colour for a normal map or a shaded colour scene, double for a hillshade alone.
// Throws SceneError for scenes that do not load, cost more than `limits` allow or whose planet
// radii differ.
Scene ReliefScene(std::string_view sceneText, const std::string& file, const ReliefSpec& relief,
                  RenderSpec& spec, const Catalog& catalog, const CostLimits& limits = {});

}  // namespace qxhost
