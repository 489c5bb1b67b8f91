// Hexagonal lattice 3D's kernels as the node and the batched evaluator call them: the scalar
// instantiation one sample at a time (the module's per-sample path), and blocks of samples in
// structure-of-arrays spans through the vector instantiation of the CPU's best target (chosen at
// run time). Both come from the one arithmetic in kernels/hexlattice/Lattice-inl.h, so a sample
// gives the same bits either way.
//
// Thread and ownership contract: every function here may run on any number of threads at once and
// allocates nothing. The curves are read during the call and must not be changed meanwhile; the
// spans are the caller's (inputs read, outputs written, the same n for all; an output may not
// overlap an input). The per-sample sphere kernels keep, per thread, the distances of the last
// triangle the vector output placed (see SphereScalar).
#pragma once

#include <cstddef>

#include "kernels/hexlattice/Tables.h"
#include "vorn/CurveHolder.h"
#include "vorn/Vec.h"

namespace qx::hex {

// The node's three weight curves: W1 takes the nearest distance, W3 the farthest.
struct WeightCurves {
  const vorn::CurveHolder& w1;
  const vorn::CurveHolder& w2;
  const vorn::CurveHolder& w3;
};

// ---- per sample (the scalar instantiation) ----

// (w3 + w2) + w1 for the triangle holding (x, y): the curves at the sorted corner distances.
double PlaneScalar(const WeightCurves& curves, double x, double y);

// The triangle's corners combined with their weights: the weighted mean when rescaleResult is 1
// (the nearest corner when the weights sum to within 1e-15 of zero), the plain weighted sum for
// any other value.
vorn::Vec2d PlaneVector(const WeightCurves& curves, int rescaleResult, double x, double y);

// The stored face that a direction (reduced into z ≥ 0, y ≥ 0) or its opposite meets: the largest
// |g_n·p| above 1e-15, the earlier face on a tie. best keeps the sign of g_n·p; negative means the
// opposite direction meets the face. face is −1 (best 1e-15) when none qualifies (a NaN
// position).
struct FaceHit {
  int face;
  double best;
};
FaceHit FindFace(const FaceNormals& normals, const vorn::Vec3d& p);

// (w3 + w2) + w1 for the lattice triangle holding the direction of p; 0 for a squared length
// below 1e-10 or a NaN coordinate (no face qualifies; an infinite coordinate finds a face and
// gives NaN). Each thread keeps the distances of the last triangle its
// SphereVector placed, by position and subdivision, and the scalar at that position takes them
// instead of placing the triangle again (a scene reading one lattice position through two nodes, a
// centre and a border): the same bits either way.
double SphereScalar(const WeightCurves& curves, int subdivision, const vorn::Vec3d& p);

// The unit directions of the triangle's corners combined with their weights: the weighted mean
// when rescaleResult is 1 (the nearest corner when the weights sum to within 1e-25 of zero), the
// plain weighted sum otherwise; (0, 0, 0) for a squared length below 1e-20, a NaN coordinate or a
// subdivision of 0 (an infinite coordinate gives NaN).
vorn::Vec3d SphereVector(const WeightCurves& curves, int subdivision, int rescaleResult,
                         const vorn::Vec3d& p);

}  // namespace qx::hex

namespace qx::kernels {

// What a block of Hexagonal lattice 3D reads besides its positions: the node's curves W1..W3, its
// Subdivision and its rescale flag.
struct LatticeParams {
  const vorn::CurveHolder* w1;
  const vorn::CurveHolder* w2;
  const vorn::CurveHolder* w3;
  int subdivision;
  int rescaleResult;
};

// ---- blocks (the vector instantiation, dispatched) ----
// Sample i is (x[i], y[i], z[i]); the plane reads x and y only (z may be null). Each writes its
// outputs' components to their own arrays, out*[i] being sample i's. The values are those of the
// per-sample functions above, bit for bit (a NaN output stays a NaN; see kernels/Lanes.h).

// PlaneScalar.
void PlaneBlock(const LatticeParams& p, const double* x, const double* y, const double* z,
                double* out, std::size_t n);
// PlaneVector's x and y.
void PlaneVectorBlock(const LatticeParams& p, const double* x, const double* y, const double* z,
                      double* outX, double* outY, std::size_t n);
// SphereScalar.
void SphereBlock(const LatticeParams& p, const double* x, const double* y, const double* z,
                 double* out, std::size_t n);
// SphereVector.
void SphereVectorBlock(const LatticeParams& p, const double* x, const double* y, const double* z,
                       double* outX, double* outY, double* outZ, std::size_t n);

// The name of the Highway target the blocks run on now (the CPU's best, or the one a test forced
// with hwy::SetSupportedTargetsForTest).
const char* BlockTarget();

}  // namespace qx::kernels
