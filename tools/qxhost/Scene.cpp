/*
 * Turns a scene's JSON text into a Scene of ready-connected nodes, and prepares that scene for
 * rendering. LoadSceneFile reads the text and ParseScene hands it to SceneLoader, which parses it
 * through JsonReader, creates every node, then sets values and connections, and finally sorts the
 * nodes so that each comes after the ones it reads. Errors leave as SceneError with the file and
 * the JSON path of the offending value, which is why a Path is passed along nearly everywhere.
 * Prepare has to run before the scene is evaluated; it relies on the sorted order.
 */
#include "Scene.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <unordered_map>

#include "vorn/Core.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"
#include "vorn/Stream.h"

namespace qxhost {

namespace {

// Objects keep their keys sorted (nlohmann's ordered_json would insert in linear time, making
// large scenes quadratic); the nodes' own order in the file is recorded while parsing.
using Json = nlohmann::json;

// Deeper nesting than any scene needs is refused before it costs anything.
constexpr std::size_t kMaxDepth = 64;

// A user's text in a message: in double quotes, with quotes, backslashes and control characters
// escaped, so that a message stays on one line.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    // The unsigned form keeps bytes from 0x80 up, as in UTF-8 text, out of the control character
    // branch; a signed char would make them negative and so less than 0x20.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string Num(double d) {
  // Handled apart so that a NaN with its sign bit set does not print as "-nan".
  if (std::isnan(d)) return "nan";
  char buf[32];
  // Gives the shortest text that reads back as the same double, so 0.1 prints as 0.1. At most 24
  // characters are needed, and no terminator is written, hence the length from r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// A JSON path in jq style: .nodes.hex.params.Position, .nodes.col.gradients["X color"][0].
class Path {
 public:
  // Returns an extended copy, so one parent path can serve for all its members. A key goes after a
  // dot only if it consists of ASCII letters, digits and underscores and does not start with a
  // digit: "hex" gives .hex, while "2x", "X color" and an empty key go into brackets and quotes.
  Path Key(std::string_view k) const {
    Path p = *this;
    bool plain = !k.empty() && !(k[0] >= '0' && k[0] <= '9');
    for (const char c : k)
      plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_');
    if (plain) {
      p.text += '.';
      p.text += k;
    } else {
      p.text += '[' + Quote(k) + ']';
    }
    return p;
  }
  Path Index(std::size_t i) const {
    Path p = *this;
    p.text += '[' + std::to_string(i) + ']';
    return p;
  }
  // The empty path is the document itself and shows as a single dot.
  std::string Text() const { return text.empty() ? "." : text; }

 private:
  std::string text;
};

const char* ShapeText(vorn::ParamType t) {
  // Without a default label, a compiler can warn when a new parameter type has no text here.
  // WithValue switches over the same types and needs the same addition.
  switch (t) {
    case vorn::ParamType::Int:
      return "an integer";
    case vorn::ParamType::Double:
      return "a number (or \"nan\", \"inf\", \"-inf\")";
    case vorn::ParamType::Vec3d:
    case vorn::ParamType::Color:
      return "an array of 3 numbers";
    case vorn::ParamType::Vec4d:
      return "an array of 4 numbers";
  }
  return "?";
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
    // The remaining kinds are the signed, unsigned and floating-point numbers, which a user need
    // not tell apart.
    default:
      return "a number";
  }
}

// A key of digits only is an index (one too long to parse is out of range), anything else a name.
bool IndexKey(std::string_view k, int& index) {
  // An empty key has no digits and counts as a name.
  if (k.empty() || k.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // Nine digits are at most 999999999 and fit an int. Longer keys become the largest int, which
  // Resolve then reports as out of range. Leading zeros are allowed, so "07" and "7" are the same
  // index.
  if (k.size() > 9 || std::from_chars(k.data(), k.data() + k.size(), index).ec != std::errc())
    index = std::numeric_limits<int>::max();
  return true;
}

// A parameter's value, in the parameter's own type.
void Assign(vorn::Param& p, int v) { static_cast<vorn::SParam<int>&>(p).Set(v); }
// The cast is unchecked in each of these overloads: the argument's type has to match the
// parameter's Type(), otherwise the behaviour is undefined.
void Assign(vorn::Param& p, double v) { static_cast<vorn::SParam<double>&>(p).Set(v); }
void Assign(vorn::Param& p, const vorn::Vec3d& v) {
  static_cast<vorn::SParam<vorn::Vec3d>&>(p).Set(v);
}
void Assign(vorn::Param& p, const vorn::Vec4d& v) {
  static_cast<vorn::SParam<vorn::Vec4d>&>(p).Set(v);
}
void Assign(vorn::Param& p, const vorn::Color& v) {
  static_cast<vorn::SParam<vorn::Color>&>(p).Set(v);
}

// Both ends are positions in the loader's node list in file order, not in the sorted list of the
// finished scene. The path is kept so that a cycle or an overlong chain can be reported at the
// connection that causes it.
struct Edge {
  std::size_t from, to;  // node `from` reads node `to`
  Path path;             // the connected parameter
};

// Builds the document while it is parsed (SAX), keeping the path of the value being read: to name
// a duplicate key (which an object would otherwise silently collapse to the last), to stop
// runaway nesting, to place a number that does not fit, and to record the order of the nodes.
// (nlohmann's callback parser rescans an object's members each time one of them ends, which makes
// large scenes quadratic.)
class JsonReader {
 public:
  // Keeps references only: the file name, the document and the id list have to outlive the reader.
  JsonReader(const std::string& file, Json& root, std::vector<std::string>& nodeOrder)
      : file(file), root(root), nodeOrder(nodeOrder) {}

  // The parser goes on as long as these callbacks return true. None returns false; problems leave
  // as a SceneError instead.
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
    // Stored before the duplicate test so that Here() names the repeated key itself.
    f.key = k;
    if (!f.keys.insert(k).second)
      throw SceneError(file, Here().Text(), "duplicate key " + Quote(k));
    // The keys of the top level's "nodes" object are the node ids, in the file's order.
    if (frames.size() == 2 && frames[0].key == "nodes" && !frames[0].array && !f.array)
      nodeOrder.push_back(k);
    // Creates the member as null and remembers its address for Place. Members of a JSON object do
    // not move when others are added, so the pointer holds until the value arrives.
    slot = &(*f.value)[k];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 2, column 4: syntax error ..."
    std::string msg = e.what();
    // Cuts off the library's bracketed prefix with its error number.
    if (const auto c = msg.find("] "); c != std::string::npos) msg = msg.substr(c + 2);
    if (msg.rfind("parse error at line ", 0) == 0) {
      const auto colon = msg.find(": ");
      throw SceneError(file, msg.substr(15, colon - 15), msg.substr(colon + 2));
    }
    // A number too large for a double, and the like: where the value would have gone.
    throw SceneError(file, Here().Text(), msg);
  }

 private:
  // One open object or array, outermost first in the frames list. The value pointer refers into
  // the document under construction. It stays valid while the frame is open, because an array
  // grows only once its latest element is closed.
  struct Frame {
    Frame(Json* v, bool a) : value(v), array(a) {}
    Json* value;
    bool array;
    std::size_t index = 0;  // arrays: the next element's
    std::string key;        // objects: the latest key
    // Used by key() to notice a repetition, which the JSON object itself would not show.
    std::set<std::string> keys;
  };

  // The path of the value being read.
  Path Here() const {
    // Rebuilt from the open frames each time; it is called only when an error is being raised, so
    // ordinary parsing does not pay for it.
    Path p;
    for (const Frame& f : frames) p = f.array ? p.Index(f.index) : p.Key(f.key);
    return p;
  }

  // Puts a value where the parser currently stands and returns its address: as the root when
  // nothing is open, at the end of an open array, or in the slot made by the latest key. Open
  // needs the address for the new frame.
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

  // For values without members. The array index moves on only after the value is placed; for a
  // nested object or array Close does this, so that Here() names the element being read until it
  // ends.
  template <class V>
  bool Put(V&& v) {
    Place(std::forward<V>(v));
    if (!frames.empty() && frames.back().array) ++frames.back().index;
    return true;
  }

  bool Open(Json&& empty) {
    // Tested before the value is placed: 64 open levels are allowed and the opening of a 65th is
    // refused.
    if (frames.size() >= kMaxDepth)
      throw SceneError(file, Here().Text(),
                       "nested more than " + std::to_string(kMaxDepth) + " levels deep");
    const bool array = empty.is_array();
    Json* v = Place(std::move(empty));
    frames.emplace_back(v, array);
    return true;
  }

  bool Close() {
    // Removes the finished container first, so that the index raised next is the one of the array
    // around it.
    frames.pop_back();
    if (!frames.empty() && frames.back().array) ++frames.back().index;
    return true;
  }

  const std::string& file;
  Json& root;
  std::vector<std::string>& nodeOrder;
  std::vector<Frame> frames;
  Json* slot = nullptr;  // the member the latest key names
};

}  // namespace

// Builds a Scene from its text; a friend of Scene.
class SceneLoader {
 public:
  // Holds references to both arguments, so a loader has to be used up while they live, as
  // ParseScene does within one expression.
  SceneLoader(const std::string& file, const Catalog& catalog) : file(file), catalog(catalog) {}

  // Works in passes: parse, check the top level, create all nodes, configure them, sort them and
  // read the render settings. The first error ends the load with an exception, so the caller never
  // receives a half-built scene.
  Scene Load(std::string_view text) {
    std::vector<std::string> nodeOrder;  // the ids of .nodes in the file's order
    const Json root = Parse(text, nodeOrder);
    const Path top;
    if (!root.is_object())
      Fail(top, std::string("a scene is a JSON object, not ") + JsonKind(root));
    // Comes before the key check so that a file of another format is reported as such and not by
    // the first key unknown to this one.
    CheckFormat(root, top);
    CheckKeys(root, top, {"format", "description", "planet_radius", "nodes", "output", "render"});

    Scene scene;
    scene.file = file;
    if (const auto it = root.find("description"); it != root.end()) {
      if (!it->is_string()) Fail(top.Key("description"), "the description is a string");
      scene.description = it->get<std::string>();
    }
    // Without this key the radius stays unset and Prepare chooses it.
    if (const auto it = root.find("planet_radius"); it != root.end()) {
      const Path p = top.Key("planet_radius");
      const double r = FiniteNumber(*it, p, "the planet radius");
      if (!(r > 0)) Fail(p, "the planet radius must be above 0, not " + Num(r));
      scene.planetRadius = r;
    }

    const auto nodesIt = root.find("nodes");
    if (nodesIt == root.end()) Fail(top, "missing \"nodes\", the object of the scene's nodes");
    const Path nodesPath = top.Key("nodes");
    if (!nodesIt->is_object())
      Fail(nodesPath,
           std::string("\"nodes\" is an object of nodes by id, not ") + JsonKind(*nodesIt));
    if (nodesIt->empty()) Fail(nodesPath, "a scene needs at least one node");

    // First every node, so that connections may name nodes further down the file.
    std::vector<SceneNode> nodes;
    // From a node's id to its position in the nodes list.
    std::unordered_map<std::string, std::size_t> byId;
    // Follows the recorded ids because the JSON object itself iterates in sorted order. The ids
    // are unique, as JsonReader refuses duplicate keys.
    for (const std::string& id : nodeOrder) {
      // The result of find needs no test: the ids were recorded from the keys of this very object.
      const Json& desc = *nodesIt->find(id);
      const Path p = nodesPath.Key(id);
      if (id.empty()) Fail(p, "a node id must not be empty");
      if (!desc.is_object())
        Fail(p, std::string("a node is an object with a \"type\", not ") + JsonKind(desc));
      CheckKeys(desc, p, {"type", "params", "curves", "gradients", "version", "stored"});
      const auto t = desc.find("type");
      if (t == desc.end()) Fail(p, "missing \"type\", the node type's name or identifier");
      if (!t->is_string())
        Fail(p.Key("type"),
             std::string("the node type is a name or an identifier such as \"0x92512342\", not ") +
                 JsonKind(*t));
      const std::string typeName = t->get<std::string>();
      const NodeType* type = catalog.Find(typeName);
      if (!type)
        Fail(p.Key("type"),
             "unknown node type " + Quote(typeName) + " (qxhost list shows the types)");
      SceneNode n;
      n.id = id;
      n.type = type;
      n.fn = catalog.Create(*type);
      // The size before the push is the position the node is about to take.
      byId.emplace(id, nodes.size());
      nodes.push_back(std::move(n));
    }

    std::vector<Edge> edges;
    // Runs in step with the ids, since the first loop added one node per id in the same order.
    std::size_t i = 0;
    for (const std::string& id : nodeOrder) {
      Configure(nodes[i], i, *nodesIt->find(id), nodesPath.Key(id), nodes, byId, edges);
      ++i;
    }

    const auto outIt = root.find("output");
    if (outIt == root.end()) Fail(top, "missing \"output\", the id of the node to evaluate");
    if (!outIt->is_string())
      Fail(top.Key("output"), std::string("\"output\" is a node id, not ") + JsonKind(*outIt));
    // An output that names no node is refused here, so the lookup in place below has a valid
    // index.
    const auto outNode = byId.find(outIt->get<std::string>());
    if (outNode == byId.end())
      Fail(top.Key("output"),
           "\"output\" names a missing node " + Quote(outIt->get<std::string>()));

    // Connected nodes first; a cycle is refused here, before anything could evaluate it.
    const std::vector<std::size_t> order = Order(nodes, edges);
    // The inverse of order, from a node's file position to its sorted one. If order is {2, 0, 1},
    // place becomes {1, 2, 0}, and an output that stood first in the file is found at position 1
    // of the scene.
    std::vector<std::size_t> place(nodes.size());
    for (std::size_t k = 0; k < order.size(); ++k) place[order[k]] = k;
    // Only the SceneNode entries move; the function objects stay at their addresses, so the
    // pointers given to Connect remain valid.
    for (std::size_t k : order) scene.nodes.push_back(std::move(nodes[k]));
    scene.output = place[outNode->second];

    if (const auto it = root.find("render"); it != root.end())
      scene.render = RenderObject(*it, top.Key("render"));
    return scene;
  }

 private:
  // Marked as not returning, which lets functions with a result end in a call to Fail without a
  // return statement.
  [[noreturn]] void Fail(const Path& p, const std::string& msg) const {
    throw SceneError(file, p.Text(), msg);
  }

  Json Parse(std::string_view text, std::vector<std::string>& nodeOrder) const {
    Json root;
    JsonReader reader(file, root, nodeOrder);
    // The result is not tested because the reader throws on errors and does not return false.
    Json::sax_parse(text.begin(), text.end(), &reader);
    return root;
  }

  void CheckFormat(const Json& root, const Path& top) const {
    const auto it = root.find("format");
    if (it == root.end())
      Fail(top, "missing \"format\" (this host reads scene format " + std::to_string(kSceneFormat) +
                    ")");
    const Path p = top.Key("format");
    // A format written as 1.0 is a floating-point number to the parser and is refused here.
    if (!it->is_number_integer())
      Fail(p, std::string("the scene format is an integer, not ") + JsonKind(*it) +
                  " (this host reads format " + std::to_string(kSceneFormat) + ")");
    if (*it != kSceneFormat)
      Fail(p, "unknown scene format " + it->dump() + " (this host reads format " +
                  std::to_string(kSceneFormat) + ")");
  }

  // Refuses unknown keys instead of skipping them, so a misspelt setting is noticed. Keys come in
  // sorted order, and the first unknown one is reported with the list of those allowed.
  void CheckKeys(const Json& obj, const Path& p, std::initializer_list<const char*> allowed) const {
    for (const auto& [k, v] : obj.items()) {
      bool ok = false;
      for (const char* a : allowed) ok = ok || k == a;
      if (ok) continue;
      std::string list;
      for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
      Fail(p.Key(k), "unknown key " + Quote(k) + " (expected " + list + ")");
    }
  }

  // A number; "nan", "inf" and "-inf" stand for the values JSON cannot write.
  double NumberOrSpecial(const Json& v, const Path& p, const std::string& what) const {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
      // Only these exact spellings count; "NaN" or "+inf" end in the error below.
      const std::string s = v.get<std::string>();
      if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
      if (s == "inf") return std::numeric_limits<double>::infinity();
      if (s == "-inf") return -std::numeric_limits<double>::infinity();
      Fail(p, what + " is a number or \"nan\", \"inf\", \"-inf\", not the string " + Quote(s));
    }
    Fail(p, what + " is a number, not " + JsonKind(v));
  }

  // Recognises the three special words only to say that they are not allowed here, which tells
  // more than a plain type error. A JSON number needs no test for infinity, because the parser
  // refuses literals too large for a double.
  double FiniteNumber(const Json& v, const Path& p, const std::string& what) const {
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      if (s == "nan" || s == "inf" || s == "-inf") Fail(p, what + " must be finite, not " + s);
    }
    if (!v.is_number()) Fail(p, what + " is a number, not " + JsonKind(v));
    return v.get<double>();
  }

  // Accepts whole numbers in any JSON notation, so 3 and 3.0 both give 3, while 3.5 is refused.
  // The limits are held as doubles, which represent them exactly.
  int IntNumber(const Json& v, const Path& p, const std::string& what) const {
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    // Has to be tested before the signed case: the library counts unsigned numbers as integers
    // too, and one above the int64 range would change its value when read as signed.
    if (v.is_number_unsigned()) {
      if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi))
        Fail(p, what + " " + v.dump() + " is outside the int range");
      return static_cast<int>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) {
      const std::int64_t i = v.get<std::int64_t>();
      if (i < lo || i > hi) Fail(p, what + " " + v.dump() + " is outside the int range");
      return static_cast<int>(i);
    }
    if (v.is_number_float()) {
      const double d = v.get<double>();
      if (d != std::floor(d)) Fail(p, what + " is an integer, not " + Num(d));
      // Tested before the cast, since converting a double outside the int range is undefined.
      if (d < lo || d > hi) Fail(p, what + " " + Num(d) + " is outside the int range");
      return static_cast<int>(d);
    }
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      if (s == "nan" || s == "inf" || s == "-inf")
        Fail(p, what + " is an integer and cannot be " + s);
    }
    Fail(p, what + " is an integer, not " + JsonKind(v));
  }

  // A value of parameter type t; "what" names the parameter.
  template <class Fn>
  void WithValue(vorn::ParamType t, const Json& v, const Path& p, const std::string& what,
                 Fn&& fn) const {
    // WithValue reads v in the C++ type that belongs to t and passes it to fn, so the same generic
    // lambda can assign or write any parameter type. This helper raises the general shape error
    // and does not return.
    auto shape = [&]() {
      Fail(p, "wrong value shape: " + what + " is " + ParamTypeText(t) + ", give " + ShapeText(t) +
                  ", not " + JsonKind(v));
    };
    // Reads one element under its own path, so a bad third number of Position is reported at
    // .Position[2]. Components may be "nan" or "inf" just like single numbers.
    auto component = [&](std::size_t k) {
      return NumberOrSpecial(v[k], p.Index(k), "component " + std::to_string(k) + " of " + what);
    };
    switch (t) {
      case vorn::ParamType::Int:
        fn(IntNumber(v, p, what));
        return;
      case vorn::ParamType::Double:
        // Strings pass this test so that NumberOrSpecial can accept the special words or list them
        // in its message.
        if (!v.is_number() && !v.is_string()) shape();
        fn(NumberOrSpecial(v, p, what));
        return;
      case vorn::ParamType::Vec3d:
      case vorn::ParamType::Color:
        // The length is settled before any component is read by index. An array of the wrong
        // length is told its count; anything else gets the general shape message.
        if (!v.is_array() || v.size() != 3) {
          if (v.is_array())
            Fail(p, "wrong value shape: " + what + " is " + ParamTypeText(t) +
                        ", give 3 numbers, not " + std::to_string(v.size()));
          shape();
        }
        if (t == vorn::ParamType::Vec3d)
          fn(vorn::Vec3d(component(0), component(1), component(2)));
        else
          fn(vorn::Color(component(0), component(1), component(2)));
        return;
      case vorn::ParamType::Vec4d:
        if (!v.is_array() || v.size() != 4) {
          if (v.is_array())
            Fail(p, "wrong value shape: " + what + " is Vec4d, give 4 numbers, not " +
                        std::to_string(v.size()));
          shape();
        }
        fn(vorn::Vec4d(component(0), component(1), component(2), component(3)));
        return;
    }
  }

  // An index key or a unique name among `count` names; "what" is "parameter", "curve", ...
  template <class NameOf>
  int Resolve(const std::string& key, int count, NameOf&& nameOf, const Path& p,
              const std::string& what, const std::string& typeName) const {
    int index = 0;
    // A key of digits is taken as an index even if some name happens to consist of digits.
    if (IndexKey(key, index)) {
      // Without this case the range in the next message would read "0 to -1".
      if (count == 0) Fail(p, Quote(typeName) + " has no " + what + "s");
      if (index >= count)
        Fail(p, what + " index " + key + " out of range: " + Quote(typeName) + " has " + what +
                    "s 0 to " + std::to_string(count - 1));
      return index;
    }
    // Gathers every match instead of stopping at the first, because names may repeat within a
    // type. Two parameters of the same name at 1 and 4 give an error that lists "1, 4" and asks
    // for the index.
    std::vector<int> hits;
    for (int k = 0; k < count; ++k)
      if (nameOf(k) == key) hits.push_back(k);
    if (hits.empty())
      Fail(p, "unknown " + what + " " + Quote(key) + " of " + Quote(typeName) + " (qxhost info " +
                  Quote(typeName) + " lists them)");
    if (hits.size() > 1) {
      std::string list;
      for (const int h : hits) list += (list.empty() ? "" : ", ") + std::to_string(h);
      Fail(p, "ambiguous " + what + " name " + Quote(key) + ": " + Quote(typeName) +
                  " has it at indices " + list + "; use the index");
    }
    return hits[0];
  }

  // Applies one node's description to its function object. All nodes exist by now, so a connection
  // may point forwards or backwards in the file. Each connection is also recorded as an edge, from
  // which Order later finds cycles; none are looked for here.
  void Configure(SceneNode& node, std::size_t self, const Json& desc, const Path& p,
                 const std::vector<SceneNode>& nodes,
                 const std::unordered_map<std::string, std::size_t>& byId,
                 std::vector<Edge>& edges) const {
    vorn::Function& fn = *node.fn;
    const std::string typeName = fn.TypeName();
    // Runs before the other sections, so that values and connections under "params", as well as
    // curves and gradients, are applied on top of what the stored form loaded.
    if (desc.contains("version") || desc.contains("stored")) Stored(fn, desc, p, node.id);

    if (const auto it = desc.find("params"); it != desc.end()) {
      const Path pp = p.Key("params");
      if (!it->is_object())
        Fail(pp, std::string("\"params\" is an object of values by parameter index or name, not ") +
                     JsonKind(*it));
      // From index to the key that set it. It catches one parameter given under two keys, for
      // example by name and as "3", or as "3" and "03", which differ as JSON keys.
      std::map<int, std::string> seen;
      for (const auto& [key, v] : it->items()) {
        const Path vp = pp.Key(key);
        const int index = Resolve(
            key, fn.NumParams(), [&](int k) { return fn.GetParam(k)->Name(); }, vp, "parameter",
            typeName);
        if (const auto s = seen.find(index); s != seen.end())
          Fail(vp, "parameter " + std::to_string(index) + " is set twice (as " + Quote(s->second) +
                       " and " + Quote(key) + ")");
        seen.emplace(index, key);
        vorn::Param& param = *fn.GetParam(index);
        const std::string what =
            "parameter " + Quote(param.Name()) + " (" + std::to_string(index) + ")";
        // No parameter type takes a JSON object as its value, so an object can only mean a
        // connection.
        if (v.is_object()) {
          CheckKeys(v, vp, {"node"});
          const auto n = v.find("node");
          if (n == v.end() || !n->is_string())
            Fail(vp, "a connection is { \"node\": ID } with the id of a node of this scene");
          const std::string target = n->get<std::string>();
          const auto t = byId.find(target);
          if (t == byId.end())
            Fail(vp.Key("node"), "connection to a missing node " + Quote(target));
          // Connects the function object and not the SceneNode, as the latter moves when the nodes
          // are sorted. A node connected to itself gets this far too and is refused as a cycle by
          // Order.
          param.Connect(nodes[t->second].fn.get());
          // The path points at the "node" member, so a cycle is reported at the very id to change.
          edges.push_back({self, t->second, vp.Key("node")});
          continue;
        }
        // WithValue reads the value in the parameter's own type, which Assign expects.
        WithValue(param.Type(), v, vp, what, [&](const auto& x) { Assign(param, x); });
      }
    }

    if (const auto it = desc.find("curves"); it != desc.end()) {
      const Path cp = p.Key("curves");
      if (!it->is_object())
        Fail(cp, std::string("\"curves\" is an object of curves by index or caption, not ") +
                     JsonKind(*it));
      // The same guard as for parameters: a caption and an index may both name one curve.
      std::map<int, std::string> seen;
      for (const auto& [key, v] : it->items()) {
        const Path vp = cp.Key(key);
        const int index = Resolve(
            key, fn.NumCurves(), [&](int k) { return fn.GetCurve(k)->Caption(); }, vp, "curve",
            typeName);
        if (const auto s = seen.find(index); s != seen.end())
          Fail(vp, "curve " + std::to_string(index) + " is set twice (as " + Quote(s->second) +
                       " and " + Quote(key) + ")");
        seen.emplace(index, key);
        SetCurve(*fn.GetCurve(index), v, vp);
      }
    }

    if (const auto it = desc.find("gradients"); it != desc.end()) {
      const Path gp = p.Key("gradients");
      if (!it->is_object())
        Fail(gp, std::string("\"gradients\" is an object of gradients by index or caption, not ") +
                     JsonKind(*it));
      // Guards against one gradient being set by both caption and index.
      std::map<int, std::string> seen;
      for (const auto& [key, v] : it->items()) {
        const Path vp = gp.Key(key);
        const int index = Resolve(
            key, fn.NumGradients(), [&](int k) { return fn.GetGradient(k)->Caption(); }, vp,
            "gradient", typeName);
        if (const auto s = seen.find(index); s != seen.end())
          Fail(vp, "gradient " + std::to_string(index) + " is set twice (as " + Quote(s->second) +
                       " and " + Quote(key) + ")");
        seen.emplace(index, key);
        SetGradient(*fn.GetGradient(index), v, vp);
      }
    }
  }

  // Returns the checked points of one channel: at least one, finite, and with x strictly rising.
  // The caller passes them to SetPoints only when the whole list is good.
  std::vector<vorn::CurvePoint> CurvePoints(const Json& v, const Path& p) const {
    if (!v.is_array() || v.empty())
      Fail(p, std::string("a curve channel is a non-empty list of [x, y] points, not ") +
                  (v.is_array() ? "an empty list" : JsonKind(v)));
    std::vector<vorn::CurvePoint> pts;
    pts.reserve(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
      const Path kp = p.Index(k);
      const Json& pt = v[k];
      if (!pt.is_array() || pt.size() != 2)
        Fail(kp, std::string("a curve point is [x, y], not ") +
                     (pt.is_array() ? "an array of " + std::to_string(pt.size()) : JsonKind(pt)));
      const double x = FiniteNumber(pt[0], kp.Index(0), "a curve point's x");
      const double y = FiniteNumber(pt[1], kp.Index(1), "a curve point's y");
      // Written as a negated less-than so that equal values fail as well: x values 0, 0.5, 0.5 are
      // refused at element [2][0].
      if (!pts.empty() && !(pts.back().x < x))
        Fail(kp.Index(0),
             "curve points must ascend strictly in x: " + Num(x) + " follows " + Num(pts.back().x));
      pts.push_back({x, y});
    }
    return pts;
  }

  void SetCurve(vorn::CurveHolder& curve, const Json& v, const Path& p) const {
    // A curve with one channel takes the list of points directly; an object gets its own message,
    // as it is the form that curves with several channels use.
    if (curve.Channels() == 1) {
      if (v.is_object())
        Fail(p, "curve " + Quote(curve.Caption()) +
                    " has a single channel: give a list of [x, y] points");
      // The curve has the last word: its refusal is reported even after the checks in CurvePoints
      // have passed.
      if (!curve.SetPoints(0, CurvePoints(v, p))) Fail(p, "the curve refuses these points");
      return;
    }
    static constexpr const char* kChannels[] = {"red", "green", "blue"};
    if (!v.is_object())
      Fail(p, "curve " + Quote(curve.Caption()) + " has " + std::to_string(curve.Channels()) +
                  " channels: give { \"red\": [...], \"green\": [...], \"blue\": [...] }");
    CheckKeys(v, p, {"red", "green", "blue"});
    // Bounded by the three channel names as well as the curve's own count, so neither is read past
    // its end.
    for (int ch = 0; ch < 3 && ch < curve.Channels(); ++ch) {
      const auto it = v.find(kChannels[ch]);
      if (it == v.end()) continue;  // an omitted channel keeps its points
      const Path cp = p.Key(kChannels[ch]);
      if (!curve.SetPoints(ch, CurvePoints(*it, cp))) Fail(cp, "the curve refuses these points");
    }
  }

  // Replaces all stops of the gradient at once, after every stop has been checked. Four finite
  // numbers are needed per stop, with t strictly rising; a repeated t is refused, so a hard edge
  // needs two slightly different positions.
  void SetGradient(vorn::Gradient& g, const Json& v, const Path& p) const {
    if (!v.is_array() || v.empty())
      Fail(p, std::string("a gradient is a non-empty list of [t, red, green, blue] stops, not ") +
                  (v.is_array() ? "an empty list" : JsonKind(v)));
    std::vector<vorn::GradientStop> stops;
    stops.reserve(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
      const Path kp = p.Index(k);
      const Json& s = v[k];
      if (!s.is_array() || s.size() != 4)
        Fail(kp, std::string("a gradient stop is [t, red, green, blue], not ") +
                     (s.is_array() ? "an array of " + std::to_string(s.size()) : JsonKind(s)));
      static constexpr const char* kWhat[] = {"a stop's t", "a stop's red", "a stop's green",
                                              "a stop's blue"};
      double c[4];
      // Each number is checked under its own path, with a name for it in the message.
      for (int i = 0; i < 4; ++i) c[i] = FiniteNumber(s[i], kp.Index(i), kWhat[i]);
      if (!stops.empty() && !(stops.back().t < c[0]))
        Fail(kp.Index(0), "gradient stops must ascend strictly in t: " + Num(c[0]) + " follows " +
                              Num(stops.back().t));
      stops.push_back({c[0], c[1], c[2], c[3]});
    }
    if (!g.SetStops(std::move(stops))) Fail(p, "the gradient refuses these stops");
  }

  // "version" and "stored": the node is loaded from its stored form, as a stored file of the host
  // would be, so that an older parameter layout goes through the node's layout operations.
  void Stored(vorn::Function& fn, const Json& desc, const Path& p, const std::string& id) const {
    const std::string typeName = fn.TypeName();
    // "stored" without "version" means the current layout; the reverse, a version without values,
    // is refused below.
    int version = fn.ParamVersion();
    if (const auto it = desc.find("version"); it != desc.end())
      version = IntNumber(*it, p.Key("version"), "the layout version");
    const auto st = desc.find("stored");
    if (st == desc.end())
      Fail(p, "\"version\" needs \"stored\", the parameter values in that layout's order");
    const Path sp = p.Key("stored");
    if (!st->is_array())
      Fail(sp, std::string("\"stored\" is a list of parameter values, not ") + JsonKind(*st));
    // The two layouts are checked differently: the current one needs exactly one value per
    // parameter, while an older one is measured by what the node says that version stored.
    const bool current = version == fn.ParamVersion();
    if (current && static_cast<int>(st->size()) != fn.NumParams())
      Fail(sp, "layout version " + std::to_string(version) + " of " + Quote(typeName) + " has " +
                   std::to_string(fn.NumParams()) + " parameters, \"stored\" holds " +
                   std::to_string(st->size()));
    if (!current) {
      const int n = fn.OldVersionNumParams(version);
      // A negative count gives nothing to compare with, so the test is skipped and loading the
      // stream below decides.
      if (n >= 0 && static_cast<std::size_t>(n) != st->size())
        Fail(sp, "layout version " + std::to_string(version) + " of " + Quote(typeName) +
                     " stores " + std::to_string(n) + " parameters, \"stored\" holds " +
                     std::to_string(st->size()));
    }

    // Rebuilds the stored form in memory: type, version, value count and values, then the curves
    // and gradients with their counts. The order and the width of each item have to match what
    // Load reads.
    vorn::VornOutputStream out;
    out.Write(fn.ObjectType());
    out.Write(static_cast<std::int32_t>(version));
    out.Write(static_cast<std::int32_t>(st->size()));
    for (std::size_t i = 0; i < st->size(); ++i) {
      const Json& v = (*st)[i];
      const Path vp = sp.Index(i);
      // The current layout is read in index order; an older one through the node's mapping.
      const int idx =
          current ? static_cast<int>(i) : fn.OldVersionParamIndex(version, static_cast<int>(i));
      // An older layout may hold values for which the mapping gives no current parameter. Those
      // have no type to read them by and go through WriteByShape.
      if (idx >= 0 && idx < fn.NumParams()) {
        const vorn::Param& param = *fn.GetParam(idx);
        const std::string what =
            "stored value " + std::to_string(i) + " (parameter " + Quote(param.Name()) + ")";
        // The value is read in the current parameter's type, also for an older layout, so that
        // type decides how many bytes are written.
        WithValue(param.Type(), v, vp, what, [&](auto x) { WriteValue(out, x); });
      } else {
        WriteByShape(out, v, vp);
      }
    }
    // "stored" lists parameters only, so the curves and gradients are written as the newly created
    // node has them; the stream holds them after the parameters.
    out.Write(static_cast<std::int32_t>(fn.NumCurves()));
    for (int c = 0; c < fn.NumCurves(); ++c) {
      const vorn::CurveHolder& curve = *fn.GetCurve(c);
      out.Write(static_cast<std::int32_t>(curve.Channels()));
      for (int ch = 0; ch < curve.Channels(); ++ch) {
        out.Write(static_cast<std::int32_t>(curve.Points(ch).size()));
        for (const vorn::CurvePoint& pt : curve.Points(ch)) {
          out.Write(pt.x);
          out.Write(pt.y);
        }
      }
    }
    out.Write(static_cast<std::int32_t>(fn.NumGradients()));
    for (int g = 0; g < fn.NumGradients(); ++g) {
      const auto& stops = fn.GetGradient(g)->Stops();
      out.Write(static_cast<std::int32_t>(stops.size()));
      for (const vorn::GradientStop& s : stops) {
        out.Write(s.t);
        out.Write(vorn::Color(s.red, s.green, s.blue));
      }
    }
    vorn::VornInputStream in(out.Bytes());
    // Bytes left over after a successful load also count as failure, since they show that the node
    // read fewer or smaller values than were written.
    if (!fn.Load(in) || !in.AtEnd())
      Fail(sp, "node " + Quote(id) + " (" + Quote(typeName) +
                   ") cannot load these parameters of layout version " + std::to_string(version));
  }

  // Fixes the width of an int in the stream at 32 bits. As a plain function it is preferred over
  // the template below for int arguments.
  static void WriteValue(vorn::VornOutputStream& out, int v) {
    out.Write(static_cast<std::int32_t>(v));
  }
  template <class T>
  static void WriteValue(vorn::VornOutputStream& out, const T& v) {
    out.Write(v);
  }

  // A stored value that no parameter of the current layout receives: written as what it looks
  // like (the node's layout operations decide what becomes of it).
  void WriteByShape(vorn::VornOutputStream& out, const Json& v, const Path& p) const {
    // The notation in the scene matters here: 3 is written as a 32-bit integer, 3.0 as a double.
    if (v.is_number_integer()) {
      WriteValue(out, IntNumber(v, p, "the stored value"));
    } else if (v.is_number() || v.is_string()) {
      out.Write(NumberOrSpecial(v, p, "the stored value"));
    } else if (v.is_array() && v.size() == 3) {
      // Nothing in an array tells a colour from a vector, so three numbers are written as a Vec3d.
      WithValue(vorn::ParamType::Vec3d, v, p, "the stored value",
                [&](auto x) { WriteValue(out, x); });
    } else if (v.is_array() && v.size() == 4) {
      WithValue(vorn::ParamType::Vec4d, v, p, "the stored value",
                [&](auto x) { WriteValue(out, x); });
    } else {
      Fail(p, std::string("a stored value is a number or an array of 3 or 4 numbers, not ") +
                  JsonKind(v));
    }
  }

  // The order of preparation, connected nodes first (post-order of a depth-first walk, iterative
  // so that long chains cannot exhaust the stack); throws on a cycle of connections.
  std::vector<std::size_t> Order(const std::vector<SceneNode>& nodes,
                                 const std::vector<Edge>& edges) const {
    const std::size_t n = nodes.size();
    std::vector<std::vector<std::size_t>> out(n);  // edge indices by reading node
    for (std::size_t e = 0; e < edges.size(); ++e) out[edges[e].from].push_back(e);
    // kNew has not been reached, kOpen is on the stack with nodes it reads still unfinished, and
    // kDone has its place in the order.
    enum : char { kNew, kOpen, kDone };
    std::vector<char> state(n, kNew);
    std::vector<std::size_t> order;
    order.reserve(n);
    // A node on the current walk and the number of its connections already followed, which
    // replaces the local state of a recursive call.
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
        // Everything this node reads is done, so it can be appended. A node that reads nothing
        // gets here on its first visit.
        if (s.next == out[s.node].size()) {
          state[s.node] = kDone;
          order.push_back(s.node);
          stack.pop_back();
          continue;
        }
        // The counter is advanced before anything is pushed, because push_back may move the
        // stack's entries and leave s dangling; s is not used after the push.
        const Edge& e = edges[out[s.node][s.next++]];
        if (state[e.to] == kDone) continue;
        // An open node is on the stack, so the search below always finds it. If a reads b, b reads
        // c and c reads b, the message shows "b" -> "c" -> "b" and leaves out a, which only leads
        // into the cycle.
        if (state[e.to] == kOpen) {
          std::string cycle;
          std::size_t k = 0;
          while (stack[k].node != e.to) ++k;
          for (; k < stack.size(); ++k) cycle += Quote(nodes[stack[k].node].id) + " -> ";
          cycle += Quote(nodes[e.to].id);
          Fail(e.path, "cycle of connections: " + cycle + " (each reads the next)");
        }
        state[e.to] = kOpen;
        stack.push_back({e.to, 0});
      }
    }
    // The longest chain of connections ending at each node, connected nodes being done first.
    std::vector<std::size_t> chain(n, 1);
    // If a reads b and b reads c, c keeps 1, b gets 2 and a gets 3. A single pass is enough,
    // because order puts c before b and b before a.
    for (const std::size_t v : order)
      for (const std::size_t e : out[v])
        if (chain[edges[e].to] + 1 > chain[v]) {
          chain[v] = chain[edges[e].to] + 1;
          // The length counts nodes, not connections, and a chain of exactly kMaxChain still
          // passes.
          if (chain[v] > kMaxChain)
            Fail(edges[e].path, "a chain of " + std::to_string(chain[v]) +
                                    " connected nodes, more than the " + std::to_string(kMaxChain) +
                                    " this host evaluates");
        }
    return order;
  }

  // Fills in only what the scene gives; the rest stays unset, so that the command line code can
  // tell an absent setting from one that equals the default.
  RenderDefaults RenderObject(const Json& v, const Path& p) const {
    if (!v.is_object()) Fail(p, std::string("\"render\" is an object, not ") + JsonKind(v));
    CheckKeys(v, p, {"size", "projection", "extent", "type", "range"});
    RenderDefaults r;
    if (const auto it = v.find("size"); it != v.end()) {
      const Path sp = p.Key("size");
      if (!it->is_array() || it->size() != 2) Fail(sp, "the size is [width, height]");
      const int w = IntNumber((*it)[0], sp.Index(0), "the width");
      const int h = IntNumber((*it)[1], sp.Index(1), "the height");
      if (const std::string e = CheckSize(w, h); !e.empty()) Fail(sp, e);
      // Both sides are set together, and the code that merges scene and options relies on this by
      // testing the width alone.
      r.width = w;
      r.height = h;
    }
    if (const auto it = v.find("projection"); it != v.end()) {
      Projection pr;
      // The type test comes first, since asking a JSON number for a string would raise the
      // library's own exception without file and path.
      if (!it->is_string() || !ParseProjection(it->get<std::string>(), pr))
        Fail(p.Key("projection"), "the projection is \"sphere\" or \"plane\"");
      r.projection = pr;
    }
    if (const auto it = v.find("type"); it != v.end()) {
      PixelKind k;
      if (!it->is_string() || !ParsePixelKind(it->get<std::string>(), k))
        Fail(p.Key("type"), "the render type is \"color\" or \"double\"");
      r.kind = k;
    }
    if (const auto it = v.find("extent"); it != v.end()) {
      const Path ep = p.Key("extent");
      if (!it->is_array() || it->size() != 4) Fail(ep, "the extent is [x0, y0, x1, y1]");
      std::array<double, 4> e;
      for (std::size_t k = 0; k < 4; ++k) e[k] = FiniteNumber((*it)[k], ep.Index(k), "the extent");
      // The extent is checked and kept whatever the projection is, as the command line may still
      // change the projection.
      if (const std::string m = CheckExtent(e); !m.empty()) Fail(ep, m);
      r.extent = e;
    }
    if (const auto it = v.find("range"); it != v.end()) {
      const Path rp = p.Key("range");
      if (!it->is_array() || it->size() != 2) Fail(rp, "the range is [low, high]");
      std::array<double, 2> e;
      for (std::size_t k = 0; k < 2; ++k) e[k] = FiniteNumber((*it)[k], rp.Index(k), "the range");
      if (const std::string m = CheckRange(e); !m.empty()) Fail(rp, m);
      // Likewise kept for either type: the type may be overridden later, and the range is used
      // only for double output.
      r.range = e;
    }
    return r;
  }

  // References to ParseScene's arguments. Load copies the file name into the scene, which may
  // outlive the loader.
  const std::string& file;
  const Catalog& catalog;
};

// The full text reads "planet.json: .nodes.hex.type: unknown node type ...", and the three parts
// are also kept apart for callers that want to show them separately.
SceneError::SceneError(const std::string& file, const std::string& path, const std::string& message)
    : std::runtime_error(file + ": " + path + ": " + message),
      file(file),
      path(path),
      message(message) {}

// Searches the nodes one by one and returns null for an unknown id. The pointer refers into the
// scene's own list and is good only as long as that list is unchanged.
const SceneNode* Scene::Find(std::string_view id) const {
  for (const SceneNode& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

// Although const, it changes state outside the scene object: the global core's radius and the
// nodes' own state. Two scenes with different radii therefore cannot be prepared side by side;
// each has to be prepared again before its own render.
void Scene::Prepare() const {
  // Without a radius of its own the scene takes that of a freshly made Core, not the one now in
  // the global core, which may come from the scene rendered before.
  globalCore->SetPlanetRadius(planetRadius.value_or(vorn::Core().PlanetRadius()));
  // The list is sorted with connected nodes first, so whatever a node reads has been updated
  // before it.
  for (const SceneNode& n : nodes) {
    // A new context for each node, so nothing that one update may leave in it reaches the next.
    vorn::FunContext origin;
    n.fn->Update(0, &origin);
  }
}

// The name is not opened here; it serves for messages and is stored in the scene.
Scene ParseScene(std::string_view text, const std::string& fileName, const Catalog& catalog) {
  return SceneLoader(fileName, catalog).Load(text);
}

Scene LoadSceneFile(const std::string& path, const Catalog& catalog) {
  std::string text;
  // A dash means standard input, shown as "<stdin>" in messages. A file really called "-" can be
  // given as "./-".
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return ParseScene(text, "<stdin>", catalog);
  }
  std::error_code ec;
  // Asked first because on some systems opening a directory succeeds and only reading it fails,
  // with a less helpful message. If the question itself fails, the open below reports the problem.
  if (std::filesystem::is_directory(path, ec))
    throw SceneError(path, ".", "is a directory, not a scene file");
  // Binary mode passes the bytes on without line-end conversion.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SceneError(path, ".", "cannot open the file");
  std::ostringstream ss;
  ss << in.rdbuf();
  // Only a real read error counts. An empty file also sets a failure flag, but on ss and not on
  // in, so it goes on to the parser and is reported there as a syntax error.
  if (in.bad()) throw SceneError(path, ".", "cannot read the file");
  return ParseScene(ss.str(), path, catalog);
}

}  // namespace qxhost
