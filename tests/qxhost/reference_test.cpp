// The node reference against the built module: every node type, parameter, curve, gradient and
// output has an entry, every entry names something that exists (exact names and indices), list
// entries lie in their parameter's range, and each conversion rule is what the node computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "HostTest.h"
#include "base/TextWrap.h"
#include "reference/CatalogJson.h"
#include "reference/Names.h"
#include "reference/NodeReference.h"
#include "reference/ReferenceMarkdown.h"
#include "scene/Scene.h"
#include "vorn/Convert.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"

namespace {

using qxhost::Catalog;
using qxhost::NodeReference;
using qxhost::NodeText;
using qxhost::NodeType;
using qxhost::OutputRule;
using qxhost::OutputType;
using qxhosttest::TestCatalog;

// Strings keep their characters outside the object, so they need ==. For the other types == would
// fail on equal NaNs and take -0 for 0, while comparing bytes does neither. A type used here must
// have no padding, whose bytes could differ between equal values.
template <class T>
bool Same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::string>)
    return a == b;
  else
    return std::memcmp(&a, &b, sizeof a) == 0;  // bit for bit, not-a-number included
}

// Whether the node's output of type Out equals its own output of type From converted by the
// host's table, at the context.
template <class From, class Out>
bool Derived(const vorn::Function& node, const vorn::FunContext& ctx) {
  From own{};
  node.Eval(own, ctx);
  Out expected{}, actual{};
  vorn::Convert(own, expected);
  node.Eval(actual, ctx);
  return Same(expected, actual);
}

// Turns the output type known at run time into the template argument Out; From is already fixed by
// FollowsRule. A type added to OutputType needs its case here.
template <class From>
bool DerivedAs(OutputType t, const vorn::Function& node, const vorn::FunContext& ctx) {
  switch (t) {
    case OutputType::Int:
      return Derived<From, int>(node, ctx);
    case OutputType::Double:
      return Derived<From, double>(node, ctx);
    case OutputType::Vec2:
      return Derived<From, vorn::Vec2d>(node, ctx);
    case OutputType::Vec3:
      return Derived<From, vorn::Vec3d>(node, ctx);
    case OutputType::Vec4:
      return Derived<From, vorn::Vec4d>(node, ctx);
    case OutputType::Quat:
      return Derived<From, vorn::Quaternion>(node, ctx);
    case OutputType::Color:
      return Derived<From, vorn::Color>(node, ctx);
    case OutputType::ColorA:
      return Derived<From, vorn::ColorA>(node, ctx);
    case OutputType::String:
      return Derived<From, std::string>(node, ctx);
  }
  // Reached only by a value that has no case above; false makes CheckNode report it rather than
  // pass it.
  return false;
}

// The rule names the type converted from: V is Vec3d, D is double and C is Color. An output marked
// Own has no source to be compared with, so it passes.
bool FollowsRule(OutputRule r, OutputType t, const vorn::Function& node,
                 const vorn::FunContext& ctx) {
  switch (r) {
    case OutputRule::V:
      return DerivedAs<vorn::Vec3d>(t, node, ctx);
    case OutputRule::D:
      return DerivedAs<double>(t, node, ctx);
    case OutputRule::C:
      return DerivedAs<vorn::Color>(t, node, ctx);
    case OutputRule::Own:
      return true;
  }
  return false;
}

// The same pairing as in FollowsRule, as an OutputType; the two must be changed together. Own
// would come out as Color here, so CheckNode skips Own before it calls this.
OutputType SourceOf(OutputRule r) {
  return r == OutputRule::V   ? OutputType::Vec3
         : r == OutputRule::D ? OutputType::Double
                              : OutputType::Color;
}

// Sets every parameter to a value drawn from the generator, inside its range, so that the rules
// are tried away from the defaults.
void Scramble(vorn::Function& node, std::mt19937& rng) {
  std::uniform_real_distribution<double> real(-3, 3);
  for (int i = 0; i < node.NumParams(); ++i) {
    // A reference, so Set changes the node itself. Each static_cast below relies on the case label
    // having matched the parameter's type.
    vorn::Param& p = *node.GetParam(i);
    switch (p.Type()) {
      case vorn::ParamType::Int: {
        auto& ip = static_cast<vorn::SParam<int>&>(p);
        int lo, hi;
        ip.GetRange(lo, hi);
        // Small whole numbers from 0 up, inside the range whatever it is.
        const int from = std::clamp(0, lo, hi);
        // A range of 2 to 3 gives from = 2 and to = 3; a range of -5 to 100 gives 0 to 12. The sum
        // is formed as long long because from + 12 could overflow an int when the range starts
        // near its top.
        const int to = static_cast<int>(std::min<long long>(hi, from + 12LL));
        std::uniform_int_distribution<int> whole(from, to);
        ip.Set(whole(rng));
        break;
      }
      // Only int parameters are asked for their range; real ones and their components are drawn
      // from -3 up to 3.
      case vorn::ParamType::Double:
        static_cast<vorn::SParam<double>&>(p).Set(real(rng));
        break;
      case vorn::ParamType::Vec3d:
        // Values in braces are evaluated left to right, so the components take their draws in a
        // fixed order and a failing state comes back on the next run.
        static_cast<vorn::SParam<vorn::Vec3d>&>(p).Set({real(rng), real(rng), real(rng)});
        break;
      case vorn::ParamType::Vec4d:
        static_cast<vorn::SParam<vorn::Vec4d>&>(p).Set(
            {real(rng), real(rng), real(rng), real(rng)});
        break;
      case vorn::ParamType::Color:
        static_cast<vorn::SParam<vorn::Color>&>(p).Set({real(rng), real(rng), real(rng)});
        break;
    }
  }
}

// What is wrong with the reference for one node type, one line each.
void CheckNode(const Catalog& catalog, const NodeType& t, const NodeText& text,
               std::vector<std::string>& problems) {
  // Put before every message, so that a line in the joined report still tells which node it is
  // about.
  const std::string who = qxhost::FormatTypeId(t.id) + " (\"" + t.nodeName + "\")";
  auto problem = [&](const std::string& what) { problems.push_back(who + ": " + what); };
  if (text.name != t.nodeName) problem("the entry is named \"" + text.name + "\"");
  // A fresh node of this type: its names and counts are checked first, while the loop at the end
  // changes its parameters.
  const std::unique_ptr<vorn::Function> node = catalog.Create(t);

  // Each item of the node exactly once, under its exact name; nothing beyond.
  auto items = [&](const char* what, int count, const std::function<std::string(int)>& nameOf,
                   const auto& entries, const auto& entryName) {
    // Counts the entries for each index, so that one pass finds both missing and repeated ones.
    std::vector<int> seen(count, 0);
    for (const auto& e : entries) {
      // Must come before seen is touched, as the index is used there without a further check. An
      // entry moved from index 1 to 2 in a node of two parameters is reported twice: 2 does not
      // exist, and 1 has 0 entries.
      if (e.index < 0 || e.index >= count) {
        problem(std::string(what) + " " + std::to_string(e.index) + " (\"" + entryName(e) +
                "\") does not exist");
        continue;
      }
      ++seen[e.index];
      // A wrong name is reported, yet the entry still counts for its index, so one misspelling
      // does not also show up as a missing entry.
      if (entryName(e) != nameOf(e.index))
        problem(std::string(what) + " " + std::to_string(e.index) + " is \"" + nameOf(e.index) +
                "\", the entry says \"" + entryName(e) + "\"");
    }
    for (int i = 0; i < count; ++i)
      if (seen[i] != 1)
        problem(std::string(what) + " " + std::to_string(i) + " (\"" + nameOf(i) + "\") has " +
                std::to_string(seen[i]) + " entries");
  };
  items(
      "parameter", node->NumParams(), [&](int i) { return node->GetParam(i)->Name(); }, text.params,
      [](const qxhost::ParamText& p) { return p.name; });
  items(
      "curve", node->NumCurves(), [&](int i) { return node->GetCurve(i)->Caption(); }, text.curves,
      [](const qxhost::CurveText& c) { return c.caption; });
  items(
      "gradient", node->NumGradients(), [&](int i) { return node->GetGradient(i)->Caption(); },
      text.gradients, [](const qxhost::GradientText& g) { return g.caption; });

  // List entries: int parameters, values unique and inside the parameter's range.
  for (const qxhost::ParamText& p : text.params) {
    // A bad index has already been reported by items above; here it is passed over so that
    // GetParam is not called with it.
    if (!p.entries || p.index < 0 || p.index >= node->NumParams()) continue;
    const vorn::Param& param = *node->GetParam(p.index);
    // The cast to SParam<int> below holds only for an int parameter, so any other type is reported
    // and left.
    if (param.Type() != vorn::ParamType::Int) {
      problem("parameter \"" + p.name + "\" is not an int but has list entries");
      continue;
    }
    int lo, hi;
    static_cast<const vorn::SParam<int>&>(param).GetRange(lo, hi);
    std::set<int> values;
    for (const qxhost::ListEntry& e : *p.entries) {
      // Both ends belong to the range: with 2 to 3, an entry of 3 passes and one of 4 is reported.
      if (e.value < lo || e.value > hi)
        problem("list entry " + std::to_string(e.value) + " (\"" + e.label + "\") of \"" + p.name +
                "\" is outside its range " + std::to_string(lo) + " to " + std::to_string(hi));
      if (!values.insert(e.value).second)
        problem("list entry " + std::to_string(e.value) + " of \"" + p.name + "\" twice");
    }
  }

  // The names a scene may use: keys and aliases never clash.
  std::set<std::string> names;
  // One set takes keys and aliases in the order of the parameters. An alias equal to an earlier
  // name is reported as taken; if the equal key comes later, the message is that two parameters
  // have that name.
  for (const qxhost::ParamNames& n : qxhost::ParamNamesOf(*node, &text)) {
    if (!names.insert(n.key).second) problem("two parameters are called \"" + n.key + "\"");
    for (const std::string& a : n.aliases)
      if (!names.insert(a).second) problem("the alias \"" + a + "\" is taken");
  }

  // The rules: the natural output is computed, and every derived output is its source
  // converted by the host's table, bit for bit, at scrambled states and positions.
  if (text.Output(text.natural).rule != OutputRule::Own)
    problem(std::string("the natural output ") + qxhost::OutputTypeName(text.natural) +
            " is marked as derived");
  // A fixed seed, set anew for each node type, so a node's states do not depend on which nodes
  // were checked before it.
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> where(-2000, 2000);
  // Outputs already reported. Without it one wrong rule could give a line for each of the 40
  // states.
  std::set<OutputType> wrong;
  for (int state = 0; state < 40; ++state) {
    // State 0 keeps the defaults, so the node is also checked as it is created.
    if (state > 0) Scramble(*node, rng);
    vorn::FunContext ctx{where(rng), where(rng), where(rng)};
    // Runs after the parameters have changed and before any Eval of this state. Both evaluations
    // in Derived then see the same updated node at the same position.
    node->Update(0, &ctx);
    for (const OutputType o : qxhost::kAllOutputTypes) {
      const OutputRule r = text.Output(o).rule;
      // Own must be passed over here: it claims no source, and SourceOf has no answer for it.
      if (r == OutputRule::Own || wrong.count(o)) continue;
      const std::string name = qxhost::OutputTypeName(o);
      // A rule may lead only to an output that the node computes itself, never to another derived
      // one. If vec3 is itself derived, an output marked V is reported here and its values are not
      // compared.
      if (text.Output(SourceOf(r)).rule != OutputRule::Own) {
        problem("output " + name + " is derived by " + qxhost::RuleText(r) +
                " from an output the entry does not mark as computed");
        wrong.insert(o);
      } else if (!FollowsRule(r, o, *node, ctx)) {
        problem("output " + name + " does not follow the " + qxhost::RuleText(r) + " rule");
        wrong.insert(o);
      }
    }
  }
}

// Looks both ways: the first loop finds catalog types without an entry and checks those that have
// one; the second finds entries whose identifier belongs to no type.
std::vector<std::string> Problems(const Catalog& catalog, const NodeReference& reference) {
  std::vector<std::string> problems;
  for (const NodeType& t : catalog.Types()) {
    if (const NodeText* text = reference.Find(t.id))
      CheckNode(catalog, t, *text, problems);
    else
      problems.push_back(qxhost::FormatTypeId(t.id) + " (\"" + t.nodeName + "\"): no entry");
  }
  for (const NodeText& n : reference.Nodes()) {
    bool exists = false;
    for (const NodeType& t : catalog.Types()) exists = exists || t.id == n.typeId;
    if (!exists)
      problems.push_back(n.file + ": " + qxhost::FormatTypeId(n.typeId) + " (\"" + n.name +
                         "\") is no node type");
  }
  return problems;
}

// Joined into one string, so that a failed test prints the whole list and ReferenceFault can
// search it for a part of a message.
std::string Lines(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

TEST(NodeReference, DescribesEveryNodeOfTheCatalogExactly) {
  const std::vector<std::string> problems = Problems(TestCatalog(), NodeReference::Builtin());
  EXPECT_TRUE(problems.empty()) << Lines(problems);
  // The module's eleven and the host's own are all described.
  EXPECT_GE(NodeReference::Builtin().Nodes().size(), 12u);
}

// The checker itself: each fault put into the module's file is found.
struct Fault {
  const char* name;
  // Changes the parsed file in place, before it is written out again and read as a reference.
  std::function<void(nlohmann::ordered_json&)> apply;
  // Only this part has to occur, so further problems caused by the same fault do no harm.
  const char* found;  // a part of the problem reported
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Fault.
// Without it the parameter would be printed as raw bytes.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class ReferenceFault : public ::testing::TestWithParam<Fault> {};

TEST_P(ReferenceFault, IsFound) {
  // Filled completely before sources is built from it, so no later growth can move a string that a
  // source may refer to.
  std::vector<std::string> texts;
  std::vector<qxhost::ReferenceSource> sources;
  for (const qxhost::ReferenceSource& s : qxhost::BuiltinReferenceSources()) {
    // Only this file is changed; the others are copied as they are. Each source adds exactly one
    // text, so index i below still pairs a text with its own name.
    if (s.name == "module_nodes.json") {
      nlohmann::ordered_json doc = nlohmann::ordered_json::parse(s.text);
      GetParam().apply(doc);
      texts.push_back(doc.dump());
    } else {
      texts.emplace_back(s.text);
    }
  }
  ASSERT_FALSE(texts.empty());
  for (std::size_t i = 0; i < texts.size(); ++i)
    sources.push_back({qxhost::BuiltinReferenceSources()[i].name, texts[i]});
  // The changed data must still load. These faults are ones that only a comparison with the
  // catalog can show, and an exception here would fail the test.
  const NodeReference reference(sources);
  const std::string found = Lines(Problems(TestCatalog(), reference));
  EXPECT_NE(found.find(GetParam().found), std::string::npos) << found;
}

using J = nlohmann::ordered_json;
// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// Erasing from an array goes by position, but entries carry their own index: with the one at
// position 5 gone, the later ones keep their numbers and only parameter 5 is reported as missing.
INSTANTIATE_TEST_SUITE_P(
    Checker, ReferenceFault,
    ::testing::Values(
        Fault{"NodeMissing", [](J& d) { d.erase("0x92512353"); },
              "0x92512353 (\"Twister\"): no entry"},
        Fault{"NoSuchNode",
              [](J& d) {
                d["0x92512347"] = d["0x92512354"];
                d.erase("0x92512354");
              },
              "0x92512347 (\"Cross Product\") is no node type"},
        Fault{"ParamMissing", [](J& d) { d["0x92512350"]["params"].erase(5); },
              "parameter 5 (\"Color\") has 0 entries"},
        Fault{"ParamNameInexact",
              [](J& d) { d["0x92512353"]["params"][3]["name"] = "Inner Radius"; },
              "parameter 3 is \"Inner radius\", the entry says \"Inner Radius\""},
        Fault{"ParamIndexBeyond", [](J& d) { d["0x92512354"]["params"][1]["index"] = 2; },
              "parameter 2 (\"CrossProd 2\") does not exist"},
        Fault{"CurveMissing", [](J& d) { d["0x92512342"]["curves"].erase(2); },
              "curve 2 (\"W3\") has 0 entries"},
        Fault{"CurveCaptionInexact",
              [](J& d) { d["0x92512353"]["curves"][0]["caption"] = "axial"; },
              "curve 0 is \"Axial\""},
        Fault{"GradientMissing", [](J& d) { d["0x92512343"]["gradients"].erase(3); },
              "gradient 3 (\"W color\") has 0 entries"},
        Fault{"ListEntryOutOfRange",
              [](J& d) { d["0x92512342"]["params"][3]["entries"][1]["value"] = 4; },
              "list entry 4 (\"sphere\")"},
        Fault{"AliasClash", [](J& d) { d["0x92512342"]["params"][3]["alias"] = "Subdivision"; },
              "the alias \"Subdivision\" is taken"},
        Fault{"WrongRule", [](J& d) { d["0x92512348"]["outputs"]["colora"]["rule"] = "D"; },
              "output colora does not follow the D rule"},
        Fault{"RuleFromUncomputed", [](J& d) { d["0x92512354"]["outputs"]["int"]["rule"] = "C"; },
              "output int is derived by C from an output the entry does not mark as computed"},
        Fault{"NaturalDerived", [](J& d) { d["0x92512346"]["natural"] = "vec3"; },
              "the natural output vec3 is marked as derived"},
        Fault{"NodeNameInexact", [](J& d) { d["0x92512342"]["name"] = "Hexagonal lattice 3D(1)"; },
              "the entry is named \"Hexagonal lattice 3D(1)\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Shape errors of the data itself name the file and the place.
// Scenes load with the aliases taken from the reference when qxhost was built: the same as the
// parsed reference gives, node by node.
TEST(NodeReference, BuiltAliasesAreTheReferences) {
  // Multisets, so the order in which the two lists give their aliases does not matter, but an
  // alias listed twice on one side only still shows.
  std::multiset<std::tuple<std::uint32_t, int, std::string>> parsed, built;
  for (const NodeText& n : NodeReference::Builtin().Nodes())
    for (const qxhost::ParamText& p : n.params)
      if (!p.alias.empty()) parsed.emplace(n.typeId, p.index, p.alias);
  for (const qxhost::ParamAlias& a : qxhost::BuiltinParamAliases())
    built.emplace(a.typeId, a.index, a.alias);
  // Two empty sets would be equal, so this keeps the comparison from passing on nothing.
  EXPECT_FALSE(parsed.empty());
  EXPECT_EQ(built, parsed);
}

TEST(NodeReference, RefusesMalformedData) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each message is a part of the error, beginning with file and place; the place of the document
  // itself is a dot. The entry with "nome" also lacks a name, yet the unknown key is what must be
  // reported, as that points to the misspelling.
  const Case cases[] = {
      {"[]", "x.json: .: an object of node entries"},
      {"{\"12\": {}}", "x.json: 12: a key is a type identifier"},
      {"{\"0x1\": {\"name\": \"n\"}}", "x.json: 0x1: missing \"summary\""},
      {"{\"0x1\": {\"name\": \"n\", \"summary\": \"s\", \"natural\": \"vec5\"}}",
       "x.json: 0x1.natural: one of int, double"},
      {"{\"0x1\": {\"nome\": 1}}", "x.json: 0x1: unknown key \"nome\""},
  };
  for (const Case& c : cases) {
    const qxhost::ReferenceSource src{"x.json", c.text};
    try {
      const NodeReference r(std::span<const qxhost::ReferenceSource>(&src, 1));
      // Unlike FAIL, this does not leave the test, so the remaining cases are still tried.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const qxhost::ReferenceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A type in two files.
  const std::string entry =
      nlohmann::ordered_json::parse(qxhost::BuiltinReferenceSources()[0].text).begin()->dump();
  // The identifier and body of a real entry, so each document is good by itself and only its
  // second appearance can be refused.
  const std::string id =
      nlohmann::ordered_json::parse(qxhost::BuiltinReferenceSources()[0].text).begin().key();
  const std::string doc = "{\"" + id + "\": " + entry + "}";
  // The sources are read in order, so b.json is the one refused and the message names a.json,
  // where the type was first described.
  const qxhost::ReferenceSource two[] = {{"a.json", doc}, {"b.json", doc}};
  try {
    const NodeReference r(two);
    ADD_FAILURE() << "a type described twice was accepted";
  } catch (const qxhost::ReferenceError& e) {
    EXPECT_NE(std::string(e.what()).find("is described in a.json too"), std::string::npos)
        << e.what();
  }
}

}  // namespace

namespace {

// The catalog is made from the module's factories, so module has to be declared first. Being
// static, both are built on the first call and destroyed in reverse order, the catalog before the
// module. The JSON is made anew on every call.
std::string CatalogueText() {
  static const qxhost::PluginModule module(QX_MODULE_PATH);
  static const Catalog catalog(module.Factories());
  return qxhost::CatalogJson(module, catalog, NodeReference::Builtin());
}

TEST(NodeReference, CatalogueHasEveryTextAndTheSceneNames) {
  const auto doc = nlohmann::json::parse(CatalogueText());
  EXPECT_EQ(doc["format"], qxhost::kCatalogFormat);
  EXPECT_EQ(doc["outputTypes"].size(), 9u);
  // Asserted rather than expected: a wrong count ends the test before the nodes are gone through
  // one by one.
  ASSERT_EQ(doc["nodes"].size(), TestCatalog().Types().size());
  for (const auto& n : doc["nodes"]) {
    const std::string who = n["name"];
    EXPECT_FALSE(n["summary"].get<std::string>().empty()) << who;
    ASSERT_EQ(n["outputs"].size(), 9u) << who;
    // Every node lists all nine outputs in the order of outputTypes, so a reader of the catalogue
    // may find an output by position.
    for (std::size_t i = 0; i < 9; ++i) {
      EXPECT_EQ(n["outputs"][i]["type"], doc["outputTypes"][i]) << who;
      EXPECT_FALSE(n["outputs"][i]["text"].get<std::string>().empty()) << who;
    }
    for (const auto& p : n["params"]) EXPECT_FALSE(p["text"].get<std::string>().empty()) << who;
    for (const auto& c : n["curves"]) {
      EXPECT_FALSE(c["input"].get<std::string>().empty()) << who;
      // One list of points for each channel of the curve.
      EXPECT_EQ(c["points"].size(), c["channels"].get<std::size_t>()) << who;
    }
    for (const auto& g : n["gradients"]) EXPECT_FALSE(g["text"].get<std::string>().empty());
  }
}

// A few fields exactly, for the types whose layout is unusual.
TEST(NodeReference, CatalogueFieldsOfTheLatticeAndMultiBlend) {
  const auto doc = nlohmann::json::parse(CatalogueText());
  // Returns a copy of the node. For an unknown identifier it records the failure and returns a
  // null value, so both returns have the same type.
  auto node = [&](const char* id) {
    for (const auto& n : doc["nodes"])
      if (n["typeId"] == id) return n;
    ADD_FAILURE() << id;
    return nlohmann::json();
  };
  const auto hex = node("0x92512342");
  EXPECT_EQ(hex["factoryName"], "Hexagonal lattice 3D(1)");
  EXPECT_EQ(hex["origin"], "module");
  EXPECT_EQ(hex["registryIndex"], 0);
  EXPECT_EQ(hex["natural"], "vec3");
  const auto mode = hex["params"][3];
  // The key is the parameter's own name, kept exactly as the module spells it. The alias from the
  // reference gives scenes a shorter way to write it, which the SceneNames test below uses.
  EXPECT_EQ(mode["key"], "(2=plane, 3=sphere)(how to make list box]");
  EXPECT_EQ(mode["aliases"], nlohmann::json::array({"Mode"}));
  EXPECT_EQ(mode["range"], nlohmann::json::array({2, 3}));
  EXPECT_EQ(mode["widgetKind"], 0);
  EXPECT_EQ(mode["pluggable"], false);
  EXPECT_EQ(mode["entries"][1]["label"], "sphere");
  // Compared with nullptr, the field has to be JSON null: this parameter has no range to show,
  // unlike the int one above.
  EXPECT_EQ(hex["params"][0]["range"], nullptr);
  EXPECT_EQ(hex["params"][0]["widgetKind"], nullptr);
  // Compared exactly, so the number must keep every bit when written as text and read back.
  EXPECT_EQ(hex["curves"][0]["inputRange"][1], 1 / std::sqrt(3.0));
  EXPECT_EQ(hex["outputs"][0]["rule"], "D");

  const auto mb = node("0x92512350");
  EXPECT_EQ(mb["layoutVersion"], 2);
  EXPECT_EQ(mb["params"][2]["key"], "Weight 1");
  // Weight k is at index 2k and Color k at 2k + 1, so Color 8 is parameter 17. The key has the
  // number, while name stays the bare display name that several parameters share.
  EXPECT_EQ(mb["params"][17]["key"], "Color 8");
  EXPECT_EQ(mb["params"][17]["name"], "Color");
  EXPECT_EQ(mb["params"][2]["default"], -10000);
  EXPECT_EQ(mb["params"][0]["key"], "Smoothness");

  const auto host = node("0x51480001");
  EXPECT_EQ(host["origin"], "host");
  // The registry index counts places in the module, so a node of the host has null here.
  EXPECT_EQ(host["registryIndex"], nullptr);
}

// list's and info's "natural output" comes from the data: the natural type, then what else the
// node computes itself, all or all but one of the others named shortly.
TEST(NodeReference, NaturalOutputTextFollowsTheRules) {
  // There are nine output types, so a natural one leaves eight others. With all eight computed the
  // text says "every other type", with seven it names the one left out, and with fewer it lists
  // those that are computed.
  const struct {
    std::uint32_t id;
    const char* text;
  } cases[] = {
      {0x92512354, "Vec3d"},                       // nothing else computed
      {0x92512342, "Vec3d (also double, Vec2d)"},  // some others
      {0x92512348, "double (also Vec2d, Vec3d, Vec4d, Quaternion, ColorA)"},
      {0x92512350, "Color (also every other type)"},             // all eight others
      {0x92512345, "Vec4d (also every other type but string)"},  // all but one
  };
  for (const auto& c : cases) {
    const NodeText* text = NodeReference::Builtin().Find(c.id);
    ASSERT_NE(text, nullptr) << qxhost::FormatTypeId(c.id);
    EXPECT_EQ(qxhost::NaturalOutputText(text), c.text) << qxhost::FormatTypeId(c.id);
  }
  // A node without an entry has a null text, and that must give a word to print.
  EXPECT_EQ(qxhost::NaturalOutputText(nullptr), "unknown");
}

// docs/nodes.md is made from the catalogue; it must be the page the data makes today, and
// every module node must have its example scene and picture.
TEST(NodeReference, NodesPageIsInStepWithTheData) {
  const std::filesystem::path root = QX_SOURCE_DIR;
  const std::string page = qxhost::NodesMarkdown(CatalogueText());
  // The whole page is compared, so any change to the data or the layout requires the file to be
  // made again.
  EXPECT_EQ(qxhosttest::ReadText(root / "docs" / "nodes.md"), page)
      << "docs/nodes.md is stale: run build/bin/qxhost info --markdown > docs/nodes.md";
  for (const NodeType& t : TestCatalog().Types()) {
    // The host's own nodes are passed over: the gallery picture and example scene are required
    // only of the module's.
    if (t.host) continue;
    const std::string name = qxhost::ExampleName(t.factoryName);
    EXPECT_NE(page.find("(gallery/" + name + ".png)"), std::string::npos) << name;
    EXPECT_TRUE(std::filesystem::exists(root / "docs" / "gallery" / (name + ".png"))) << name;
    const std::filesystem::path scene = root / "examples" / (name + ".json");
    // Has to hold before the scene is read in the next check.
    ASSERT_TRUE(std::filesystem::exists(scene)) << scene;
    // The quotes are part of the search, so a longer name that merely contains this one does not
    // count.
    EXPECT_NE(qxhosttest::ReadText(scene).find("\"" + t.factoryName + "\""), std::string::npos)
        << scene << " does not use " << t.factoryName;
  }
}

// Letters become lower case and each run of other characters one underscore, with none left at the
// end: "3D(1)" gives "3d_1".
TEST(NodeReference, ExampleNames) {
  EXPECT_EQ(qxhost::ExampleName("Hexagonal lattice 3D(1)"), "node_hexagonal_lattice_3d_1");
  EXPECT_EQ(qxhost::ExampleName("Curve3"), "node_curve3");
  EXPECT_EQ(qxhost::ExampleName("W Distortion"), "node_w_distortion");
}

}  // namespace

namespace {

TEST(Names, RepeatedDisplayNamesAreNumberedFromOne) {
  // A name that occurs once stays bare. A repeated one is numbered from its first occurrence on,
  // so no parameter is called plain "Weight".
  const std::vector<std::string> names = {"Smoothness", "Weight", "Color", "Weight", "Color"};
  EXPECT_EQ(qxhost::SceneKeys(names),
            (std::vector<std::string>{"Smoothness", "Weight 1", "Color 1", "Weight 2", "Color 2"}));
}

TEST(Names, LookUp) {
  const std::vector<std::string> names = {"Position", "Weight", "Weight", "Inner radius"};
  // Runs parallel to names: the list at index 3 belongs to "Inner radius".
  const std::vector<std::vector<std::string>> aliases = {{}, {}, {}, {"Inner"}};
  struct Case {
    const char* key;
    int index;
    // Indices of all parameters sharing the bare name that was asked for; index is then -1,
    // because none of them can be preferred.
    std::vector<int> repeated;
    std::vector<std::string> suggestions;
  };
  // Matching is exact, and case counts: "position" finds nothing and only brings up "Position" as
  // a suggestion. "Elevation" is close to no name, so it gets no suggestion at all.
  const Case cases[] = {
      {"Position", 0, {}, {}},
      {"Weight 2", 2, {}, {}},
      {"Inner", 3, {}, {}},
      {"Weight", -1, {1, 2}, {}},
      {"Inner Radius", -1, {}, {"Inner radius"}},
      {"position", -1, {}, {"Position"}},
      {"Wieght 1", -1, {}, {"Weight 1"}},
      {"Weight 3", -1, {}, {"Weight 1", "Weight 2"}},
      {"Elevation", -1, {}, {}},
  };
  for (const Case& c : cases) {
    const qxhost::NameLookup r = qxhost::LookUpName(c.key, names, aliases);
    EXPECT_EQ(r.index, c.index) << c.key;
    EXPECT_EQ(r.repeated, c.repeated) << c.key;
    EXPECT_EQ(r.suggestions, c.suggestions) << c.key;
  }
}

TEST(Names, DidYouMean) {
  EXPECT_EQ(qxhost::DidYouMean(std::vector<std::string>{}), "");
  EXPECT_EQ(qxhost::DidYouMean(std::vector<std::string>{"A"}), ": did you mean \"A\"?");
  EXPECT_EQ(qxhost::DidYouMean(std::vector<std::string>{"A", "B", "C"}),
            ": did you mean \"A\", \"B\" or \"C\"?");
}

TEST(TextWrap, WrapsWordsWithAHangingIndent) {
  // The width includes the indent. "  one two" has 9 characters and "three" would make it 15, so
  // the line breaks. The 4 counts from the start of the line, not from the first line's two
  // blanks.
  EXPECT_EQ(qxhost::Wrap("one two three four", 10, "  ", 4), "  one two\n    three\n    four\n");
  // A word longer than the width is not cut; it gets a line to itself.
  EXPECT_EQ(qxhost::Wrap("averyveryverylongword x", 8, "", 2), "averyveryverylongword\n  x\n");
  EXPECT_EQ(qxhost::Wrap("", 10, "- ", 2), "- \n");
  // Runs of blanks become one, even where nothing has to wrap.
  EXPECT_EQ(qxhost::Wrap("a  b", 80, "", 0), "a b\n");
}

}  // namespace

namespace {

// The same Multi Blend and lattice, once by the host's names and once by indices: every output
// type at every point is the same text, bit for bit.
TEST(SceneNames, NumberedNamesAndAliasesEvaluateAsIndices) {
  // Weight 3 follows the lattice in plane mode, so that the blend changes over space.
  std::string byName, byIndex;
  // Both strings get the same values and differ only in their keys: for k = 3, "Weight 3" and
  // "Color 3" on one side are "6" and "7" on the other. Each pair starts with a comma because it
  // follows Smoothness in the scene.
  for (int k = 1; k <= 8; ++k) {
    // The text is rounded to six decimals, but both scenes receive the same text and therefore the
    // same number.
    const std::string c = std::to_string(0.1 * k);
    const std::string colour = "[" + c + ", 0.5, " + std::to_string(1 - 0.1 * k) + "]";
    const std::string w = k == 3 ? "{\"node\": \"hex\"}" : std::to_string(0.25 * k);
    byName += ", \"Weight " + std::to_string(k) + "\": " + w + ", \"Color " + std::to_string(k) +
              "\": " + colour;
    byIndex += ", \"" + std::to_string(2 * k) + "\": " + w + ", \"" + std::to_string(2 * k + 1) +
               "\": " + colour;
  }
  // The mode key is passed in as well, so the lattice is also set once through its alias and once
  // by index 3.
  auto scene = [](const std::string& pairs, const char* mode) {
    return "{\"format\": 1, \"nodes\": {\"p\": {\"type\": \"Sample position\"}, "
           "\"hex\": {\"type\": \"Hexagonal lattice 3D(1)\", \"params\": {\"Position\": "
           "{\"node\": \"p\"}, \"" +
           std::string(mode) +
           "\": 2}}, \"mix\": {\"type\": \"Multi Blend\", \"params\": {\"Smoothness\": 1.5" +
           pairs + "}}}, \"output\": \"mix\"}";
  };
  const qxhost::Scene named =
      qxhost::ParseScene(scene(byName, "Mode"), "named.json", TestCatalog());
  const qxhost::Scene indexed =
      qxhost::ParseScene(scene(byIndex, "3"), "indexed.json", TestCatalog());
  const qxhost::SceneNode* hex = named.Find("hex");
  ASSERT_NE(hex, nullptr);
  // Shows that the alias reached parameter 3. The comparison below could not tell if both scenes
  // had missed it.
  EXPECT_EQ(static_cast<const vorn::SParam<int>&>(*hex->fn->GetParam(3)).Value(), 2);
  // Colours seen over the points. If the blend were constant, the two scenes could agree without
  // the names having been tested.
  std::set<std::string> distinct;
  for (const OutputType t : qxhost::kAllOutputTypes)
    for (double x = -3; x <= 3; x += 0.37) {
      const vorn::FunContext ctx{x, 0.61 * x + 0.2, 5};
      std::string a, b;
      // Each scene is prepared again before each evaluation, so both are in the same state when
      // their texts are compared.
      named.Prepare();
      qxhost::AppendResult(named.Output(), t, ctx, a);
      indexed.Prepare();
      qxhost::AppendResult(indexed.Output(), t, ctx, b);
      EXPECT_EQ(a, b) << qxhost::OutputTypeName(t) << " at x = " << x;
      if (t == OutputType::Color) distinct.insert(a);
    }
  EXPECT_GT(distinct.size(), 5u) << "the scene should vary over the points";
}

}  // namespace
