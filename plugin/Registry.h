// The factories by registry index: row i of the node table is made by MakePlug(i).
#pragma once

namespace vorn {
class Plugin;
}

namespace qx {

// A new factory for the node at index, owned by the caller; null for an index out of range or
// when memory runs out.
vorn::Plugin* MakePlug(int index);

}  // namespace qx
