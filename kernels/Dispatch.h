// Highway's library, which the vector kernels' dispatch calls into, is loaded at the first
// dispatch (kernels/HwyLibrary.cpp) rather than when a program starts. LoadDispatch loads it now,
// for code that promises that its later dispatches allocate nothing (a batched evaluator's
// workspace, once made).
//
// Threads: any thread, any number of times; after the first successful call, a no-op.
#pragma once

namespace qx::kernels {

// Loads the library unless it is loaded. Throws std::bad_alloc when there is no memory (address
// space) to map it, std::runtime_error when it is missing; a later call tries again.
void LoadDispatch();

}  // namespace qx::kernels
