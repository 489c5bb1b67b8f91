#include "vorn/CurveHolder.h"

#include <algorithm>
#include <cmath>

namespace vorn {

namespace {
// Up to this many points a forward scan finds the segment in fewer steps than a binary search,
// and with branches that follow the same path sample after sample.
constexpr int kScanPoints = 8;
}  // namespace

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
  if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  // The segment holding x: the first point beyond x ends it; the first and last segments extend
  // beyond the ends.
  const std::vector<CurvePoint>& p = c.points;
  const int last = c.numPoints - 1;
  int i = 1;
  if (c.numPoints <= kScanPoints) {
    while (i < last && !(x < p[i].x)) ++i;
  } else {
    const auto it = std::upper_bound(p.begin() + 1, p.end() - 1, x,
                                     [](double v, const CurvePoint& q) { return v < q.x; });
    i = static_cast<int>(it - p.begin());
  }
  return c.segments[i - 1].At(x);
}

}  // namespace vorn
