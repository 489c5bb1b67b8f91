/*
 * Makes a relief scene by editing the scene's JSON and loading the result again. ReliefScene
 * merges in the height scene's nodes if one is named, adds a node that reads the height, makes it
 * the output and passes the text to ParseScene, so the additions go through the same loader as any
 * scene. It reads the projection from the render settings and also writes their kind and range, so
 * the render has to use the settings as they are after the call.
 */
#include "render/Relief.h"

#include <cmath>
#include <numbers>

#include "base/Json.h"
#include "vorn/Core.h"

namespace qxhost {

namespace {

// The scene's JSON, parsed again only to add to it: its own loader has checked it already.
Json Parse(std::string_view text, const std::string& file) {
  try {
    return Json::parse(text);
  } catch (const Json::exception&) {
    throw SceneError(file, ".", "not a JSON document");
  }
}

// An id not yet in the scene: `base`, else base.2, base.3, ...
std::string FreeId(const Json& nodes, const std::string& base) {
  // With "relief" and "relief.2" taken, the result is "relief.3".
  std::string id = base;
  for (int k = 2; nodes.contains(id); ++k) id = base + "." + std::to_string(k);
  return id;
}

// Every connection {"node": ID} of the nodes' parameters renamed by the prefix.
void Prefix(Json& value, const std::string& prefix) {
  if (value.is_object()) {
    // Only a string is renamed; the walk below still visits each member, so connections nested in
    // arrays or objects are found too. Run it once per node, as a second pass would prefix again.
    if (const auto it = value.find("node"); it != value.end() && it->is_string())
      *it = prefix + it->get<std::string>();
    for (auto& [key, v] : value.items()) Prefix(v, prefix);
  } else if (value.is_array()) {
    for (Json& v : value) Prefix(v, prefix);
  }
}

std::array<double, 6> PlaneAxes(const RenderSpec& spec) {
  // The same default as OnPlane's, so the relief's tangents match the directions in which the
  // positions advance.
  return spec.axes.value_or(std::array<double, 6>{1, 0, 0, 0, 1, 0});
}

}  // namespace

double ReliefStep(const RenderSpec& spec, double radius) {
  switch (spec.projection) {
    case Projection::Plane:
      // The step is a row's height: an extent 10 high over 5 rows gives 2.
      return (spec.extent[3] - spec.extent[1]) / spec.height;
    case Projection::Cube: {
      const int side = spec.layout == CubeLayout::Face    ? spec.width
                       : spec.layout == CubeLayout::Cross ? spec.width / 4
                                                          : spec.width / 6;
      // A cross 1024 wide has faces of 256 pixels, so at radius 1 the step is 2 / 256 = 0.0078125.
      return 2 * radius / side;  // a face spans 2 at distance 1 from the centre
    }
    case Projection::Sphere:
    default: {
      const double lat = spec.window
                             ? ((*spec.window)[3] - (*spec.window)[1]) * (std::numbers::pi / 180)
                             : std::numbers::pi;
      // Arc length along a meridian, from the height alone: radius 1000 and 180 rows without a
      // window give about 17.45.
      return radius * lat / spec.height;
    }
  }
}

Scene ReliefScene(std::string_view sceneText, const std::string& file, const ReliefSpec& relief,
                  RenderSpec& spec, const Catalog& catalog, const CostLimits& limits) {
  Json doc = Parse(sceneText, file);
  Json& nodes = doc["nodes"];
  // Kept before "output" is replaced below, because the new node refers to it as its height or its
  // colour.
  const std::string output = doc["output"].get<std::string>();
  const double radius = doc.contains("planet_radius") ? doc["planet_radius"].get<double>()
                                                      : vorn::Core().PlanetRadius();

  std::string height = output;
  if (!relief.shadeWith.empty()) {
    const std::string text = ReadSceneFile(relief.shadeWith);
    ParseScene(text, relief.shadeWith, catalog, limits);  // its own errors, with its own name
    Json other = Parse(text, relief.shadeWith);
    const double otherRadius = other.contains("planet_radius")
                                   ? other["planet_radius"].get<double>()
                                   : vorn::Core().PlanetRadius();
    // Defaults are filled in before comparing, so a scene without a radius matches one that states
    // the default.
    if (otherRadius != radius)
      throw SceneError(relief.shadeWith, ".planet_radius",
                       "the height scene's planet radius is not the shaded scene's: give both "
                       "the same \"planet_radius\"");
    const std::string prefix = "height.";
    for (auto& [id, node] : other["nodes"].items()) {
      Json n = node;
      // Connections get the same prefix as the ids: node "a" reading "b" becomes "height.a"
      // reading "height.b".
      if (n.contains("params")) Prefix(n["params"], prefix);
      nodes[prefix + id] = n;
    }
    height = prefix + other["output"].get<std::string>();
  }

  Json params = {{"Height", {{"node", height}}},
                 {"Step", ReliefStep(spec, radius)},
                 {"Strength", relief.strength}};
  if (spec.projection == Projection::Plane) {
    const auto a = PlaneAxes(spec);
    // The frame follows the projection: 0 for the sphere, 1 for the plane, 2 for the cube. Only
    // the plane passes its tangents explicitly.
    params["Frame"] = 1;
    params["Tangent"] = {a[0], a[1], a[2]};
    params["Bitangent"] = {a[3], a[4], a[5]};
  } else {
    params["Frame"] = spec.projection == Projection::Cube ? 2 : 0;
  }
  std::string type = "Normal map";
  if (relief.kind == ReliefSpec::Kind::Hillshade) {
    type = "Hillshade";
    params["Azimuth"] = relief.azimuth;
    params["Altitude"] = relief.altitude;
    // With a separate height scene, this scene's own output is the colour to shade; without one it
    // is already the height.
    if (!relief.shadeWith.empty()) params["Color"] = {{"node", output}};
  }
  // Chosen after the merge, so the id is also free among the height scene's nodes.
  const std::string id = FreeId(nodes, "relief");
  nodes[id] = {{"type", type}, {"params", params}};
  doc["output"] = id;
  spec.kind = relief.kind == ReliefSpec::Kind::Hillshade && relief.shadeWith.empty()
                  ? PixelKind::Double
                  : PixelKind::Color;
  // The relief's own output type, whatever the scene's "render" says.
  if (doc.contains("render") && doc["render"].is_object()) doc["render"].erase("type");
  if (spec.kind == PixelKind::Color) spec.range.reset();
  // The limits now apply to the merged scene as a whole, and errors carry the shaded scene's file
  // name.
  return ParseScene(doc.dump(), file, catalog, limits);
}

}  // namespace qxhost
