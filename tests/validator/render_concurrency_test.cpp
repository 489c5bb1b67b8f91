// A scene loaded by qxhost, in which every node type takes part, rendered on 16 threads from a
// cold start and then on one: the images are the same bit for bit. Under ThreadSanitizer this
// covers the host's own path (Scene::Prepare, then concurrent evaluation by the renderer).
#include <gtest/gtest.h>

#include <set>

#include "ModuleLoader.h"
#include "Outputs.h"
#include "eval/Catalog.h"
#include "render/Render.h"
#include "scene/Scene.h"

namespace {

// clang-format off
const char* const kScene = R"js({"format": 1, "planet_radius": 1000, "output": "blend", "nodes": {
  "p": {"type": "Sample position"},
  "uv": {"type": "Global UVpos"},
  "lift": {"type": "Scale vertical feature size", "params": {"Point": {"node": "p"}, "VFSscale": 0.5}},
  "twist": {"type": "Twister", "params": {"Input point": {"node": "lift"}, "Axis start": [0, 0, 0],
            "Axis end": [0, 0, 1000], "Inner radius": 10, "Outer radius": 900},
            "curves": {"Axial": [[0, 0], [1, 0.5]], "Radial": [[0, 1], [0.5, 0], [1, 1]]}},
  "plane": {"type": "Hexagonal lattice 3D(1)", "params": {"Position": {"node": "twist"}, "3": 2}},
  "sphere": {"type": "Hexagonal lattice 3D(1)", "params": {"Position": {"node": "p"}, "Subdivision": 4}},
  "cross": {"type": "Cross Product", "params": {"CrossProd 1": {"node": "p"}, "CrossProd 2": {"node": "uv"}}},
  "compass": {"type": "Compass heading", "params": {"Position": {"node": "p"}, "Direction": {"node": "cross"}}},
  "leap": {"type": "Leapfrog fractal", "params": {"A": {"node": "twist"}, "B": {"node": "uv"}, "Radius": 0.3, "Iterations": 50}},
  "distort": {"type": "W Distortion", "params": {"Position": {"node": "uv"}, "Distortion": {"node": "sphere"}}},
  "colour": {"type": "Vector to color", "params": {"In": {"node": "distort"}, "Weights": [1, 2, 0.5, -1]},
             "gradients": {"X color": [[-1, 0, 0, 0.2], [0, 0.1, 0.6, 0.3], [1, 1, 0.9, 0.7]]}},
  "graded": {"type": "Curve3", "params": {"In": {"node": "colour"}},
             "curves": {"Curve": {"red": [[0, 1], [1, 0]]}}},
  "blend": {"type": "Multi Blend", "params": {"Smoothness": 0.5, "Linear": 0,
            "2": {"node": "plane"}, "3": {"node": "graded"}, "4": {"node": "leap"},
            "5": {"node": "compass"}, "6": {"node": "sphere"}, "7": {"node": "cross"}}}}})js";
// clang-format on

TEST(ConcurrentRender, ASceneRendersOnSixteenThreadsAsOnOne) {
  const qxval::Module& m = qxval::BuiltModule();
  ASSERT_TRUE(m.Ok()) << m.Error();
  const qxhost::Catalog catalog(m.Factories());
  const qxhost::Scene scene = qxhost::ParseScene(kScene, "scene.json", catalog);
  scene.Prepare();
  for (const qxhost::Projection projection :
       {qxhost::Projection::Sphere, qxhost::Projection::Plane}) {
    qxhost::RenderSpec spec;
    spec.width = 48;
    spec.height = 32;
    spec.projection = projection;
    spec.extent = {-1500, -1500, 1500, 1500};
    spec.threads = 16;
    const qxhost::Image many = qxhost::Render(scene, spec);
    spec.threads = 1;
    const qxhost::Image one = qxhost::Render(scene, spec);
    ASSERT_EQ(many.pixels.size(), one.pixels.size());
    // The scene's output varies over the image, so the comparison is not between blank images.
    const std::set<double> values(one.pixels.begin(), one.pixels.end());
    EXPECT_GT(values.size(), one.pixels.size() / 4) << qxhost::ProjectionName(projection);
    for (std::size_t k = 0; k < one.pixels.size(); ++k)
      ASSERT_TRUE(qxval::SameBits(many.pixels[k], one.pixels[k]))
          << qxhost::ProjectionName(projection) << ", value " << k << ": " << many.pixels[k]
          << " on 16 threads, " << one.pixels[k] << " on one";
  }
}

}  // namespace
