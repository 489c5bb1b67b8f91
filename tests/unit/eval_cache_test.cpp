// The per-sample cache and the batched evaluation: graphs whose nodes read the previous node
// through two or more parameters evaluate each node once per sample and type, with the results of
// the uncached evaluation bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestNodes.h"
#include "plugin/NodeTable.h"
#include "scaffold/BasicNode.h"
#include "vorn/EvalCache.h"

namespace {

using vorn::CachePlan;
using vorn::EvalCache;
using vorn::FunContext;
using vorn::Function;
using vorn::ParamType;
using vorn::Vec3d;

constexpr qx::ParamSpec kOneInput[] = {{"In", ParamType::Vec3d, {0, 0, 0}, 1}};
constexpr qx::ParamSpec kTwoInputs[] = {{"A", ParamType::Vec3d, {0, 0, 0}, 1},
                                        {"B", ParamType::Vec3d, {0, 0, 0}, 1}};

// A test node on the scaffolding: its type identifier, Self::kName and the category "test".
template <class Self, std::uint32_t Id>
class TestNode : public qx::BasicNode<Self, qx::kVec3dRules> {
 public:
  static std::uint32_t TypeId() { return Id; }
  static std::string NodeName() { return Self::kName; }
  static std::string NodeCategory() { return "test"; }

 protected:
  explicit TestNode(const qx::Members& m) : qx::BasicNode<Self, qx::kVec3dRules>(m) {}
};

// The sample position, counting its evaluations.
class FCountedPosition final : public TestNode<FCountedPosition, 0xFFFF0101> {
 public:
  static constexpr const char* kName = "Counted position";
  FCountedPosition() : TestNode({}) {}
  using TestNode::Eval;
  void Eval(Vec3d& o, const FunContext& c) const override {
    ++count;
    o = {c.x, c.y, c.z};
  }
  mutable int count = 0;
};

// Its input passed on, counting evaluations: shows how often the node it reads is asked for.
class FTap final : public TestNode<FTap, 0xFFFF0102> {
 public:
  static constexpr const char* kName = "Tap";
  FTap() : TestNode({kOneInput}) {}
  using TestNode::Eval;
  void Eval(Vec3d& o, const FunContext& c) const override {
    ++count;
    o = P(0).GetVec3d(c);
  }
  mutable int count = 0;
};

// Its input at the sample position moved by (1, 0, 0): a node that evaluates its input elsewhere.
class FShift final : public TestNode<FShift, 0xFFFF0103> {
 public:
  static constexpr const char* kName = "Shift";
  FShift() : TestNode({kOneInput}) {}
  using TestNode::Eval;
  void Eval(Vec3d& o, const FunContext& c) const override {
    FunContext moved = c;
    moved.x += 1;
    o = P(0).GetVec3d(moved);
  }
};

// The sum of its two inputs.
class FSum final : public TestNode<FSum, 0xFFFF0104> {
 public:
  static constexpr const char* kName = "Sum";
  FSum() : TestNode({kTwoInputs}) {}
  using TestNode::Eval;
  void Eval(Vec3d& o, const FunContext& c) const override {
    o = P(0).GetVec3d(c) + P(1).GetVec3d(c);
  }
};

// A chain of module nodes of one type over a counted position: each reads the one below through
// the parameters `reads`; with taps, each level reads the level below through a tap, and with
// shifts, the last of `reads` reads it through a Shift.
struct Chain {
  FCountedPosition leaf;
  std::vector<qxtest::Made> levels;
  std::vector<std::unique_ptr<FTap>> taps;
  std::vector<std::unique_ptr<FShift>> shifts;
  const Function& Top() const { return *levels.back().node; }
};

enum class Via { Direct, Tap, Shift };

std::unique_ptr<Chain> MakeChain(int index, std::vector<int> reads, int depth, Via via) {
  auto chain = std::make_unique<Chain>();
  const Function* below = &chain->leaf;
  for (int k = 0; k < depth; ++k) {
    chain->levels.push_back(qxtest::MakeNode(index));
    Function& node = *chain->levels.back().node;
    for (std::size_t r = 0; r < reads.size(); ++r) {
      const Function* from = below;
      if (via == Via::Tap && r == 0) {
        chain->taps.push_back(std::make_unique<FTap>());
        chain->taps.back()->GetParam(0)->Connect(below);
        from = chain->taps.back().get();
        for (std::size_t s = 1; s < reads.size(); ++s) node.GetParam(reads[s])->Connect(from);
        node.GetParam(reads[0])->Connect(from);
        break;
      }
      if (via == Via::Shift && r + 1 == reads.size()) {
        chain->shifts.push_back(std::make_unique<FShift>());
        chain->shifts.back()->GetParam(0)->Connect(below);
        from = chain->shifts.back().get();
      }
      node.GetParam(reads[r])->Connect(from);
    }
    below = &node;
  }
  return chain;
}

struct ChainKind {
  const char* name;
  int index;
  std::vector<int> reads;
  int types;    // the output types the reads ask for: each is a result of its own
  int longest;  // the depth a small scene reaches: hours per sample without the cache
};
const ChainKind kChains[] = {
    {"Cross Product through both operands", qx::kCrossProduct, {0, 1}, 1, 30},
    {"Twister through Input point and Inner radius", qx::kTwister, {0, 3}, 2, 12},
    {"Twister through Input point, Axis start and Outer radius", qx::kTwister, {0, 1, 4}, 2, 12},
};

template <class T>
bool SameBits(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::string>)
    return a == b;
  else
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class F>
void ForEachType(F&& f) {
  f(std::string{});
  f(vorn::ColorA{});
  f(vorn::Color{});
  f(vorn::Quaternion{});
  f(vorn::Vec4d{});
  f(Vec3d{});
  f(vorn::Vec2d{});
  f(0.0);
  f(0);
}

TEST(EvalCache, EveryNodeOfAChainIsEvaluatedOncePerSampleAndType) {
  for (const ChainKind& kind : kChains) {
    for (int depth : {1, 2, 5, 10, kind.longest}) {
      SCOPED_TRACE(std::string(kind.name) + ", depth " + std::to_string(depth));
      const auto chain = MakeChain(kind.index, kind.reads, depth, Via::Tap);
      const CachePlan plan = CachePlan::ForGraph(chain->Top());
      EvalCache cache(plan);
      ForEachType([&](auto zero) {
        chain->leaf.count = 0;
        for (auto& t : chain->taps) t->count = 0;
        decltype(zero) out[2];
        const FunContext at[2] = {{0.5, -2, 3, &cache}, {0.25, 7, -1, &cache}};
        chain->Top().SIMDEval(out, at, 2);
        EXPECT_EQ(chain->leaf.count, 2);
        for (std::size_t k = 0; k < chain->taps.size(); ++k)
          EXPECT_EQ(chain->taps[k]->count, 2 * kind.types) << k;
      });
    }
  }
}

TEST(EvalCache, WithoutTheCacheTheSameChainDoublesPerLevel) {
  // The fixture shows the cost the cache removes: reads per level to the power of the depth.
  const auto chain = MakeChain(qx::kCrossProduct, {0, 1}, 10, Via::Direct);
  Vec3d out;
  const FunContext at{1, 2, 3};
  chain->Top().SIMDEval(&out, &at, 1);
  EXPECT_EQ(chain->leaf.count, 1024);

  chain->leaf.count = 0;
  const CachePlan plan = CachePlan::ForGraph(chain->Top());
  EvalCache cache(plan);
  const FunContext cached{1, 2, 3, &cache};
  chain->Top().SIMDEval(&out, &cached, 1);
  EXPECT_EQ(chain->leaf.count, 1);
}

TEST(EvalCache, ResultsEqualTheUncachedEvaluationBitForBit) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> coord(-5000, 5000);
  std::vector<Vec3d> points(8);
  for (Vec3d& p : points) p = {coord(rng), coord(rng), coord(rng)};
  points.push_back({0, 0, 0});
  points.push_back({-0.0, 0, 0});  // the position key tells -0 from +0

  for (const ChainKind& kind : kChains)
    for (Via via : {Via::Direct, Via::Shift})
      for (int depth = 1; depth <= 10; ++depth) {
        SCOPED_TRACE(std::string(kind.name) + (via == Via::Shift ? " (shifted)" : "") + ", depth " +
                     std::to_string(depth));
        const auto chain = MakeChain(kind.index, kind.reads, depth, via);
        const CachePlan plan = CachePlan::ForGraph(chain->Top());
        EvalCache cache(plan);
        std::vector<FunContext> at;
        for (const Vec3d& p : points) at.push_back({p.x, p.y, p.z, &cache});
        ForEachType([&](auto zero) {
          using T = decltype(zero);
          std::vector<T> batch(at.size());
          chain->Top().SIMDEval(batch.data(), at.data(), static_cast<int>(at.size()));
          for (std::size_t i = 0; i < points.size(); ++i) {
            T plain{};
            chain->Top().Eval(plain, FunContext{points[i].x, points[i].y, points[i].z});
            EXPECT_TRUE(SameBits(batch[i], plain)) << "point " << i;
          }
        });
      }
}

TEST(EvalCache, ANodeReadAtTwoPositionsInOneSampleAnswersEach) {
  FCountedPosition leaf;
  FShift shift;
  FSum sum;
  shift.GetParam(0)->Connect(&leaf);
  sum.GetParam(0)->Connect(&leaf);
  sum.GetParam(1)->Connect(&shift);
  const CachePlan plan = CachePlan::ForGraph(sum);
  ASSERT_EQ(plan.Size(), 1);  // the leaf, reached directly and through the shift
  ASSERT_GE(plan.SlotOf(&leaf), 0);
  EvalCache cache(plan);
  const FunContext at[] = {{2, 3, 4, &cache}, {-1, 0.5, 8, &cache}};
  Vec3d out[2];
  sum.SIMDEval(out, at, 2);
  EXPECT_EQ(out[0], Vec3d(2 + 3, 6, 8));
  EXPECT_EQ(out[1], Vec3d(-1 + 0, 1, 16));
  EXPECT_EQ(leaf.count, 4);  // two positions in each of two samples
}

// ForGraph marks the parameters for the plan it makes; a cache of any other plan of the graph (an
// older one, one of a subgraph) answers the same and still keeps what its own plan keeps, and a
// parameter connected anew is looked up until a plan marks it again.
TEST(EvalCache, ACacheOfAnotherPlanOfTheGraphKeepsWhatItsOwnPlanKeeps) {
  const auto chain = MakeChain(qx::kCrossProduct, {0, 1}, 10, Via::Direct);
  const Function& top = chain->Top();
  const Function& middle = *chain->levels[4].node;
  const CachePlan older = CachePlan::ForGraph(top);
  const CachePlan sub = CachePlan::ForGraph(middle);  // re-marks the lower half
  const CachePlan newer = CachePlan::ForGraph(top);   // re-marks everything
  EXPECT_NE(older.Stamp(), 0u);
  EXPECT_NE(older.Stamp(), sub.Stamp());
  EXPECT_NE(sub.Stamp(), newer.Stamp());

  Vec3d plain;
  const FunContext at{1.5, -2, 0.25};
  top.Eval(plain, at);
  Vec3d middlePlain;
  middle.Eval(middlePlain, at);
  struct Case {
    const char* name;
    const CachePlan& plan;
    const Function& node;
    const Vec3d& expected;
  };
  const Case cases[] = {{"older plan", older, top, plain},
                        {"plan of the subgraph", sub, middle, middlePlain},
                        {"newest plan", newer, top, plain}};
  const auto evaluate = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    EvalCache cache(c.plan);
    chain->leaf.count = 0;
    const FunContext cached{at.x, at.y, at.z, &cache};
    Vec3d out;
    c.node.SIMDEval(&out, &cached, 1);
    EXPECT_EQ(chain->leaf.count, 1);
    EXPECT_TRUE(SameBits(out, c.expected));
  };
  for (const Case& c : cases) evaluate(c);

  // Connected anew (to the same source): no plan has marked the parameter since.
  Function& first = *chain->levels[0].node;
  first.GetParam(0)->Connect(&chain->leaf);
  first.GetParam(1)->Connect(&chain->leaf);
  for (const Case& c : cases) evaluate(c);
}

TEST(CachePlan, KeepsExactlyTheNodesReachedByTwoOrMorePaths) {
  // A tree reaches every node once: nothing is kept.
  FCountedPosition a, b;
  FSum tree;
  tree.GetParam(0)->Connect(&a);
  tree.GetParam(1)->Connect(&b);
  EXPECT_EQ(CachePlan::ForGraph(tree).Size(), 0);

  // Below a shared node everything is reached twice; above it nothing; unconnected nodes are not
  // part of the graph.
  FTap below, shared, left, right;
  FSum top;
  FCountedPosition elsewhere;
  shared.GetParam(0)->Connect(&below);
  below.GetParam(0)->Connect(&a);
  left.GetParam(0)->Connect(&shared);
  right.GetParam(0)->Connect(&shared);
  top.GetParam(0)->Connect(&left);
  top.GetParam(1)->Connect(&right);
  const CachePlan plan = CachePlan::ForGraph(top);
  EXPECT_EQ(plan.Size(), 3);
  for (const Function* kept :
       {static_cast<const Function*>(&shared), static_cast<const Function*>(&below),
        static_cast<const Function*>(&a)})
    EXPECT_GE(plan.SlotOf(kept), 0);
  for (const Function* not_kept :
       {static_cast<const Function*>(&top), static_cast<const Function*>(&left),
        static_cast<const Function*>(&right), static_cast<const Function*>(&elsewhere)})
    EXPECT_EQ(plan.SlotOf(not_kept), -1);

  // Several outputs: a node that two of them read is reached twice, an output that another reads
  // once, an output listed twice is one.
  const Function* const two[] = {&left, &right};
  const CachePlan both = CachePlan::ForGraphs(two);
  EXPECT_EQ(both.Size(), 3);
  EXPECT_GE(both.SlotOf(&shared), 0);
  EXPECT_EQ(both.SlotOf(&left), -1);
  const Function* const nested[] = {&tree, &a, &tree};
  EXPECT_EQ(CachePlan::ForGraphs(nested).Size(), 0);
}

TEST(CachePlan, DeepChainsAndCyclesEndTheWalk) {
  // Far deeper than a recursive walk could go on a thread's stack.
  std::vector<std::unique_ptr<FTap>> taps(200000);
  for (auto& t : taps) t = std::make_unique<FTap>();
  for (std::size_t i = 1; i < taps.size(); ++i) taps[i]->GetParam(0)->Connect(taps[i - 1].get());
  FSum top;
  top.GetParam(0)->Connect(taps.back().get());
  top.GetParam(1)->Connect(taps.back().get());
  const CachePlan plan = CachePlan::ForGraph(top);
  EXPECT_EQ(plan.Size(), static_cast<int>(taps.size()));
  for (const auto& t : taps) ASSERT_GE(plan.SlotOf(t.get()), 0);
  std::vector<bool> seen(taps.size());
  for (const auto& t : taps) seen[plan.SlotOf(t.get())] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(taps.size()));

  // A cycle (which a scene refuses) ends the walk; x, reached from itself as well, is kept.
  FTap x, y;
  FSum z;
  z.GetParam(0)->Connect(&x);
  z.GetParam(1)->Connect(&y);
  x.GetParam(0)->Connect(&y);
  y.GetParam(0)->Connect(&x);
  const CachePlan cyclic = CachePlan::ForGraph(z);
  EXPECT_EQ(cyclic.Size(), 2);
  EXPECT_GE(cyclic.SlotOf(&x), 0);
  EXPECT_GE(cyclic.SlotOf(&y), 0);
}

}  // namespace
