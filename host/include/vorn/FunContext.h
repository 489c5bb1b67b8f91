// One sample's evaluation context. Nodes read it only through parameter getters and, for the
// sample position, through its three coordinates.
#pragma once

namespace vorn {

struct FunContext {
  double x = 0, y = 0, z = 0;  // the sample position
};

}  // namespace vorn
