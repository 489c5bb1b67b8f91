#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vorn/Convert.h"
#include "vorn/Converter.h"
#include "vorn/Extremes.h"
#include "vorn/Vec.h"

using vorn::Vec3d;

TEST(Values, CrossProductAndLength) {
  EXPECT_EQ(vorn::CrossProd({1, 0, 0}, {0, 1, 0}), Vec3d(0, 0, 1));
  EXPECT_EQ(Vec3d(3, 4, 0).Length(), 5);
  Vec3d zero;
  zero.Normalize();
  EXPECT_EQ(zero, Vec3d(0, 0, 0));
  Vec3d v(0, 3, 4);
  v.Normalize();
  EXPECT_EQ(v, Vec3d(0, 3 * (1 / 5.0), 4 * (1 / 5.0)));
}
