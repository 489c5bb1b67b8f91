// The scalar instantiation of the lattice kernels: the module's per-sample path. Compiled once,
// with the project's baseline flags (Highway's static target namespace, lane type double).
#include <array>
#include <bit>
#include <cstdint>

#include "hwy/highway.h"
#include "kernels/hexlattice/Lattice-inl.h"
#include "kernels/hexlattice/Lattice.h"

namespace qx::hex {

namespace {

namespace k = qx::kernels::HWY_NAMESPACE;
using vorn::Vec3d;

// A position's bits, as the kept distances are keyed by.
using PositionBits = std::array<std::uint64_t, 3>;
inline PositionBits BitsOf(const Vec3d& p) {
  return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
          std::bit_cast<std::uint64_t>(p.z)};
}

// The distances of the last triangle this thread's vector output placed where best > 0 (the
// scalar's triangle there too), by the position's bits and the subdivision, which are all they
// depend on. Scenes often read the lattice at one position through several nodes (a cell's centre
// as a vector, its border as a scalar), and the scalar then skips the search and the corners. Per
// thread, so no lock; only the two kernels read it. A per-sample device: the blocks compute each
// output on its own.
struct LastDistances {
  bool kept;
  int subdivision;
  PositionBits position;
  double da, db, dc;
};
// Initialised as a constant, so that a sample tests no guard for the thread's first use.
constinit thread_local LastDistances last{false, 0, {}, 0, 0, 0};

// Compared element by element: the array's == is a call to memcmp.
inline bool KeptFor(const LastDistances& l, int subdivision, const Vec3d& p) {
  const PositionBits b = BitsOf(p);
  return l.kept && l.subdivision == subdivision && l.position[0] == b[0] && l.position[1] == b[1] &&
         l.position[2] == b[2];
}

}  // namespace

double PlaneScalar(const WeightCurves& curves, double x, double y) {
  return k::PlaneScalar(curves, x, y);
}

vorn::Vec2d PlaneVector(const WeightCurves& curves, int rescaleResult, double x, double y) {
  vorn::Vec2d v;
  k::PlaneVector(curves, rescaleResult, x, y, v.x, v.y);
  return v;
}

FaceHit FindFace(const FaceNormals& normals, const Vec3d& p) {
  const k::FaceFound<double> f = k::SearchFaces(normals, p.x, p.y, p.z);
  if (qx::lanes::AnyTrue(f.none)) return {-1, 1e-15};
  return {static_cast<int>(f.face), f.best};
}

double SphereScalar(const WeightCurves& curves, int subdivision, const Vec3d& p) {
  // The thread's slot is found first: later, the call that finds it makes the compiler keep the
  // sample's values on the stack around it.
  const LastDistances* slot = &last;
  asm("" : "+r"(slot));
  if (k::SquaredLength(p.x, p.y, p.z) < 1e-10) return 0;
  if (KeptFor(*slot, subdivision, p)) return k::WeighedSum(curves, slot->da, slot->db, slot->dc);
  return k::SphereScalar(curves, subdivision, p.x, p.y, p.z);
}

Vec3d SphereVector(const WeightCurves& curves, int subdivision, int rescaleResult, const Vec3d& p) {
  if (subdivision == 0) return {};
  LastDistances* slot = &last;
  asm("" : "+r"(slot));
  const k::SphereVectorResult<double> r =
      k::SphereVector(curves, subdivision, rescaleResult, p.x, p.y, p.z);
  // Where best < 0 the scalar places its triangle by |best|, and its distances may differ in their
  // last bits: none kept.
  *slot = {qx::lanes::AnyTrue(r.sameForScalar), subdivision, BitsOf(p), r.d[0], r.d[1], r.d[2]};
  return {r.x, r.y, r.z};
}

}  // namespace qx::hex
