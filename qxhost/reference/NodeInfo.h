// Describing node types on standard output: `qxhost info`'s text and the helpers it is made of.
#pragma once

#include <string>
#include <vector>

#include "eval/Catalog.h"
#include "vorn/Param.h"

namespace qxhost {

// A parameter's current value as info shows it: "3", "0.5", "(1, 2, 3)".
std::string ValueText(const vorn::Param& p);
// "full" for the type's widest range, else "low to high".
std::string RangeText(const vorn::Param& p);

// Prints rows as columns two blanks apart after the indent, the last column unpadded.
void PrintTable(const std::vector<std::vector<std::string>>& rows, const char* indent = "  ");

// The node type a user names: a factory name, a node name, a type identifier or a registry
// index; throws UsageError naming what is unknown.
const NodeType& FindType(const Catalog& catalog, const std::string& key);

// Prints info's description of one node type: names, identifier, category, output, layout
// versions, then its parameters, curves and gradients.
void PrintNodeInfo(const Catalog& catalog, const NodeType& t);

}  // namespace qxhost
