// What one sample of a scene costs, counted when the scene is planned, and the clamp of connected
// loop counts. The per-sample cache computes a node once per position, so the cost is the number
// of distinct positions each node is evaluated at: the sample's for a node read only through
// ordinary connections, and one more for every path of moves (Transform position's "Input") that
// reaches it. A chain of nodes each read both moved and unmoved doubles the positions at every
// link, which is real work that no cache removes; it is judged here, before anything runs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <new>

#include "scene/SceneParts.h"
#include "vorn/Param.h"
#include "vorn/ValueSource.h"

namespace qxhost {

namespace {

constexpr std::uint32_t kLoopClampType = 0x51480100;

// Between a connected loop count and its source: the source's int, at most `most`. Its one
// parameter holds the connection, so that plans and caches see the source as they see any node's.
// Read on any number of threads once made (it holds no state but the bound).
class LoopClamp final : public vorn::ValueSource<LoopClamp, int> {
 public:
  LoopClamp(const vorn::Function* source, int most) : most(most) {
    SetName("Loop count clamp");
    AllocParams(1);
    params[0] = std::make_unique<vorn::SParam<int>>(this, 0);
    params[0]->Connect(source);
  }
  std::uint32_t ObjectType() const override { return kLoopClampType; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Loop count clamp"; }
  std::string Category() const override { return "Host"; }
  int IsValidEvaluator() const override { return 1; }

  int Value(const vorn::FunContext& c) const { return std::min(params[0]->GetInt(c), most); }

 private:
  int most;
};

// The paths of moves that reach a node, kept as their last move: the node that reads it moved
// (Transform position, a relief node) and which of its moved reads it is (kSample for none, the
// sample position itself). Two readers
// with the same last moves evaluate the node at the same positions, so merging them is a union.
// Past kMaxMoves last moves a node's are summed into `beyond` (an overestimate from there on, for
// graphs with more moves meeting at one node than any scene has).
constexpr std::uint64_t kSample = ~std::uint64_t{0};
constexpr int kReadBits = 8;  // a move is (node << kReadBits) | read
std::size_t NodeOf(std::uint64_t move) { return static_cast<std::size_t>(move >> kReadBits); }
constexpr std::size_t kMaxMoves = 64;

struct Reach {
  std::vector<std::uint64_t> moves;  // sorted, distinct
  double beyond = 0;                 // positions counted without their moves
  double positions = 0;              // the distinct positions, once the node's readers are done
  std::size_t via = SIZE_MAX;        // the reader that brings most positions, for the message
  bool reached = false;
};

// A count as a message shows it: whole below a million, else two digits ("6.7e+07"); a bound
// exactly ("10000000").
std::string Count(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, v < 1e6 ? "%.0f" : "%.2g", v);
  return buf;
}
std::string Bound(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace

CostLimits CostLimitsOf(const Options& o) {
  CostLimits limits;
  if (const auto c = o.One("--max-cost")) {
    double v = 0;
    if (!ParseNumbers(*c, 1, &v) || !(v >= 1) || !std::isfinite(v))
      throw UsageError("--max-cost needs a number of evaluations per sample, at least 1, not " +
                       Quote(*c));
    limits = CostLimits::Refusing(v);
  }
  if (const auto m = o.One("--max-loop")) {
    long long v = 0;
    if (!ParseInt(*m, v) || v < 1 || v > std::numeric_limits<int>::max())
      throw UsageError("--max-loop needs a whole number of steps from 1 to " +
                       std::to_string(std::numeric_limits<int>::max()) + ", not " + Quote(*m));
    limits.maxLoop = static_cast<int>(v);
  }
  return limits;
}

bool IsLoopCount(const vorn::Param& p) {
  return p.Type() == vorn::ParamType::Int && p.Name() == "Iterations";
}

std::string ChainText(const std::vector<const std::string*>& ids) {
  constexpr std::size_t kHead = 3, kTail = 3;
  const std::size_t n = ids.size();
  std::string text;
  for (std::size_t k = 0; k < n; ++k) {
    if (n > kHead + kTail + 1 && k == kHead) {
      text += "... (" + std::to_string(n - kHead - kTail) + " more) -> ";
      k = n - kTail - 1;
      continue;
    }
    text += Quote(*ids[k]) + (k + 1 < n ? " -> " : "");
  }
  return text;
}

double JudgeCost(const ValueReader& reader, const std::vector<SceneNode>& nodes,
                 const std::vector<Edge>& edges, const std::vector<std::size_t>& order,
                 std::size_t output, const CostLimits& limits, const Path& nodesPath,
                 std::vector<std::string>& warnings) {
  const std::size_t n = nodes.size();
  std::vector<std::vector<std::size_t>> out(n);  // edge indices by reading node
  for (std::size_t e = 0; e < edges.size(); ++e) out[edges[e].from].push_back(e);
  std::vector<Reach> reach(n);
  reach[output].moves = {kSample};
  reach[output].reached = true;

  double total = 0, worstCost = -1, worstSteps = 0;
  std::size_t worst = output;
  std::vector<std::uint64_t> merged, reads;
  // Readers before the nodes they read: the reverse of the order of preparation.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t v = *it;
    Reach& r = reach[v];
    if (!r.reached) continue;  // not evaluated for the output
    r.positions = r.beyond;
    for (const std::uint64_t m : r.moves)
      r.positions += m == kSample ? 1 : reach[NodeOf(m)].positions;
    const vorn::Function& fn = *nodes[v].fn;
    double steps = 0;  // a connected loop count runs up to the clamp each time
    for (int k = 0; k < fn.NumParams(); ++k)
      if (const vorn::Param& p = *fn.GetParam(k); p.Source() && IsLoopCount(p))
        steps += limits.maxLoop;
    // A node that answers the sample position costs nothing: its readers take the position from
    // the context (Param.h).
    const double cost = fn.AnswersPosition() ? 0 : r.positions * (1 + steps);
    total += cost;
    if (cost > worstCost) {
      worstCost = cost;
      worst = v;
      worstSteps = steps;
    }
    for (const std::size_t e : out[v]) {
      Reach& s = reach[edges[e].to];
      s.reached = true;
      if (s.via == SIZE_MAX || reach[s.via].positions < r.positions) s.via = v;
      merged.clear();
      if (edges[e].param == nodes[v].type->movedInput) {
        reads.clear();
        for (int k = 0; k < nodes[v].type->movedReads; ++k)
          reads.push_back((static_cast<std::uint64_t>(v) << kReadBits) | static_cast<unsigned>(k));
        std::set_union(s.moves.begin(), s.moves.end(), reads.begin(), reads.end(),
                       std::back_inserter(merged));
      } else {
        std::set_union(s.moves.begin(), s.moves.end(), r.moves.begin(), r.moves.end(),
                       std::back_inserter(merged));
        s.beyond += r.beyond;
      }
      s.moves.swap(merged);
      if (s.moves.size() > kMaxMoves) {
        for (const std::uint64_t m : s.moves)
          s.beyond += m == kSample ? 1 : reach[NodeOf(m)].positions;
        s.moves.clear();
      }
    }
  }
  if (!(total > limits.warn)) return total;

  // The chain from the output to the costliest node, each link the reader bringing most.
  std::vector<const std::string*> chain;
  for (std::size_t v = worst; v != SIZE_MAX && chain.size() <= n; v = reach[v].via)
    chain.push_back(&nodes[v].id);
  std::reverse(chain.begin(), chain.end());
  const bool refused = total > limits.refuse;
  const Reach& w = reach[worst];
  std::string what = "a sample costs about " + Count(total) + " node evaluations, " +
                     (refused ? "more than the " + Bound(limits.refuse) + " allowed (--max-cost)"
                              : "slow above " + Bound(limits.warn)) +
                     ": " + Quote(nodes[worst].id);
  if (w.positions > 1)
    what += " is evaluated at " + Count(w.positions) + " positions through " + ChainText(chain);
  if (worstSteps > 0)
    what += std::string(w.positions > 1 ? " and" : "") + " runs up to " + Count(worstSteps) +
            " steps for its connected \"Iterations\" (--max-loop)";
  if (w.positions > 1)
    what +=
        " (a node read both at a moved position and unmoved doubles the positions of all it "
        "reads: read fewer nodes both ways)";
  const Path p = nodesPath.Key(nodes[worst].id);
  if (refused) reader.Fail(p, what);
  warnings.push_back(reader.File() + ": " + p.Text() + ": " + what);
  return total;
}

std::vector<std::unique_ptr<vorn::Function>> ClampLoopCounts(const std::vector<SceneNode>& nodes,
                                                             int most) {
  std::vector<std::unique_ptr<vorn::Function>> clamps;
  for (const SceneNode& node : nodes)
    for (int k = 0; k < node.fn->NumParams(); ++k) {
      vorn::Param& p = *node.fn->GetParam(k);
      if (!p.Source() || !IsLoopCount(p)) continue;
      clamps.push_back(std::make_unique<LoopClamp>(p.Source(), most));
      p.Connect(clamps.back().get());
    }
  return clamps;
}

}  // namespace qxhost
