// The triangular lattice laid over the sphere about the origin: an icosahedron of edge 1 whose
// faces carry the plane lattice with `subdivision` steps per edge, so that the lattice points of
// neighbouring faces coincide along their shared edges. Only the direction of a position matters.
#pragma once

#include "nodes/hexlattice/FaceTables.h"
#include "nodes/hexlattice/PlaneLattice.h"
#include "vorn/Vec.h"

namespace qx::hex {

// The stored face that a direction (reduced into z ≥ 0, y ≥ 0) or its opposite meets: the largest
// |g_n·p| above 1e-15, the earlier face on a tie. best keeps the sign of g_n·p; negative means the
// opposite direction meets the face. face is −1 when none qualifies (a non-finite position).
struct FaceHit {
  int face;
  double best;
};
FaceHit FindFace(const FaceNormals& normals, const vorn::Vec3d& p);

// The two kernels below are safe to call from any number of threads at once. Each thread keeps
// the distances of the last triangle its vector output placed, by position and subdivision, and
// the scalar at that position takes them instead of placing the triangle again (a scene reading
// one lattice position through two nodes, a centre and a border): the same bits either way.

// (w3 + w2) + w1 for the lattice triangle holding the direction of p; 0 for a squared length
// below 1e-10 or a non-finite position.
double SphereScalar(const WeightCurves& curves, int subdivision, const vorn::Vec3d& p);

// The unit directions of the triangle's corners combined with their weights: the weighted mean
// when rescaleResult is 1 (the nearest corner when the weights sum to within 1e-25 of zero), the
// plain weighted sum otherwise; (0, 0, 0) for a squared length below 1e-20, a non-finite position
// or a subdivision of 0.
vorn::Vec3d SphereVector(const WeightCurves& curves, int subdivision, int rescaleResult,
                         const vorn::Vec3d& p);

}  // namespace qx::hex
