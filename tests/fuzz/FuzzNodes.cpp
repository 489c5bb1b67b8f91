/*
 * Builds one factory per registry index on first use and keeps them for the run; Create does not
 * check its index, which must be below qx::kNumNodes.
 */
#include "FuzzNodes.h"

#include "plugin/NodeTable.h"
#include "plugin/Registry.h"

namespace qxfuzz {

const std::vector<std::unique_ptr<vorn::Plugin>>& Factories() {
  static const auto factories = [] {
    std::vector<std::unique_ptr<vorn::Plugin>> f;
    for (int i = 0; i < qx::kNumNodes; ++i) f.emplace_back(qx::MakePlug(i));
    return f;
  }();
  return factories;
}

std::unique_ptr<vorn::Function> Create(int index) {
  return std::unique_ptr<vorn::Function>(Factories()[index]->Create());
}

}  // namespace qxfuzz
