/*
 * Turns a stream of pseudo-random numbers into parameter values, curves, gradients, sample points
 * and small graphs of connected nodes. Every draw advances the one Rng passed by reference, so
 * adding, dropping or reordering a draw changes what follows for the same seed. MakeFeeds builds
 * source nodes that Configure can then connect to another node's parameters. Feeds owns those
 * nodes while a Wiring holds plain pointers to them, so the Feeds must outlive it.
 */
#include "Randomize.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vorn/Convert.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Stream.h"

namespace qxval {

// The state advances by an odd constant modulo 2^64, so it takes every value once before
// repeating; the shifts and multiplications scramble only the output.
std::uint64_t Rng::Next() {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The top 53 bits fill a double's significand exactly, so the largest result is 1 - 2^-53:
// Chance(1) always succeeds and Chance(0) never does.
double Rng::Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }

double Rng::Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }

// n is the divisor and must be at least 1; Configure and MakeFeeds check for an empty choice
// first.
int Rng::Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// The last four straddle the 32-bit int range: 2147483647 and -2147483648 still fit, their outer
// neighbours do not.
const double kSpecialDoubles[] = {
    0.0,          -0.0,          1e-300,
    -1e-300,      1e300,         -1e300,
    kInf,         -kInf,         std::numeric_limits<double>::quiet_NaN(),
    5e-324,       kMax,          -kMax,
    2147483647.0, -2147483648.0, 2147483648.0,
    -2147483649.0};
const int kSpecialInts[] = {kIntMin, kIntMin + 1, -1, 0, 1, kIntMax - 1, kIntMax};

}  // namespace

std::span<const double> SpecialDoubles() { return kSpecialDoubles; }
std::span<const int> SpecialInts() { return kSpecialInts; }

double OrdinaryDouble(Rng& rng) {
  const int kind = rng.Below(10);
  if (kind < 2) return rng.Below(7) - 3;    // small integers, 0 included
  if (kind < 5) return rng.Uniform(-1, 1);  // the unit range of most inputs
  if (kind < 7) return rng.Uniform(-10, 10);
  // The exponent is uniform, not the magnitude, so each decade from 0.001 to 10^7 is equally
  // likely; an exponent of 2 gives 100.
  const double magnitude = std::pow(10.0, rng.Uniform(-3, 7));  // up to planet scale
  return rng.Chance(0.5) ? magnitude : -magnitude;
}

int OrdinaryInt(Rng& rng) {
  const int kind = rng.Below(10);
  if (kind < 6) return rng.Below(5);  // flags, modes and small counts
  if (kind < 9) return rng.Below(24) - 3;
  return rng.Below(2001) - 1000;
}

double DrawDouble(Rng& rng, double special) {
  if (rng.Chance(special)) return kSpecialDoubles[rng.Below(std::size(kSpecialDoubles))];
  return OrdinaryDouble(rng);
}

int DrawInt(Rng& rng, double special) {
  if (rng.Chance(special)) return kSpecialInts[rng.Below(std::size(kSpecialInts))];
  return OrdinaryInt(rng);
}

void DrawParam(vorn::Param& param, Rng& rng, double special) {
  auto d = [&] { return DrawDouble(rng, special); };
  switch (param.Type()) {
    case vorn::ParamType::Int:
      (void)vorn::SetValue(param, DrawInt(rng, special));
      break;
    case vorn::ParamType::Double:
      (void)vorn::SetValue(param, d());
      break;
    case vorn::ParamType::Vec3d: {
      // Declarators initialize from left to right, so x takes the first draw and z the last on
      // every compiler.
      const double x = d(), y = d(), z = d();
      (void)vorn::SetValue(param, vorn::Vec3d{x, y, z});
      break;
    }
    case vorn::ParamType::Vec4d: {
      const double x = d(), y = d(), z = d(), w = d();
      (void)vorn::SetValue(param, vorn::Vec4d{x, y, z, w});
      break;
    }
    case vorn::ParamType::Color: {
      const double r = d(), g = d(), b = d();
      (void)vorn::SetValue(param, vorn::Color{r, g, b});
      break;
    }
  }
}

std::vector<std::uint8_t> ValueBytes(const vorn::Param& param) {
  vorn::VornOutputStream out;
  param.Save(out);
  return out.Bytes();
}

void DrawCurveChannel(vorn::CurveHolder& curve, int channel, Rng& rng) {
  std::vector<vorn::CurvePoint> pts(1 + rng.Below(5));
  double x = rng.Uniform(-1, 0.5);
  for (vorn::CurvePoint& p : pts) {
    p = {x, rng.Uniform(-2, 2)};
    // The step is at least 0.05, so no two points share an x; five points starting near 0.5 can
    // reach almost 3.7.
    x += rng.Uniform(0.05, 0.8);
  }
  curve.SetPoints(channel, std::move(pts));
}

void DrawGradient(vorn::Gradient& gradient, Rng& rng) {
  std::vector<vorn::GradientStop> stops(1 + rng.Below(4));
  double t = rng.Uniform(-0.5, 0.5);
  auto channel = [&] { return rng.Chance(0.1) ? rng.Uniform(-2, 3) : rng.Unit(); };
  for (vorn::GradientStop& s : stops) {
    const double r = channel(), g = channel(), b = channel();
    s = {t, r, g, b};
    t += rng.Uniform(0.1, 1);
  }
  gradient.SetStops(std::move(stops));
}

vorn::FunContext DrawPoint(Rng& rng, double special) {
  vorn::FunContext c;
  c.x = DrawDouble(rng, special);
  c.y = DrawDouble(rng, special);
  c.z = DrawDouble(rng, special);
  return c;
}

int CostLimit(const vorn::Function& node, int param) {
  constexpr std::uint32_t kLeapFrogFractal = 0x92512346;
  constexpr int kIterations = 4;
  // The type test also supports LimitCosts, whose cast to SParam<int> relies on a nonzero limit
  // implying an Int parameter.
  const bool limited = node.ObjectType() == kLeapFrogFractal && param == kIterations &&
                       node.GetParam(param)->Type() == vorn::ParamType::Int;
  return limited ? 10000 : 0;
}

// Clamps in both directions: with a limit of 10000, 2147483647 becomes 10000 and -2147483648
// becomes -10000.
void LimitCosts(vorn::Function& node) {
  for (int i = 0; i < node.NumParams(); ++i)
    if (const int limit = CostLimit(node, i)) {
      vorn::Param& p = *node.GetParam(i);
      const int v = static_cast<const vorn::SParam<int>&>(p).Value();  // its own, not a source's
      (void)vorn::SetValue(p, std::clamp(v, -limit, limit));
    }
}

PositionSource::PositionSource(Rng& rng) {
  auto s = [&] { return rng.Chance(0.2) ? 1.0 : rng.Uniform(-3, 3); };
  auto o = [&] { return rng.Chance(0.5) ? 0.0 : rng.Uniform(-2, 2); };
  scale = {s(), s(), s(), s()};
  offset = {o(), o(), o(), o()};
}

vorn::Vec4d PositionSource::Value(const vorn::FunContext& c) const {
  // With unit scale and zero offset, the point (1, 2, 3) gives (1, 2, 3, 6).
  return {scale.x * c.x + offset.x, scale.y * c.y + offset.y, scale.z * c.z + offset.z,
          scale.w * ((c.x + c.y) + c.z) + offset.w};
}

void PositionSource::Eval(std::string& out, const vorn::FunContext& c) const {
  const vorn::Vec4d v = Value(c);
  vorn::Converter::convert(vorn::Vec3d{v.x, v.y, v.z}, out);
}

void Wiring::Apply(vorn::Function& node) const {
  for (const auto& [index, source] : links) node.GetParam(index)->Connect(source);
}

Wiring Configure(vorn::Function& node, Rng& rng, const ConfigOptions& opt,
                 std::span<const vorn::Function* const> sources) {
  Wiring w;
  for (int i = 0; i < node.NumParams(); ++i) {
    vorn::Param& p = *node.GetParam(i);
    const int limit = CostLimit(node, i);
    // The conditions short-circuit, so a parameter that cannot be connected uses up no random
    // number here.
    if (i != opt.leaveParam && !limit && !sources.empty() && rng.Chance(opt.connect))
      w.links.emplace_back(i, sources[rng.Below(static_cast<int>(sources.size()))]);
    if (!rng.Chance(opt.keepDefault)) DrawParam(p, rng, opt.special);
  }
  LimitCosts(node);
  for (int c = 0; c < node.NumCurves(); ++c)
    for (int ch = 0; ch < node.GetCurve(c)->Channels(); ++ch)
      if (rng.Chance(opt.redrawCurves)) DrawCurveChannel(*node.GetCurve(c), ch, rng);
  for (int g = 0; g < node.NumGradients(); ++g)
    if (rng.Chance(opt.redrawCurves)) DrawGradient(*node.GetGradient(g), rng);
  // Connecting comes last, so the values above are set before this call connects anything.
  w.Apply(node);
  return w;
}

Feeds MakeFeeds(Rng& rng, const NodeMaker& make, int numTypes) {
  Feeds f;
  std::vector<const vorn::Function*> positions;
  for (int i = 0; i < 2; ++i) {
    f.owned.push_back(std::make_unique<PositionSource>(rng));
    positions.push_back(f.owned.back().get());
  }
  for (int i = 0; i < 2 && numTypes > 0; ++i) {
    std::unique_ptr<vorn::Function> node = make(rng.Below(numTypes));
    if (!node) continue;
    ConfigOptions opt;
    opt.connect = 0.5;
    // Feeder nodes connect only to the position sources, never to one another, so these links
    // cannot form a cycle.
    Configure(*node, rng, opt, positions);
    vorn::FunContext origin;
    node->Update(0, &origin);
    f.owned.push_back(std::move(node));
  }
  // Moving a unique_ptr leaves its node in place, so these pointers stay valid when f is returned.
  for (const auto& n : f.owned) f.all.push_back(n.get());
  return f;
}

}  // namespace qxval
