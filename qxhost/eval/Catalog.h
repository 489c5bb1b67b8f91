// The node types a scene can name: the module's, through its factories, and the host's own:
// "Sample position" and the nodes of hostnodes/HostNodes.h.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/Function.h"
#include "vorn/ValueSource.h"

namespace vorn {
class Plugin;
enum class ParamType;
}  // namespace vorn

namespace qxhost {

// A parameter type's name as qxhost shows it ("int", "double", "Vec3d", "Vec4d", "Color").
const char* ParamTypeText(vorn::ParamType t);

inline constexpr const char* kSamplePositionName = "Sample position";
// The host's own node type identifier; the module's identifiers all start with 0x925123.
inline constexpr std::uint32_t kSamplePositionType = 0x51480001;

// The host's built-in node: every output is the sample position (x, y, z) of the context, the
// other types converted from it by the Vec3d rules.
class SamplePosition final : public vorn::ValueSource<SamplePosition, vorn::Vec3d> {
 public:
  SamplePosition() {
    SetName(kSamplePositionName);
    SetAnswersPosition();
  }
  std::uint32_t ObjectType() const override { return kSamplePositionType; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return kSamplePositionName; }
  std::string Category() const override { return "Host"; }
  int IsValidEvaluator() const override { return 1; }
  vorn::Function* NewOfSameType() const override { return new (std::nothrow) SamplePosition(); }

  vorn::Vec3d Value(const vorn::FunContext& c) const { return {c.x, c.y, c.z}; }
};

struct NodeType {
  std::string factoryName;                // what the factory's TypeName says
  std::string nodeName;                   // what a node's TypeName says
  std::uint32_t id = 0;                   // ObjectType
  int index = -1;                         // the module's registry index; -1 for the host's nodes
  const vorn::Plugin* factory = nullptr;  // null for "Sample position"
  bool host = false;                      // one of qxhost's own nodes, not the module's
  // The parameter a node of this type evaluates at moved positions, -1 for none, and at how many
  // per evaluation. (No module node reads an input anywhere but at the sample; qxhost's
  // Transform position and relief nodes do.)
  int movedInput = -1;
  int movedReads = 0;
};

class Catalog {
 public:
  // The factories must outlive the catalog and every node it creates. The catalog makes the
  // factories of the host's own nodes; throws std::bad_alloc when memory runs out.
  explicit Catalog(std::span<const std::unique_ptr<vorn::Plugin>> factories);
  ~Catalog();

  // By factory name, node name or type identifier ("0x92512342", any case of the hex digits);
  // null when nothing matches.
  const NodeType* Find(std::string_view key) const;
  // A new node of the type; throws std::bad_alloc when the factory yields none.
  std::unique_ptr<vorn::Function> Create(const NodeType& type) const;
  // The module's types in registry order, then "Sample position", then the host's other nodes in
  // the order of their table.
  const std::vector<NodeType>& Types() const { return types; }

 private:
  std::vector<std::unique_ptr<vorn::Plugin>> hostFactories;
  std::vector<NodeType> types;
};

// Parses "0x" followed by one to eight hex digits.
bool ParseTypeId(std::string_view text, std::uint32_t& id);
std::string FormatTypeId(std::uint32_t id);

}  // namespace qxhost
