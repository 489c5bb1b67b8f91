#include "vorn/Gradient.h"

#include <cmath>
#include <limits>

namespace vorn {

Gradient::Gradient(const std::string& caption)
    : caption(caption), stops{{0, 0, 0, 0}, {1, 1, 1, 1}} {}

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
  // The last stop at or below t, by halving with selects instead of branches: a long gradient is
  // searched per pixel with t changing from pixel to pixel, and the branches of a binary search
  // would mispredict half the time. The number of steps depends on the count of stops only. Since
  // first.t < t < last.t, the stop found is neither the last nor beyond it.
  const GradientStop* a = stops.data();
  for (std::size_t n = stops.size(); n > 1;) {
    const std::size_t half = n / 2;
    a = a[half].t <= t ? a + half : a;
    n -= half;
  }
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
  return true;
}

}  // namespace vorn
