// The names a scene may give a node's parameters, curves and gradients besides their indices,
// and the suggestions for a name that matches none. Names are the host's: they never change what
// a node holds or stores. Plain functions of their arguments: safe on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "eval/Catalog.h"
#include "reference/NodeReference.h"
#include "vorn/Function.h"

namespace qxhost {

// One key per item: a display name that is unique among the items is its own key; the k-th item
// of a repeated name is "NAME k", counted from 1 (Multi Blend's "Weight 1" ... "Weight 8").
std::vector<std::string> SceneKeys(std::span<const std::string> displayNames);

// What a scene's name for an item (parameter, curve, gradient) means among the items of a node.
struct NameLookup {
  int index = -1;                        // the item named, or -1
  std::vector<int> repeated;             // a display name several items share: ambiguous
  std::vector<std::string> suggestions;  // for a name that matches nothing
};

// Looks the key up among the items' keys (SceneKeys) and aliases (aliases[i] for item i, may be
// shorter than the items); exact, case included.
NameLookup LookUpName(std::string_view key, std::span<const std::string> displayNames,
                      std::span<const std::vector<std::string>> aliases = {});

// The names a scene may use for each parameter of a node: its key and the reference's aliases.
struct ParamNames {
  std::string key;
  std::vector<std::string> aliases;
};
std::vector<ParamNames> ParamNamesOf(const vorn::Function& node, const NodeText* text);
// The same from a table of aliases (those of the node's type): BuiltinParamAliases() gives the
// reference's, for loading scenes.
std::vector<ParamNames> ParamNamesOf(const vorn::Function& node,
                                     std::span<const ParamAlias> aliases);

// The candidates closest to `key` (case-insensitive edit distance), best first, at most three;
// empty when none is close enough to be a plausible slip.
std::vector<std::string> Suggestions(std::string_view key, std::span<const std::string> candidates);

// The node type names (factory and node names) closest to an unknown one.
std::vector<std::string> TypeSuggestions(const Catalog& catalog, std::string_view key);

// ": did you mean \"A\" or \"B\"?", or "" without suggestions.
std::string DidYouMean(std::span<const std::string> suggestions);

}  // namespace qxhost
