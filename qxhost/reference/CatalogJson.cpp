/*
 * Builds the catalogue document by creating a node of each wanted type, reading its layout from
 * that live node and joining it with the reference's texts. CatalogJson writes the head and calls
 * NodeJson for each type, which pairs parameters, curves and gradients with their texts by index.
 * The Value overloads turn typed defaults and ranges into JSON, and their floating-point numbers
 * go through Number. A missing text throws out of the whole call, so a caller gets a complete
 * document or none.
 */
#include "reference/CatalogJson.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "reference/Names.h"
#include "vorn/CurveHolder.h"
#include "vorn/Extremes.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"

namespace qxhost {

namespace {

// Members in the order written, as a reader of the document expects them.
using Json = nlohmann::ordered_json;

// JSON has no non-finite numbers: they are written as scenes write them.
Json Number(double d) {
  // The library would write a non-finite number as null, which would lose which one it was. A
  // reader must therefore accept a string wherever a number can stand.
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return d;
}

Json Value(int v) { return v; }
Json Value(double v) { return Number(v); }
Json Value(const vorn::Vec3d& v) { return Json::array({Number(v.x), Number(v.y), Number(v.z)}); }
Json Value(const vorn::Vec4d& v) {
  return Json::array({Number(v.x), Number(v.y), Number(v.z), Number(v.w)});
}
Json Value(const vorn::Color& v) {
  return Json::array({Number(v.red), Number(v.green), Number(v.blue)});
}

// The default and the range, in the parameter's own type; null for the type's widest range.
template <class T>
void ValueAndRange(const vorn::Param& param, Json& def, Json& range) {
  // The cast is unchecked: T has to be the type that param.Type() reports, which the switch in the
  // overload below ensures.
  const auto& p = static_cast<const vorn::SParam<T>&>(param);
  def = Value(p.Value());
  T lo, hi, wlo, whi;
  p.GetRange(lo, hi);
  vorn::ExtremeHelper::GetExtremes(wlo, whi);
  // Both ends must equal the type's extremes to give null. A range limited at one end only is
  // still written as a pair, and one of 0 to 3 becomes [0, 3].
  range = (lo == wlo && hi == whi) ? Json(nullptr) : Json::array({Value(lo), Value(hi)});
}

void ValueAndRange(const vorn::Param& p, Json& def, Json& range) {
  // There is no default case: a type without a case here would leave def and range as they came
  // in, which from NodeJson is null.
  switch (p.Type()) {
    case vorn::ParamType::Int:
      return ValueAndRange<int>(p, def, range);
    case vorn::ParamType::Double:
      return ValueAndRange<double>(p, def, range);
    case vorn::ParamType::Vec3d:
      return ValueAndRange<vorn::Vec3d>(p, def, range);
    case vorn::ParamType::Vec4d:
      return ValueAndRange<vorn::Vec4d>(p, def, range);
    case vorn::ParamType::Color:
      return ValueAndRange<vorn::Color>(p, def, range);
  }
}

// The reference's text of item i, or a ReferenceError naming what has none.
template <class T>
const T& TextOf(const std::vector<T>& items, int i, const NodeText& n, const char* what) {
  // The match is on the text's own index, not its place in the list, so texts may stand in any
  // order; of two with the same index the first is used.
  for (const T& t : items)
    if (t.index == i) return t;
  throw ReferenceError(n.file + ": " + FormatTypeId(n.typeId) + ": no text for " + what + " " +
                       std::to_string(i));
}

Json NodeJson(const Catalog& catalog, const NodeType& t, const NodeReference& reference) {
  const NodeText* text = reference.Find(t.id);
  if (!text)
    throw ReferenceError("the node type " + FormatTypeId(t.id) + " (\"" + t.nodeName +
                         "\") has no reference entry");
  // The parameters, curves and gradients read below are references into this node, so it has to
  // live until the function returns.
  const std::unique_ptr<vorn::Function> node = catalog.Create(t);
  Json j;
  j["typeId"] = FormatTypeId(t.id);
  j["name"] = t.nodeName;
  j["factoryName"] = t.factoryName;
  j["origin"] = t.host ? "host" : "module";
  // A negative index means the type has no place in the registry, and is written as null.
  j["registryIndex"] = t.index >= 0 ? Json(t.index) : Json(nullptr);
  j["category"] = node->Category();
  j["summary"] = text->summary;
  j["natural"] = OutputTypeName(text->natural);
  j["layoutVersion"] = node->ParamVersion();

  Json outputs = Json::array();
  for (const OutputType o : kAllOutputTypes) {
    const OutputText& out = text->Output(o);
    outputs.push_back(
        {{"type", OutputTypeName(o)}, {"rule", RuleText(out.rule)}, {"text", out.text}});
  }
  j["outputs"] = std::move(outputs);

  // The names are worked out for the whole node at once, because a key depends on whether another
  // parameter has the same name. The result has one element per parameter, which makes names[i]
  // below valid.
  const std::vector<ParamNames> names = ParamNamesOf(*node, text);
  Json params = Json::array();
  for (int i = 0; i < node->NumParams(); ++i) {
    const vorn::Param& p = *node->GetParam(i);
    const ParamText& pt = TextOf(text->params, i, *text, "parameter");
    Json def, range;
    ValueAndRange(p, def, range);
    // Null says that the text gives no list of entries. Starting from an array when it does keeps
    // an empty list as [], where an untouched value would stay null.
    Json entries = nullptr;
    if (pt.entries) {
      entries = Json::array();
      for (const ListEntry& e : *pt.entries)
        entries.push_back({{"value", e.value}, {"label", e.label}});
    }
    params.push_back(
        {{"index", i},
         {"name", p.Name()},
         {"key", names[i].key},
         {"aliases", names[i].aliases},
         {"type", ParamTypeText(p.Type())},
         {"default", std::move(def)},
         {"range", std::move(range)},
         {"pluggable", p.pluggable != 0},
         {"widgetKind", p.widgetKind == vorn::kWidgetUnset ? Json(nullptr) : Json(p.widgetKind)},
         {"entries", std::move(entries)},
         {"text", pt.text}});
  }
  j["params"] = std::move(params);

  Json curves = Json::array();
  for (int i = 0; i < node->NumCurves(); ++i) {
    const vorn::CurveHolder& c = *node->GetCurve(i);
    const CurveText& ct = TextOf(text->curves, i, *text, "curve");
    Json points = Json::array();
    // Points are nested by channel, then by point: points[ch][k] is the pair [x, y]. A channel
    // without points still adds an empty array, so positions keep matching channel numbers.
    for (int ch = 0; ch < c.Channels(); ++ch) {
      Json channel = Json::array();
      for (const vorn::CurvePoint& pt : c.Points(ch))
        channel.push_back(Json::array({Number(pt.x), Number(pt.y)}));
      points.push_back(std::move(channel));
    }
    curves.push_back({{"index", i},
                      {"caption", c.Caption()},
                      {"channels", c.Channels()},
                      {"inputRange", Json::array({Number(c.InputLow()), Number(c.InputHigh())})},
                      {"points", std::move(points)},
                      {"input", ct.input},
                      {"text", ct.text}});
  }
  j["curves"] = std::move(curves);

  Json gradients = Json::array();
  for (int i = 0; i < node->NumGradients(); ++i) {
    const vorn::Gradient& g = *node->GetGradient(i);
    const GradientText& gt = TextOf(text->gradients, i, *text, "gradient");
    // Each stop is a flat array in the order position, red, green, blue.
    Json stops = Json::array();
    for (const vorn::GradientStop& s : g.Stops())
      stops.push_back(Json::array({Number(s.t), Number(s.red), Number(s.green), Number(s.blue)}));
    gradients.push_back(
        {{"index", i}, {"caption", g.Caption()}, {"stops", std::move(stops)}, {"text", gt.text}});
  }
  j["gradients"] = std::move(gradients);
  j["notes"] = text->notes;
  return j;
}

}  // namespace

std::string CatalogJson(const PluginModule& module, const Catalog& catalog,
                        const NodeReference& reference, const NodeType* only) {
  Json doc;
  doc["format"] = kCatalogFormat;
  doc["module"] = {
      {"path", module.Path()}, {"version", module.Version()}, {"about", module.About()}};
  Json types = Json::array();
  for (const OutputType o : kAllOutputTypes) types.push_back(OutputTypeName(o));
  doc["outputTypes"] = std::move(types);
  Json nodes = Json::array();
  // The choice is by address, so `only` has to point at an element of this catalog's own list; an
  // equal copy would select nothing and leave "nodes" empty.
  for (const NodeType& t : catalog.Types())
    if (!only || only == &t) nodes.push_back(NodeJson(catalog, t, reference));
  doc["nodes"] = std::move(nodes);
  // Text outside ASCII is written as it is, not escaped. Bytes that are not valid UTF-8 become the
  // replacement character, where the library's default handler would throw and lose the document
  // over one bad name.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace qxhost
