// The sphere lattice of Hexagonal lattice 3D: the face tables, the face search, the scalar and
// vector results, and the seams between faces.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "kernels/hexlattice/Lattice.h"
#include "vorn/CurveHolder.h"

namespace {

using qx::hex::FaceHit;
using qx::hex::kNumFaces;
using qx::hex::Mat3;
using qx::hex::SphereScalar;
using qx::hex::SphereVector;
using vorn::Vec3d;

const double kSqrt3 = std::sqrt(3.0);
const double kInvSqrt3 = 1 / std::sqrt(3.0);
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Circumradius and inradius of the icosahedron of edge 1.
const double kR = std::sin(0.4 * std::numbers::pi);
const double kRho = 0.7557613140761708;

struct Curves {
  vorn::CurveHolder w1{1, "W1"}, w2{1, "W2"}, w3{1, "W3"};
  Curves() {
    w1.SetInputRange(0, kInvSqrt3);
    w2.SetInputRange(0.5, 1);
    w3.SetInputRange(kInvSqrt3, 1);
  }
  qx::hex::WeightCurves Get() const { return {w1, w2, w3}; }
};
void SetConstant(vorn::CurveHolder& c, double y) { ASSERT_TRUE(c.SetPoints(0, {{0, y}})); }

double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Unit(const Vec3d& v) { return v * (1 / v.Length()); }
Vec3d Neg(const Vec3d& v) { return {-v.x, -v.y, -v.z}; }

void ExpectNear(const Vec3d& got, const Vec3d& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// ---- face tables, against the values printed to ten places ----

TEST(HexSphereTables, FaceToWorldMatchesTheTenPlaceValues) {
  const double kF[kNumFaces][3][3] = {
      {{-0.1624598481, -0.1624598481, 0.8506508084},
       {0.5, -0.5, 0},
       {0.8506508084, 0.8506508084, -0.4253254042}},
      {{-0.4253254042, -0.5877852523, -0.2628655561},
       {-0.3090169944, -0.8090169944, 0.8090169944},
       {-0.8506508084, 0, 0.4253254042}},
      {{-0.4253254042, -0.9510565163, 0.6881909602},
       {0.3090169944, 0.3090169944, 0.5},
       {-0.8506508084, 0, 0.4253254042}},
      {{0.1624598481, 0.5877852523, -0.8506508084},
       {-0.5, -0.8090169944, 0},
       {-0.8506508084, 0, 0.4253254042}},
      {{0.5257311121, 0.9510565163, -0.2628655561},
       {0, 0.3090169944, -0.8090169944},
       {-0.8506508084, 0, 0.4253254042}},
      {{-0.9510565163, -0.6881909602, 0.6881909602},
       {0.3090169944, -0.5, 0.5},
       {0, 0.5257311121, 0.4253254042}},
      {{0, -0.6881909602, 0.6881909602}, {1, 0.5, -0.5}, {0, 0.5257311121, 0.4253254042}},
      {{-0.5877852523, 0.2628655561, -0.2628655561},
       {-0.8090169944, -0.8090169944, 0.8090169944},
       {0, 0.5257311121, 0.4253254042}},
  };
  const qx::hex::FaceTables& t = qx::hex::Faces();
  for (int f = 0; f < kNumFaces; ++f)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(t.faceToWorld[f].m[r][c], kF[f][r][c], 1e-9)
            << "face " << f << " row " << r << " column " << c;
}

TEST(HexSphereTables, WorldToFaceNormalRowsMatchTheTenPlaceValues) {
  const double kGn[kNumFaces][3] = {
      {1.2996787849, 0, 0.2482165607},
      {-1.0514622242, 0.7639320225, 0.2482165607},
      {0.4016228318, 1.2360679775, 0.2482165607},
      {-1.0514622242, -0.7639320225, 0.2482165607},
      {0.4016228318, -1.2360679775, 0.2482165607},
      {0.2482165607, 0.7639320225, 1.0514622242},
      {0.8032456635, 0, 1.0514622242},
      {-0.6498393925, 0.4721359550, 1.0514622242},
  };
  const qx::hex::FaceTables& t = qx::hex::Faces();
  for (int f = 0; f < kNumFaces; ++f) {
    const auto& g = t.worldToFace[f].m;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(g[2][c], kGn[f][c], 1e-9) << "face " << f;
    // Every g_n has length 1/ρ.
    EXPECT_NEAR(std::sqrt(g[2][0] * g[2][0] + g[2][1] * g[2][1] + g[2][2] * g[2][2]), 1.3231690765,
                1e-9)
        << "face " << f;
  }
  // Face 0 in full, as a check of the row layout.
  const double kG0[3][3] = {{0.3249196962, 1, 0.6498393925},
                            {0.3249196962, -1, 0.6498393925},
                            {1.2996787849, 0, 0.2482165607}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.worldToFace[0].m[r][c], kG0[r][c], 1e-9);
}

// The face-by-face layout the lanes look up holds the matrices' own numbers, each in its place (a
// swapped or misplaced entry would move samples to other corners).
TEST(HexSphereTables, ColumnsHoldTheMatricesEntries) {
  const qx::hex::FaceTables& t = qx::hex::Faces();
  const qx::hex::FaceColumns& l = t.columns;
  for (int f = 0; f < kNumFaces; ++f)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(l.gu[c][f], t.worldToFace[f].m[0][c]) << "face " << f << " column " << c;
      EXPECT_EQ(l.gv[c][f], t.worldToFace[f].m[1][c]) << "face " << f << " column " << c;
      for (int r = 0; r < 3; ++r)
        EXPECT_EQ(l.f2w[r][c][f], t.faceToWorld[f].m[r][c])
            << "face " << f << " row " << r << " column " << c;
    }
}

TEST(HexSphereTables, WorldToFaceInvertsFaceToWorld) {
  const qx::hex::FaceTables& t = qx::hex::Faces();
  EXPECT_EQ(&t, &qx::hex::Faces());  // formed once
  for (int f = 0; f < kNumFaces; ++f) {
    const auto& a = t.worldToFace[f].m;
    const auto& b = t.faceToWorld[f].m;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        const double e = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
        // Double rounding of the cofactors and the product: a few units in the last place.
        EXPECT_NEAR(e, r == c ? 1 : 0, 1e-15) << "face " << f << " " << r << c;
      }
  }
}

// ---- the face search ----

// A table whose g_n rows are given and whose other rows are zero.
void SetNormals(Mat3 (&g)[kNumFaces], const std::vector<Vec3d>& n) {
  for (int f = 0; f < kNumFaces; ++f) {
    g[f] = {};
    const Vec3d v = f < static_cast<int>(n.size()) ? n[f] : Vec3d{};
    g[f].m[2][0] = v.x;
    g[f].m[2][1] = v.y;
    g[f].m[2][2] = v.z;
  }
}

TEST(HexSphereSearch, LargestMagnitudeWinsAndTiesKeepTheEarlierFace) {
  struct Case {
    const char* what;
    std::vector<Vec3d> normals;
    Vec3d p;
    int face;
    double best;
  };
  const Case cases[] = {
      {"largest", {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 1, 0}}, {1, 0, 0}, 2, 3},
      {"tie", {{1, 0, 0}, {0, 2, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}}, {1, 0, 0}, 2, 2},
      // a negative product competes by magnitude and keeps its sign
      {"negative", {{1, 0, 0}, {-3, 0, 0}}, {1, 0, 0}, 1, -3},
      {"sign tie", {{1, 0, 0}, {-3, 0, 0}, {3, 0, 0}}, {1, 0, 0}, 1, -3},
      {"sign tie, positive first", {{3, 0, 0}, {-3, 0, 0}}, {1, 0, 0}, 0, 3},
      // products up to 1e-15 select nothing
      {"threshold", {{1e-15, 0, 0}, {-1e-15, 0, 0}}, {1, 0, 0}, -1, 1e-15},
      {"just above", {{1e-15, 0, 0}, {2e-15, 0, 0}}, {1, 0, 0}, 1, 2e-15},
      {"not a number", {{1, 0, 0}, {2, 0, 0}}, {kNaN, 0, 0}, -1, 1e-15},
  };
  for (const Case& c : cases) {
    Mat3 g[kNumFaces];
    SetNormals(g, c.normals);
    const FaceHit hit = qx::hex::FindFace(qx::hex::NormalsOf(g), c.p);
    EXPECT_EQ(hit.face, c.face) << c.what;
    EXPECT_EQ(hit.best, c.best) << c.what;
  }
}

// The icosahedron's corners and faces, built here from the description (T on +z, rings at ±h)
// rather than from the tables under test.
struct Solid {
  std::vector<Vec3d> corners;
  std::vector<std::pair<int, int>> edges;
  std::vector<Vec3d> faceCentres;
  Solid() {
    const double deg = std::numbers::pi / 180;
    const double h = kR / std::sqrt(5.0), r = 2 * kR / std::sqrt(5.0);
    corners.push_back({0, 0, kR});
    corners.push_back({0, 0, -kR});
    for (int k = 0; k < 5; ++k) {
      corners.push_back({r * std::cos((36 + 72 * k) * deg), r * std::sin((36 + 72 * k) * deg), h});
      corners.push_back({r * std::cos(72 * k * deg), r * std::sin(72 * k * deg), -h});
    }
    const int n = static_cast<int>(corners.size());
    auto adjacent = [&](int a, int b) {
      return std::fabs((corners[a] - corners[b]).Length() - 1) < 1e-9;
    };
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) {
        if (!adjacent(a, b)) continue;
        edges.push_back({a, b});
        for (int c = b + 1; c < n; ++c)
          if (adjacent(a, c) && adjacent(b, c))
            faceCentres.push_back((corners[a] + corners[b] + corners[c]) * (1.0 / 3));
      }
  }
};
const Solid& Icosahedron() {
  static const Solid s;
  return s;
}

TEST(HexSphereSearch, SolidHasTwelveCornersThirtyEdgesTwentyFaces) {
  EXPECT_EQ(Icosahedron().corners.size(), 12u);
  EXPECT_EQ(Icosahedron().edges.size(), 30u);
  EXPECT_EQ(Icosahedron().faceCentres.size(), 20u);
  EXPECT_NEAR(Icosahedron().faceCentres[0].Length(), kRho, 1e-15);
}

// For a direction reduced into z ≥ 0, y ≥ 0, the stored eight faces find the same face plane as a
// search over all twenty: |best| is the largest c·p / |c|² over the twenty face centres c.
TEST(HexSphereSearch, EightStoredFacesFindTheFaceOfTheFullSolid) {
  std::mt19937 rng(3);
  std::normal_distribution<double> gauss;
  for (int n = 0; n < 5000; ++n) {
    Vec3d p{std::fabs(gauss(rng)) * (n % 2 ? 1 : -1), std::fabs(gauss(rng)), std::fabs(gauss(rng))};
    if (p.x < 0 && n % 4 == 1) p.z = 0;  // the reduced region includes its borders
    double full = -1;
    for (const Vec3d& c : Icosahedron().faceCentres) full = std::max(full, Dot(c, p) / Dot(c, c));
    const FaceHit hit = qx::hex::FindFace(qx::hex::Faces().normals, p);
    ASSERT_GE(hit.face, 0);
    EXPECT_NEAR(std::fabs(hit.best), full, 1e-12 * p.Length()) << p.x << "," << p.y << "," << p.z;
  }
}

// ---- the sphere routines ----

TEST(HexSphere, OnlyTheDirectionMatters) {
  const Curves curves;
  const Vec3d points[] = {{0.3, 0.5, 0.8}, {-1, 2, -0.5}, {0.1, -0.7, 0.2},
                          {5, 0, 0},       {0, 0, -3},    {-0.2, -0.1, -0.9}};
  // Doubling is exact, and so is every product and reciprocal it scales.
  for (const Vec3d& p : points) {
    EXPECT_EQ(SphereScalar(curves.Get(), 10, p), SphereScalar(curves.Get(), 10, p * 2));
    EXPECT_EQ(SphereVector(curves.Get(), 10, 1, p), SphereVector(curves.Get(), 10, 1, p * 2));
    EXPECT_EQ(SphereVector(curves.Get(), 7, 0, p), SphereVector(curves.Get(), 7, 0, p * 0.25));
  }
}

TEST(HexSphere, PositionsNearTheOrigin) {
  const Curves curves;
  EXPECT_EQ(SphereScalar(curves.Get(), 10, {0, 0, 0}), 0);
  EXPECT_EQ(SphereVector(curves.Get(), 10, 1, {0, 0, 0}), Vec3d(0, 0, 0));
  const Vec3d unit{0.6, 0.8, 0};
  const double fullScalar = SphereScalar(curves.Get(), 10, unit);
  const Vec3d fullVector = SphereVector(curves.Get(), 10, 1, unit);
  ASSERT_NE(fullScalar, 0);
  // Scaled by powers of two so that the results are exactly those of the unit direction. The
  // scalar stops below a squared length of 1e-10, the vector below 1e-20.
  struct Case {
    int exponent;  // squared length 2^(2·exponent)
    bool scalar, vector;
  };
  const Case cases[] = {
      {-16, true, true},    // 2.3e-10
      {-17, false, true},   // 5.8e-11
      {-20, false, true},   // 9.1e-13, about the 1e-12 of a sample far inside the planet
      {-33, false, true},   // 1.4e-20
      {-34, false, false},  // 3.5e-21
  };
  for (const Case& c : cases) {
    const Vec3d p = unit * std::ldexp(1.0, c.exponent);
    EXPECT_EQ(SphereScalar(curves.Get(), 10, p), c.scalar ? fullScalar : 0) << c.exponent;
    EXPECT_EQ(SphereVector(curves.Get(), 10, 1, p), c.vector ? fullVector : Vec3d(0, 0, 0))
        << c.exponent;
  }
}

TEST(HexSphere, Symmetries) {
  const Curves curves;
  const Vec3d points[] = {{0.3, 0.5, 0.8},   {0.9, 0.1, 0.2},  {-0.4, 0.7, 0.1},
                          {0.2, 0.05, -0.6}, {-0.8, 0.3, 0.4}, {0.01, 0.02, 1}};
  auto mirrorY = [](Vec3d v) { return Vec3d{v.x, -v.y, v.z}; };
  auto halfTurnY = [](Vec3d v) { return Vec3d{-v.x, v.y, -v.z}; };
  for (int rescale : {1, 0}) {
    for (const Vec3d& p : points) {
      const double s = SphereScalar(curves.Get(), 10, p);
      const Vec3d v = SphereVector(curves.Get(), 10, rescale, p);
      // The three images reduce to the same direction, so the results agree exactly.
      EXPECT_EQ(SphereScalar(curves.Get(), 10, mirrorY(p)), s);
      EXPECT_EQ(SphereVector(curves.Get(), 10, rescale, mirrorY(p)), mirrorY(v));
      EXPECT_EQ(SphereScalar(curves.Get(), 10, halfTurnY(p)), s);
      EXPECT_EQ(SphereVector(curves.Get(), 10, rescale, halfTurnY(p)), halfTurnY(v));
      EXPECT_EQ(SphereScalar(curves.Get(), 10, Neg(p)), s);
      EXPECT_EQ(SphereVector(curves.Get(), 10, rescale, Neg(p)), Neg(v));
    }
  }
}

TEST(HexSphere, FaceNormalsOfAllTwentyFaces) {
  const Curves curves;
  for (const Vec3d& c : Icosahedron().faceCentres) {
    const Vec3d n = Unit(c);
    // S = 1: the sample's image is the face's centre, at 1/√3 from each corner.
    EXPECT_NEAR(SphereScalar(curves.Get(), 1, n), kSqrt3, 1e-12);
    const Vec3d v = SphereVector(curves.Get(), 1, 1, n);
    // The mean of the three unit corner directions: the normal scaled to ρ/R.
    ExpectNear(v, n * (kRho / kR), 1e-12, "S = 1");
    EXPECT_NEAR(v.Length(), 0.7946544723, 1e-9);
    // S = 3: the centre is a lattice point, d1 = 0 and d2 = d3 = 1.
    EXPECT_NEAR(SphereScalar(curves.Get(), 3, n), 2, 1e-12);
  }
}

TEST(HexSphere, NegativeSubdivisionMirrorsTheLattice) {
  const Curves curves;
  std::mt19937 rng(11);
  std::normal_distribution<double> gauss;
  for (int n = 0; n < 300; ++n) {
    const Vec3d p{gauss(rng), gauss(rng), gauss(rng)};
    for (int s : {1, 3, 10}) {
      // k, P and every Q change sign; only rounding differs.
      EXPECT_NEAR(SphereScalar(curves.Get(), -s, p), SphereScalar(curves.Get(), s, p), 1e-12);
      ExpectNear(SphereVector(curves.Get(), -s, 1, p), Neg(SphereVector(curves.Get(), s, 1, p)),
                 1e-12, "negative S");
    }
  }
}

// Subdivision 0 collapses the lattice onto the origin: the scalar is W1(0) + W2(1) + W3(1) at
// every direction, the vector is (0, 0, 0).
TEST(HexSphere, SubdivisionZero) {
  Curves curves;
  ASSERT_TRUE(curves.w1.SetPoints(0, {{0, 0.25}, {1, 5}}));
  ASSERT_TRUE(curves.w2.SetPoints(0, {{0, 7}, {1, 0.5}}));
  ASSERT_TRUE(curves.w3.SetPoints(0, {{0, 9}, {1, 0.125}}));
  const Vec3d points[] = {{0.3, 0.5, 0.8}, {-1, 2, -0.5}, {0, 0, 1}, {0.1, -0.7, 0.2}};
  for (const Vec3d& p : points) {
    // |e_u| and |e_v| are 1 up to rounding, where the curves have slopes of 7.5 and 9.
    EXPECT_NEAR(SphereScalar(curves.Get(), 0, p), 0.875, 1e-14);
    for (int rescale : {1, 0}) EXPECT_EQ(SphereVector(curves.Get(), 0, rescale, p), Vec3d());
  }
}

TEST(HexSphere, NonFinitePositionSelectsNoFace) {
  const Curves curves;
  const Vec3d points[] = {{kNaN, 0, 0}, {0, kNaN, 1}, {kNaN, kNaN, kNaN}};
  for (const Vec3d& p : points) {
    EXPECT_EQ(SphereScalar(curves.Get(), 10, p), 0);
    EXPECT_EQ(SphereVector(curves.Get(), 10, 1, p), Vec3d());
  }
}

TEST(HexSphere, VanishingWeightSumGivesTheNearestCornerDirection) {
  Curves curves;
  SetConstant(curves.w1, 0);
  SetConstant(curves.w2, 1e-26);
  SetConstant(curves.w3, 0);
  const Vec3d p{0.3, 0.5, 0.8};
  Curves nearest;  // W1 = 1 alone: the mean is Q1
  SetConstant(nearest.w2, 0);
  SetConstant(nearest.w3, 0);
  SetConstant(nearest.w1, 1);
  const Vec3d q1 = SphereVector(nearest.Get(), 10, 1, p);
  EXPECT_NEAR(q1.Length(), 1, 1e-15);
  EXPECT_EQ(SphereVector(curves.Get(), 10, 1, p), q1);
  // Above 1e-25 the weighted mean is taken: here the second corner.
  SetConstant(curves.w2, 1e-24);
  const Vec3d q2 = SphereVector(curves.Get(), 10, 1, p);
  EXPECT_GT((q2 - q1).Length(), 0.01);
  EXPECT_NEAR(q2.Length(), 1, 1e-15);
}

// ---- seams: the pattern continues across every edge and corner of the icosahedron ----

// Curves of different shapes, so that a wrong distance reaching a curve shows; their slopes are
// at most 2, 3 and 1.5.
struct ShapedCurves : Curves {
  ShapedCurves() {
    EXPECT_TRUE(w1.SetPoints(0, {{0, 1}, {0.3, 0.4}, {0.58, 0.9}}));
    EXPECT_TRUE(w2.SetPoints(0, {{0.5, 0}, {0.7, 0.6}, {1, 0.3}}));
    EXPECT_TRUE(w3.SetPoints(0, {{0.57, 0.2}, {1, 0.8}}));
  }
  static constexpr double kSlopeSum = 2 + 3 + 1.5;
};

// A scalar read where the thread's vector output has just placed a triangle answers as a scalar
// read alone: directions on both sides of the search's sign, the vector with other curves, and
// the vector at another subdivision (also of the other sign).
TEST(HexSphere, ScalarAfterTheVectorAtThePositionAnswersAsAlone) {
  const Curves plain;
  const ShapedCurves shaped;
  std::mt19937_64 gen(7);
  std::normal_distribution<double> normal;
  std::vector<Vec3d> points;
  int negative = 0;
  for (int i = 0; i < 400; ++i) {
    const Vec3d p{normal(gen), normal(gen), normal(gen)};
    points.push_back(p);
    Vec3d r = p;  // reduced as the search reads it
    if (r.z < 0) r = {-r.x, r.y, -r.z};
    if (r.y < 0) r.y = -r.y;
    negative += qx::hex::FindFace(qx::hex::Faces().normals, r).best < 0;
  }
  EXPECT_GT(negative, 20);  // both signs of the search are among the points
  struct Case {
    int vectorS, scalarS;
  };
  const Case cases[] = {{9, 9}, {-4, -4}, {-1, -1}, {1, 1}, {9, 10}, {9, -9}, {9, -1}};
  for (const Case& c : cases) {
    // Alone: on a thread of its own that reads nothing but the scalar.
    std::vector<double> alone(points.size());
    std::thread([&] {
      for (std::size_t i = 0; i < points.size(); ++i)
        alone[i] = SphereScalar(shaped.Get(), c.scalarS, points[i]);
    }).join();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec3d& p = points[i];
      SphereVector(plain.Get(), c.vectorS, 1, p);
      const double after = SphereScalar(shaped.Get(), c.scalarS, p);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(after), std::bit_cast<std::uint64_t>(alone[i]))
          << "vector S " << c.vectorS << ", scalar S " << c.scalarS << " at (" << p.x << ", " << p.y
          << ", " << p.z << ")";
    }
  }
}

constexpr int kS = 10;
// Each sorted distance moves by at most the image's movement, in lattice units: S times the
// movement of the central projection on a face plane, at most R²/ρ per radian. Twice that covers
// the first-order estimate; a seam would show as a jump of the order of 0.1.
double ScalarBound(double angle) {
  return 2 * ShapedCurves::kSlopeSum * kS * (kR * kR / kRho) * angle + 1e-12;
}

// Two unit vectors across the border at m along the unit direction n, angle apart.
struct Crossing {
  Vec3d a, b;
  double angle;
};

// Pairs across every edge (at several places along it), around every corner, and across the two
// planes y = 0 and z = 0 by which the routines reduce directions.
std::vector<Crossing> Crossings() {
  const Solid& s = Icosahedron();
  const double eps = 1e-7;
  std::vector<Crossing> out;
  for (auto [ia, ib] : s.edges) {
    const Vec3d a = s.corners[ia], b = s.corners[ib];
    for (double t : {0.0, 0.03, 0.1, 0.17, 0.25, 0.5, 0.61, 0.7, 0.88, 0.95, 1.0}) {
      const Vec3d m = Unit(a + (b - a) * t);
      const Vec3d across = Unit(vorn::CrossProd(m, b - a));
      out.push_back({Unit(m + across * eps), Unit(m - across * eps), 2 * eps});
      out.push_back({m, Unit(m + across * eps), eps});
    }
  }
  for (const Vec3d& c : s.corners) {
    const Vec3d v = Unit(c);
    const Vec3d t1 = Unit(vorn::CrossProd(v, {0.3, 0.4, 0.5}));
    const Vec3d t2 = vorn::CrossProd(v, t1);
    for (int k = 0; k < 16; ++k) {
      const double a = k * std::numbers::pi / 8;
      out.push_back({v, Unit(v + (t1 * std::cos(a) + t2 * std::sin(a)) * eps), eps});
    }
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
  for (int k = 0; k < 200; ++k) {
    const double a = angle(rng);
    const Vec3d onY0{std::cos(a), 0, std::sin(a)};
    out.push_back({Unit(onY0 + Vec3d{0, eps, 0}), Unit(onY0 - Vec3d{0, eps, 0}), 2 * eps});
    const Vec3d onZ0{std::cos(a), std::sin(a), 0};
    out.push_back({Unit(onZ0 + Vec3d{0, 0, eps}), Unit(onZ0 - Vec3d{0, 0, eps}), 2 * eps});
  }
  return out;
}

TEST(HexSphereSeams, ScalarIsContinuousAcrossEveryFaceBorder) {
  const ShapedCurves curves;
  const std::vector<Crossing> crossings = Crossings();
  ASSERT_GT(crossings.size(), 1000u);
  for (const Crossing& c : crossings) {
    const double a = SphereScalar(curves.Get(), kS, c.a);
    const double b = SphereScalar(curves.Get(), kS, c.b);
    EXPECT_LE(std::fabs(a - b), ScalarBound(c.angle))
        << "(" << c.a.x << ", " << c.a.y << ", " << c.a.z << ") " << a << " vs " << b;
  }
}

TEST(HexSphereSeams, VectorIsADirectionOfBoundedLength) {
  const ShapedCurves curves;  // positive weights
  for (const Crossing& c : Crossings()) {
    for (const Vec3d& p : {c.a, c.b}) {
      const Vec3d v = SphereVector(curves.Get(), kS, 1, p);
      // A weighted mean of unit directions of one small triangle: at most 1 long, and close to 1.
      EXPECT_LE(v.Length(), 1 + 1e-12);
      EXPECT_GT(v.Length(), 0.99);
      EXPECT_GT(Dot(v, p), 0.99);  // it points where the sample does
    }
  }
}

// The lattice points along a shared edge coincide: on either side of the edge, near its k-th
// step, the nearest corner is the same point, S steps dividing the edge evenly.
TEST(HexSphereSeams, EdgeLatticePointsCoincide) {
  Curves nearest;
  SetConstant(nearest.w1, 1);
  SetConstant(nearest.w2, 0);
  SetConstant(nearest.w3, 0);
  const Solid& s = Icosahedron();
  const double eps = 1e-6;
  for (auto [ia, ib] : s.edges) {
    const Vec3d a = s.corners[ia], b = s.corners[ib];
    for (int k = 0; k <= kS; ++k) {
      const Vec3d lattice = Unit(a + (b - a) * (double(k) / kS));
      const double t = (k + (k < kS ? 0.2 : -0.2)) / kS;
      const Vec3d m = Unit(a + (b - a) * t);
      const Vec3d across = Unit(vorn::CrossProd(m, b - a));
      for (double side : {1.0, -1.0}) {
        const Vec3d q = SphereVector(nearest.Get(), kS, 1, m + across * (side * eps));
        ExpectNear(q, lattice, 1e-12, "edge " + std::to_string(ia) + "-" + std::to_string(ib));
      }
    }
  }
}

}  // namespace
