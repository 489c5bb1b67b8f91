// The JSON reader qxhost reads every user's document with: the file's order of one object's keys,
// and refusals that name where the document is wrong.
#include "Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qxhost::JsonError;
using qxhost::ParseJson;

TEST(JsonReader, RecordsTheFileOrderOfTheNamedMembersKeysOnly) {
  std::vector<std::string> order;
  const auto doc = ParseJson(
      R"({"a": {"x": 1}, "nodes": {"zeta": {"k": 1}, "alpha": 2, "mid": [3]}, "b": {"y": 2}})",
      "nodes", &order);
  EXPECT_EQ(order, (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(doc["nodes"]["mid"][0], 3);
  // Without a named member nothing is recorded, and the document is the same.
  EXPECT_EQ(ParseJson(R"({"nodes": {"b": 1, "a": 2}})"),
            ParseJson(R"({"nodes": {"a": 2, "b": 1}})"));
}

TEST(JsonReader, RefusalsNameThePathAndWhatIsWrong) {
  struct Case {
    std::string text, path, message;
  };
  // The 65th array opens inside 64 others, at the first element of each.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  std::string deepPath;
  for (int i = 0; i < 64; ++i) deepPath += "[0]";
  const std::vector<Case> cases = {
      {R"({"a": {"b c": [1, {"k": 1, "k": 2}]}})", R"(.a["b c"][1].k)", R"(duplicate key "k")"},
      {deep, deepPath, "nested more than 64 levels deep"},
      {R"({"a": [1, 2e999]})", ".a[1]", ""},
      {"{\"a\": 1,\n  }", "line 2, column 3", ""},
  };
  for (const Case& c : cases) {
    try {
      ParseJson(c.text);
      ADD_FAILURE() << c.text << " was read";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.Path(), c.path) << c.text;
      if (!c.message.empty()) {
        EXPECT_EQ(e.Message(), c.message) << c.text;
      }
      EXPECT_FALSE(e.Message().empty()) << c.text;
      EXPECT_EQ(std::string(e.what()), e.Path() + ": " + e.Message());
      EXPECT_EQ(e.Status(), qxhost::kBadInput);
    }
  }
}

TEST(JsonReader, QuoteKeepsAMessageOnOneLine) {
  EXPECT_EQ(qxhost::Quote("a\"b\\c\nd\x7f"), R"("a\"b\\c\u000ad\u007f")");
  EXPECT_EQ(qxhost::Path().Key("ok_1").Key("1st").Index(2).Text(), R"(.ok_1["1st"][2])");
  EXPECT_EQ(qxhost::Path().Text(), ".");
}
