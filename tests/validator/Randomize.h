// Random node configurations for the validator, the fuzzers and the concurrency test: parameter
// values drawn from ordinary numbers or from the special ones (zeros, tiny and huge magnitudes,
// infinities, not-a-number, the int limits), random curves and gradients, and parameters connected
// to stand-ins for the rest of a scene. Every draw comes from a seeded generator of our own, so a
// seed reproduces a case on any platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn/Function.h"
#include "vorn/Param.h"
#include "vorn/ValueSource.h"

namespace vorn {
class CurveHolder;
class Gradient;
}  // namespace vorn

namespace qxval {

// splitmix64: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state(seed) {}
  std::uint64_t Next();
  double Unit();  // [0, 1)
  double Uniform(double lo, double hi);
  int Below(int n);  // [0, n)
  bool Chance(double p) { return Unit() < p; }

 private:
  std::uint64_t state;
};

// The special numbers, for parameters and positions alike.
std::span<const double> SpecialDoubles();
std::span<const int> SpecialInts();

double OrdinaryDouble(Rng& rng);
int OrdinaryInt(Rng& rng);
// A special number with probability `special`, else an ordinary one.
double DrawDouble(Rng& rng, double special);
int DrawInt(Rng& rng, double special);

// Sets an unconnected value of the parameter's own type, each component drawn on its own.
void DrawParam(vorn::Param& param, Rng& rng, double special);
// The parameter's own value as stored, to tell two values apart bit for bit.
std::vector<std::uint8_t> ValueBytes(const vorn::Param& param);

// Random finite points with x strictly ascending, or stops with t ascending.
void DrawCurveChannel(vorn::CurveHolder& curve, int channel, Rng& rng);
void DrawGradient(vorn::Gradient& gradient, Rng& rng);

vorn::FunContext DrawPoint(Rng& rng, double special);

// The largest value a parameter may take in fuzzing, where a larger one would only make a sample
// slower by design (Leapfrog's Iterations: the run's cost grows linearly with it). Such a
// parameter is never connected either. Returns 0 for a parameter without a limit.
int CostLimit(const vorn::Function& node, int param);
// Brings every limited parameter of node within its limit.
void LimitCosts(vorn::Function& node);

// A stand-in for the part of a scene that feeds a parameter: it answers an affine map of the
// sample position, (a·x + b, c·y + d, e·z + f, g·(x + y + z) + h), converted to the asked type
// componentwise as a Vec4d is.
class PositionSource final : public vorn::ValueSource<PositionSource, vorn::Vec4d> {
 public:
  explicit PositionSource(Rng& rng);
  PositionSource(vorn::Vec4d scale, vorn::Vec4d offset) : scale(scale), offset(offset) {}

  std::uint32_t ObjectType() const override { return 0xFFFF0002; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Position source"; }
  std::string Category() const override { return "test"; }

  using ValueSource::Eval;
  // Text has no conversion from Vec4d: the first three components' text, as a position's.
  void Eval(std::string& out, const vorn::FunContext& c) const override;
  vorn::Vec4d Value(const vorn::FunContext& c) const;

 private:
  vorn::Vec4d scale, offset;
};

// Which parameters are connected to which nodes. Connections are not stored with a node, so a
// loaded node is wired again from this.
struct Wiring {
  std::vector<std::pair<int, const vorn::Function*>> links;
  void Apply(vorn::Function& node) const;
};

struct ConfigOptions {
  double keepDefault = 0.3;   // chance that a parameter keeps its default
  double special = 0;         // chance that a drawn number is special
  double connect = 0.25;      // chance that a parameter is connected to one of the sources
  double redrawCurves = 0.5;  // chance that a curve channel or gradient is drawn anew
  int leaveParam = -1;        // a parameter left unconnected, whatever `connect` says
};

// Draws a configuration for node: parameter values, connections to `sources`, curves, gradients.
Wiring Configure(vorn::Function& node, Rng& rng, const ConfigOptions& opt,
                 std::span<const vorn::Function* const> sources);

// Feeds for a node's parameters, a small scene: position sources, and nodes of the module whose
// own parameters are connected to those sources.
struct Feeds {
  std::vector<std::unique_ptr<vorn::Function>> owned;
  std::vector<const vorn::Function*> all;
};
using NodeMaker = std::function<std::unique_ptr<vorn::Function>(int index)>;
Feeds MakeFeeds(Rng& rng, const NodeMaker& make, int numTypes);

}  // namespace qxval
