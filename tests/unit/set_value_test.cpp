// The typed setter: a value reaches a parameter only in the parameter's own type.
#include <gtest/gtest.h>

#include "vorn/Param.h"

namespace {

using vorn::Color;
using vorn::ParamType;
using vorn::SParam;
using vorn::Vec3d;
using vorn::Vec4d;

static_assert(vorn::kParamTypeOf<int> == ParamType::Int);
static_assert(vorn::kParamTypeOf<double> == ParamType::Double);
static_assert(vorn::kParamTypeOf<Vec3d> == ParamType::Vec3d);
static_assert(vorn::kParamTypeOf<Vec4d> == ParamType::Vec4d);
static_assert(vorn::kParamTypeOf<Color> == ParamType::Color);

// One parameter of each type, each offered a value of every type: only its own type is taken.
TEST(SetValue, TakesTheParametersOwnTypeOnlyAndLeavesOthersUnchanged) {
  SParam<int> i(nullptr, 7);
  SParam<double> d(nullptr, 0.5);
  SParam<Vec3d> v3(nullptr, {1, 2, 3});
  SParam<Vec4d> v4(nullptr, {1, 2, 3, 4});
  SParam<Color> c(nullptr, {0.1, 0.2, 0.3});
  vorn::Param* const all[] = {&i, &d, &v3, &v4, &c};
  for (vorn::Param* p : all) {
    SCOPED_TRACE(static_cast<int>(p->Type()));
    const auto own = [&](ParamType t) { return p->Type() == t; };
    EXPECT_EQ(vorn::SetValue(*p, -4), own(ParamType::Int));
    EXPECT_EQ(vorn::SetValue(*p, -4.25), own(ParamType::Double));
    EXPECT_EQ(vorn::SetValue(*p, Vec3d{-1, -2, -3}), own(ParamType::Vec3d));
    EXPECT_EQ(vorn::SetValue(*p, Vec4d{-1, -2, -3, -4}), own(ParamType::Vec4d));
    EXPECT_EQ(vorn::SetValue(*p, Color{-0.1, -0.2, -0.3}), own(ParamType::Color));
  }
  EXPECT_EQ(i.Value(), -4);
  EXPECT_EQ(d.Value(), -4.25);
  EXPECT_EQ(v3.Value(), (Vec3d{-1, -2, -3}));
  EXPECT_EQ(v4.Value(), (Vec4d{-1, -2, -3, -4}));
  EXPECT_EQ(c.Value(), (Color{-0.1, -0.2, -0.3}));
  // the getters answer the new value
  EXPECT_EQ(d.GetDouble(vorn::FunContext{}), -4.25);
  EXPECT_EQ(i.GetDouble(vorn::FunContext{}), -4.0);
}

}  // namespace
