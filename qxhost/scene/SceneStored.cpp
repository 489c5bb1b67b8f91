// A node given by "version" and "stored": loaded from its stored form, as a stored file of the
// host would be, so that an older parameter layout goes through the node's layout operations.
//
// The header and the parameter values of the given layout are written here from the scene's
// values (the node itself can only write its current layout); the node writes the rest.
#include <cstdint>

#include "scene/SceneParts.h"
#include "vorn/Param.h"
#include "vorn/Stream.h"

namespace qxhost {

namespace {

void WriteValue(vorn::VornOutputStream& out, int v) { out.Write(static_cast<std::int32_t>(v)); }
template <class T>
void WriteValue(vorn::VornOutputStream& out, const T& v) {
  out.Write(v);
}

// A stored value that no parameter of the current layout receives: written as what it looks
// like (the node's layout operations decide what becomes of it).
void WriteByShape(const ValueReader& reader, vorn::VornOutputStream& out, const Json& v,
                  const Path& p) {
  if (v.is_number_integer()) {
    WriteValue(out, reader.IntNumber(v, p, "the stored value"));
  } else if (v.is_number() || v.is_string()) {
    out.Write(reader.NumberOrSpecial(v, p, "the stored value"));
  } else if (v.is_array() && v.size() == 3) {
    reader.WithValue(vorn::ParamType::Vec3d, v, p, "the stored value",
                     [&](auto x) { WriteValue(out, x); });
  } else if (v.is_array() && v.size() == 4) {
    reader.WithValue(vorn::ParamType::Vec4d, v, p, "the stored value",
                     [&](auto x) { WriteValue(out, x); });
  } else {
    reader.Fail(p, std::string("a stored value is a number or an array of 3 or 4 numbers, not ") +
                       JsonKind(v));
  }
}

}  // namespace

void LoadStored(const ValueReader& reader, vorn::Function& fn, const Json& desc, const Path& p,
                const std::string& id) {
  const std::string typeName = fn.TypeName();
  int version = fn.ParamVersion();
  if (const auto it = desc.find("version"); it != desc.end())
    version = reader.IntNumber(*it, p.Key("version"), "the layout version");
  const auto st = desc.find("stored");
  if (st == desc.end())
    reader.Fail(p, "\"version\" needs \"stored\", the parameter values in that layout's order");
  const Path sp = p.Key("stored");
  if (!st->is_array())
    reader.Fail(sp, std::string("\"stored\" is a list of parameter values, not ") + JsonKind(*st));
  const bool current = version == fn.ParamVersion();
  if (current && static_cast<int>(st->size()) != fn.NumParams())
    reader.Fail(sp, "layout version " + std::to_string(version) + " of " + Quote(typeName) +
                        " has " + std::to_string(fn.NumParams()) +
                        " parameters, \"stored\" holds " + std::to_string(st->size()));
  if (!current) {
    const int n = fn.OldVersionNumParams(version);
    if (n >= 0 && static_cast<std::size_t>(n) != st->size())
      reader.Fail(sp, "layout version " + std::to_string(version) + " of " + Quote(typeName) +
                          " stores " + std::to_string(n) + " parameters, \"stored\" holds " +
                          std::to_string(st->size()));
  }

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
    if (idx >= 0 && idx < fn.NumParams()) {
      const vorn::Param& param = *fn.GetParam(idx);
      const std::string what =
          "stored value " + std::to_string(i) + " (parameter " + Quote(param.Name()) + ")";
      reader.WithValue(param.Type(), v, vp, what, [&](auto x) { WriteValue(out, x); });
    } else {
      WriteByShape(reader, out, v, vp);
    }
  }
  // The node writes the rest of its stored form: its current curves and gradients.
  fn.SaveCurvesAndGradients(out);
  vorn::VornInputStream in(out.Bytes());
  if (!fn.Load(in) || !in.AtEnd())
    reader.Fail(sp, "node " + Quote(id) + " (" + Quote(typeName) +
                        ") cannot load these parameters of layout version " +
                        std::to_string(version));
}

}  // namespace qxhost
