// The module's nodes: the scaffolding with the identity of a node-table row (type identifier, node
// name, the module's category), and the factory of each node class.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "plugin/NodeTable.h"
#include "plugin/Strings.h"
#include "scaffold/BasicNode.h"
#include "vorn/Plugin.h"

namespace qx {

template <class Self, int Index, Rules R>
class Node : public BasicNode<Self, R> {
 public:
  static constexpr int kIndex = Index;

  static std::uint32_t TypeId() { return kNodeTable[Index].typeId; }
  static std::string NodeName() {
    if (const std::string* s = ConstNodeName(Index)) return *s;
    return kNodeTable[Index].nodeName;
  }
  static std::string NodeCategory() { return CategoryText(); }

 protected:
  explicit Node(const Members& m) : BasicNode<Self, R>(m) {}
};

// The factory of node class N: no state; its name and identifier come from the node table.
template <class N>
class NodePlug final : public vorn::Plugin {
 public:
  std::uint32_t ObjectType() const override { return kNodeTable[N::kIndex].typeId; }
  std::uint32_t ObjectSubType() const override { return 0; }
  vorn::Function* Create() const override { return new (std::nothrow) N(); }
  std::string TypeName() const override { return kNodeTable[N::kIndex].factoryName; }
};

// Each node's source file defines the factory maker of its row.
template <int Index>
vorn::Plugin* NewPlug();

}  // namespace qx
