#include "vorn/EvalCache.h"

#include <atomic>
#include <unordered_map>
#include <unordered_set>

#include "vorn/Param.h"

namespace vorn {

namespace {

// Calls visit(source) for every connection of f, once per connected parameter.
template <class Visit>
void ForEachSource(const Function& f, Visit&& visit) {
  for (int i = 0; i < f.NumParams(); ++i)
    if (const Param* p = f.GetParam(i))
      if (const Function* s = p->Source()) visit(s);
}

template <class T>
void Allocate(std::unique_ptr<T[]>& array, std::size_t n) {
  array = std::make_unique<T[]>(n);
}

// Plans are stamped 1, 2, ...: plans may be made on several threads at once (for different graphs).
std::atomic<std::uint64_t> lastStamp{0};

}  // namespace

// A node is reached by two or more paths exactly when it has two or more connections from
// reachable nodes, or one of its readers is reached by two or more paths. So: count each
// reachable node's incoming connections, then take everything reachable from a node with two.
CachePlan CachePlan::ForGraph(const Function& output) {
  const Function* const outputs[] = {&output};
  return ForGraphs(outputs);
}

CachePlan CachePlan::ForGraphs(std::span<const Function* const> outputs) {
  std::unordered_map<const Function*, int> incoming;
  std::vector<const Function*> stack;
  for (const Function* output : outputs)
    if (incoming.try_emplace(output, 0).second) stack.push_back(output);
  while (!stack.empty()) {
    const Function* f = stack.back();
    stack.pop_back();
    ForEachSource(*f, [&](const Function* s) {
      auto [it, fresh] = incoming.try_emplace(s, 0);
      ++it->second;
      if (fresh) stack.push_back(s);
    });
  }

  std::unordered_set<const Function*> planned;
  std::vector<const Function*> order;  // slot order
  for (const auto& [node, n] : incoming)
    if (n >= 2 && planned.insert(node).second) stack.push_back(node);
  while (!stack.empty()) {
    const Function* f = stack.back();
    stack.pop_back();
    order.push_back(f);
    ForEachSource(*f, [&](const Function* s) {
      if (planned.insert(s).second) stack.push_back(s);
    });
  }

  CachePlan plan;
  plan.stamp = lastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
  plan.size = static_cast<int>(order.size());
  int bits = 1;
  while ((std::size_t{1} << bits) < 2 * order.size()) ++bits;
  plan.shift = 64 - bits;
  plan.mask = (std::size_t{1} << bits) - 1;
  plan.table.assign(std::size_t{1} << bits, Entry{});
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::size_t h = plan.Hash(order[i]);
    while (plan.table[h].node) h = (h + 1) & plan.mask;
    plan.table[h] = {order[i], static_cast<int>(i)};
  }
  for (const auto& [node, n] : incoming)
    for (int i = 0; i < node->NumParams(); ++i)
      if (Param* p = node->GetParam(i); p && p->Source()) {
        p->cacheStamp = plan.stamp;
        p->cacheSlot = plan.SlotOf(p->Source());
      }
  return plan;
}

EvalCache::EvalCache(const CachePlan& plan) : plan(&plan), planStamp(plan.Stamp()) {
  const auto n = static_cast<std::size_t>(plan.Size());
  std::apply([n](auto&... arrays) { (Allocate(arrays, n), ...); }, slots);
}

template <class T>
void EvalCache::Read(const Function& node, std::uint64_t stamp, int slot, const FunContext& ctx,
                     T& out) {
  At(stamp == planStamp ? slot : plan->SlotOf(&node), node, ctx, out);
}
template void EvalCache::Read(const Function&, std::uint64_t, int, const FunContext&, int&);
template void EvalCache::Read(const Function&, std::uint64_t, int, const FunContext&, double&);
template void EvalCache::Read(const Function&, std::uint64_t, int, const FunContext&, Vec2d&);
template void EvalCache::Read(const Function&, std::uint64_t, int, const FunContext&, Vec3d&);
template void EvalCache::Read(const Function&, std::uint64_t, int, const FunContext&, Vec4d&);
template void EvalCache::Read(const Function&, std::uint64_t, int, const FunContext&, Color&);
template void EvalCache::Read(const Function&, std::uint64_t, int, const FunContext&, ColorA&);

}  // namespace vorn
