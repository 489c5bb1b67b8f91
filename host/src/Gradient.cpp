#include "vorn/Gradient.h"

#include <cmath>
#include <limits>

namespace vorn {

namespace {
// Buckets per stop: enough that most buckets hold no stop, so that the search mostly starts at
// its answer.
constexpr std::size_t kBucketsPerStop = 4;
}  // namespace

Gradient::Gradient(const std::string& caption)
    : caption(caption), stops{{0, 0, 0, 0}, {1, 1, 1, 1}} {
  MakeBuckets();
}

void Gradient::MakeBuckets() {
  const std::size_t n = kBucketsPerStop * stops.size();
  bucketStart.assign(n, 0);
  // A span too wide for a double gives 0 buckets per unit, one too narrow infinitely many; the
  // search below is exact from any start, the buckets only make it short.
  bucketScale = static_cast<double>(n) / (stops.back().t - stops.front().t);
  std::size_t i = 0;
  for (std::size_t b = 0; b < n && stops.size() > 1; ++b) {
    const double start = stops.front().t + static_cast<double>(b) / bucketScale;
    while (i + 2 < stops.size() && stops[i + 1].t <= start) ++i;
    bucketStart[b] = static_cast<int>(i);
  }
}

Gradient::~Gradient() = default;

void Gradient::GetColour(double t, Color& out) const {
  if (std::isnan(t)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out = {nan, nan, nan};
    return;
  }
  const GradientStop& first = stops.front();
  const GradientStop& last = stops.back();
  if (t <= first.t) {
    out = {first.red, first.green, first.blue};
    return;
  }
  if (t >= last.t) {
    out = {last.red, last.green, last.blue};
    return;
  }
  // The last stop at or below t: from the start of t's bucket, forward while the next stop is
  // not beyond t, then back while the stop is beyond t (where rounding put t before its bucket's
  // first stop). The stop found is exact from any start: neither loop leaves first.t < t < last.t.
  const double position = (t - first.t) * bucketScale;
  const std::size_t numBuckets = bucketStart.size();
  const std::size_t bucket = position < static_cast<double>(numBuckets)
                                 ? static_cast<std::size_t>(position)
                                 : numBuckets - 1;
  const GradientStop* a = stops.data() + bucketStart[bucket];
  while (a[1].t <= t) ++a;
  while (a->t > t) --a;
  const GradientStop& b = a[1];
  const double f = (t - a->t) / (b.t - a->t);
  out = {a->red + (b.red - a->red) * f, a->green + (b.green - a->green) * f,
         a->blue + (b.blue - a->blue) * f};
}

bool Gradient::SetStops(std::vector<GradientStop> newStops) {
  if (newStops.empty()) return false;
  for (std::size_t i = 0; i < newStops.size(); ++i) {
    const GradientStop& s = newStops[i];
    if (!std::isfinite(s.t) || !std::isfinite(s.red) || !std::isfinite(s.green) ||
        !std::isfinite(s.blue))
      return false;
    if (i > 0 && !(newStops[i - 1].t < s.t)) return false;
  }
  stops = std::move(newStops);
  MakeBuckets();
  return true;
}

}  // namespace vorn
