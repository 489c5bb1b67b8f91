// The plug-in validator: what any host may rely on when it loads the module, checked on the built
// module through its exports only. Each test runs in a process of its own (CTest), so a crash
// fails that test instead of taking the suite down.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ModuleLoader.h"
#include "Outputs.h"
#include "Randomize.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"
#include "vorn/Stream.h"

namespace {

using qxval::Module;

// Shorthand used by all the tests for the one loaded module, so they all see the same factories.
const Module& M() { return qxval::BuiltModule(); }

// The missing-factory branch matters: the exports test prints this name exactly when a factory is
// null, and a plain dereference would then crash instead of reporting. The index itself must lie
// within Factories().
std::string NameOf(int index) {
  const auto& f = M().Factories()[index];
  return "node " + std::to_string(index) + (f ? " \"" + f->TypeName() + "\"" : "");
}

class Validator : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use the module
  // without checking again that it loaded.
  void SetUp() override { ASSERT_TRUE(M().Ok()) << M().Error(); }

  // A node of type index with a random configuration, some parameters fed by a small scene.
  struct Configured {
    // Declared before the node on purpose: members are destroyed in reverse order, so the nodes
    // that feed parameters outlive the node that reads them.
    qxval::Feeds feeds;
    std::unique_ptr<vorn::Function> node;
    // Kept so that the same connections can be made on another node of the same type, as the
    // storage test does with its loaded node.
    qxval::Wiring wiring;
  };
  // Everything is drawn from rng in a fixed order, feeds first and then the configuration, so a
  // test that seeds rng itself gets the same node again from the same seed. The feeds must exist
  // before Configure, which picks connections from them.
  static Configured Configure(int index, qxval::Rng& rng, double special) {
    Configured c;
    c.feeds = qxval::MakeFeeds(
        rng, [](int i) { return M().Create(i); }, M().Count());
    c.node = M().Create(index);
    qxval::ConfigOptions opt;
    opt.special = special;
    c.wiring = qxval::Configure(*c.node, rng, opt, c.feeds.all);
    return c;
  }

  static std::vector<std::uint8_t> Saved(const vorn::Function& node) {
    vorn::VornOutputStream out;
    node.Save(out);
    return out.Bytes();
  }
};

// The count must be positive, because the other tests loop up to it and would pass without
// checking anything if it were zero. The indices just outside the range, -1, n and n + 1, must
// give null; the unique_ptr frees whatever a failing module returns there.
TEST_F(Validator, ExportsAnswerAndEveryIndexHasAFactory) {
  EXPECT_EQ(M().version(), 3.0);
  ASSERT_NE(M().about(), nullptr);
  EXPECT_GT(std::string(M().about()).size(), 0u);
  const int n = M().numPlugs();
  ASSERT_GT(n, 0);
  EXPECT_EQ(M().Count(), n);
  for (int i = 0; i < n; ++i) EXPECT_NE(M().Factories()[i], nullptr) << NameOf(i);
  for (int bad : {-1, n, n + 1}) EXPECT_EQ(std::unique_ptr<vorn::Plugin>(M().plugin(bad)), nullptr);
}

// Compares what a factory announces with what its nodes report, on freshly made nodes with no
// configuration. The null checks on parameters, curves and gradients cover every index below the
// reported counts, which other tests and helpers dereference directly.
TEST_F(Validator, EveryFactoryMakesNodesOfItsOwnType) {
  for (int i = 0; i < M().Count(); ++i) {
    SCOPED_TRACE(NameOf(i));
    const vorn::Plugin& f = *M().Factories()[i];
    std::unique_ptr<vorn::Function> node = M().Create(i);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(f.TypeName().empty());
    EXPECT_EQ(node->ObjectType(), f.ObjectType());
    EXPECT_EQ(node->ObjectSubType(), f.ObjectSubType());
    EXPECT_EQ(f.ObjectTypeFamily(), vorn::kFunctionFamily);
    EXPECT_EQ(f.Hidden(), 0);
    EXPECT_EQ(node->Name(), node->TypeName());
    EXPECT_EQ(node->Category(), "Nodes-Q");
    EXPECT_EQ(node->IsValidEvaluator(), 1);
    for (int p = 0; p < node->NumParams(); ++p) EXPECT_NE(node->GetParam(p), nullptr) << p;
    for (int c = 0; c < node->NumCurves(); ++c) {
      ASSERT_NE(node->GetCurve(c), nullptr) << c;
      EXPECT_GE(node->GetCurve(c)->Channels(), 1);
    }
    for (int g = 0; g < node->NumGradients(); ++g) EXPECT_NE(node->GetGradient(g), nullptr) << g;
  }
}

// Insertion into a set reports false in second when the value is already there, which is how a
// repeat shows. Factory names and node names go into separate sets, so a factory may share its
// name with its own node but not with another factory.
TEST_F(Validator, TypeIdentifiersAndNamesAreUnique) {
  std::set<std::uint32_t> ids;
  std::set<std::string> factoryNames, nodeNames;
  for (int i = 0; i < M().Count(); ++i) {
    const vorn::Plugin& f = *M().Factories()[i];
    EXPECT_TRUE(ids.insert(f.ObjectType()).second) << NameOf(i) << " repeats an identifier";
    EXPECT_TRUE(factoryNames.insert(f.TypeName()).second) << NameOf(i) << " repeats a name";
    EXPECT_TRUE(nodeNames.insert(M().Create(i)->TypeName()).second) << NameOf(i);
  }
}

// Whether a parameter's value lies in its range, both ends included, with vectors and colours
// compared component by component: one component outside fails the whole value. A NaN fails too,
// since every comparison with it is false. The cast is unchecked, so T must match p.Type(); the
// caller's switch ensures that.
template <class T>
bool Within(const vorn::Param& p) {
  const auto& s = static_cast<const vorn::SParam<T>&>(p);
  T lo, hi;
  s.GetRange(lo, hi);
  const T& v = s.Value();
  if constexpr (std::is_same_v<T, int> || std::is_same_v<T, double>) {
    return lo <= v && v <= hi;
  } else if constexpr (std::is_same_v<T, vorn::Vec3d>) {
    return lo.x <= v.x && v.x <= hi.x && lo.y <= v.y && v.y <= hi.y && lo.z <= v.z && v.z <= hi.z;
  } else if constexpr (std::is_same_v<T, vorn::Vec4d>) {
    return lo.x <= v.x && v.x <= hi.x && lo.y <= v.y && v.y <= hi.y && lo.z <= v.z && v.z <= hi.z &&
           lo.w <= v.w && v.w <= hi.w;
  } else {
    return lo.red <= v.red && v.red <= hi.red && lo.green <= v.green && v.green <= hi.green &&
           lo.blue <= v.blue && v.blue <= hi.blue;
  }
}

TEST_F(Validator, EveryDefaultLiesWithinItsRange) {
  for (int i = 0; i < M().Count(); ++i) {
    std::unique_ptr<vorn::Function> node = M().Create(i);
    for (int p = 0; p < node->NumParams(); ++p) {
      const vorn::Param& param = *node->GetParam(p);
      // Stays false when the type matches none of the cases, so a parameter of an unknown type
      // fails the test rather than slipping through.
      bool ok = false;
      switch (param.Type()) {
        case vorn::ParamType::Int:
          ok = Within<int>(param);
          break;
        case vorn::ParamType::Double:
          ok = Within<double>(param);
          break;
        case vorn::ParamType::Vec3d:
          ok = Within<vorn::Vec3d>(param);
          break;
        case vorn::ParamType::Vec4d:
          ok = Within<vorn::Vec4d>(param);
          break;
        case vorn::ParamType::Color:
          ok = Within<vorn::Color>(param);
          break;
      }
      EXPECT_TRUE(ok) << NameOf(i) << ", parameter " << p << " \"" << param.Name() << "\"";
    }
  }
}

// Many nodes of every type, destroyed out of creation order, some after their factory; a fresh
// node, before any Update, writes every part of every output.
TEST_F(Validator, NodesAreCreatedAndDestroyedIndependently) {
  std::vector<std::unique_ptr<vorn::Function>> nodes;
  for (int round = 0; round < 20; ++round)
    for (int i = 0; i < M().Count(); ++i) nodes.push_back(M().Create(i));
  for (const auto& n : nodes) ASSERT_NE(n, nullptr);
  // Every third node goes first, leaving gaps of nulls in the vector; the rest are then reversed
  // before being cleared. Nodes that shared state with their neighbours or relied on creation
  // order would show it here.
  for (std::size_t k = 0; k < nodes.size(); k += 3) nodes[k].reset();
  std::reverse(nodes.begin(), nodes.end());
  nodes.clear();

  qxval::Rng rng(7);
  for (int i = 0; i < M().Count(); ++i) {
    SCOPED_TRACE(NameOf(i));
    // Asks the export for a factory this test owns, as those in Factories() belong to the module
    // and must stay alive for the other tests.
    std::unique_ptr<vorn::Plugin> factory(M().plugin(i));
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<vorn::Function> node(factory->Create());
    ASSERT_NE(node, nullptr);
    factory.reset();  // a node does not depend on the factory that made it
    for (int k = 0; k < 10; ++k) {
      const vorn::FunContext at = qxval::DrawPoint(rng, 0);
      std::string unwritten;
      qxval::EvalAllChecked(*node, at, unwritten);
      EXPECT_EQ(unwritten, "") << qxval::Describe(at);
    }
  }
}

// The copy answers exactly what the original answers, also after the original is gone (it
// shares nothing with it). The copy is made after the original's Update and evaluated without one
// of its own: a node's cached state travels with the copy.
TEST_F(Validator, CloneEvaluatesIdenticallyInAllNineTypes) {
  for (int i = 0; i < M().Count(); ++i) {
    for (int k = 0; k < 20; ++k) {
      // The thousands give the type and the remainder the trial: type 2, trial 5 uses seed 2005.
      // With only 20 trials no two types share a seed, and the seed in a failure message is enough
      // to repeat that case.
      const std::uint64_t seed = 1000u * i + k;
      SCOPED_TRACE(NameOf(i) + ", seed " + std::to_string(seed));
      qxval::Rng rng(seed);
      Configured c = Configure(i, rng, 0.1);
      vorn::FunContext origin;
      c.node->Update(0, &origin);
      std::unique_ptr<vorn::Function> copy(c.node->Clone(0, 0));
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->ObjectType(), c.node->ObjectType());
      EXPECT_EQ(copy->Name(), c.node->Name());
      // Points and answers are recorded while the original exists, because it is destroyed before
      // the copy is first evaluated.
      std::vector<vorn::FunContext> points;
      std::vector<qxval::Outputs> expected;
      for (int s = 0; s < 30; ++s) {
        points.push_back(qxval::DrawPoint(rng, 0.05));
        expected.push_back(qxval::EvalAll(*c.node, points.back()));
      }
      // Only the original goes; c.feeds stays alive, so any node the copy still reads from remains
      // valid.
      c.node.reset();
      for (int s = 0; s < 30; ++s) {
        const qxval::Outputs got = qxval::EvalAll(*copy, points[s]);
        ASSERT_TRUE(qxval::Same(got, expected[s]))
            << qxval::Describe(points[s]) << "\n original " << qxval::Describe(expected[s])
            << "\n copy     " << qxval::Describe(got);
      }
    }
  }
}

// Save, load into a new node, save again: the same bytes, the whole stream consumed, and (wired
// and updated alike) the same answers.
TEST_F(Validator, StorageRoundTripKeepsBytesAndEvaluation) {
  for (int i = 0; i < M().Count(); ++i) {
    for (int k = 0; k < 20; ++k) {
      const std::uint64_t seed = 2000u * i + k;
      SCOPED_TRACE(NameOf(i) + ", seed " + std::to_string(seed));
      qxval::Rng rng(seed);
      Configured c = Configure(i, rng, 0.1);
      const std::vector<std::uint8_t> first = Saved(*c.node);
      std::unique_ptr<vorn::Function> loaded = M().Create(i);
      vorn::VornInputStream in(first);
      ASSERT_TRUE(loaded->Load(in));
      // Bytes left over would mean that Save and Load disagree on the layout, even if every value
      // read happened to look right.
      EXPECT_TRUE(in.AtEnd());
      // Compared before the wiring is applied: the original is already connected and the loaded
      // node has been given no feeds by the test, yet both must save to the same bytes.
      EXPECT_EQ(Saved(*loaded), first);
      c.wiring.Apply(*loaded);
      vorn::FunContext at = qxval::DrawPoint(rng, 0);
      // Both nodes are updated at the same point, so that state computed in Update cannot account
      // for a difference in the answers.
      c.node->Update(0, &at);
      loaded->Update(0, &at);
      for (int s = 0; s < 30; ++s) {
        const vorn::FunContext p = qxval::DrawPoint(rng, 0.05);
        const qxval::Outputs want = qxval::EvalAll(*c.node, p), got = qxval::EvalAll(*loaded, p);
        ASSERT_TRUE(qxval::Same(got, want))
            << qxval::Describe(p) << "\n saved  " << qxval::Describe(want) << "\n loaded "
            << qxval::Describe(got);
      }
    }
  }
}

// Every proper prefix of a valid stream is refused; the node that refused it, holding part of
// what was read, still evaluates.
TEST_F(Validator, LoadRefusesEveryTruncation) {
  for (int i = 0; i < M().Count(); ++i) {
    for (int k = 0; k < 4; ++k) {
      const std::uint64_t seed = 3000u * i + k;
      SCOPED_TRACE(NameOf(i) + ", seed " + std::to_string(seed));
      qxval::Rng rng(seed);
      Configured c = Configure(i, rng, 0.1);
      const std::vector<std::uint8_t> bytes = Saved(*c.node);
      // Lengths run from 0, the empty stream, to one byte short of the whole: a stream of 100
      // bytes gives 100 prefixes, 0 to 99. Each gets a new node, so nothing read from a shorter
      // prefix carries over.
      for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::unique_ptr<vorn::Function> node = M().Create(i);
        vorn::VornInputStream in(bytes.data(), n);
        ASSERT_FALSE(node->Load(in))
            << "accepted the first " << n << " of " << bytes.size() << " bytes";
        // The result is dropped; what counts is that evaluation after a refused load, without any
        // Update, does not crash.
        qxval::EvalAll(*node, {});
      }
      // The control case: the complete stream must load, which shows that the refusals above come
      // from the missing bytes.
      std::unique_ptr<vorn::Function> node = M().Create(i);
      vorn::VornInputStream whole(bytes);
      EXPECT_TRUE(node->Load(whole));
    }
  }
}

// The generator has a fixed seed, so the same buffers come up on every run and a failure can be
// repeated.
TEST_F(Validator, LoadRefusesRandomBytesAndOtherTypesStreams) {
  qxval::Rng rng(4000);
  for (int i = 0; i < M().Count(); ++i) {
    SCOPED_TRACE(NameOf(i));
    // Just the type identifier, written through the stream class so that its bytes are encoded as
    // in a saved node.
    const std::vector<std::uint8_t> header = [&] {
      vorn::VornOutputStream out;
      out.Write(M().Factories()[i]->ObjectType());
      return out.Bytes();
    }();
    for (int k = 0; k < 400; ++k) {
      // Half the buffers start like a stream of this type, to get past the type check.
      std::vector<std::uint8_t> bytes = k % 2 ? header : std::vector<std::uint8_t>{};
      const int n = rng.Below(300);
      for (int b = 0; b < n; ++b) bytes.push_back(static_cast<std::uint8_t>(rng.Next()));
      std::unique_ptr<vorn::Function> node = M().Create(i);
      vorn::VornInputStream in(bytes);
      ASSERT_FALSE(node->Load(in)) << "random buffer " << k;
      qxval::EvalAll(*node, {});
    }
    // Each ordered pair of different types is tried, with streams from nodes in their default
    // state. A type's own stream is skipped because it has to be accepted.
    for (int j = 0; j < M().Count(); ++j) {
      if (j == i) continue;
      std::unique_ptr<vorn::Function> node = M().Create(i);
      vorn::VornInputStream in(Saved(*M().Create(j)));
      EXPECT_FALSE(node->Load(in)) << "took the stream of " << NameOf(j);
    }
  }
}

// A damaged stream either is refused or loads a node whose own saved form loads again to the same
// bytes; either way the node evaluates.
TEST_F(Validator, DamagedStreamsLoadConsistentlyOrNotAtAll) {
  for (int i = 0; i < M().Count(); ++i) {
    SCOPED_TRACE(NameOf(i));
    qxval::Rng rng(5000u + i);
    Configured c = Configure(i, rng, 0.1);
    const std::vector<std::uint8_t> valid = Saved(*c.node);
    for (int k = 0; k < 500; ++k) {
      std::vector<std::uint8_t> bytes = valid;
      // One to three edits, each applied to the result of the one before. Edits can cancel out or
      // write back the same byte, so a damaged stream may still be valid, and the test does not
      // insist on refusal.
      for (int edits = 1 + rng.Below(3); edits > 0; --edits) {
        const std::size_t at = rng.Below(static_cast<int>(bytes.size()));
        switch (rng.Below(4)) {
          case 0:
            // Flips a single bit: 0x05 with bit 1 chosen becomes 0x07.
            bytes[at] ^= static_cast<std::uint8_t>(1u << rng.Below(8));
            break;
          case 1:
            bytes[at] = static_cast<std::uint8_t>(rng.Next());
            break;
          case 2:
            // Inserting or erasing shifts all later bytes by one place, so the fields after it are
            // read from the wrong position.
            bytes.insert(bytes.begin() + at, static_cast<std::uint8_t>(rng.Next()));
            break;
          default:
            bytes.erase(bytes.begin() + at);
        }
        // Keeps the buffer non-empty, since the next edit picks a position below its size.
        if (bytes.empty()) bytes.push_back(0);
      }
      std::unique_ptr<vorn::Function> node = M().Create(i);
      vorn::VornInputStream in(bytes);
      if (node->Load(in)) {
        // The reference is the node's own saved form, not the damaged bytes: Load may accept input
        // that Save would write differently, but from then on the form must be stable.
        const std::vector<std::uint8_t> again = Saved(*node);
        std::unique_ptr<vorn::Function> reloaded = M().Create(i);
        vorn::VornInputStream in2(again);
        ASSERT_TRUE(reloaded->Load(in2)) << "damage " << k;
        EXPECT_EQ(Saved(*reloaded), again) << "damage " << k;
      }
      // Runs for refused and accepted streams alike, so Update must also cope with a node left
      // partly filled by a failed load.
      vorn::FunContext origin;
      node->Update(0, &origin);
      qxval::EvalAll(*node, qxval::DrawPoint(rng, 0));
    }
  }
}

}  // namespace
