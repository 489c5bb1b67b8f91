// Parameter sensitivity: changing any parameter, curve channel or gradient of a node changes some
// output at some sample. A parameter that is read but never used, or never read, fails here.
//
// One trial configures a node at random (the knob under test left unconnected), copies it,
// changes the knob on the copy alone, updates both and compares all nine outputs at random
// points. A knob may matter only in some configurations (Multi Blend's Linear only where weights
// fall inside the band, Scale vertical feature size's VFSscale only away from the centre), so each
// knob gets up to kTrials configurations to show an effect.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModuleLoader.h"
#include "Outputs.h"
#include "Randomize.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"

namespace {

constexpr int kTrials = 64;
constexpr int kPoints = 24;

const qxval::Module& M() { return qxval::BuiltModule(); }

struct Knob {
  enum Kind { Param, Curve, Gradient } kind;
  int index;
  int channel = 0;
};

std::string Describe(const vorn::Function& node, const Knob& k) {
  switch (k.kind) {
    case Knob::Param:
      return "parameter " + std::to_string(k.index) + " \"" + node.GetParam(k.index)->Name() + "\"";
    case Knob::Curve:
      return "curve " + std::to_string(k.index) + " \"" + node.GetCurve(k.index)->Caption() +
             "\" channel " + std::to_string(k.channel);
    default:
      return "gradient " + std::to_string(k.index) + " \"" + node.GetGradient(k.index)->Caption() +
             "\"";
  }
}

std::vector<Knob> Knobs(const vorn::Function& node) {
  std::vector<Knob> knobs;
  for (int i = 0; i < node.NumParams(); ++i) knobs.push_back({Knob::Param, i});
  for (int c = 0; c < node.NumCurves(); ++c)
    for (int ch = 0; ch < node.GetCurve(c)->Channels(); ++ch) knobs.push_back({Knob::Curve, c, ch});
  for (int g = 0; g < node.NumGradients(); ++g) knobs.push_back({Knob::Gradient, g});
  return knobs;
}

// Draws a new setting for the knob on `node`, different from the one on `like`.
void Turn(const Knob& k, const vorn::Function& like, vorn::Function& node, qxval::Rng& rng) {
  for (int tries = 0; tries < 50; ++tries) {
    switch (k.kind) {
      case Knob::Param:
        qxval::DrawParam(*node.GetParam(k.index), rng, 0);
        qxval::LimitCosts(node);
        if (qxval::ValueBytes(*node.GetParam(k.index)) !=
            qxval::ValueBytes(*like.GetParam(k.index)))
          return;
        break;
      case Knob::Curve:
        qxval::DrawCurveChannel(*node.GetCurve(k.index), k.channel, rng);
        if (node.GetCurve(k.index)->Points(k.channel) != like.GetCurve(k.index)->Points(k.channel))
          return;
        break;
      case Knob::Gradient:
        qxval::DrawGradient(*node.GetGradient(k.index), rng);
        if (node.GetGradient(k.index)->Stops() != like.GetGradient(k.index)->Stops()) return;
        break;
    }
  }
}

// Whether turning the knob changes an output in the configuration drawn from seed.
bool Changes(int type, const Knob& knob, std::uint64_t seed) {
  qxval::Rng rng(seed);
  qxval::Feeds feeds = qxval::MakeFeeds(
      rng, [](int i) { return M().Create(i); }, M().Count());
  std::unique_ptr<vorn::Function> a = M().Create(type);
  qxval::ConfigOptions opt;
  opt.keepDefault = 0.5;
  opt.connect = 0.3;
  opt.leaveParam = knob.kind == Knob::Param ? knob.index : -1;
  qxval::Configure(*a, rng, opt, feeds.all);
  std::unique_ptr<vorn::Function> b(a->Clone(0, 0));
  if (!b) return false;
  Turn(knob, *a, *b, rng);
  vorn::FunContext at = qxval::DrawPoint(rng, 0);
  a->Update(0, &at);
  b->Update(0, &at);
  for (int s = 0; s < kPoints; ++s) {
    const vorn::FunContext p = qxval::DrawPoint(rng, 0);
    if (!qxval::Same(qxval::EvalAll(*a, p), qxval::EvalAll(*b, p))) return true;
  }
  return false;
}

std::uint64_t Seed(int type, const Knob& k, int trial) {
  return (((static_cast<std::uint64_t>(type) * 4 + k.kind) * 64 + k.index) * 4 + k.channel) * 128 +
         trial;
}

TEST(Sensitivity, EveryParameterCurveAndGradientChangesSomeOutput) {
  ASSERT_TRUE(M().Ok()) << M().Error();
  for (int type = 0; type < M().Count(); ++type) {
    const std::unique_ptr<vorn::Function> node = M().Create(type);
    for (const Knob& knob : Knobs(*node)) {
      bool changes = false;
      for (int t = 0; t < kTrials && !changes; ++t)
        changes = Changes(type, knob, Seed(type, knob, t));
      EXPECT_TRUE(changes) << "node " << type << " \"" << node->TypeName()
                           << "\": " << Describe(*node, knob) << " changes no output in " << kTrials
                           << " configurations";
    }
  }
}

}  // namespace
