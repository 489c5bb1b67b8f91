// qxhost mesh: the planet as a triangle mesh in a glTF binary file, displaced by a height scene
// and coloured by a colour scene (render/Mesh.h, formats/Gltf.h).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "base/Errors.h"
#include "base/Options.h"
#include "cli/Commands.h"
#include "formats/AtomicFile.h"
#include "formats/Gltf.h"
#include "render/Mesh.h"
#include "scene/Scene.h"
#include "vorn/Core.h"

#ifndef QXHOST_VERSION
// A build that defines no version still compiles; the string goes into the generator text that
// MeshCommand hands to WriteGlb, here "qxhost unknown".
#define QXHOST_VERSION "unknown"
#endif

namespace qxhost {

namespace {

constexpr const char* kMeshHelp =
    "usage: qxhost mesh SCENE -o FILE.glb [--color SCENE] [--shape ico|cube]\n"
    "                   [--subdivision N] [--height-scale S] [--face F [--tile C,R,COLS,ROWS]]\n"
    "                   [--threads N]\n"
    "\n"
    "Writes the planet as a triangle mesh in a glTF 2.0 binary file, as game engines and 3D\n"
    "tools read it: a sphere of the scene's planet radius, each vertex moved out along its\n"
    "direction by the scene's output (read as a double, a height in the radius's units) at\n"
    "the vertex's point on the sphere, with normals and, given --color, vertex colours.\n"
    "\n"
    "  -o FILE.glb        the file to write (replaced whole, or left as it was)\n"
    "  --color SCENE      a scene whose colour output colours the vertices (its planet\n"
    "                     radius must be the height scene's)\n"
    "  --shape ico|cube   an icosphere (default) or a cube-sphere (needed for --face)\n"
    "  --subdivision N    steps along each edge of the icosahedron or cube (default 64:\n"
    "                     40962 vertices as an icosphere, 24578 as a cube-sphere)\n"
    "  --height-scale S   the height's factor (default 1; 0 for the bare sphere)\n"
    "  --face F           one face of the cube-sphere: +x, -x, +y, -y, +z or -z\n"
    "  --tile C,R,COLS,ROWS  a tile of that face's N x N quads: column C of COLS along the\n"
    "                     face's first axis, row R of ROWS along its second\n"
    "  --threads N        threads to evaluate with (default: every core)\n"
    "\n"
    "Tiles of a face and the faces of the cube meet without a seam: a vertex they share is the\n"
    "same in each, normals included (made from the height at nearby points, not from\n"
    "neighbouring triangles). A height that is not a number is taken as 0.\n"
    "\n"
    "  qxhost mesh examples/heights.json -o planet.glb --color examples/continents.json\n"
    "  qxhost mesh examples/heights.json -o chunk.glb --shape cube --face +z --tile 1,0,4,4\n";

constexpr OptionSpec kMeshOptions[] = {
    {"-o"},     {"--color"}, {"--shape"},   {"--subdivision"}, {"--height-scale"},
    {"--face"}, {"--tile"},  {"--threads"},
};

// Turns the options into a MeshSpec. Each option's own syntax is checked as it is read, an option
// not given leaves the spec's default in place, and CheckMesh judges the finished whole. Bad input
// leaves as a UsageError, so a returned spec has passed both kinds of check.
MeshSpec MeshSpecOf(const Options& o) {
  MeshSpec spec;
  if (const auto shape = o.One("--shape")) {
    if (*shape == "ico" || *shape == "icosphere")
      spec.shape = MeshShape::Icosphere;
    else if (*shape == "cube")
      spec.shape = MeshShape::CubeSphere;
    else
      throw UsageError("--shape is ico or cube, not \"" + OneLine(*shape) + "\"");
  }
  if (const auto n = o.One("--subdivision")) {
    long long v = 0;
    // The range is tested on the long long, before the cast below, so a number too large for int
    // is refused here and cannot wrap into a valid-looking one: 0 and 8193 fail, 1 and 8192 pass.
    if (!ParseInt(*n, v) || v < 1 || v > 8192)
      throw UsageError("--subdivision needs a whole number from 1 to 8192, not \"" + OneLine(*n) +
                       "\"");
    spec.subdivision = static_cast<int>(v);
  }
  if (const auto s = o.One("--height-scale")) {
    if (!ParseNumbers(*s, 1, &spec.heightScale) || !std::isfinite(spec.heightScale))
      throw UsageError("--height-scale needs a finite number, not \"" + OneLine(*s) + "\"");
  }
  if (const auto f = o.One("--face")) {
    if (!ParseCubeFace(*f, spec.face))
      throw UsageError("--face is one of " + CubeFaceNames() + ", not \"" + OneLine(*f) + "\"");
    // Records that a face was asked for at all, which the value of spec.face alone does not say.
    spec.oneFace = true;
  }
  if (const auto t = o.One("--tile")) {
    double v[4];
    if (!ParseNumbers(*t, 4, v))
      throw UsageError("--tile is C,R,COLS,ROWS, such as 0,0,4,4, not \"" + OneLine(*t) + "\"");
    for (const double x : v)
      if (x != static_cast<int>(x))
        throw UsageError("--tile needs whole numbers, not \"" + OneLine(*t) + "\"");
    spec.tile = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                 static_cast<int>(v[3])};
  }
  spec.threads = Threads(o);
  // Last, because it needs the whole spec: it returns a message when the settings do not go
  // together, and an empty string when they do.
  if (const std::string e = CheckMesh(spec); !e.empty()) throw UsageError(e);
  return spec;
}

// Checks the arguments and the output path first, then loads the scenes, builds the mesh and
// writes it. Failures leave as exceptions, so the summary line is printed for a written file
// alone.
int MeshCommand(const CommandContext& host, const Options& o) {
  if (o.Positional().size() != 1)
    throw UsageError("mesh needs one height scene (see qxhost mesh --help)");
  const auto out = o.One("-o");
  if (!out) throw UsageError("mesh needs -o FILE.glb, the file to write");
  const MeshSpec spec = MeshSpecOf(o);
  const std::string& heightPath = o.Positional()[0];
  // Ahead of loading and evaluating, so that an unusable path costs no work.
  CheckWritable(*out, heightPath);

  const Scene height = LoadSceneFile(heightPath, host.catalog);
  for (const std::string& w : height.Warnings()) Warn(w);
  std::optional<Scene> colour;
  if (const auto c = o.One("--color")) {
    colour.emplace(LoadSceneFile(*c, host.catalog));
    for (const std::string& w : colour->Warnings()) Warn(w);
    // A scene that gives no radius counts as having the core's, so it matches a scene that states
    // that same value outright. The comparison is exact: both scenes are evaluated for the same
    // vertices, and the two radii must describe one sphere.
    const double hr = height.PlanetRadius().value_or(vorn::Core().PlanetRadius());
    const double cr = colour->PlanetRadius().value_or(vorn::Core().PlanetRadius());
    if (hr != cr)
      throw UsageError(
          "the colour scene's planet radius is not the height scene's: give both "
          "the same \"planet_radius\"");
  }
  // The time shown covers preparing, building and writing, but not loading the scenes.
  const auto t0 = std::chrono::steady_clock::now();
  // Both scenes are prepared before BuildMesh evaluates them.
  height.Prepare();
  if (colour) colour->Prepare();
  // A null pointer stands for no colour scene, and the mesh then carries no vertex colours.
  const Mesh mesh = BuildMesh(height, colour ? &*colour : nullptr, spec);
  WriteGlb(mesh, *out, std::string("qxhost ") + QXHOST_VERSION, heightPath);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Holds the figures alone. The file name has no fixed length, so it is printed separately below
  // and cannot push the figures out of the buffer.
  char tail[96];
  // Three indices make one triangle: an icosphere of 64 steps has 20 x 64 x 64 = 81920 triangles,
  // which is 245760 indices.
  std::snprintf(tail, sizeof tail, ": %zu vertices, %zu triangles, %.2f s", mesh.Vertices(),
                mesh.indices.size() / 3, secs);
  std::printf("%s%s\n", OneLine(*out).c_str(), tail);
  return 0;
}

}  // namespace

// The code above sits in the unnamed namespace and is reached through this entry.
const Command kMeshCommand = {"mesh",
                              "mesh SCENE -o FILE.glb ...",
                              "the planet as a glTF mesh, displaced and coloured",
                              kMeshHelp,
                              kMeshOptions,
                              true,
                              MeshCommand};

}  // namespace qxhost
