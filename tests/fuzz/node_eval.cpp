// Fuzzes evaluation: a node of a fuzzed type with fuzzed parameter values (any bit pattern, the
// special numbers, small integers), some parameters connected to position sources, fuzzed curves
// and gradients, evaluated in every output type at fuzzed positions. Every part of every output
// must be written, and a copy of the node must answer exactly what the node answers.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzNodes.h"
#include "Outputs.h"
#include "Randomize.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"

namespace {

double Number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      // Any 64 bits, so NaNs, infinities and denormals come up too.
      return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    case 1: {
      const auto special = qxval::SpecialDoubles();
      return special[in.ConsumeIntegralInRange<std::size_t>(0, special.size() - 1)];
    }
    case 2:
      return in.ConsumeIntegralInRange(-4, 12);
    default:
      return in.ConsumeFloatingPointInRange(-10.0, 10.0);
  }
}

// Half the draws stay near zero, where small settings lie; the others span the whole int range.
int Integer(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeIntegralInRange(-3, 12);
  return in.ConsumeIntegral<int>();
}

template <class T>
void Set(vorn::Param& p, const T& v) {
  (void)vorn::SetValue(p, v);  // called for the parameter's own type
}

void SetParam(vorn::Param& p, FuzzedDataProvider& in) {
  switch (p.Type()) {
    case vorn::ParamType::Int:
      Set(p, Integer(in));
      break;
    case vorn::ParamType::Double:
      Set(p, Number(in));
      break;
    case vorn::ParamType::Vec3d: {
      const double x = Number(in), y = Number(in), z = Number(in);
      Set(p, vorn::Vec3d{x, y, z});
      break;
    }
    case vorn::ParamType::Vec4d: {
      const double x = Number(in), y = Number(in), z = Number(in), w = Number(in);
      Set(p, vorn::Vec4d{x, y, z, w});
      break;
    }
    case vorn::ParamType::Color: {
      const double r = Number(in), g = Number(in), b = Number(in);
      Set(p, vorn::Color{r, g, b});
      break;
    }
  }
}

// Points with x ascending by positive steps; the curve refuses what is not finite or ascending.
std::vector<vorn::CurvePoint> Points(FuzzedDataProvider& in) {
  // One to six points, never an empty list.
  std::vector<vorn::CurvePoint> pts(in.ConsumeIntegralInRange(1, 6));
  double x = Number(in);
  for (vorn::CurvePoint& p : pts) {
    p = {x, Number(in)};
    // The step can be lost to rounding: from x = 1e300, adding up to 2 leaves x as it was, and a
    // NaN stays NaN. Such lists are among those the curve refuses.
    x += in.ConsumeFloatingPointInRange(1e-9, 2.0);
  }
  return pts;
}

// Built as in Points: one to five stops, the colour parts unrestricted, and the same rounding of
// large t.
std::vector<vorn::GradientStop> Stops(FuzzedDataProvider& in) {
  std::vector<vorn::GradientStop> stops(in.ConsumeIntegralInRange(1, 5));
  double t = Number(in);
  for (vorn::GradientStop& s : stops) {
    const double r = Number(in), g = Number(in), b = Number(in);
    s = {t, r, g, b};
    t += in.ConsumeFloatingPointInRange(1e-9, 2.0);
  }
  return stops;
}

vorn::FunContext Position(FuzzedDataProvider& in) {
  vorn::FunContext c;
  c.x = Number(in);
  c.y = Number(in);
  c.z = Number(in);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the sources outlive each node and copy that may hold a pointer to them.
  static const qxval::PositionSource plain({1, 1, 1, 1}, {0, 0, 0, 0});
  static const qxval::PositionSource shifted({-2, 0.5, 3, 1}, {0.25, -1, 2, 0});
  FuzzedDataProvider in(data, size);
  const int types = static_cast<int>(qxfuzz::Factories().size());
  // This has to stay the first draw. The provider takes integers from the end of the data, so the
  // last byte picks the type: a seed ending in 3 makes node type 3. Adding or moving draws changes
  // what existing corpus inputs mean.
  std::unique_ptr<vorn::Function> node = qxfuzz::Create(in.ConsumeIntegralInRange(0, types - 1));

  for (int i = 0; i < node->NumParams(); ++i) {
    vorn::Param& p = *node->GetParam(i);
    const int limit = qxval::CostLimit(*node, i);
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        break;  // the default
      case 1:
        // A parameter with a nonzero cost limit is not connected and keeps its default here.
        if (!limit) p.Connect(in.ConsumeBool() ? &plain : &shifted);
        break;
      // 2 and 3 both land here, so about half the parameters get a fuzzed value.
      default:
        SetParam(p, in);
    }
  }
  // Comes after the last parameter is set, so no later draw can raise a cost again, and before
  // anything is evaluated.
  qxval::LimitCosts(*node);
  // The result of SetPoints is not looked at, since refused points are an ordinary outcome of
  // fuzzed input.
  for (int c = 0; c < node->NumCurves(); ++c)
    for (int ch = 0; ch < node->GetCurve(c)->Channels(); ++ch)
      if (in.ConsumeBool()) node->GetCurve(c)->SetPoints(ch, Points(in));
  for (int g = 0; g < node->NumGradients(); ++g)
    if (in.ConsumeBool()) node->GetGradient(g)->SetStops(Stops(in));

  vorn::FunContext at = Position(in);
  node->Update(0, &at);
  // Cloned after Update and given no Update of its own, so the copy has to answer from what Clone
  // hands over.
  std::unique_ptr<vorn::Function> copy(node->Clone(0, 0));
  if (!copy) qxfuzz::Fail("Clone returned null");
  // The first round runs even when the input is used up. Draws then return the low end of their
  // range, so Number takes case 0 with zero bits and the sample is the origin. Further rounds
  // would only repeat it, hence the check for remaining bytes.
  for (int k = 0; k < 4 && (k == 0 || in.remaining_bytes() > 0); ++k) {
    const vorn::FunContext p = Position(in);
    std::string unwritten;
    const qxval::Outputs got = qxval::EvalAllChecked(*node, p, unwritten);
    if (!unwritten.empty()) qxfuzz::Fail(("outputs left unwritten: " + unwritten).c_str());
    if (!qxval::Same(got, qxval::EvalAll(*copy, p))) qxfuzz::Fail("the copy answers otherwise");
  }
  return 0;
}
