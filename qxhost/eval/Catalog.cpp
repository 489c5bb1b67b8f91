/*
 * Builds the table of node types once, in the constructor, and answers lookups from it. Find scans
 * the entries by name or identifier, and Create turns the entry found into a node through the
 * factory it points to. Entries hold plain factory pointers: the module's factories belong to the
 * caller, the host's to the catalog itself.
 */
#include "eval/Catalog.h"

#include <charconv>
#include <cstdio>
#include <new>

#include "hostnodes/HostNodes.h"
#include "vorn/Convert.h"
#include "vorn/Param.h"
#include "vorn/Plugin.h"

namespace qxhost {

bool ParseTypeId(std::string_view text, std::uint32_t& id) {
  // The length limit of two prefix characters and eight digits keeps the value within 32 bits.
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return false;
  const char* first = text.data() + 2;
  const char* last = text.data() + text.size();
  const auto res = std::from_chars(first, last, id, 16);
  // Parsing must reach the end of the text: "0x12G4" stops at G and fails, though id may already
  // hold 0x12, so use id only after true.
  return res.ec == std::errc() && res.ptr == last;
}

std::string FormatTypeId(std::uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", id);
  return buf;
}

Catalog::Catalog(std::span<const std::unique_ptr<vorn::Plugin>> factories)
    : hostFactories(MakeHostFactories()) {
  types.reserve(factories.size() + 1 + hostFactories.size());
  for (std::size_t i = 0; i < factories.size(); ++i) {
    const vorn::Plugin& f = *factories[i];
    NodeType t;
    t.factoryName = f.TypeName();
    t.id = f.ObjectType();
    t.index = static_cast<int>(i);
    t.factory = &f;
    // The node's own name may differ from the factory's; only a node can tell.
    std::unique_ptr<vorn::Function> probe(f.Create());
    t.nodeName = probe ? probe->TypeName() : t.factoryName;
    types.push_back(std::move(t));
  }
  NodeType own;
  own.factoryName = own.nodeName = kSamplePositionName;
  own.id = kSamplePositionType;
  own.host = true;
  types.push_back(std::move(own));
  for (int i = 0; i < kNumHostNodes; ++i) {
    NodeType t;
    t.factoryName = t.nodeName = kHostNodes[i].name;
    t.id = kHostNodes[i].typeId;
    // Row i of kHostNodes is paired with host factory i, so both must keep the same order.
    t.factory = hostFactories[static_cast<std::size_t>(i)].get();
    t.host = true;
    t.movedInput = kHostNodes[i].movedInput;
    t.movedReads = kHostNodes[i].movedReads;
    types.push_back(std::move(t));
  }
}

Catalog::~Catalog() = default;

// The first match in table order wins, so module types come before the host's. The pointer
// returned points into the table and lasts as long as the catalog.
const NodeType* Catalog::Find(std::string_view key) const {
  std::uint32_t id = 0;
  const bool byId = ParseTypeId(key, id);
  for (const NodeType& t : types)
    if (key == t.factoryName || key == t.nodeName || (byId && id == t.id)) return &t;
  return nullptr;
}

std::unique_ptr<vorn::Function> Catalog::Create(const NodeType& type) const {
  // A null factory marks the sample position entry, the one type built directly.
  if (!type.factory) return std::make_unique<SamplePosition>();
  std::unique_ptr<vorn::Function> node(type.factory->Create());
  if (!node) throw std::bad_alloc();
  return node;
}

const char* ParamTypeText(vorn::ParamType t) {
  switch (t) {
    case vorn::ParamType::Int:
      return "int";
    case vorn::ParamType::Double:
      return "double";
    case vorn::ParamType::Vec3d:
      return "Vec3d";
    case vorn::ParamType::Vec4d:
      return "Vec4d";
    case vorn::ParamType::Color:
      return "Color";
  }
  return "?";
}

}  // namespace qxhost
