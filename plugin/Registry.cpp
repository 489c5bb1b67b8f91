#include "plugin/Registry.h"

#include <array>
#include <utility>

#include "plugin/Node.h"

namespace qx {

namespace {
using PlugMaker = vorn::Plugin* (*)();

template <int... I>
constexpr auto MakerTable(std::integer_sequence<int, I...>) {
  return std::array<PlugMaker, sizeof...(I)>{&NewPlug<I>...};
}

// Row i is made by NewPlug<i>, defined in that node's source file.
constexpr auto kMakers = MakerTable(std::make_integer_sequence<int, kNumNodes>{});
}  // namespace

vorn::Plugin* MakePlug(int index) {
  if (index < 0 || index >= kNumNodes) return nullptr;
  return kMakers[index]();
}

}  // namespace qx
