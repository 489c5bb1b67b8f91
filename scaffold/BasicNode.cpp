/*
 * Turns a node's declared member lists into its parameters, curves and gradients. BasicNode's
 * constructor calls Build, which allocates each list's slots before filling them by index;
 * MakeParam picks the parameter class and its default, and Build then sets what all parameter
 * types share.
 */
#include "scaffold/BasicNode.h"

#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"

namespace qx {

namespace {

std::unique_ptr<vorn::Param> MakeParam(vorn::ParamObj* owner, const ParamSpec& s) {
  const double* d = s.def;
  switch (s.type) {
    case vorn::ParamType::Int: {
      auto p = std::make_unique<vorn::SParam<int>>(owner, static_cast<int>(d[0]));
      if (s.narrowed) p->SetRange(static_cast<int>(s.low), static_cast<int>(s.high));
      return p;
    }
    case vorn::ParamType::Double: {
      auto p = std::make_unique<vorn::SParam<double>>(owner, d[0]);
      if (s.narrowed) p->SetRange(s.low, s.high);
      return p;
    }
    case vorn::ParamType::Vec3d:
      return std::make_unique<vorn::SParam<vorn::Vec3d>>(owner, vorn::Vec3d{d[0], d[1], d[2]});
    case vorn::ParamType::Vec4d:
      return std::make_unique<vorn::SParam<vorn::Vec4d>>(owner,
                                                         vorn::Vec4d{d[0], d[1], d[2], d[3]});
    case vorn::ParamType::Color:
      return std::make_unique<vorn::SParam<vorn::Color>>(owner, vorn::Color{d[0], d[1], d[2]});
  }
  // Build dereferences the result at once, so each type used in a ParamSpec needs a case above.
  return nullptr;
}

}  // namespace

void NodeBase::Build(const Members& m) {
  // This virtual call happens while Self is not yet constructed, so it reaches BasicNode's
  // TypeName, which asks the static Self::NodeName. An override in Self itself would not be used
  // here.
  name = TypeName();

  AllocParams(static_cast<int>(m.params.size()));
  for (std::size_t i = 0; i < m.params.size(); ++i) {
    const ParamSpec& s = m.params[i];
    params[i] = MakeParam(this, s);
    params[i]->pluggable = s.pluggable;
    // An unset kind leaves the parameter with the one its construction gave it.
    if (s.widgetKind != vorn::kWidgetUnset) params[i]->widgetKind = s.widgetKind;
    params[i]->SetName(s.name);
  }

  if (!m.curves.empty()) {
    AllocCurves(static_cast<int>(m.curves.size()));
    for (std::size_t i = 0; i < m.curves.size(); ++i) {
      const CurveSpec& s = m.curves[i];
      curves[i] = std::make_unique<vorn::CurveHolder>(s.channels, s.caption);
      if (s.ranged) curves[i]->SetInputRange(s.low, s.high);
    }
  }

  if (!m.gradients.empty()) {
    AllocGradients(static_cast<int>(m.gradients.size()));
    for (std::size_t i = 0; i < m.gradients.size(); ++i)
      gradients[i] = std::make_unique<vorn::Gradient>(m.gradients[i]);
  }

  usageFlags = m.usageFlags;
}

}  // namespace qx
