/*
 * Loads the JSON descriptions of node types into NodeText records and looks them up by type
 * identifier. The constructor parses each source, passes each member of its top-level object to
 * Reader::Node and stores the result unless the identifier is already taken. Reader stops at the
 * first fault with a ReferenceError that names the file and the place in it, so a constructed
 * NodeReference has passed all these checks. The rule table further down links the OutputRule
 * values with their spelling in the data and their wording for readers.
 */
#include "reference/NodeReference.h"

#include <nlohmann/json.hpp>

#include "eval/Catalog.h"

namespace qxhost {

namespace {

// The file's own order of entries, so that listings follow the data (the files are small).
using Json = nlohmann::ordered_json;

// Reads one file, naming where a field is missing or of the wrong kind.
class Reader {
 public:
  explicit Reader(std::string_view file) : file(file) {}

  // Never returns, which is why callers use the iterator or value right after their test without
  // an else. A message looks like: FILE: 0x92512342.params[2]: missing "text".
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw ReferenceError(file + ": " + where + ": " + what);
  }

  // find() gives end() for a value that is not an object, so that case is reported as a missing
  // member too. The result refers into the parsed document, which must stay alive while it is
  // used.
  const Json& Member(const Json& obj, const char* key, const std::string& where) const {
    const auto it = obj.find(key);
    if (it == obj.end()) Fail(where, std::string("missing \"") + key + "\"");
    return *it;
  }

  std::string Text(const Json& obj, const char* key, const std::string& where) const {
    const Json& v = Member(obj, key, where);
    if (!v.is_string() || v.get<std::string>().empty())
      Fail(where + "." + key, "a non-empty string");
    return v.get<std::string>();
  }

  // A number written as 3.0 is parsed as floating point and refused, even though its value is
  // whole.
  int Int(const Json& obj, const char* key, const std::string& where) const {
    const Json& v = Member(obj, key, where);
    if (!v.is_number_integer()) Fail(where + "." + key, "an integer");
    return v.get<int>();
  }

  const Json& Array(const Json& obj, const char* key, const std::string& where) const {
    const Json& v = Member(obj, key, where);
    if (!v.is_array()) Fail(where + "." + key, "a list");
    return v;
  }

  // Also checks that the value is an object, so it runs before the members are read. It matters
  // most for optional keys: a misspelt "entries" fails here instead of passing for an absent one.
  void Keys(const Json& obj, const std::string& where,
            std::initializer_list<const char*> allowed) const {
    if (!obj.is_object()) Fail(where, "an object");
    for (const auto& [k, v] : obj.items()) {
      bool ok = false;
      for (const char* a : allowed) ok = ok || k == a;
      if (!ok) Fail(where, "unknown key \"" + k + "\"");
    }
  }

  // All eight members must be present, though the four lists may be empty. Only a parameter's
  // "alias" and "entries" may be left out or null.
  NodeText Node(const std::string& id, const Json& v) const {
    NodeText n;
    n.file = file;
    if (!ParseTypeId(id, n.typeId)) Fail(id, "a key is a type identifier such as \"0x92512342\"");
    Keys(v, id,
         {"name", "summary", "natural", "outputs", "params", "curves", "gradients", "notes"});
    n.name = Text(v, "name", id);
    n.summary = Text(v, "summary", id);
    const std::string natural = Text(v, "natural", id);
    if (!ParseOutputType(natural, n.natural))
      Fail(id + ".natural",
           "one of " + std::string(kOutputTypeNames) + ", not \"" + natural + "\"");

    const Json& outs = Member(v, "outputs", id);
    std::vector<const char*> names;
    for (const OutputType t : kAllOutputTypes) names.push_back(OutputTypeName(t));
    // A size of nine, together with finding each of the nine names below, leaves no room for an
    // unknown one, so this object needs no call of Keys.
    if (!outs.is_object() || outs.size() != kNumOutputTypes)
      Fail(id + ".outputs", std::string("an object of all nine outputs: ") + kOutputTypeNames);
    for (std::size_t i = 0; i < kNumOutputTypes; ++i) {
      const std::string where = id + ".outputs." + names[i];
      const auto it = outs.find(names[i]);
      if (it == outs.end()) Fail(id + ".outputs", std::string("missing \"") + names[i] + "\"");
      Keys(*it, where, {"rule", "text"});
      const std::string rule = Text(*it, "rule", where);
      // Slot i belongs to kAllOutputTypes[i], but NodeText::Output finds it by the enum's value,
      // so the enum and that array must keep the same order.
      OutputText& o = n.outputs[i];
      if (!ParseRule(rule, o.rule))
        Fail(where + ".rule", "\"own\", \"V\", \"D\" or \"C\", not \"" + rule + "\"");
      o.text = Text(*it, "text", where);
    }

    const Json& params = Array(v, "params", id);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const std::string where = id + ".params[" + std::to_string(i) + "]";
      const Json& e = params[i];
      Keys(e, where, {"index", "name", "alias", "text", "entries"});
      ParamText p;
      p.index = Int(e, "index", where);
      p.name = Text(e, "name", where);
      p.text = Text(e, "text", where);
      // Absent and null both leave the alias empty, meaning none; an empty string is refused.
      if (const auto a = e.find("alias"); a != e.end() && !a->is_null()) {
        if (!a->is_string() || a->get<std::string>().empty())
          Fail(where + ".alias", "null or a non-empty string");
        p.alias = a->get<std::string>();
      }
      if (const auto en = e.find("entries"); en != e.end() && !en->is_null()) {
        if (!en->is_array() || en->empty()) Fail(where + ".entries", "null or a non-empty list");
        std::vector<ListEntry> list;
        for (std::size_t k = 0; k < en->size(); ++k) {
          const std::string ew = where + ".entries[" + std::to_string(k) + "]";
          Keys((*en)[k], ew, {"value", "label"});
          // A braced list is evaluated from left to right, so a faulty value is reported before a
          // faulty label.
          list.push_back({Int((*en)[k], "value", ew), Text((*en)[k], "label", ew)});
        }
        p.entries = std::move(list);
      }
      n.params.push_back(std::move(p));
    }
    const Json& curves = Array(v, "curves", id);
    for (std::size_t i = 0; i < curves.size(); ++i) {
      const std::string where = id + ".curves[" + std::to_string(i) + "]";
      Keys(curves[i], where, {"index", "caption", "input", "text"});
      n.curves.push_back({Int(curves[i], "index", where), Text(curves[i], "caption", where),
                          Text(curves[i], "input", where), Text(curves[i], "text", where)});
    }
    const Json& gradients = Array(v, "gradients", id);
    for (std::size_t i = 0; i < gradients.size(); ++i) {
      const std::string where = id + ".gradients[" + std::to_string(i) + "]";
      Keys(gradients[i], where, {"index", "caption", "text"});
      n.gradients.push_back({Int(gradients[i], "index", where),
                             Text(gradients[i], "caption", where),
                             Text(gradients[i], "text", where)});
    }
    const Json& notes = Array(v, "notes", id);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (!notes[i].is_string() || notes[i].get<std::string>().empty())
        Fail(id + ".notes[" + std::to_string(i) + "]", "a non-empty string");
      n.notes.push_back(notes[i].get<std::string>());
    }
    return n;
  }

 private:
  std::string file;
};

}  // namespace

// One row per rule, in the enum's order.
constexpr struct {
  OutputRule rule;
  const char* text;
  const char* words;
} kRules[] = {{OutputRule::Own, "own", "computed"},
              {OutputRule::V, "V", "from vec3"},
              {OutputRule::D, "D", "from double"},
              {OutputRule::C, "C", "from color"}};

// Sorts the eight types other than the natural one into computed and derived. With seven computed
// the text names the one exception after "but"; with six, those six are listed. The early return
// for none computed is needed, as the list would otherwise come out as "(also )".
std::string NaturalOutputText(const NodeText* ref) {
  if (!ref) return "unknown";
  std::vector<OutputType> also, notComputed;
  for (const OutputType t : kAllOutputTypes)
    if (t != ref->natural)
      (ref->Output(t).rule == OutputRule::Own ? also : notComputed).push_back(t);
  std::string s = ValueTypeName(ref->natural);
  if (also.empty()) return s;
  // With all the others or all but one computed, naming the exception says it shorter.
  if (notComputed.size() <= 1) {
    s += " (also every other type";
    if (!notComputed.empty()) s += std::string(" but ") + ValueTypeName(notComputed[0]);
    return s + ")";
  }
  s += " (also ";
  for (std::size_t i = 0; i < also.size(); ++i)
    s += (i ? ", " : "") + std::string(ValueTypeName(also[i]));
  return s + ")";
}

// The enum's value is used as the row number here and in RuleWords, so a new rule needs its row at
// the same position. ParseRule searches by text and does not depend on the order.
const char* RuleText(OutputRule r) { return kRules[static_cast<int>(r)].text; }
const char* RuleWords(OutputRule r) { return kRules[static_cast<int>(r)].words; }

// Writes r only on a match; on failure the caller's value is unchanged.
bool ParseRule(std::string_view text, OutputRule& r) {
  for (const auto& row : kRules)
    if (text == row.text) {
      r = row.rule;
      return true;
    }
  return false;
}

NodeReference::NodeReference(std::span<const ReferenceSource> sources) {
  for (const ReferenceSource& s : sources) {
    const Reader reader(s.name);
    Json doc;
    try {
      doc = Json::parse(s.text);
    } catch (const Json::parse_error& e) {
      // The place "." stands for the document as a whole, as there is no entry to name yet.
      reader.Fail(".", e.what());
    }
    if (!doc.is_object()) reader.Fail(".", "an object of node entries by type identifier");
    for (const auto& [id, v] : doc.items()) {
      NodeText n = reader.Node(id, v);
      // Looks through the earlier files and the entries of this one read so far, so two spellings
      // of one identifier in the same file are caught as well. It must come before the push_back,
      // or the entry would find itself.
      if (const NodeText* other = Find(n.typeId))
        reader.Fail(
            id, "the type " + FormatTypeId(n.typeId) + " is described in " + other->file + " too");
      nodes.push_back(std::move(n));
    }
  }
}

const NodeReference& NodeReference::Builtin() {
  // The first call parses, and other threads calling meanwhile wait for it. If the constructor
  // throws, the exception reaches the caller and the next call tries again.
  static const NodeReference builtin(BuiltinReferenceSources());
  return builtin;
}

// A linear search. The pointer refers into the vector, which no method changes after construction,
// so it holds as long as this object does.
const NodeText* NodeReference::Find(std::uint32_t typeId) const {
  for (const NodeText& n : nodes)
    if (n.typeId == typeId) return &n;
  return nullptr;
}

}  // namespace qxhost
