// Every allocation through operator new in this executable is counted.
#pragma once

namespace qxalloc {

// The number of allocations so far, on any thread.
long Allocations();

}  // namespace qxalloc
