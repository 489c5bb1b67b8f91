#include "vorn/CurveHolder.h"

#include <algorithm>
#include <cmath>

namespace vorn {

namespace {
// Up to this many points a forward scan finds the segment in fewer steps than a binary search,
// and with branches that follow the same path sample after sample.
constexpr int kScanPoints = 8;
}  // namespace

// Segment::AtNumber, for the segments of curves that users edit, which mostly slope: that kind is
// tested first.
double CurveHolder::SlopedFirst(const Segment& s, double x) {
  if (s.kind == Segment::kSloped) [[likely]]
    return s.y0 + (x - s.x0) * s.slope;
  return s.AtNumber(x);
}

CurveHolder::Segment CurveHolder::Segment::Between(const CurvePoint& a, const CurvePoint& b) {
  Segment s{kSloped, a.x, a.y, (b.y - a.y) / (b.x - a.x)};
  if (a.y == b.y)
    s.kind = kFlat;
  else if (a.x == a.y && b.x == b.y)
    s.kind = kDiagonal;
  return s;
}

CurveHolder::Channel CurveHolder::MakeChannel(std::vector<CurvePoint> points) {
  Channel c;
  c.numPoints = static_cast<int>(points.size());
  for (std::size_t i = 1; i < points.size(); ++i)
    c.segments.push_back(Segment::Between(points[i - 1], points[i]));
  c.first = c.segments.empty() ? Segment{Segment::kConstant, points[0].x, points[0].y, 0}
                               : c.segments.front();
  c.last = c.segments.empty() ? c.first : c.segments.back();
  for (const CurvePoint& q : points) c.xs.push_back(q.x);
  c.innerEnd =
      points.size() > 2 ? points[points.size() - 2].x : std::numeric_limits<double>::infinity();
  c.points = std::move(points);
  return c;
}

CurveHolder::CurveHolder(int n, const std::string& caption)
    : caption(caption), channels(n < 1 ? 1 : n, MakeChannel({{0, 0}, {1, 1}})) {}

CurveHolder::~CurveHolder() = default;

void CurveHolder::SetInputRange(double low, double high) {
  inputLow = low;
  inputHigh = high;
  for (auto& ch : channels) ch = MakeChannel({{low, low}, {high, high}});
}

bool CurveHolder::SetPoints(int channel, std::vector<CurvePoint> points) {
  if (channel < 0 || channel >= Channels() || points.empty()) return false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
    if (i > 0 && !(points[i - 1].x < points[i].x)) return false;
  }
  channels[channel] = MakeChannel(std::move(points));
  return true;
}

double CurveHolder::EvalGeneral(const Channel& c, double x) {
  // The segment holding x: the first point beyond x ends it; the first and last segments extend
  // beyond the ends. Whatever is not below the last inner point (not-a-number too) is tested
  // first, so that the searches below always stop at an inner point without a bound test.
  if (!(x < c.innerEnd)) {
    if (x != x) [[unlikely]]
      return std::numeric_limits<double>::quiet_NaN();
    return SlopedFirst(c.segments.back(), x);
  }
  const double* const xs = c.xs.data();
  int i = 1;
  if (c.numPoints <= kScanPoints) {
    while (!(x < xs[i])) ++i;
  } else {
    i = static_cast<int>(std::upper_bound(xs + 1, xs + c.numPoints - 2, x) - xs);
  }
  return SlopedFirst(c.segments[i - 1], x);
}

}  // namespace vorn
