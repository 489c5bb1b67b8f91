// One sample's evaluation context. Nodes read it only through parameter getters and, for the
// sample position, through its three coordinates.
// Threads: a context belongs to the evaluating thread, which passes it by const reference down the
// graph for one sample; it is never shared between threads (copies are cheap). Ownership: plain
// values and one borrowed pointer.
#pragma once

namespace vorn {

class EvalCache;

struct FunContext {
  double x = 0, y = 0, z = 0;  // the sample position
  // The evaluating thread's per-sample cache of connected results, or null for none. Not owned:
  // the evaluation that set it keeps it alive. A node that evaluates its inputs at another
  // position copies the context and changes x, y, z, keeping the cache.
  EvalCache* cache = nullptr;
};

}  // namespace vorn
