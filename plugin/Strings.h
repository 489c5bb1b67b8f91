// Process-wide constant strings, built when the module is loaded and released, in reverse order,
// when it is unloaded: the category text and the names of the nodes that keep theirs as a string
// object. The other nodes build their name from the literal in the node table at each call.
#pragma once

#include <string>

namespace qx {

const std::string& CategoryText();
// The constant name of the node at index, or null for a node that builds its name each call.
const std::string* ConstNodeName(int index);

}  // namespace qx
