// The per-sample cache of connected results. Without it, a node read by two parameters is
// evaluated twice, and a chain of such nodes costs 2^depth evaluations per sample. With it, a
// node's result for one output type at one sample position is computed once per sample and kept
// for every further read in that sample.
//
// CachePlan: which nodes of a graph are worth keeping; built once before evaluation, immutable
// afterwards, read by every evaluating thread without locks. EvalCache: one thread's slots for a
// plan; owned by that thread's evaluation, never shared, never owned by the nodes. The graph (its
// nodes and connections) must not change while a plan or cache made from it is in use.
//
// ForGraph also marks every connected parameter of the graph with the plan's stamp and whether the
// plan keeps its source (and in which slot), so that a getter reading through a cache of that plan
// knows at once whether there is anything to look up: for a source that is not kept it calls the
// source directly, for a kept one it goes to its slot. A cache of any other plan (an older one of
// the same graph, one of a subgraph) still gives the right answers, by looking the source up.
//
// Threads (marks of Function.h): ForGraph is [setup] (it reads connections, which must then hold
// still, and writes the parameters' marks); Size and SlotOf are [any-thread] once the plan is
// built; an EvalCache and every operation on it belong to one thread at a time. Ownership: the
// plan and the caches are the host's values; they point at nodes without owning them, and the
// nodes must outlive them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "vorn/FunContext.h"
#include "vorn/Function.h"
#include "vorn/Vec.h"

namespace vorn {

class CachePlan {
 public:
  // The nodes reachable from output by two or more paths of connections (Param::Source()), found
  // without recursion, so chains of any depth are fine; a cycle ends the walk rather than looping.
  // Marks the connected parameters of every reachable node (see above). Throws std::bad_alloc when
  // memory runs out.
  static CachePlan ForGraph(const Function& output);
  // The same for the union of the graphs below several outputs, whose evaluations share one
  // cache: a node is kept when two or more connections from that union reach it, or it lies below
  // one that is (a superset of each output's own plan).
  static CachePlan ForGraphs(std::span<const Function* const> outputs);

  // Tells this plan from every other made in the process; never 0, which marks no plan.
  std::uint64_t Stamp() const { return stamp; }

  // The number of planned nodes.
  int Size() const { return size; }
  // The node's slot index in [0, Size()), or -1 when it is not planned. No allocation.
  int SlotOf(const Function* node) const {
    if (size == 0) return -1;
    for (std::size_t h = Hash(node);; h = (h + 1) & mask) {
      const Entry& e = table[h];
      if (e.node == node) return e.slot;
      if (!e.node) return -1;
    }
  }

 private:
  struct Entry {
    const Function* node = nullptr;
    int slot = -1;
  };
  std::size_t Hash(const Function* node) const {
    const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15ull) >> shift);
  }
  // Open addressing with linear probing, at most half full: a lookup is a few compares.
  std::vector<Entry> table;
  std::size_t mask = 0;
  int shift = 63;
  int size = 0;
  std::uint64_t stamp = 0;
};

class EvalCache {
 public:
  // Allocates every slot once: one per planned node and getter type (int, double, Vec2d, Vec3d,
  // Vec4d, Color, ColorA; text is not kept). The plan must outlive the cache. Throws
  // std::bad_alloc when memory runs out.
  explicit EvalCache(const CachePlan& plan);
  EvalCache(const EvalCache&) = delete;
  EvalCache& operator=(const EvalCache&) = delete;

  // Starts a new sample: every kept result is forgotten, in O(1). SIMDEval calls it before each
  // sample; a caller evaluating through Eval with the cache calls it itself, before each sample
  // and after anything that changes what the graph answers (a value set, Update).
  void NextSample() { ++generation; }

  // out = node's result for T at ctx: the kept one when this sample already computed it at the
  // same position (compared bit for bit), else node.Eval's, then kept. Unplanned nodes are simply
  // evaluated. Allocates nothing.
  template <class T>
  void Evaluate(const Function& node, const FunContext& ctx, T& out) {
    At(plan->SlotOf(&node), node, ctx, out);
  }

  // The parameter getters' way in (Param.h), for a parameter marked with `stamp` and `slot`: true
  // when the getter is to call the source itself, which is when this cache's plan marked the
  // parameter and keeps nothing for its source.
  bool Bypasses(std::uint64_t stamp, int slot) const { return slot < 0 && stamp == planStamp; }
  // Evaluate for such a parameter's source, without the look-up when this cache's plan marked it.
  // Out of line, so that the getters stay small on every node's per-sample path.
  template <class T>
  void Read(const Function& node, std::uint64_t stamp, int slot, const FunContext& ctx, T& out);

 private:
  template <class T>
  struct Slot {
    std::uint64_t generation = 0;  // never current: samples start at 1
    std::uint64_t x = 0, y = 0, z = 0;
    T value{};
  };
  // Evaluate with the node's slot s (-1: not kept) found.
  template <class T>
  void At(int s, const Function& node, const FunContext& ctx, T& out) {
    if (s < 0) {
      node.Eval(out, ctx);
      return;
    }
    Slot<T>& slot = std::get<std::unique_ptr<Slot<T>[]>>(slots)[s];
    const std::uint64_t x = std::bit_cast<std::uint64_t>(ctx.x);
    const std::uint64_t y = std::bit_cast<std::uint64_t>(ctx.y);
    const std::uint64_t z = std::bit_cast<std::uint64_t>(ctx.z);
    if (slot.generation == generation && slot.x == x && slot.y == y && slot.z == z) {
      out = slot.value;
      return;
    }
    node.Eval(out, ctx);
    slot.generation = generation;
    slot.x = x;
    slot.y = y;
    slot.z = z;
    slot.value = out;
  }

  const CachePlan* plan;
  std::uint64_t planStamp;  // plan->Stamp()
  std::uint64_t generation = 1;
  std::tuple<std::unique_ptr<Slot<int>[]>, std::unique_ptr<Slot<double>[]>,
             std::unique_ptr<Slot<Vec2d>[]>, std::unique_ptr<Slot<Vec3d>[]>,
             std::unique_ptr<Slot<Vec4d>[]>, std::unique_ptr<Slot<Color>[]>,
             std::unique_ptr<Slot<ColorA>[]>>
      slots;
};

}  // namespace vorn
