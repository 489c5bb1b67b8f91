#include "nodes/hexlattice/SphereLattice.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx::hex {

namespace {

using vorn::Vec3d;

// a with the sign bits set in mask flipped: negation lane by lane, exact.
inline V2 Flip(M2 mask, V2 a) { return reinterpret_cast<V2>(reinterpret_cast<M2>(a) ^ mask); }

// The sample reduced by the solid's symmetries: the half-turn about y for z < 0, then the mirror
// in y for y < 0. A negative zero is not below 0 and stays as it is. flip holds the sign bits
// flipped, x's and z's in the low lane, y's in the high lane; the comparisons and the flips are
// made in the vector registers, two lanes at once.
struct Reduced {
  Vec3d p;
  M2 flip;
};

inline Reduced Reduce(const Vec3d& p) {
  const V2 zy = {p.z, p.y};  // the half-turn leaves y as it is, so both tests read p
  const M2 flip = (zy < Both(0)) & M2{INT64_MIN, INT64_MIN};
  const V2 r = Flip(flip, zy);
  return {{Flip(flip, V2{p.x, 0})[0], r[1], r[0]}, flip};
}

// The lattice triangle holding the projection of p on face `face`, in the face's plane scaled by S.
// A is placed and measured both ways, as the lower half's (fu, fv) in the low lanes of a and da
// and as the upper half's (fu + 1, fv + 1) in the high lanes, and upper chooses between them only
// afterwards, so that the choice is no step on the way to the distances; B and C are in the lanes
// of bc and dbc. Row r of each vector is the corners' x, y or z.
struct FaceTriangle {
  V2 a[3], bc[3];
  V2 da, dbc;
  M2 upper;  // all bits set in both lanes where A is the upper half's corner
};

// k = S / best. (u, v) is (g_u·p, g_v·p)·k, each product (g0·x + g1·y) + g2·z, both in the lanes
// at once. Each point, the image of (u, v) and the corners (i, j), is faceToWorld·(i, j, S) row by
// row as (f0·i + f1·j) + f2·S, and each distance is ((dx·dx + dy·dy) + dz·dz) under the root. The
// half is chosen as LatticeTriangle chooses it. Inlined into each caller, as the plane's corners
// are.
[[gnu::always_inline]] inline FaceTriangle FaceCorners(const FaceTables& t, int face, double k,
                                                       double s, const Vec3d& p) {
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
  const Floors floors = FloorAndNext(uv);
  const V2 fl = floors.f, fl1 = floors.f1;
  FaceTriangle f;
  f.upper = Both(v - fl[1]) > Both((fl[0] - u) + 1);
  // i is fu for A below and B, fu + 1 for A above and C; the products f0·i serve both pairs.
  const V2 i = {fl[0], fl1[0]}, jA = {fl[1], fl1[1]}, jBC = {fl1[1], fl[1]};
  const V2 sBoth = Both(s);
  V2 da2{}, dbc2{};  // the squared distances so far
  for (int r = 0; r < 3; ++r) {
    const V2 f0 = pair(l.rows[r][0]), f1 = pair(l.rows[r][1]), f2s = pair(l.rows[r][2]) * sBoth;
    const V2 f0i = f0 * i;
    f.a[r] = (f0i + f1 * jA) + f2s;
    f.bc[r] = (f0i + f1 * jBC) + f2s;
    const V2 image = Both((f0[0] * u + f1[0] * v) + f2s[0]);
    const V2 da = f.a[r] - image, dbc = f.bc[r] - image;
    da2 = r == 0 ? da * da : da2 + da * da;
    dbc2 = r == 0 ? dbc * dbc : dbc2 + dbc * dbc;
  }
  f.da = Sqrt(da2);
  f.dbc = Sqrt(dbc2);
  return f;
}

// The lanes of a exchanged.
inline V2 Swapped(V2 a) { return __builtin_shufflevector(a, a, 1, 0); }

// A's distance for the triangle's half.
inline double DistanceA(const FaceTriangle& f) { return Select(f.upper, Swapped(f.da), f.da)[0]; }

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
#if defined(__SSE2__)
  // The eight lane masks narrowed by saturating packs to two bytes per face, in face order, and
  // their sign bits read at once: fewer instructions than weighting and merging the masks.
  const auto packed = [](M2 a, M2 b) {
    return _mm_packs_epi32(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b));
  };
  const __m128i bytes =
      _mm_packs_epi16(packed(key[0] == l, key[1] == l), packed(key[2] == l, key[3] == l));
  const int first = std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(bytes))) / 2;
#else
  const M2 bits = ((key[0] == l) & M2{1, 2}) | ((key[1] == l) & M2{4, 8}) |
                  ((key[2] == l) & M2{16, 32}) | ((key[3] == l) & M2{64, 128});
  const int first = std::countr_zero(static_cast<unsigned>(bits[0] | bits[1]));
#endif
  const int face = largest > threshold[0] ? first : -1;
  return {{face, t[face + 1]}, inv[face + 1]};
}

// A sphere corner in two vectors, as the vector output sorts and combines them: (x, y) and
// (z, distance).
struct LaneCorner {
  V2 xy, zd;
};

// The compare-exchanges of SortByDistance made in the vector registers: a corner is exchanged
// whole where Exchanges(da, db), both vectors of it by one lane mask, so that no corner is
// gathered through memory or the integer registers.
inline void SortByDistance(LaneCorner (&c)[3]) {
  const auto exchange = [](LaneCorner& a, LaneCorner& b) {
    const M2 x = a.zd > b.zd;  // the high lane compares the distances
    const M2 m = __builtin_shufflevector(x, x, 1, 1);
    const M2 dxy = (reinterpret_cast<M2>(a.xy) ^ reinterpret_cast<M2>(b.xy)) & m;
    const M2 dzd = (reinterpret_cast<M2>(a.zd) ^ reinterpret_cast<M2>(b.zd)) & m;
    a = {Flip(dxy, a.xy), Flip(dzd, a.zd)};
    b = {Flip(dxy, b.xy), Flip(dzd, b.zd)};
  };
  exchange(c[0], c[1]);
  exchange(c[1], c[2]);
  exchange(c[0], c[1]);
}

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
// thread, so no lock; only the two kernels read it.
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

FaceHit FindFace(const FaceNormals& normals, const Vec3d& p) { return SearchFaces(normals, p).hit; }

double SphereScalar(const WeightCurves& curves, int subdivision, const Vec3d& p) {
  // The thread's slot is found first: later, the call that finds it makes the compiler keep the
  // sample's values on the stack around it.
  const LastDistances* slot = &last;
  asm("" : "+r"(slot));
  if (SquaredLength(p) < 1e-10) return 0;
  if (KeptFor(*slot, subdivision, p)) return WeighedSum(curves, slot->da, slot->db, slot->dc);
  const Reduced r = Reduce(p);
  // The scalar compares and keeps |g_n·p|: the same face as the signed search, and the lattice is
  // symmetric under the point reflection, so the distances do not depend on the sign.
  const FaceTables& t = Faces();
  const FaceFound found = SearchFaces(t.normals, r.p);
  if (found.hit.face < 0) return 0;
  const double s = subdivision;
  // |1 / best| is 1 / |best|, bit for bit.
  const FaceTriangle f = FaceCorners(t, found.hit.face, s * std::fabs(found.inverse), s, r.p);
  return WeighedSum(curves, DistanceA(f), f.dbc[0], f.dbc[1]);
}

Vec3d SphereVector(const WeightCurves& curves, int subdivision, int rescaleResult, const Vec3d& p) {
  // With no steps per edge the lattice collapses: one corner of every triangle is the origin,
  // which has no direction. The vector then answers (0, 0, 0), as for other degenerate inputs;
  // the scalar keeps its value W1(0) + W2(1) + W3(1).
  if (subdivision == 0) return {};
  // As in the scalar, the slot is found before anything is in the vector registers.
  LastDistances* slot = &last;
  asm("" : "+r"(slot));
  if (SquaredLength(p) < 1e-20) return {};
  const Reduced r = Reduce(p);
  const FaceTables& t = Faces();
  const FaceFound found = SearchFaces(t.normals, r.p);
  if (found.hit.face < 0) return {};
  const double s = subdivision;
  // A negative best gives a negative k: (u, v) then belong to the opposite direction's projection.
  const FaceTriangle f = FaceCorners(t, found.hit.face, s * found.inverse, s, r.p);
  // Where best < 0 the scalar places its triangle by |best|, and its distances may differ in their
  // last bits: none kept.
  *slot = {found.hit.best > 0, subdivision, BitsOf(p), DistanceA(f), f.dbc[0], f.dbc[1]};
  // Each corner's unit direction, c · (1 / √((x·x + y·y) + z·z)), two corners at a time, both
  // choices of A and then B with C; then the signs of the symmetries and of the inversion given
  // back, the same flips for every corner: a negation is exact and commutes with the scaling and
  // the squares, so the bits are those of flipping first.
  const auto unit = [](const V2(&rows)[3]) {
    const V2 k = Both(1) / Sqrt((rows[0] * rows[0] + rows[1] * rows[1]) + rows[2] * rows[2]);
    return std::array<V2, 3>{rows[0] * k, rows[1] * k, rows[2] * k};
  };
  const std::array<V2, 3> qa = unit(f.a), qbc = unit(f.bc);
  // best < 0: best is beyond 1e-15 in magnitude, so it is negative exactly where its sign bit is
  // set.
  const M2 invert = reinterpret_cast<M2>(Both(found.hit.best)) & M2{INT64_MIN, INT64_MIN};
  const M2 flipXY = r.flip ^ invert, flipZ = flipXY & M2{-1, 0};
  const auto low = [](V2 a, V2 b) { return __builtin_shufflevector(a, b, 0, 2); };
  const auto high = [](V2 a, V2 b) { return __builtin_shufflevector(a, b, 1, 3); };
  LaneCorner c[3] = {{Select(f.upper, high(qa[0], qa[1]), low(qa[0], qa[1])),
                      Select(f.upper, high(qa[2], f.da), low(qa[2], f.da))},
                     {low(qbc[0], qbc[1]), low(qbc[2], f.dbc)},
                     {high(qbc[0], qbc[1]), high(qbc[2], f.dbc)}};
  for (LaneCorner& n : c) {
    n.xy = Flip(flipXY, n.xy);
    n.zd = Flip(flipZ, n.zd);
  }
  SortByDistance(c);
  const V2 w1 = Both(curves.w1.EvalGrey(c[0].zd[1]));
  const V2 w2 = Both(curves.w2.EvalGrey(c[1].zd[1]));
  const V2 w3 = Both(curves.w3.EvalGrey(c[2].zd[1]));
  // x and y in the lanes of one vector, z in the low lane of another (its high lane is unused).
  V2 xy, zd;
  if (rescaleResult == 1) {
    const double sum = (w2[0] + w3[0]) + w1[0];
    if (!(sum > 1e-25 || sum < -1e-25)) return {c[0].xy[0], c[0].xy[1], c[0].zd[0]};
    const V2 k = Both(1 / sum);
    xy = (c[2].xy * w3 + (c[1].xy * w2 + c[0].xy * w1)) * k;
    zd = (c[2].zd * w3 + (c[1].zd * w2 + c[0].zd * w1)) * k;
  } else {
    xy = (c[0].xy * w1 + c[1].xy * w2) + c[2].xy * w3;
    zd = (c[0].zd * w1 + c[1].zd * w2) + c[2].zd * w3;
  }
  return {xy[0], xy[1], zd[0]};
}

}  // namespace qx::hex
