#include "nodes/hexlattice/SphereLattice.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qx::hex {

namespace {

using vorn::Vec3d;

// −a where flip is set, a otherwise: the sign bit flipped, as negation does, with no branch on
// the sample's signs.
inline double NegateIf(bool flip, double a) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^
                               (static_cast<std::uint64_t>(flip) << 63));
}

// The sample reduced by the solid's symmetries: the half-turn about y for z < 0, then the mirror
// in y for y < 0. A negative zero is not below 0 and stays as it is.
struct Reduced {
  Vec3d p;
  bool zFlip = false, yFlip = false;
};

Reduced Reduce(Vec3d p) {
  Reduced r;
  r.zFlip = p.z < 0;
  p.z = NegateIf(r.zFlip, p.z);
  p.x = NegateIf(r.zFlip, p.x);
  r.yFlip = p.y < 0;
  p.y = NegateIf(r.yFlip, p.y);
  r.p = p;
  return r;
}

// The corners of the lattice triangle holding the projection of p on face `face`, in the face's
// plane scaled by S, in the order A, B, C; k = S / best. (u, v) is (g_u·p, g_v·p)·k, each product
// (g0·x + g1·y) + g2·z, both in the lanes at once. Each point, the image of (u, v) and the corners
// (i, j), is faceToWorld·(i, j, S) row by row as (f0·i + f1·j) + f2·S, and each distance is
// ((dx·dx + dy·dy) + dz·dz) under the root; two points go through the lanes at a time, A with B and
// C with the image. Inlined into each caller, as the plane's corners are.
[[gnu::always_inline]] inline void FaceCorners(const FaceTables& t, int face, double k, double s,
                                               const Vec3d& p, Corner<Vec3d> (&slot)[3]) {
  const FaceLanes& l = t.lanes[face];
  const auto pair = [](const double(&d)[2]) {
    V2 v;
    std::memcpy(&v, d, sizeof v);
    return v;
  };
  const V2 uv =
      ((pair(l.uv[0]) * Both(p.x) + pair(l.uv[1]) * Both(p.y)) + pair(l.uv[2]) * Both(p.z)) *
      Both(k);
  const double u = uv[0], v = uv[1];
  const LatticeCorners c = LatticeTriangle(u, v);
  const V2 iAB = {c.a.i, c.b.i}, jAB = {c.a.j, c.b.j};
  const V2 iCI = {c.c.i, u}, jCI = {c.c.j, v};
  const V2 sBoth = Both(s);
  V2 ab[3], ci[3];    // row r of A, B and of C, the image
  V2 dab2{}, dci2{};  // the squared distances so far
  for (int r = 0; r < 3; ++r) {
    const V2 f0 = pair(l.rows[r][0]), f1 = pair(l.rows[r][1]), f2s = pair(l.rows[r][2]) * sBoth;
    ab[r] = (f0 * iAB + f1 * jAB) + f2s;
    ci[r] = (f0 * iCI + f1 * jCI) + f2s;
    const V2 image = Both(ci[r][1]);
    const V2 dab = ab[r] - image, dci = ci[r] - image;
    dab2 = r == 0 ? dab * dab : dab2 + dab * dab;
    dci2 = r == 0 ? dci * dci : dci2 + dci * dci;
  }
  const V2 dab = Sqrt(dab2);
  slot[0] = {{ab[0][0], ab[1][0], ab[2][0]}, dab[0]};
  slot[1] = {{ab[0][1], ab[1][1], ab[2][1]}, dab[1]};
  slot[2] = {{ci[0][0], ci[1][0], ci[2][0]}, Sqrt(dci2[0])};
}

inline double SquaredLength(const Vec3d& p) { return (p.z * p.z + p.y * p.y) + p.x * p.x; }

// The search's answer and 1 / best, which the kernels scale by.
struct FaceFound {
  FaceHit hit;
  double inverse;
};

// Inlined into the kernels; FindFace below is the same search for other callers. The reciprocals
// of all eight products are divided out beside the search, two to an instruction, and the winner's
// taken: the same value as 1 / best after it, but the division no longer waits for the search.
[[gnu::always_inline]] inline FaceFound SearchFaces(const FaceNormals& n, const Vec3d& p) {
  // Two faces at a time in the lanes of a 16-byte vector. A face's key is |g_n·p| where that
  // exceeds 1e-15 and 0 otherwise (also for a not-a-number product), so the largest key is the
  // largest qualifying magnitude, whatever order the maximum takes; the winner is the first face
  // whose key equals it, as a scan keeping the earlier face on a tie finds. No branch, and the
  // chain from the products to the face is a tree rather than a scan over all eight.
  constexpr int kPairs = kNumFaces / 2;
  static_assert(kPairs == 4, "the reduction below is written out for four pairs");
  const V2 px = Both(p.x), py = Both(p.y), pz = Both(p.z);
  const V2 threshold = Both(1e-15);
  const M2 magnitude = {INT64_MAX, INT64_MAX};  // all bits but the sign
  double t[kNumFaces + 1], inv[kNumFaces + 1];
  t[0] = threshold[0];  // the best reported when no face qualifies
  inv[0] = 1 / threshold[0];
  V2 key[kPairs];
  for (int k = 0; k < kPairs; ++k) {
    V2 nx, ny, nz;
    std::memcpy(&nx, n.x + 2 * k, sizeof nx);
    std::memcpy(&ny, n.y + 2 * k, sizeof ny);
    std::memcpy(&nz, n.z + 2 * k, sizeof nz);
    const V2 tk = (nx * px + ny * py) + nz * pz;  // g_n·p, lane by lane
    std::memcpy(t + 1 + 2 * k, &tk, sizeof tk);
    const V2 ik = Both(1) / tk;
    std::memcpy(inv + 1 + 2 * k, &ik, sizeof ik);
    const V2 a = reinterpret_cast<V2>(reinterpret_cast<M2>(tk) & magnitude);
    key[k] = reinterpret_cast<V2>(reinterpret_cast<M2>(a) & (a > threshold));
  }
  const auto max = [](V2 a, V2 b) { return a > b ? a : b; };
  const V2 m = max(max(key[0], key[1]), max(key[2], key[3]));
  const double largest = m[0] > m[1] ? m[0] : m[1];
  const V2 l = Both(largest);
  const M2 bits = ((key[0] == l) & M2{1, 2}) | ((key[1] == l) & M2{4, 8}) |
                  ((key[2] == l) & M2{16, 32}) | ((key[3] == l) & M2{64, 128});
  const int first = std::countr_zero(static_cast<unsigned>(bits[0] | bits[1]));
  const int face = largest > threshold[0] ? first : -1;
  return {{face, t[face + 1]}, inv[face + 1]};
}

}  // namespace

FaceHit FindFace(const FaceNormals& normals, const Vec3d& p) { return SearchFaces(normals, p).hit; }

double SphereScalar(const WeightCurves& curves, int subdivision, const Vec3d& p) {
  if (SquaredLength(p) < 1e-10) return 0;
  const Reduced r = Reduce(p);
  // The scalar compares and keeps |g_n·p|: the same face as the signed search, and the lattice is
  // symmetric under the point reflection, so the distances do not depend on the sign.
  const FaceTables& t = Faces();
  const FaceFound found = SearchFaces(t.normals, r.p);
  if (found.hit.face < 0) return 0;
  const double s = subdivision;
  Corner<Vec3d> slot[3];
  // |1 / best| is 1 / |best|, bit for bit.
  FaceCorners(t, found.hit.face, s * std::fabs(found.inverse), s, r.p, slot);
  return WeighedSum(curves, slot[0].dist, slot[1].dist, slot[2].dist);
}

Vec3d SphereVector(const WeightCurves& curves, int subdivision, int rescaleResult, const Vec3d& p) {
  // With no steps per edge the lattice collapses: one corner of every triangle is the origin,
  // which has no direction. The vector then answers (0, 0, 0), as for other degenerate inputs;
  // the scalar keeps its value W1(0) + W2(1) + W3(1).
  if (subdivision == 0) return {};
  if (SquaredLength(p) < 1e-20) return {};
  const Reduced r = Reduce(p);
  const FaceTables& t = Faces();
  const FaceFound found = SearchFaces(t.normals, r.p);
  if (found.hit.face < 0) return {};
  const bool invert = found.hit.best < 0;
  const double s = subdivision;
  Corner<Vec3d> slot[3];
  // A negative best gives a negative k: (u, v) then belong to the opposite direction's projection.
  FaceCorners(t, found.hit.face, s * found.inverse, s, r.p, slot);
  SortByDistance(slot);
  Vec3d q[3];
  for (int n = 0; n < 3; ++n) {
    Vec3d c = slot[n].pos;
    c.x = NegateIf(r.zFlip, c.x);
    c.z = NegateIf(r.zFlip, c.z);
    c.y = NegateIf(r.yFlip, c.y);
    c = {NegateIf(invert, c.x), NegateIf(invert, c.y), NegateIf(invert, c.z)};
    // c.Length() by the root instruction alone: the same value, without the library's errno test.
    q[n] = c * (1 / Sqrt((c.x * c.x + c.y * c.y) + c.z * c.z));
  }
  const Weights w = WeighCorners(curves, slot[0].dist, slot[1].dist, slot[2].dist);
  if (rescaleResult == 1) {
    const double sum = (w.w2 + w.w3) + w.w1;
    if (sum > 1e-25 || sum < -1e-25) return (q[2] * w.w3 + (q[1] * w.w2 + q[0] * w.w1)) * (1 / sum);
    return q[0];
  }
  return (q[0] * w.w1 + q[1] * w.w2) + q[2] * w.w3;
}

}  // namespace qx::hex
