/*
 * Resolves a node type named by a user and prints its description on standard output. FindType
 * turns the name into a catalogue entry; PrintNodeInfo creates a node of that type and reads
 * names, defaults, ranges, curves and gradients from it, while the explanatory texts come from the
 * built-in reference, looked up by type identifier. Without a reference entry the tables still
 * appear, just without their texts. Everything is written through stdio as it is produced, so the
 * order of the calls is the order of the output.
 */
#include "reference/NodeInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <span>

#include "base/Options.h"
#include "base/TextWrap.h"
#include "eval/Evaluate.h"
#include "reference/Names.h"
#include "reference/NodeReference.h"
#include "vorn/Components.h"
#include "vorn/Converter.h"
#include "vorn/CurveHolder.h"
#include "vorn/Extremes.h"
#include "vorn/Function.h"
#include "vorn/Gradient.h"

namespace qxhost {

// The static_casts rely on Type() naming the value type the SParam really has, so a case label and
// the type in its cast must change together. A type outside the five cases gives an empty string.
std::string ValueText(const vorn::Param& p) {
  std::string s;
  auto tuple = [&s](const auto& components) {
    s += '(';
    bool first = true;
    for (const double d : components) {
      if (!first) s += ", ";
      first = false;
      AppendDouble(d, s);
    }
    s += ')';
  };
  switch (p.Type()) {
    case vorn::ParamType::Int:
      s = std::to_string(static_cast<const vorn::SParam<int>&>(p).Value());
      break;
    case vorn::ParamType::Double:
      AppendDouble(static_cast<const vorn::SParam<double>&>(p).Value(), s);
      break;
    case vorn::ParamType::Vec3d: {
      const auto& v = static_cast<const vorn::SParam<vorn::Vec3d>&>(p).Value();
      tuple(vorn::Components(v));
      break;
    }
    case vorn::ParamType::Vec4d: {
      const auto& v = static_cast<const vorn::SParam<vorn::Vec4d>&>(p).Value();
      tuple(vorn::Components(v));
      break;
    }
    case vorn::ParamType::Color: {
      const auto& v = static_cast<const vorn::SParam<vorn::Color>&>(p).Value();
      tuple(vorn::Components(v));
      break;
    }
  }
  return s;
}

namespace {

// "full" for the type's widest range, else "low to high".
template <class T>
std::string RangeOf(const vorn::Param& p, std::string (*text)(const T&)) {
  // Both ends must equal the type's extremes to give "full"; if just one does, both are still
  // written out. An int range from 0 to 10 gives "0 to 10".
  T lo, hi, wlo, whi;
  static_cast<const vorn::SParam<T>&>(p).GetRange(lo, hi);
  vorn::ExtremeHelper::GetExtremes(wlo, whi);
  if (lo == wlo && hi == whi) return "full";
  return text(lo) + " to " + text(hi);
}

// A value as the framework's converter writes it.
template <class T>
std::string ConvertedText(const T& v) {
  std::string s;
  vorn::Converter::convert(v, s);
  return s;
}

// The reference's texts, wrapped to the output's width. Each text is a sentence without its
// full stop; the printing adds it.

void PrintWrapped(const std::string& text, std::size_t width, const std::string& first,
                  std::size_t rest) {
  std::fputs(Wrap(text, width, first, rest).c_str(), stdout);
}

void PrintSummary(const NodeText& ref, std::size_t width) {
  std::printf("\n");
  PrintWrapped(ref.summary, width, "  ", 2);
  std::printf("\noutputs (natural: %s):\n", OutputTypeName(ref.natural));
  for (const OutputType o : kAllOutputTypes) {
    const OutputText& out = ref.Output(o);
    char head[32];
    // Padding the names to 7 and 12 characters makes the head 2 + 7 + 1 + 12 + 1 = 23 characters
    // when they fit, so the texts line up, and the head's length is passed on for the lines after
    // the first. A longer head is cut at 31 characters instead of running past the array.
    std::snprintf(head, sizeof head, "  %-7s %-12s ", OutputTypeName(o), RuleWords(out.rule));
    PrintWrapped(out.text, width, head, std::string(head).size());
  }
}

// An empty text stays empty, which also keeps back() from being called on it. "Blend factor"
// becomes "Blend factor.", while a text ending in a full stop or a question mark is left as it is.
std::string Sentence(std::string s) {
  if (!s.empty() && s.back() != '.' && s.back() != '?') s += '.';
  return s;
}

void PrintParamTexts(const vorn::Function& node, const NodeText* ref, std::size_t width) {
  if (!ref) return;
  const std::vector<ParamNames> names = ParamNamesOf(node, ref);
  std::printf("\n");
  for (const ParamText& p : ref->params) {
    // The index comes from the reference data, not from the node, so one outside the node's
    // parameters is skipped; names is indexed with it just below.
    if (p.index < 0 || p.index >= node.NumParams()) continue;
    std::string head = "  " + std::to_string(p.index) + " \"" + names[p.index].key + "\"";
    for (const std::string& a : names[p.index].aliases) head += ", also \"" + a + "\"";
    std::string text = Sentence(p.text);
    if (p.entries) {
      text += " Entries:";
      // A blank goes before the first entry and a comma before the later ones: " Entries: 0 = Off,
      // 1 = On".
      for (std::size_t k = 0; k < p.entries->size(); ++k)
        text += (k ? ", " : " ") + std::to_string((*p.entries)[k].value) + " = " +
                (*p.entries)[k].label;
      text += ".";
    }
    PrintWrapped(text, width, head + ": ", 6);
  }
}

// The item's type selects between the two PrintText overloads, so PrintTexts can serve curves and
// gradients with one loop.
void PrintText(const CurveText& c, std::size_t width) {
  PrintWrapped("input: " + Sentence(c.input) + " Output: " + Sentence(c.text), width,
               "  " + std::to_string(c.index) + " \"" + c.caption + "\": ", 6);
}
void PrintText(const GradientText& g, std::size_t width) {
  PrintWrapped(Sentence(g.text), width,
               "  " + std::to_string(g.index) + " \"" + g.caption + "\": ", 6);
}

// The pointer to member says which list of the entry to print, and T follows from it:
// &NodeText::curves leads to the CurveText overload.
template <class T>
void PrintTexts(const NodeText* ref, std::vector<T> NodeText::*list, std::size_t width) {
  if (!ref) return;
  std::printf("\n");
  for (const T& item : ref->*list) PrintText(item, width);
}

void PrintNotes(const NodeText& ref, std::size_t width) {
  if (ref.notes.empty()) return;
  std::printf("\nspecial cases:\n");
  for (const std::string& n : ref.notes) PrintWrapped(n, width, "  - ", 4);
}

}  // namespace

// Picks the value type and the way to write one value, and leaves the comparison with the extremes
// to RangeOf. The unary plus turns a captureless lambda into the plain function pointer RangeOf
// takes.
std::string RangeText(const vorn::Param& p) {
  switch (p.Type()) {
    case vorn::ParamType::Int:
      return RangeOf<int>(
          p, +[](const int& v) { return std::to_string(v); });
    case vorn::ParamType::Double:
      return RangeOf<double>(
          p, +[](const double& v) {
            std::string s;
            AppendDouble(v, s);
            return s;
          });
    case vorn::ParamType::Vec3d:
      return RangeOf<vorn::Vec3d>(p, &ConvertedText<vorn::Vec3d>);
    case vorn::ParamType::Vec4d:
      return RangeOf<vorn::Vec4d>(
          p, +[](const vorn::Vec4d& v) {
            std::string s = "(";
            for (const double d : vorn::Components(v)) {
              // The opening bracket is one character, so a longer string already holds a component
              // and needs a comma.
              if (s.size() > 1) s += ", ";
              AppendDouble(d, s);
            }
            return s + ")";
          });
    case vorn::ParamType::Color:
      return RangeOf<vorn::Color>(p, &ConvertedText<vorn::Color>);
  }
  return "?";
}

// Needs two passes, since a column's width is known only after every row has been seen. Rows may
// differ in length. Widths are counted in bytes; "0" under "index" is followed by 5 - 1 + 2 = 6
// blanks. The subtraction cannot wrap around, because the width is the maximum over the same rows.
void PrintTable(const std::vector<std::vector<std::string>>& rows, const char* indent) {
  std::vector<std::size_t> width;
  for (const auto& r : rows)
    for (std::size_t c = 0; c < r.size(); ++c) {
      if (width.size() <= c) width.push_back(0);
      width[c] = std::max(width[c], r[c].size());
    }
  for (const auto& r : rows) {
    std::string line = indent;
    for (std::size_t c = 0; c < r.size(); ++c) {
      line += r[c];
      if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

// Tries the key as a registry index, then by the catalogue's own lookup, then ignoring case. A key
// that parses as an integer never goes on to the names: it matches an index or throws. The result
// refers to the catalogue's entry, so the catalogue must outlive its use.
const NodeType& FindType(const Catalog& catalog, const std::string& key) {
  long long index = 0;
  if (ParseInt(key, index)) {
    // Host nodes carry a negative index. Without the first test a key such as "-1" could select
    // one of them.
    for (const NodeType& t : catalog.Types())
      if (t.index >= 0 && t.index == index) return t;
    throw UsageError("no node type has the index " + key + " (qxhost list shows the types)");
  }
  const NodeType* t = catalog.Find(key);
  // A name typed in another case, when it fits one type only ("multi blend").
  const auto same = [&key](const std::string& name) {
    return name.size() == key.size() &&
           std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  // When Find has an answer the span is empty and the loop does nothing, so the catalogue's own
  // match wins. Otherwise the walk goes on after a first match to look for a second. A type counts
  // once even if both its names fit.
  for (const NodeType& c : t ? std::span<const NodeType>{} : std::span(catalog.Types())) {
    if (!same(c.factoryName) && !same(c.nodeName)) continue;
    if (t) {
      t = nullptr;  // two types fit: the user must say which
      break;
    }
    t = &c;
  }
  if (!t)
    throw UsageError("unknown node type \"" + key + "\"" +
                     DidYouMean(TypeSuggestions(catalog, key)) + " (qxhost list shows the types)");
  return *t;
}

void PrintNodeInfo(const Catalog& catalog, const NodeType& t) {
  // The node is newly created and nothing here changes it, so the values printed below are the
  // type's defaults.
  const std::unique_ptr<vorn::Function> node = catalog.Create(t);
  std::printf("%s\n", t.nodeName.c_str());
  if (t.factoryName != t.nodeName) std::printf("  factory name:   %s\n", t.factoryName.c_str());
  std::printf("  type id:        %s\n", FormatTypeId(t.id).c_str());
  if (t.index >= 0)
    std::printf("  registry index: %d\n", t.index);
  else
    std::printf("  registry index: - (a host node: qxhost's own, not in the module)\n");
  std::printf("  category:       %s\n", node->Category().c_str());
  const NodeText* ref = NodeReference::Builtin().Find(t.id);
  std::printf("  natural output: %s\n", NaturalOutputText(ref).c_str());
  std::string older;
  // Older layouts are numbered from 1 to one below the current, and a negative count leaves a
  // version out. If the current version is 3, version 1 had 4 parameters and version 2 answers -1,
  // the line reads "3 (older: 1 with 4 parameters)".
  for (int v = 1; v < node->ParamVersion(); ++v) {
    const int n = node->OldVersionNumParams(v);
    if (n >= 0)
      older += (older.empty() ? " (older: " : ", ") + std::to_string(v) + " with " +
               std::to_string(n) + " parameters";
  }
  if (!older.empty()) older += ")";
  std::printf("  layout version: %d%s\n", node->ParamVersion(), older.c_str());
  const std::size_t width = OutputWidth();
  if (ref) PrintSummary(*ref, width);

  std::printf("\nparameters:%s\n", node->NumParams() == 0 ? " none" : "");
  if (node->NumParams() > 0) {
    std::vector<std::vector<std::string>> rows = {
        {"index", "name", "type", "default", "range", "pluggable"}};
    for (int i = 0; i < node->NumParams(); ++i) {
      const vorn::Param& p = *node->GetParam(i);
      rows.push_back({std::to_string(i), "\"" + p.Name() + "\"", ParamTypeText(p.Type()),
                      ValueText(p), RangeText(p), std::to_string(p.pluggable)});
    }
    PrintTable(rows);
    PrintParamTexts(*node, ref, width);
  }
  std::printf("\ncurves:%s\n", node->NumCurves() == 0 ? " none" : "");
  if (node->NumCurves() > 0) {
    std::vector<std::vector<std::string>> rows = {{"index", "caption", "channels", "input range"}};
    for (int i = 0; i < node->NumCurves(); ++i) {
      const vorn::CurveHolder& c = *node->GetCurve(i);
      std::string range;
      AppendDouble(c.InputLow(), range);
      range += " to ";
      AppendDouble(c.InputHigh(), range);
      rows.push_back(
          {std::to_string(i), "\"" + c.Caption() + "\"", std::to_string(c.Channels()), range});
    }
    PrintTable(rows);
    PrintTexts(ref, &NodeText::curves, width);
  }
  std::printf("\ngradients:%s\n", node->NumGradients() == 0 ? " none" : "");
  if (node->NumGradients() > 0) {
    std::vector<std::vector<std::string>> rows = {{"index", "caption", "stops [t, r, g, b]"}};
    for (int i = 0; i < node->NumGradients(); ++i) {
      const vorn::Gradient& g = *node->GetGradient(i);
      std::string stops;
      for (const vorn::GradientStop& s : g.Stops()) {
        stops += stops.empty() ? "[" : " [";
        for (const double d : {s.t, s.red, s.green, s.blue}) {
          // A bracket at the end means this stop has no number yet. Two stops come out as "[0, 0,
          // 0, 0] [1, 1, 1, 1]".
          if (stops.back() != '[') stops += ", ";
          AppendDouble(d, stops);
        }
        stops += "]";
      }
      rows.push_back({std::to_string(i), "\"" + g.Caption() + "\"", stops});
    }
    PrintTable(rows);
    PrintTexts(ref, &NodeText::gradients, width);
  }
  if (ref) PrintNotes(*ref, width);
}

}  // namespace qxhost
