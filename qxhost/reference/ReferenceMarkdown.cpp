/*
 * Turns the JSON catalogue into one Markdown page about the nodes. NodesMarkdown splits the nodes
 * by origin, writes the list of links, lets NodeSection format each node and ends with
 * Conversions, whose worked rows are computed by vorn::Convert. Value and Cell prepare catalogue
 * data for the page, and the Text overloads do the same for C++ values. Links come from Anchor and
 * the names of pictures and scenes from ExampleName, so a heading or file name that departs from
 * their rules breaks its link.
 */
#include "reference/ReferenceMarkdown.h"

#include <nlohmann/json.hpp>

#include "eval/Evaluate.h"
#include "reference/NodeReference.h"
#include "vorn/Convert.h"

namespace qxhost {

namespace {

using Json = nlohmann::ordered_json;

// A value of the catalogue as the page shows it: numbers as written, vectors "(x, y, z)".
std::string Value(const Json& v) {
  // Null gives an empty text, and a string is returned without the quotes that dump() would put
  // around it. Lists recurse, so [0, 0.5, 1] becomes "(0, 0.5, 1)".
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_array()) {
    std::string s = "(";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + Value(v[i]);
    return s + ")";
  }
  return v.dump();
}

// Table cells hold no line feeds or bars.
std::string Cell(std::string s) {
  std::string out;
  for (const char c : s) {
    // A bare bar would end the cell and shift the columns after it, so "a|b" is written as "a\|b".
    // A line feed would end the whole table row and becomes a blank.
    if (c == '|')
      out += "\\|";
    else if (c == '\n')
      out += ' ';
    else
      out += c;
  }
  return out;
}

// Gives the link target of a heading: letters in lower case, blanks as hyphens, digits, hyphens
// and underscores kept, the rest dropped. "Multi Blend" gives "multi-blend", and "qxhost's own
// nodes" gives "qxhosts-own-nodes", the target written out by hand in NodesMarkdown. Blanks are
// not merged, so two in a row give two hyphens.
std::string Anchor(const std::string& name) {
  std::string a;
  for (const char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      a += c;
    else if (c >= 'A' && c <= 'Z')
      a += static_cast<char>(c - 'A' + 'a');
    else if (c == ' ')
      a += '-';
  }
  return a;
}

// The Text overloads must stand above Row. Its calls depend on template arguments, and neither the
// built-in types nor those of vorn lead the compiler back to this namespace, so an overload
// declared after Row would not be found.
std::string Text(double d) {
  std::string s;
  AppendDouble(d, s);
  return s;
}
std::string Text(int i) { return std::to_string(i); }
std::string Text(const vorn::Vec3d& v) {
  return "(" + Text(v.x) + ", " + Text(v.y) + ", " + Text(v.z) + ")";
}
std::string Text(const vorn::Color& c) {
  return "(" + Text(c.red) + ", " + Text(c.green) + ", " + Text(c.blue) + ")";
}
std::string Text(const vorn::ColorA& c) {
  return "(" + Text(c.red) + ", " + Text(c.green) + ", " + Text(c.blue) + ", " + Text(c.alpha) +
         ")";
}
std::string Text(const vorn::Vec2d& v) { return "(" + Text(v.x) + ", " + Text(v.y) + ")"; }
// The four numbers keep the order of the array q, which is the order of the quat row in the
// conversion table below.
std::string Text(const vorn::Quaternion& q) {
  return "(" + Text(q.q[0]) + ", " + Text(q.q[1]) + ", " + Text(q.q[2]) + ", " + Text(q.q[3]) + ")";
}

// One worked conversion, computed with the host's own table so that the page cannot drift.
template <class Out, class In>
std::string Row(const char* kind, const In& in, const char* to) {
  // The caller names Out, and In follows from the argument. The labels kind and to are plain text
  // that must be kept in step with those types by hand. Row<vorn::Color>("double", 0.5, "color")
  // gives "| double 0.5 | color | (0.5, 0.5, 0.5) |".
  Out out{};
  vorn::Convert(in, out);
  return std::string("| ") + kind + " " + Text(in) + " | " + to + " | " + Text(out) + " |\n";
}

// Only the rows added by Row are computed. The tables and figures inside the string literals are
// fixed text, so a change to vorn::Convert has to be carried over to them by hand. The heading is
// the target of the "#output-conversions" links that NodesMarkdown writes.
std::string Conversions() {
  std::string s =
      "## Output conversions\n\n"
      "A node may be asked for any of the nine output types. Most compute one or a few of them "
      "and derive the others from their own Vec3d (V), double (D) or Color (C) output by one "
      "table, the same table a parameter uses when it is read in another type than its own (a "
      "Color parameter connected to a double node, say). The rows of each node above say which "
      "outputs are computed and which are derived. Nothing is clamped, and not-a-number passes "
      "through, except into an int.\n\n"
      "| from | V: a Vec3d (x, y, z) | D: a double d | C: a Color (r, g, b) |\n"
      "|---|---|---|---|\n"
      "| int | x truncated toward zero | d truncated toward zero | (g + b + r) times "
      "84.99999999999915, truncated |\n"
      "| double | x | d | (g + b) + r, times 0.3333333333333 |\n"
      "| vec2 | (x, y) | (d, d) | (r, g) |\n"
      "| vec3 | (x, y, z) | (d, d, d) | (r, g, b) |\n"
      "| vec4 | (x, y, z, 0) | (d, d, d, d) | (r, g, b, 0) |\n"
      "| quat | (x, y, z, 0) | (0, 0, 0, d) | (r, g, b, 0) |\n"
      "| color | (x, y, z) | (d, d, d) | (r, g, b) |\n"
      "| colora | (x, y, z, 1) | (d, d, d, 1) | (r, g, b, 1) |\n"
      "| string | \"(x, y, z)\" | the number's text | \"(r, g, b)\" |\n\n"
      "Truncation into an int goes toward zero (-2.7 gives -2, not -3); values beyond the int "
      "range give the nearest limit and not-a-number gives 0. The colour constants are "
      "84.99999999999915 (85 times 0.99999999999999) and 0.3333333333333 (thirteen threes), "
      "not 85 and 1/3, and the sum is formed as (g + b) + r: white is the int 254 (from "
      "254.99999999999744) and the double 0.9999999999999001.\n\n"
      "Worked numbers, computed by the host's table:\n\n"
      "| value | read as | gives |\n|---|---|---|\n";
  s += Row<double>("Color", vorn::Color(1, 1, 1), "double");
  s += Row<double>("Color", vorn::Color(0.2, 0.4, 0.6), "double");
  s += Row<double>("Color", vorn::Color(0, 0, 0), "double");
  s += Row<int>("Color", vorn::Color(1, 1, 1), "int");
  // By the formula in the table, (0.4 + 0.6) + 0.2 is 1.2, and 1.2 times 84.99999999999915 lies
  // just below 102, so the int is 101.
  s += Row<int>("Color", vorn::Color(0.2, 0.4, 0.6), "int");
  s += Row<vorn::Vec2d>("Color", vorn::Color(0.2, 0.4, 0.6), "vec2");
  // The three int rows for a Vec3d show that x alone counts: 2.7 gives 2, -2.7 gives -2, and 1e12,
  // beyond the range of an int, gives the upper limit.
  s += Row<int>("Vec3d", vorn::Vec3d(2.7, -1, 5), "int");
  s += Row<int>("Vec3d", vorn::Vec3d(-2.7, 1, 0), "int");
  s += Row<int>("Vec3d", vorn::Vec3d(1e12, 0, 0), "int");
  s += Row<double>("Vec3d", vorn::Vec3d(2.7, -1, 5), "double");
  s += Row<vorn::ColorA>("Vec3d", vorn::Vec3d(2.7, -1, 5), "colora");
  s += Row<vorn::Color>("double", 0.5, "color");
  // Beside the 0.5 above, this row shows that nothing is clamped: each channel is 1.5.
  s += Row<vorn::Color>("double", 1.5, "color");
  s += Row<vorn::Quaternion>("double", 0.5, "quat");
  s += Row<int>("double", 0.99, "int");
  s += "\nSo a Multi Blend asked for a double blends its colours read as doubles: a white colour "
       "counts as 0.9999999999999001, a pure red (1, 0, 0) as 0.3333333333333.\n";
  return s;
}

}  // namespace

// "Multi Blend" gives "node_multi_blend". An underscore is written only when a letter or digit
// follows a gap, so a run of other characters makes one and a run at the end makes none; gap
// starts as true to part the first word from "node". An empty name gives "node", and names that
// differ only in case or punctuation give the same result. Comparing character ranges keeps the
// result independent of the locale.
std::string ExampleName(std::string_view factoryName) {
  std::string s = "node";
  bool gap = true;
  for (const char c : factoryName) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (!word) {
      gap = true;
      continue;
    }
    if (gap) s += '_';
    gap = false;
    s += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return s;
}

namespace {

// module says whether the node belongs to the module; only then do the picture, the registry index
// and the example scene appear. The fields are read with the const operator[], which requires the
// key to exist, so a field without content has to be there as null or as an empty list.
std::string NodeSection(const Json& n, bool module) {
  std::string s;
  {
    const std::string name = n["name"];
    const std::string example = ExampleName(n["factoryName"].get<std::string>());
    s += "## " + name + "\n\n";
    if (module) s += "![" + name + " alone](gallery/" + example + ".png)\n\n";
    s += n["summary"].get<std::string>() + "\n\n";
    s += "Type identifier `" + n["typeId"].get<std::string>() + "`";
    if (n["factoryName"] != n["name"])
      s += ", factory name \"" + n["factoryName"].get<std::string>() + "\"";
    if (module)
      s += ", registry index " + Value(n["registryIndex"]) + ", category \"" +
           n["category"].get<std::string>() + "\", parameter layout " + Value(n["layoutVersion"]) +
           ". Picture: `examples/" + example + ".json`.\n\n";
    else
      s += ", category \"" + n["category"].get<std::string>() + "\", parameter layout " +
           Value(n["layoutVersion"]) + ".\n\n";

    s += "### Outputs\n\n| type | | value |\n|---|---|---|\n";
    for (const Json& o : n["outputs"]) {
      const std::string type = o["type"];
      // The start value never reaches the page by itself: ParseRule replaces it, or the throw
      // below ends the work.
      OutputRule rule = OutputRule::Own;
      if (!ParseRule(o["rule"].get<std::string>(), rule))
        throw ReferenceError("the catalogue: unknown rule " + o["rule"].dump());
      std::string how = RuleWords(rule);
      if (type == n["natural"]) how += ", natural";
      s += "| " + type + " | " + how + " | " + Cell(o["text"]) + " |\n";
    }
    s += "\n";

    s += "### Parameters\n\n";
    if (n["params"].empty()) {
      s += "None.\n\n";
    } else {
      s += "| index | name | type | default | range | meaning |\n|---|---|---|---|---|---|\n";
      for (const Json& p : n["params"]) {
        std::string label = "\"" + p["name"].get<std::string>() + "\"";
        // The key differs from the name where several parameters share it: the first "Weight" of
        // Multi Blend is shown as "Weight" as "Weight 1".
        if (p["key"] != p["name"]) label += " as \"" + p["key"].get<std::string>() + "\"";
        for (const Json& a : p["aliases"]) label += ", alias \"" + a.get<std::string>() + "\"";
        std::string type = p["type"];
        if (p["widgetKind"] == 3) type += ", on/off";
        if (!p["pluggable"].get<bool>()) type += ", not pluggable";
        // A null range is shown as "any". Otherwise it is a list of the low and the high end, each
        // of which may itself be a list, as in "(0, 0, 0) to (1, 1, 1)".
        const std::string range =
            p["range"].is_null() ? "any" : Value(p["range"][0]) + " to " + Value(p["range"][1]);
        // The entries are added to this copy before Cell sees it, so a bar or line feed in an
        // entry's label is dealt with too.
        std::string text = p["text"];
        if (p["entries"].is_array()) {
          text += " Entries:";
          bool first = true;
          for (const Json& e : p["entries"]) {
            text += std::string(first ? " " : ", ") + Value(e["value"]) + " = " +
                    e["label"].get<std::string>();
            first = false;
          }
          text += ".";
        }
        s += "| " + Value(p["index"]) + " | " + Cell(label) + " | " + type + " | " +
             Value(p["default"]) + " | " + range + " | " + Cell(text) + " |\n";
      }
      s += "\n";
    }

    // Curves, gradients and notes leave out their heading when there are none, whereas the
    // parameters section is always written and says "None."
    if (!n["curves"].empty()) {
      s += "### Curves\n\n| index | caption | channels | input | output |\n|---|---|---|---|---|\n";
      for (const Json& c : n["curves"])
        s += "| " + Value(c["index"]) + " | \"" + c["caption"].get<std::string>() + "\" | " +
             Value(c["channels"]) + " | " + Cell(c["input"]) + " (new: identity over " +
             Value(c["inputRange"][0]) + " to " + Value(c["inputRange"][1]) + ") | " +
             Cell(c["text"]) + " |\n";
      s += "\n";
    }
    if (!n["gradients"].empty()) {
      s += "### Gradients\n\n| index | caption | colour chosen by |\n|---|---|---|\n";
      for (const Json& g : n["gradients"])
        s += "| " + Value(g["index"]) + " | \"" + g["caption"].get<std::string>() + "\" | " +
             Cell(g["text"]) + " |\n";
      s += "\nNew gradients run from black at 0 to white at 1 and keep their end colours "
           "beyond.\n\n";
    }
    if (!n["notes"].empty()) {
      s += "### Special cases\n\n";
      // Notes become list items, not table cells, so they do not go through Cell.
      for (const Json& note : n["notes"]) s += "- " + note.get<std::string>() + "\n";
      s += "\n";
    }
  }
  return s;
}

}  // namespace

// Text that is not JSON and a document without "nodes" both end in a ReferenceError, so callers
// need not know the JSON library's own parse exception.
std::string NodesMarkdown(std::string_view catalogueJson) {
  Json doc;
  try {
    doc = Json::parse(catalogueJson);
  } catch (const Json::parse_error& e) {
    throw ReferenceError(std::string("the catalogue: ") + e.what());
  }
  if (!doc.is_object() || !doc.contains("nodes"))
    throw ReferenceError("the catalogue: not a catalogue document");

  // The module's nodes first, in registry order, then qxhost's own.
  std::vector<const Json*> nodes, hostNodes;
  // A node without an "origin" counts as one of the host's, because value() then returns the empty
  // string. Each group keeps the order of the document. The pointers refer into doc, which must
  // not be changed while they are in use.
  for (const Json& n : doc["nodes"])
    (n.value("origin", "") == "module" ? nodes : hostNodes).push_back(&n);

  std::string s =
      "# Node reference\n\n"
      "<!-- Made by `qxhost info --markdown` from the reference data in "
      "qxhost/reference/; edit that and run `build/bin/qxhost info --markdown > "
      "docs/nodes.md` (a test compares). -->\n\n"
      "What each of the module's node types and of qxhost's own computes, what its parameters, "
      "curves and "
      "gradients do, what each of its outputs means, and the special cases a scene meets. "
      "`qxhost info NODE` prints the same in the terminal, `qxhost info --json` for programs "
      "([catalogue.md](catalogue.md)). Every node answers all nine output types of `qxhost "
      "eval`; those it does not compute it derives by the [output conversions](#output-"
      "conversions). Each picture is the node alone (fed by \"Sample position\"), rendered by "
      "`qxhost gallery` from the scene of the same name in examples/.\n\n"
      "In a scene, a parameter is named by its index, by its name, or by its scene key where "
      "names repeat (Multi Blend's \"Weight 1\" ... \"Weight 8\"); aliases are shorter names "
      "for long ones.\n\n";
  for (const Json* n : nodes) {
    const std::string name = (*n)["name"];
    s += "- [" + name + "](#" + Anchor(name) + ")\n";
  }
  s += "- [qxhost's own nodes](#qxhosts-own-nodes):";
  for (const Json* n : hostNodes) {
    const std::string name = (*n)["name"];
    // Comparing addresses finds the first host node, which follows the colon after a blank; the
    // others follow a comma.
    s += std::string(n == hostNodes.front() ? " " : ", ") + "[" + name + "](#" + Anchor(name) + ")";
  }
  s += "\n- [Output conversions](#output-conversions)\n\n";

  // The sections follow the same two lists as the links above, so both have the same order. The
  // flag has to suit the group, as it decides which fields NodeSection shows.
  for (const Json* np : nodes) s += NodeSection(*np, true);
  s += "# qxhost's own nodes\n\n"
       "The host's nodes, category \"Host\": any scene may use them beside the module's. Their "
       "arithmetic, the noise's hash constants and formulas and Transform position's angles, is "
       "specified to the bit in [hostnodes.md](hostnodes.md).\n\n";
  for (const Json* np : hostNodes) s += NodeSection(*np, false);
  return s + Conversions();
}

}  // namespace qxhost
