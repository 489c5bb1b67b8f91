// A value's components as doubles, in storage order.
#include "vorn/Components.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The components must be the stored doubles themselves, bit for bit, in storage order.
template <class T>
void ExpectStorageOrder(const T& v) {
  // With a remainder, stored would be smaller than the value and the memcpy would write past its
  // end.
  static_assert(sizeof(T) % sizeof(double) == 0);
  std::array<double, sizeof(T) / sizeof(double)> stored;
  std::memcpy(stored.data(), &v, sizeof(T));
  const auto c = vorn::Components(v);
  // Stops here on a size mismatch, so the loop never indexes past the end of stored.
  ASSERT_EQ(c.size(), stored.size());
  // Bits are compared because == would fail a NaN against itself and let -0.0 pass for 0.0.
  for (std::size_t i = 0; i < c.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c[i]), std::bit_cast<std::uint64_t>(stored[i])) << i;
}

TEST(Components, EveryValueTypeInStorageOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ExpectStorageOrder(-0.0);
  ExpectStorageOrder(vorn::Vec2d{1.5, -0.0});
  ExpectStorageOrder(vorn::Vec3d{1, nan, -3});
  ExpectStorageOrder(vorn::Vec4d{4, 3, 2, 1});
  ExpectStorageOrder(vorn::Quaternion{-1, 2, -3, 4});
  ExpectStorageOrder(vorn::Color{0.25, 0.5, 0.75});
  ExpectStorageOrder(vorn::ColorA{0.25, 0.5, 0.75, -1});
}

TEST(Components, AnIntIsOneExactDouble) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  // A double holds every integer up to 2^53 exactly, so both ends of a 32-bit int survive;
  // static_assert also requires Components to work at compile time.
  static_assert(vorn::Components(kMin)[0] == -2147483648.0);
  static_assert(vorn::Components(kMax)[0] == 2147483647.0);
  EXPECT_EQ(vorn::Components(-7), (std::array<double, 1>{-7.0}));
}

}  // namespace
