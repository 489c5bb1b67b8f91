// A planet's surface as a triangle mesh, for game engines and 3D tools: an icosphere or a
// cube-sphere of a chosen subdivision, each vertex on the direction d at d · (radius + scale ·
// height), the height scene's double evaluated at d · radius (the point a sphere render samples).
// Normals come from exact evaluations at points a small angle away along two tangents that depend
// on d alone, never from neighbouring triangles, and every vertex's direction is formed by the
// same operations from whichever face or chunk holds it: chunks of the surface (a cube face's
// tile) meet without a seam, bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxfunctions/Cancel.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"

namespace qxhost {

enum class MeshShape { Icosphere, CubeSphere };

struct MeshSpec {
  MeshShape shape = MeshShape::Icosphere;
  // Steps along each edge of the icosahedron (10 N² + 2 vertices) or of the cube (6 N² + 2
  // vertices; a face's grid has (N + 1)² of them).
  int subdivision = 64;
  double heightScale = 1;  // the height's units per unit of radius
  // Cube-sphere only: one face, and a tile of its N x N quads (columns along the face's first
  // axis, rows along its second, from the face's corner where both are smallest).
  bool oneFace = false;
  CubeFace face = CubeFace::PosX;
  TileSpec tile;
  int threads = 0;  // 0: every core
  // Requested from any thread; read by the building threads between chunks of vertices.
  const qxfunctions::Cancel* cancel = nullptr;
};

// Positions and normals (x, y, z), colours (linear red, green, blue, from the colour scene's
// sRGB values as a PNG shows them), and three indices per triangle, counter-clockwise seen from
// outside.
struct Mesh {
  std::vector<float> positions, normals, colors;
  std::vector<std::uint32_t> indices;
  std::size_t Vertices() const { return positions.size() / 3; }
};

// The most vertices a mesh may have: well past what engines take in one buffer.
inline constexpr std::uint64_t kMaxMeshVertices = std::uint64_t{1} << 24;

// Empty when the settings make a mesh, otherwise why not (subdivision, tile, size).
std::string CheckMesh(const MeshSpec& spec);

// The mesh of the prepared height scene (Scene::Prepare), coloured by the prepared colour scene
// when there is one (else no colours). Both scenes are read at the current planet radius. Throws
// RenderError for settings CheckMesh refuses, RenderCancelled when spec.cancel is set, and what
// the evaluation throws. Thread contract: calls the scenes' nodes from spec.threads threads at
// once, each with its own cache.
Mesh BuildMesh(const Scene& height, const Scene* colour, const MeshSpec& spec);

}  // namespace qxhost
