// qxhost info as a user reads it: every node type's descriptions in the terminal text (wrapped
// to 80 columns when standard output is no terminal), the JSON catalogue and the reference page.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "HostTest.h"
#include "RunHost.h"

namespace {

using qxhosttest::RunHost;
using qxhosttest::RunResult;

// The checks are EXPECT, since gtest's ASSERT macros need a function returning void. A failed run
// still reaches parse, which throws on output that is not JSON and so ends the calling test.
nlohmann::json Catalogue(const std::vector<std::string>& args) {
  const RunResult r = RunHost(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return nlohmann::json::parse(r.out);
}

// Whether `text` has a line that starts with `start`.
bool HasLineStarting(const std::string& text, const std::string& start) {
  // rfind from position 0 can match only at the very start, which covers the first line; later
  // lines are found by the newline before them.
  return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

// The JSON catalogue drives the checks: each node it lists is run again as text, and each entry
// must appear there. A new node is therefore covered without a new case, though the module count
// at the end may need changing.
TEST(Info, DescribesEveryOutputParameterCurveAndGradientOfEveryNode) {
  const nlohmann::json doc = Catalogue({"info", "--json"});
  int module = 0;
  for (const auto& n : doc["nodes"]) {
    module += n["origin"] == "module";
    const std::string id = n["typeId"];
    const RunResult r = RunHost({"info", id});
    ASSERT_EQ(r.status, 0) << id << ": " << r.err;
    const std::string& out = r.out;
    // The summary, wrapped: its first words open the paragraph after the header.
    const std::string summary = n["summary"];
    // Thirty characters after the indent of two end at column 32, well short of the wrap at 80, so
    // no line break can fall inside the compared part.
    EXPECT_NE(out.find("\n\n  " + summary.substr(0, 30)), std::string::npos) << id;
    // The type name goes into the pattern unescaped, so it must hold no regex metacharacters. The
    // closing \\S demands a description after the origin column.
    for (const auto& o : n["outputs"])
      EXPECT_TRUE(std::regex_search(out, std::regex("\n  " + o["type"].get<std::string>() +
                                                    " +(computed|from [a-z0-9]+) +\\S")))
          << id << " " << o["type"];
    for (const auto& p : n["params"]) {
      std::string head =
          "  " + std::to_string(p["index"].get<int>()) + " \"" + p["key"].get<std::string>() + "\"";
      // Aliases must be printed in the catalogue's order, since the head is compared as one
      // string.
      for (const auto& a : p["aliases"]) head += ", also \"" + a.get<std::string>() + "\"";
      const std::string text = p["text"];
      // Only the first word is compared, because wrapping may break the line after it. A text of
      // one word gives npos, and substr then takes all of it.
      EXPECT_TRUE(HasLineStarting(out, head + ": " + text.substr(0, text.find(' '))))
          << id << " " << head << "\n"
          << out;
    }
    for (const auto& c : n["curves"])
      EXPECT_TRUE(HasLineStarting(out, "  " + std::to_string(c["index"].get<int>()) + " \"" +
                                           c["caption"].get<std::string>() + "\": input: "))
          << id;
    for (const auto& g : n["gradients"])
      EXPECT_TRUE(HasLineStarting(out, "  " + std::to_string(g["index"].get<int>()) + " \"" +
                                           g["caption"].get<std::string>() + "\": "))
          << id;
    for (const auto& note : n["notes"]) {
      const std::string text = note;
      EXPECT_TRUE(HasLineStarting(out, "  - " + text.substr(0, text.find(' ')))) << id;
    }
    // Wrapped text stays within 80 columns; only table rows may be wider.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // Two spaces after the number mark a table row. A parameter line such as `  17 "Color 8": `
      // has one, so it is still held to the limit.
      const bool tableRow = std::regex_search(line, std::regex("^  (index|[0-9]+)  "));
      if (!tableRow) {
        EXPECT_LE(line.size(), 80u) << id << ": " << line;
      }
    }
  }
  EXPECT_EQ(module, 11);
}

TEST(Info, TheLatticeShowsItsModeAliasAndEntries) {
  const RunResult r = RunHost({"info", "Hexagonal lattice 3D(1)"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A plain find, because this key has unbalanced brackets that a regex would misread.
  EXPECT_NE(r.out.find("\n  3 \"(2=plane, 3=sphere)(how to make list box]\", also \"Mode\": "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Entries: 2 = plane, 3 = sphere."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  int     from double  "), std::string::npos) << r.out;
  const RunResult mb = RunHost({"info", "Multi Blend"});
  EXPECT_NE(mb.out.find("\n  17 \"Color 8\": "), std::string::npos) << mb.out;
}

// A name in another case is the type it fits when it fits one; a name that fits none is refused.
TEST(Info, ANameInAnotherCaseThatFitsOneTypeIsThatType) {
  const RunResult exact = RunHost({"info", "Multi Blend"});
  ASSERT_EQ(exact.status, 0) << exact.err;
  for (const char* key : {"multi blend", "MULTI BLEND", "hexagonal LATTICE 3d(1)"}) {
    const RunResult r = RunHost({"info", key});
    EXPECT_EQ(r.status, 0) << key << ": " << r.err;
    if (std::string(key) == "multi blend") {
      EXPECT_EQ(r.out, exact.out);
    }
  }
  // One letter too many is more than a difference of case, so the name is refused, with the near
  // match only suggested.
  const RunResult none = RunHost({"info", "multi blends"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err,
            "qxhost: unknown node type \"multi blends\": did you mean \"Multi Blend\"? (qxhost "
            "list shows the types)\n");
}

TEST(Info, JsonForOneNode) {
  const nlohmann::json one = Catalogue({"info", "--json", "Multi Blend"});
  // ASSERT, because indexing element 0 of an empty const array below would be undefined.
  ASSERT_EQ(one["nodes"].size(), 1u);
  EXPECT_EQ(one["nodes"][0]["typeId"], "0x92512350");
  EXPECT_EQ(one["format"], 1);
  EXPECT_EQ(one["module"]["version"], 3.0);
  const nlohmann::json all = Catalogue({"info", "--json"});
  bool same = false;
  // Compares whole objects, nested values included; the order of keys does not matter.
  for (const auto& n : all["nodes"]) same = same || n == one["nodes"][0];
  EXPECT_TRUE(same) << "the one node is the same as in the whole catalogue";
}

TEST(Info, MarkdownIsTheReferencePage) {
  const RunResult r = RunHost({"info", "--markdown"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, qxhosttest::ReadText(std::filesystem::path(QX_SOURCE_DIR) / "docs" / "nodes.md"))
      << "docs/nodes.md is stale: run build/bin/qxhost info --markdown > docs/nodes.md";
}

}  // namespace
