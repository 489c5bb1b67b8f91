#include "vorn/CurveHolder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn {

CurveHolder::CurveHolder(int n, const std::string& caption)
    : caption(caption), channels(n < 1 ? 1 : n, std::vector<CurvePoint>{{0, 0}, {1, 1}}) {}

CurveHolder::~CurveHolder() = default;

void CurveHolder::SetInputRange(double low, double high) {
  inputLow = low;
  inputHigh = high;
  for (auto& ch : channels) ch = {{low, low}, {high, high}};
}

bool CurveHolder::SetPoints(int channel, std::vector<CurvePoint> points) {
  if (channel < 0 || channel >= Channels() || points.empty()) return false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
    if (i > 0 && !(points[i - 1].x < points[i].x)) return false;
  }
  channels[channel] = std::move(points);
  return true;
}

double CurveHolder::EvalGeneral(int channel, double x) const {
  const std::vector<CurvePoint>& p = channels[channel];
  if (p.size() == 1) return p[0].y;
  if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  // The segment holding x; the first and last segments extend beyond the ends.
  std::size_t i = 1;
  if (p.size() > 2) {
    const auto it = std::upper_bound(p.begin() + 1, p.end() - 1, x,
                                     [](double v, const CurvePoint& c) { return v < c.x; });
    i = static_cast<std::size_t>(it - p.begin());
  }
  return Segment(p[i - 1], p[i], x);
}

}  // namespace vorn
