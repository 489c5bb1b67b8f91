// The machine-readable catalogue of node types (`qxhost info --json`): every node type with its
// names, outputs, parameters, curves and gradients as a new node has them, and the reference
// texts. One document for editors and scripts; its format is described in docs/catalogue.md.
#pragma once

#include <string>

#include "eval/Catalog.h"
#include "eval/PluginModule.h"
#include "reference/NodeReference.h"

namespace qxhost {

// The catalogue's format number; it grows when a field changes meaning or goes away.
inline constexpr int kCatalogFormat = 1;

// The document as indented JSON text, ending in a line feed: every type of the catalog, or only
// `only` when given. Creates a node of each type to read its layout; call it on one thread (the
// factories are the module's). Throws ReferenceError when a type has no reference entry.
std::string CatalogJson(const PluginModule& module, const Catalog& catalog,
                        const NodeReference& reference, const NodeType* only = nullptr);

}  // namespace qxhost
