// The order of a scene's nodes: connected nodes first, no cycles, no chain deeper than the stack
// allows.
#include "scene/SceneParts.h"

namespace qxhost {

// Post-order of a depth-first walk, iterative so that long chains cannot exhaust the stack.
std::vector<std::size_t> OrderNodes(const ValueReader& reader, const std::vector<SceneNode>& nodes,
                                    const std::vector<Edge>& edges) {
  const std::size_t n = nodes.size();
  std::vector<std::vector<std::size_t>> out(n);  // edge indices by reading node
  for (std::size_t e = 0; e < edges.size(); ++e) out[edges[e].from].push_back(e);
  enum : char { kNew, kOpen, kDone };
  std::vector<char> state(n, kNew);
  std::vector<std::size_t> order;
  order.reserve(n);
  struct Step {
    std::size_t node, next;
  };
  std::vector<Step> stack;
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] != kNew) continue;
    stack.push_back({start, 0});
    state[start] = kOpen;
    while (!stack.empty()) {
      Step& s = stack.back();
      if (s.next == out[s.node].size()) {
        state[s.node] = kDone;
        order.push_back(s.node);
        stack.pop_back();
        continue;
      }
      const Edge& e = edges[out[s.node][s.next++]];
      if (state[e.to] == kDone) continue;
      if (state[e.to] == kOpen) {
        std::size_t first = 0;
        while (stack[first].node != e.to) ++first;
        std::vector<const std::string*> ids;
        for (std::size_t k = first; k < stack.size(); ++k) ids.push_back(&nodes[stack[k].node].id);
        ids.push_back(&nodes[e.to].id);
        reader.Fail(e.path, "cycle of connections: " + ChainText(ids) + " (each reads the next)");
      }
      state[e.to] = kOpen;
      stack.push_back({e.to, 0});
    }
  }
  // The longest chain of connections ending at each node, connected nodes being done first.
  std::vector<std::size_t> chain(n, 1);
  for (const std::size_t v : order)
    for (const std::size_t e : out[v])
      if (chain[edges[e].to] + 1 > chain[v]) {
        chain[v] = chain[edges[e].to] + 1;
        if (chain[v] > kMaxChain)
          reader.Fail(edges[e].path, "a chain of " + std::to_string(chain[v]) +
                                         " connected nodes, more than the " +
                                         std::to_string(kMaxChain) + " this host evaluates");
      }
  return order;
}

}  // namespace qxhost
