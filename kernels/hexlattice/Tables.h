// The lattices' constant tables: the plane's lattice bases, and the eight icosahedron faces the
// sphere lattice stores. The icosahedron has edge 1, its centre at
// the origin and a vertex on +z; the other twelve faces are images of these under the half-turn
// about y, the mirror in y and the point reflection, which the sphere routines undo themselves.
#pragma once

namespace qx::hex {

// A 2×2 matrix, row by row.
struct Mat2 {
  double m[2][2];
};

// [[a, b], [c, d]] → [[d·e, −(b·e)], [−(c·e), a·e]] with e = 1 / (a·d − b·c). A singular matrix
// is not checked for: the only one inverted is the lattice basis.
Mat2 Invert2x2(const Mat2& a);

// latticeBasis has the basis vectors e1 = (1, 0) and e2 = (1/2, √3/2) as its columns;
// latticeBasisInverse maps a plane point to its lattice coordinates.
struct PlaneBases {
  Mat2 latticeBasis;
  Mat2 latticeBasisInverse;
};
// Formed when the library is loaded and constant afterwards: a constant of the namespace, not a
// function-local static, so that a sample pays no guard test (as the sphere's tables).
extern const PlaneBases kPlaneBases;
inline const PlaneBases& Bases() { return kPlaneBases; }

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

// The matrices' entries face by face, as the corner placement looks up the winning face's entries
// for each lane: gu[c][f] and gv[c][f] are worldToFace[f]'s rows g_u and g_v, f2w[r][c][f] is
// faceToWorld[f].m[r][c].
struct FaceColumns {
  double gu[3][kNumFaces], gv[3][kNumFaces];
  double f2w[3][3][kNumFaces];
};
FaceColumns ColumnsOf(const Mat3 (&faceToWorld)[kNumFaces], const Mat3 (&worldToFace)[kNumFaces]);

struct FaceTables {
  Mat3 faceToWorld[kNumFaces];
  Mat3 worldToFace[kNumFaces];
  FaceNormals normals;  // NormalsOf(worldToFace)
  FaceColumns columns;  // ColumnsOf(faceToWorld, worldToFace)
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
