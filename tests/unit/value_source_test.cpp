// The value-source template: every output is the natural value converted by the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/Convert.h"
#include "vorn/ValueSource.h"

namespace {

using vorn::FunContext;
using vorn::Vec3d;
using vorn::Vec4d;

// The class passes itself to its base, which lets the base reach Value without a virtual call.
// Value is no template here and ignores the context, so whichever output type is asked, the same v
// comes back and any difference between outputs comes from the conversion.
template <class Natural>
class Fixed final : public vorn::ValueSource<Fixed<Natural>, Natural> {
 public:
  explicit Fixed(Natural v) : v(v) {}
  std::uint32_t ObjectType() const override { return 0xFFFF0010; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Fixed"; }
  std::string Category() const override { return "test"; }
  Natural Value(const FunContext&) const { return v; }

 private:
  Natural v;
};

// Sees the asked type.
class Asking final : public vorn::ValueSource<Asking, double> {
 public:
  std::uint32_t ObjectType() const override { return 0xFFFF0011; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Asking"; }
  std::string Category() const override { return "test"; }
  template <class T>
  double Value(const FunContext& c) const {
    // The sign carries the asked type out to the test: with x = 7.5 an int request yields -7.5 and
    // any other type 7.5.
    return std::is_same_v<T, int> ? -c.x : c.x;
  }
};

// T cannot be deduced from the arguments, so callers spell out both types. The type of got picks
// the Eval overload, and want takes the direct route through Convert.
template <class Natural, class T>
void ExpectConverted(const vorn::Function& node, const Natural& v) {
  T got{}, want{};
  node.Eval(got, FunContext{});
  vorn::Convert(v, want);
  EXPECT_EQ(got, want);
}

template <class Natural>
void ExpectEveryConvertedType(const Natural& v) {
  const Fixed<Natural> node(v);
  ExpectConverted<Natural, int>(node, v);
  ExpectConverted<Natural, double>(node, v);
  ExpectConverted<Natural, vorn::Vec2d>(node, v);
  ExpectConverted<Natural, Vec3d>(node, v);
  ExpectConverted<Natural, Vec4d>(node, v);
  ExpectConverted<Natural, vorn::Quaternion>(node, v);
  ExpectConverted<Natural, vorn::Color>(node, v);
  ExpectConverted<Natural, vorn::ColorA>(node, v);
}

TEST(ValueSource, EveryOutputIsTheValueConvertedByTheTable) {
  ExpectEveryConvertedType(Vec3d{-2.5, 7.25, 1e300});
  ExpectEveryConvertedType(Vec4d{3.75, -0.0, 2, -9});
  ExpectEveryConvertedType(2.5);
  ExpectEveryConvertedType(vorn::Color{0.25, -1, 4});
}

TEST(ValueSource, TextFollowsTheTableAndIsEmptyWithoutAConversion) {
  std::string got, want;
  Fixed<Vec3d>(Vec3d{1, 2, 3}).Eval(got, FunContext{});
  vorn::Convert(Vec3d{1, 2, 3}, want);
  EXPECT_EQ(got, want);
  EXPECT_FALSE(got.empty());
  got = "left over";
  // Both strings start with old text, so an Eval that left its output alone would show. The
  // qualified call below skips the override and runs Function's own Eval, whose answer the Vec4d
  // text has to equal.
  Fixed<Vec4d>(Vec4d{1, 2, 3, 4}).Eval(got, FunContext{});
  std::string zero = "left over";
  Fixed<Vec4d>(Vec4d{1, 2, 3, 4}).vorn::Function::Eval(zero, FunContext{});
  EXPECT_EQ(got, zero);
}

TEST(ValueSource, ATypedValueSeesTheAskedTypeAndTheContext) {
  const Asking node;
  double d = 0;
  int i = 0;
  node.Eval(d, FunContext{7.5, 0, 0});
  node.Eval(i, FunContext{7.5, 0, 0});
  EXPECT_EQ(d, 7.5);
  // -7.5 is cut toward zero; rounding down would give -8.
  EXPECT_EQ(i, -7);
}

}  // namespace
