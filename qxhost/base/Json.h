// Reading JSON that a user wrote: the document with the path of every complaint (jq style), so
// that any file qxhost reads (scenes, and later catalogues or requests) names where it is wrong.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"

namespace qxhost {

// Objects keep their keys sorted (nlohmann's ordered_json would insert in linear time, making
// large documents quadratic); a caller that needs the file's order of one object asks for it.
using Json = nlohmann::json;

// Deeper nesting than any document of ours needs is refused before it costs anything.
inline constexpr std::size_t kMaxJsonDepth = 64;

// A user's text in a message: in double quotes, with quotes, backslashes and control characters
// escaped (AppendEscaped), so that a message stays on one line. Text longer than kMaxQuoted bytes
// is cut to its first kQuotedHead or so, with an ellipsis and its length ("abc..." (1000000
// bytes)), so that a message stays short whatever a scene names.
inline constexpr std::size_t kMaxQuoted = 80, kQuotedHead = 40;
std::string Quote(std::string_view s);

// A double as the shortest text that reads back to it; "nan" for not-a-number.
std::string Num(double d);

// What a value is, for messages: "an object", "a string", ...
const char* JsonKind(const Json& v);

// A JSON path in jq style: .nodes.hex.params.Position, .nodes.col.gradients["X color"][0].
class Path {
 public:
  Path Key(std::string_view k) const;
  Path Index(std::size_t i) const;
  std::string Text() const { return text.empty() ? "." : text; }

 private:
  std::string text;
};

// A document that cannot be read: the path of the offending value ("line L, column C" for a
// syntax error) and what is wrong. Callers add the file's name.
class JsonError : public Error {
 public:
  JsonError(const std::string& path, const std::string& message)
      : Error(path + ": " + message, kBadInput), path(path), message(message) {}
  const std::string& Path() const { return path; }
  const std::string& Message() const { return message; }

 private:
  std::string path, message;
};

// The first key of an object that is not among `allowed`, and the message that names it and the
// keys allowed: unknown key "x" (expected a, b, c). None when every key is allowed.
struct UnknownKey {
  std::string key, message;
};
std::optional<UnknownKey> FindUnknownKey(const Json& object, std::span<const char* const> allowed);

// Parses a whole document; duplicate keys, nesting deeper than kMaxJsonDepth and numbers that do
// not fit are refused with a JsonError like syntax errors. When `order` is given, it receives the
// keys of the object that is the top level's member `orderedMember`, in the file's order.
Json ParseJson(std::string_view text, const char* orderedMember = nullptr,
               std::vector<std::string>* order = nullptr);

}  // namespace qxhost
