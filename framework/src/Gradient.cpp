#include "vorn/Gradient.h"

#include <cmath>
#include <limits>

namespace vorn {

namespace {
// Buckets per stop: enough that most buckets hold no stop, so that the search mostly starts at
// its answer.
constexpr std::size_t kBucketsPerStop = 4;
// The batched kernels' buckets per stop (BucketFirst): a vector steps while any lane must.
constexpr std::size_t kLaneBucketsPerStop = 16;
}  // namespace

Gradient::Gradient(const std::string& caption)
    : caption(caption), stops{{0, 0, 0, 0}, {1, 1, 1, 1}} {
  MakeSpans();
}

static_assert(sizeof(Gradient::Span) == Gradient::kSpanDoubles * sizeof(double),
              "the spans are read as one table of doubles");

void Gradient::MakeSpans() {
  spans.resize(stops.size());
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const GradientStop& a = stops[i];
    const GradientStop& b = i + 1 < stops.size() ? stops[i + 1] : a;
    spans[i] = {a.t,       a.red,         a.green,           a.blue,
                b.t - a.t, b.red - a.red, b.green - a.green, b.blue - a.blue};
  }
  low = stops.front().t;
  high = stops.back().t;
  const std::size_t n = kBucketsPerStop * stops.size();
  bucketStart.assign(n, 0);
  lastBucket = static_cast<double>(n - 1);
  bucketScale = FillBuckets(stops, bucketStart);
  // The lanes' own buckets, finer: a vector of lanes takes a step while any of its lanes needs
  // one, so every lane's start should be its answer.
  std::vector<int> start(kLaneBucketsPerStop * stops.size(), 0);
  laneLastBucket = static_cast<double>(start.size() - 1);
  laneBucketScale = FillBuckets(stops, start);
  bucketFirst.resize(start.size());
  for (std::size_t b = 0; b < start.size(); ++b)
    bucketFirst[b] = static_cast<double>(start[b] * kSpanDoubles);
}

double Gradient::FillBuckets(const std::vector<GradientStop>& stops, std::vector<int>& start) {
  const std::size_t n = start.size();
  // A span too wide for a double gives 0 buckets per unit, one too narrow infinitely many; the
  // search is exact from any start, the buckets only make it short.
  const double scale = static_cast<double>(n) / (stops.back().t - stops.front().t);
  std::size_t i = 0;
  for (std::size_t b = 0; b < n && stops.size() > 1; ++b) {
    const double at = stops.front().t + static_cast<double>(b) / scale;
    while (i + 2 < stops.size() && stops[i + 1].t <= at) ++i;
    start[b] = static_cast<int>(i);
  }
  return scale;
}

Gradient::~Gradient() = default;

void Gradient::GetColour(double t, Color& out) const { out = ColourAt(t); }

Color Gradient::Outside(double t) const {
  if (std::isnan(t)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan};
  }
  const GradientStop& end = t <= low ? stops.front() : stops.back();
  return {end.red, end.green, end.blue};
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
  MakeSpans();
  return true;
}

}  // namespace vorn
