// The eight icosahedron faces the sphere lattice stores. The icosahedron has edge 1, its centre at
// the origin and a vertex on +z; the other twelve faces are images of these under the half-turn
// about y, the mirror in y and the point reflection, which the sphere routines undo themselves.
#pragma once

namespace qx::hex {

// A 3×3 matrix, row by row.
struct Mat3 {
  double m[3][3];
};

inline constexpr int kNumFaces = 8;

// faceToWorld[f] has the columns e_u = V1 − V0, e_v = V2 − V0 and V0, so that (i, j, S) maps to
// lattice point (i, j) of the face divided into S steps per edge, scaled by S. worldToFace[f] is
// its inverse: rows g_u, g_v, and g_n, the outward normal over the inradius (g_n·q = 1 on the
// face).
// The rows g_n of the eight worldToFace matrices by component, two faces to a 16-byte pair, as the
// face search reads them.
struct FaceNormals {
  alignas(16) double x[kNumFaces];
  alignas(16) double y[kNumFaces];
  alignas(16) double z[kNumFaces];
};
FaceNormals NormalsOf(const Mat3 (&worldToFace)[kNumFaces]);

// A face's matrices laid out for two lanes, as the corner placement reads them: uv[c] is
// (g_u[c], g_v[c]), so that u and v are projected together, and rows[r][c] is faceToWorld[r][c]
// in both lanes, so that two points are placed together.
struct FaceLanes {
  alignas(16) double uv[3][2];
  alignas(16) double rows[3][3][2];
};
FaceLanes LanesOf(const Mat3& faceToWorld, const Mat3& worldToFace);

struct FaceTables {
  Mat3 faceToWorld[kNumFaces];
  Mat3 worldToFace[kNumFaces];
  FaceNormals normals;         // NormalsOf(worldToFace)
  FaceLanes lanes[kNumFaces];  // LanesOf(faceToWorld[f], worldToFace[f])
};

// The tables as Faces() keeps them.
FaceTables MakeFaceTables();

// Formed from the icosahedron's corners when the library is loaded, each entry the exact value
// rounded to double, and constant afterwards; nothing samples the lattice while libraries load. A
// constant of the namespace rather than a function-local static: the static's guard, with its call
// on first use, made each kernel test a flag and keep its values in saved registers on every call.
extern const FaceTables kFaceTables;
inline const FaceTables& Faces() { return kFaceTables; }

}  // namespace qx::hex
