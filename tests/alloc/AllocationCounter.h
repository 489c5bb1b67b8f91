// Every allocation through operator new in an executable linked with this is counted, and the
// n-th may be made to fail.
#pragma once

namespace qxalloc {

// The number of allocations so far, on any thread.
long Allocations();
// Blocks allocated and not yet freed.
long LiveBlocks();
// The allocation after the next n ones fails (null, or std::bad_alloc where the caller did not ask
// for nothrow); a negative n makes none fail.
void FailAllocationAfter(long n);

}  // namespace qxalloc
