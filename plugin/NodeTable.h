// The node types, in registry order: the index a host passes to Plugin(), the factory's
// name, the node's own name and the node type identifier. The identifiers are fixed: stored scenes
// and files name node types by them.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx {

enum NodeIndex : int {
  kHexLattice = 0,
  kVectorToColor = 1,
  kCurve3 = 2,
  kWDistortion = 3,
  kLeapFrogFractal = 4,
  kCompass = 5,
  kGlobalUVA = 6,
  kMultiBlend = 7,
  kFeatureSizeScale = 8,
  kTwister = 9,
  kCrossProduct = 10,
  kNumNodes = 11,
};

struct NodeRow {
  const char* factoryName;
  const char* nodeName;
  std::uint32_t typeId;
};

// Only the first row's two names differ: its factory name has no blank before "(1)".
inline constexpr NodeRow kNodeTable[kNumNodes] = {
    {"Hexagonal lattice 3D(1)", "Hexagonal lattice 3D (1)", 0x92512342},
    {"Vector to color", "Vector to color", 0x92512343},
    {"Curve3", "Curve3", 0x92512344},
    {"W Distortion", "W Distortion", 0x92512345},
    {"Leapfrog fractal", "Leapfrog fractal", 0x92512346},
    {"Compass heading", "Compass heading", 0x92512348},
    {"Global UVpos", "Global UVpos", 0x92512349},
    {"Multi Blend", "Multi Blend", 0x92512350},
    {"Scale vertical feature size", "Scale vertical feature size", 0x92512352},
    {"Twister", "Twister", 0x92512353},
    {"Cross Product", "Cross Product", 0x92512354},
};

// A row left out of the table above would read as null names and a zero identifier; a copied row
// would give two node types one identifier or name.
constexpr bool EveryRowFilled() {
  const auto filled = [](const char* s) { return s && *s; };
  for (int i = 0; i < kNumNodes; ++i) {
    const NodeRow& r = kNodeTable[i];
    if (!filled(r.factoryName) || !filled(r.nodeName) || r.typeId == 0) return false;
    for (int j = 0; j < i; ++j)
      if (kNodeTable[j].typeId == r.typeId ||
          std::string_view(kNodeTable[j].nodeName) == r.nodeName ||
          std::string_view(kNodeTable[j].factoryName) == r.factoryName)
        return false;
  }
  return true;
}
static_assert(EveryRowFilled(),
              "every node-table row needs two names and an identifier of its own");

// For a list elsewhere (tests, benchmarks) whose rows name node types by index: true when every
// type has a row and no row names an index outside the table. A static_assert on it makes a new
// node type need its rows there.
template <class Rows, class Row, class Index>
constexpr bool CoversEveryNode(const Rows& rows, Index Row::*index) {
  bool seen[kNumNodes] = {};
  for (const Row& r : rows) {
    const int i = r.*index;
    if (i < 0 || i >= kNumNodes) return false;
    seen[i] = true;
  }
  for (bool s : seen)
    if (!s) return false;
  return true;
}

}  // namespace qx
