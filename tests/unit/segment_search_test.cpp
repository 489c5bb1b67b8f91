// Curves and gradients find the segment holding an input by a search chosen for speed (a forward
// scan for short curves, a binary search for long ones, a short scan from an equal bucket of the
// span over a gradient's stops) with the slopes divided out or the differences taken in advance.
// Each must answer what the plain definition answers, bit for bit: the first point beyond the input
// ends the segment, and the value is interpolated between that segment's two points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The curve as defined, written out: the segment by a scan from the start, then the flat, the
// diagonal or the interpolation.
double CurveByDefinition(const std::vector<vorn::CurvePoint>& p, double x) {
  if (p.size() == 1) return p[0].y;
  std::size_t i = 1;
  while (i + 1 < p.size() && p[i].x <= x) ++i;
  const vorn::CurvePoint &a = p[i - 1], &b = p[i];
  if (a.y == b.y) return a.y;
  if (a.x == a.y && b.x == b.y) return x;
  return a.y + (x - a.x) * ((b.y - a.y) / (b.x - a.x));
}

vorn::Color GradientByDefinition(const std::vector<vorn::GradientStop>& s, double t) {
  if (t <= s.front().t) return {s.front().red, s.front().green, s.front().blue};
  if (t >= s.back().t) return {s.back().red, s.back().green, s.back().blue};
  std::size_t i = 1;
  while (s[i].t <= t) ++i;
  const vorn::GradientStop &a = s[i - 1], &b = s[i];
  const double f = (t - a.t) / (b.t - a.t);
  return {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
          a.blue + (b.blue - a.blue) * f};
}

// Irregularly spaced knots with values that round when interpolated; some segments flat, some on
// the diagonal.
std::vector<double> Knots(int n) {
  std::vector<double> x;
  double v = -1.3;
  for (int i = 0; i < n; ++i) x.push_back(v += 0.1 + 0.37 * ((i * 7) % 5) / 3.0);
  return x;
}

// Every knot, its neighbouring doubles on both sides, the middles, beyond both ends, infinities.
std::vector<double> Probes(const std::vector<double>& knots) {
  std::vector<double> t = {-kInf, kInf, -1e300, 1e300, 0.0, -0.0};
  for (std::size_t i = 0; i < knots.size(); ++i) {
    t.push_back(knots[i]);
    t.push_back(std::nextafter(knots[i], -kInf));
    t.push_back(std::nextafter(knots[i], kInf));
    if (i > 0) t.push_back((knots[i - 1] + knots[i]) / 3 * 1.5);
  }
  return t;
}

// Evenly spaced fractions of the span from the first knot to the last, 4 to a knot, and their
// neighbouring doubles: where a search that starts from equal buckets of the span changes its
// start (a few buckets to a stop).
std::vector<double> SpanFractions(const std::vector<double>& knots) {
  std::vector<double> t;
  const double low = knots.front(), high = knots.back();
  const int n = 4 * static_cast<int>(knots.size());
  for (int j = 0; j <= n; ++j) {
    const double at = low + (high - low) * j / n;
    t.insert(t.end(), {at, std::nextafter(at, -kInf), std::nextafter(at, kInf)});
  }
  return t;
}

// Point counts on both sides of the scan's limit, and the long gradient of the example planet.
constexpr int kCounts[] = {1, 2, 3, 5, 8, 9, 16, 38};

TEST(SegmentSearch, CurvesAnswerAsTheirDefinition) {
  for (const int n : kCounts) {
    const std::vector<double> x = Knots(n);
    std::vector<vorn::CurvePoint> p;
    for (int i = 0; i < n; ++i) {
      const double y = i % 4 == 1 ? x[i] : (i % 4 == 3 ? p.back().y : std::sin(3 * x[i]) / 7);
      p.push_back({x[i], y});
    }
    if (n >= 4) p[2].y = p[2].x;  // with p[1], a segment on the diagonal
    vorn::CurveHolder c(1, "W");
    ASSERT_TRUE(c.SetPoints(0, p)) << n;
    for (const double t : Probes(x))
      EXPECT_TRUE(SameBits(c.EvalGrey(t), CurveByDefinition(p, t)))
          << n << " points at " << t << ": " << c.EvalGrey(t) << " vs " << CurveByDefinition(p, t);
    // Not-a-number: a single point is a constant still, any longer curve answers not-a-number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (n == 1)
      EXPECT_TRUE(SameBits(c.EvalGrey(nan), p[0].y));
    else
      EXPECT_TRUE(std::isnan(c.EvalGrey(nan))) << n << " points";
  }
}

TEST(SegmentSearch, GradientsAnswerAsTheirDefinition) {
  for (const int n : kCounts) {
    const std::vector<double> t = Knots(n);
    std::vector<vorn::GradientStop> s;
    for (int i = 0; i < n; ++i)
      s.push_back({t[i], std::sin(t[i]) / 3, (i % 3) / 7.0, i % 2 ? 0.1 : 0.9});
    vorn::Gradient g("X color");
    ASSERT_TRUE(g.SetStops(s)) << n;
    std::vector<double> probes = Probes(t);
    const std::vector<double> fractions = SpanFractions(t);
    probes.insert(probes.end(), fractions.begin(), fractions.end());
    for (const double at : probes) {
      vorn::Color got;
      g.GetColour(at, got);
      const vorn::Color want = GradientByDefinition(s, at);
      EXPECT_TRUE(SameBits(got.red, want.red) && SameBits(got.green, want.green) &&
                  SameBits(got.blue, want.blue))
          << n << " stops at " << at;
    }
    // Not-a-number in, not-a-number out, for any number of stops.
    vorn::Color got;
    g.GetColour(std::numeric_limits<double>::quiet_NaN(), got);
    EXPECT_TRUE(std::isnan(got.red) && std::isnan(got.green) && std::isnan(got.blue)) << n;
  }
}

// Spans whose bucket arithmetic overflows or underflows, and evenly spaced stops that fall on
// bucket borders, where rounding puts an input just below a stop into the bucket beyond it: the
// search is exact all the same.
TEST(SegmentSearch, GradientsOfExtremeSpans) {
  const std::vector<std::vector<double>> spans = {
      {-1e308, -1, 0, 1e308},                          // the span itself overflows
      {0, 5e-324, 1e-323, 1.5e-323},                   // a span of subnormals
      {1, 1.0000000000000002, 1.0000000000000004, 3},  // neighbouring doubles, then a wide gap
      {0, 0.1, 0.2, 0.1 * 3, 0.4},                     // evenly spaced, on bucket borders
      {-0.3, -0.05, 0.2}};
  for (const std::vector<double>& t : spans) {
    std::vector<vorn::GradientStop> s;
    for (std::size_t i = 0; i < t.size(); ++i) s.push_back({t[i], double(i), 0.5, 1 / (i + 1.0)});
    vorn::Gradient g("X color");
    ASSERT_TRUE(g.SetStops(s));
    for (const double at : Probes(t)) {
      vorn::Color got;
      g.GetColour(at, got);
      const vorn::Color want = GradientByDefinition(s, at);
      EXPECT_TRUE(SameBits(got.red, want.red) && SameBits(got.green, want.green) &&
                  SameBits(got.blue, want.blue))
          << t.front() << ".." << t.back() << " at " << at;
    }
  }
}

}  // namespace
