/*
 * Derives the keys by which a node's parameters are addressed, resolves a key against them and
 * their aliases, and proposes near names when nothing fits. SceneKeys is the base: both LookUpName
 * and ParamNamesOf number repeated names through it, so they agree on the keys. A failed lookup
 * goes on to Suggestions, which ranks candidates by edit distance, and DidYouMean words the result
 * for the end of a message.
 */
#include "reference/Names.h"

#include <algorithm>
#include <map>

#include "vorn/Param.h"

namespace qxhost {

namespace {

// Only ASCII letters change, whatever the locale; the bytes of other UTF-8 characters pass
// through.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Levenshtein distance between the lower-cased texts.
std::size_t Distance(std::string_view a, std::string_view b) {
  // One row of the table is enough: after pass i, row[j] is the distance from the first i bytes of
  // a to the first j of b. For "stp" and "Step" the last element ends as 1, the one inserted
  // letter.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, as it is the diagonal neighbour of the
      // next column.
      const std::size_t up = row[j];
      const std::size_t change = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({change, up + 1, row[j - 1] + 1});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

// A name that occurs once is its own key; a repeated one is numbered from 1 in order. "Scale",
// "Color", "Color" give "Scale", "Color 1", "Color 2".
std::vector<std::string> SceneKeys(std::span<const std::string> displayNames) {
  std::map<std::string, int> total, seen;
  for (const std::string& n : displayNames) ++total[n];
  std::vector<std::string> keys;
  keys.reserve(displayNames.size());
  for (const std::string& n : displayNames)
    keys.push_back(total[n] == 1 ? n : n + " " + std::to_string(++seen[n]));
  return keys;
}

NameLookup LookUpName(std::string_view key, std::span<const std::string> displayNames,
                      std::span<const std::vector<std::string>> aliases) {
  NameLookup r;
  const std::vector<std::string> keys = SceneKeys(displayNames);
  std::vector<std::string> all;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The match is exact, case included, and the first hit stays: an alias of an earlier parameter
    // wins over the key of a later one.
    if (keys[i] == key && r.index < 0) r.index = static_cast<int>(i);
    all.push_back(keys[i]);
    if (i < aliases.size())
      for (const std::string& a : aliases[i]) {
        if (a == key && r.index < 0) r.index = static_cast<int>(i);
        all.push_back(a);
      }
  }
  if (r.index >= 0) return r;
  // A bare repeated name matches no numbered key, so "Color" from two such parameters ends here
  // with both indices. Suggestions are made only when the name is not ambiguous in this way.
  for (std::size_t i = 0; i < displayNames.size(); ++i)
    if (displayNames[i] == key) r.repeated.push_back(static_cast<int>(i));
  if (r.repeated.empty()) r.suggestions = Suggestions(key, all);
  return r;
}

namespace {

std::vector<ParamNames> KeysOf(const vorn::Function& node) {
  std::vector<std::string> display;
  for (int i = 0; i < node.NumParams(); ++i) display.push_back(node.GetParam(i)->Name());
  std::vector<ParamNames> out;
  for (std::string& key : SceneKeys(display)) out.push_back({std::move(key), {}});
  return out;
}

// An empty alias or an index the node does not have is passed over silently.
void AddAlias(std::vector<ParamNames>& names, int index, std::string_view alias) {
  if (!alias.empty() && index >= 0 && index < static_cast<int>(names.size()))
    names[static_cast<std::size_t>(index)].aliases.emplace_back(alias);
}

}  // namespace

std::vector<ParamNames> ParamNamesOf(const vorn::Function& node, const NodeText* text) {
  std::vector<ParamNames> out = KeysOf(node);
  if (text)
    for (const ParamText& p : text->params) AddAlias(out, p.index, p.alias);
  return out;
}

std::vector<ParamNames> ParamNamesOf(const vorn::Function& node,
                                     std::span<const ParamAlias> aliases) {
  std::vector<ParamNames> out = KeysOf(node);
  for (const ParamAlias& a : aliases)
    if (a.typeId == node.ObjectType()) AddAlias(out, a.index, a.alias);
  return out;
}

std::vector<std::string> Suggestions(std::string_view key,
                                     std::span<const std::string> candidates) {
  // A slip is a few characters: at most a third of the key, and at least one (case aside).
  const std::size_t limit = std::max<std::size_t>(1, key.size() / 3);
  std::vector<std::pair<std::size_t, std::string>> close;
  for (const std::string& c : candidates) {
    const std::size_t d = Distance(key, c);
    // A text offered twice is kept once, so that it cannot fill two of the three places.
    if (d <= limit &&
        std::none_of(close.begin(), close.end(), [&](const auto& x) { return x.second == c; }))
      close.emplace_back(d, c);
  }
  // The sort is stable, so equally close names keep the candidates' order.
  std::stable_sort(close.begin(), close.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (const auto& [d, c] : close) {
    // Only names tied for the smallest distance are given, three at most: distances 1, 1, 2 yield
    // two names.
    if (out.size() == 3 || d > close.front().first) break;
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> TypeSuggestions(const Catalog& catalog, std::string_view key) {
  std::vector<std::string> names;
  for (const NodeType& t : catalog.Types()) {
    names.push_back(t.factoryName);
    if (t.nodeName != t.factoryName) names.push_back(t.nodeName);
  }
  return Suggestions(key, names);
}

// The text starts with a colon to follow directly on a message. Three names read: "A", "B" or "C";
// with none it is empty, so it can be appended without a check.
std::string DidYouMean(std::span<const std::string> suggestions) {
  if (suggestions.empty()) return "";
  std::string s = ": did you mean ";
  for (std::size_t i = 0; i < suggestions.size(); ++i) {
    if (i > 0) s += i + 1 == suggestions.size() ? " or " : ", ";
    s += "\"" + suggestions[i] + "\"";
  }
  return s + "?";
}

}  // namespace qxhost
