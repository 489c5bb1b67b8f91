#include "base/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace qxhost {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  if (s.size() <= kMaxQuoted) {
    AppendEscaped(out, s, true);
    return out + "\"";
  }
  // The head, cut at a character's start (not inside a UTF-8 sequence), and how long it was.
  std::size_t cut = kQuotedHead;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xc0) == 0x80) --cut;
  AppendEscaped(out, s.substr(0, cut), true);
  return out + "...\" (" + std::to_string(s.size()) + " bytes)";
}

std::string Num(double d) {
  if (std::isnan(d)) return "nan";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

const char* JsonKind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      return "nothing";
    default:
      return "a number";
  }
}

Path Path::Key(std::string_view k) const {
  Path p = *this;
  bool plain = !k.empty() && k.size() <= kMaxQuoted && !(k[0] >= '0' && k[0] <= '9');
  for (const char c : k)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_');
  if (plain) {
    p.text += '.';
    p.text += k;
  } else {
    p.text += '[' + Quote(k) + ']';
  }
  return p;
}

Path Path::Index(std::size_t i) const {
  Path p = *this;
  p.text += '[' + std::to_string(i) + ']';
  return p;
}

namespace {

constexpr const char* kEndOfInput = "unexpected end of input";
constexpr const char* kNulByte = "unexpected NUL byte";

// "line L, column C" of a byte, as the parser counts them.
std::string LineColumn(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, at);
  const std::size_t lines =
      static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t column = lineStart == std::string_view::npos ? at + 1 : at - lineStart;
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(column);
}

// Builds the document while it is parsed (SAX), keeping the path of the value being read: to name
// a duplicate key (which an object would otherwise silently collapse to the last), to stop
// runaway nesting, to place a number that does not fit, and to record the order of one object's
// keys. (nlohmann's callback parser rescans an object's members each time one of them ends,
// which makes large documents quadratic.)
class JsonReader {
 public:
  JsonReader(std::string_view text, Json& root, const char* orderedMember,
             std::vector<std::string>* order)
      : text(text), root(root), orderedMember(orderedMember), order(order) {}

  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(Json::number_integer_t v) { return Put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Put(v); }
  bool string(Json::string_t& v) { return Put(std::move(v)); }
  bool binary(Json::binary_t& v) { return Put(std::move(v)); }

  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(Json::string_t& k) {
    Frame& f = frames.back();
    f.key = k;
    if (!f.keys.insert(k).second) throw JsonError(Here().Text(), "duplicate key " + Quote(k));
    if (order && frames.size() == 2 && frames[0].key == orderedMember && !frames[0].array &&
        !f.array)
      order->push_back(k);
    slot = &(*f.value)[k];
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 2, column 4: syntax error ..."
    std::string msg = e.what();
    if (const auto c = msg.find("] "); c != std::string::npos) msg = msg.substr(c + 2);
    // The lexer takes a NUL byte for the end of the input; there is more after it.
    if (position >= 1 && position <= text.size() && text[position - 1] == '\0')
      if (const auto at = msg.find(kEndOfInput); at != std::string::npos)
        msg.replace(at, std::string_view(kEndOfInput).size(), kNulByte);
    if (msg.rfind("parse error at line ", 0) == 0) {
      const auto colon = msg.find(": ");
      throw JsonError(msg.substr(15, colon - 15), msg.substr(colon + 2));
    }
    // A number too large for a double, and the like: where the value would have gone.
    throw JsonError(Here().Text(), msg);
  }

 private:
  struct Frame {
    Frame(Json* v, bool a) : value(v), array(a) {}
    Json* value;
    bool array;
    std::size_t index = 0;  // arrays: the next element's
    std::string key;        // objects: the latest key
    std::set<std::string> keys;
  };

  // The path of the value being read.
  Path Here() const {
    Path p;
    for (const Frame& f : frames) p = f.array ? p.Index(f.index) : p.Key(f.key);
    return p;
  }

  template <class V>
  Json* Place(V&& v) {
    if (frames.empty()) {
      root = Json(std::forward<V>(v));
      return &root;
    }
    Frame& f = frames.back();
    if (f.array) {
      f.value->push_back(Json(std::forward<V>(v)));
      return &f.value->back();
    }
    *slot = Json(std::forward<V>(v));
    return slot;
  }

  template <class V>
  bool Put(V&& v) {
    Place(std::forward<V>(v));
    if (!frames.empty() && frames.back().array) ++frames.back().index;
    return true;
  }

  bool Open(Json&& empty) {
    if (frames.size() >= kMaxJsonDepth)
      throw JsonError(Here().Text(),
                      "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
    const bool array = empty.is_array();
    Json* v = Place(std::move(empty));
    frames.emplace_back(v, array);
    return true;
  }

  bool Close() {
    frames.pop_back();
    if (!frames.empty() && frames.back().array) ++frames.back().index;
    return true;
  }

  std::string_view text;
  Json& root;
  const char* orderedMember;
  std::vector<std::string>* order;
  std::vector<Frame> frames;
  Json* slot = nullptr;  // the member the latest key names
};

}  // namespace

Json ParseJson(std::string_view text, const char* orderedMember, std::vector<std::string>* order) {
  Json root;
  JsonReader reader(text, root, orderedMember ? orderedMember : "", order);
  Json::sax_parse(text.begin(), text.end(), &reader);
  // The parser stopped at a NUL byte after a whole document: trailing garbage like any other.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    throw JsonError(LineColumn(text, nul), std::string("syntax error while parsing value - ") +
                                               kNulByte + "; expected end of input");
  return root;
}

std::optional<UnknownKey> FindUnknownKey(const Json& object, std::span<const char* const> allowed) {
  for (const auto& [k, v] : object.items()) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || k == a;
    if (ok) continue;
    std::string list;
    for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
    return UnknownKey{k, "unknown key " + Quote(k) + " (expected " + list + ")"};
  }
  return std::nullopt;
}

}  // namespace qxhost
