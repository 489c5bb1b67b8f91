// The JSON reader qxhost reads every user's document with: the file's order of one object's keys,
// and refusals that name where the document is wrong.
#include "base/Json.h"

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
      // The parser takes a NUL byte for the end; there is more after it.
      {std::string("{}\0{\"more\": 1}", 14), "line 1, column 3",
       "syntax error while parsing value - unexpected NUL byte; expected end of input"},
      {std::string("{\n\"a\":\0}", 8), "line 2, column 5",
       "syntax error while parsing value - unexpected NUL byte; expected '[', '{', or a literal"},
      {std::string("{\"a\": \"x\0\"}", 11), "line 1, column 9", ""},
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
  // C1 controls (U+0080 to U+009F, two bytes each) steer terminals as C0 ones do; the rest of
  // UTF-8 stays as it is, bytes that are not UTF-8 are shown by value.
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"\xc2\x80", R"("\u0080")"},
      {"a\xc2\x9b"
       "2J",
       R"("a\u009b2J")"},
      {"\xc2\xa0\xc3\xa9", "\"\xc2\xa0\xc3\xa9\""},
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\x9b", R"("\x9b")"},
      {"\xc2", R"("\xc2")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xc0\x8a", R"("\xc0\x8a")"},
  };
  for (const Case& c : cases) EXPECT_EQ(qxhost::Quote(c.text), c.quoted) << c.quoted;
  // A whole message: the same escapes, but quotes and backslashes stay, so escaped text is kept.
  EXPECT_EQ(qxhost::OneLine("/tmp/a\nb\xc2\x85.json: \"x\\u000a\""),
            "/tmp/a\\u000ab\\u0085.json: \"x\\u000a\"");
  EXPECT_EQ(qxhost::Path().Key("ok_1").Key("1st").Index(2).Text(), R"(.ok_1["1st"][2])");
  EXPECT_EQ(qxhost::Path().Text(), ".");
}
