// The node reference: what every node type computes, each parameter, curve, gradient and output
// means, and the special cases a user meets, for `qxhost info`, the JSON catalogue and the docs.
// The texts are data (qxhost/reference/*.json, compiled in); they describe nodes and never
// change what a node is or stores. Parsed once; afterwards read-only and safe to share between
// threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "eval/Evaluate.h"

namespace qxhost {

inline constexpr std::size_t kNumOutputTypes = 9;
// The nine output types in the order of eval's names (int, double, ..., string).
inline constexpr std::array<OutputType, kNumOutputTypes> kAllOutputTypes = {
    OutputType::Int,  OutputType::Double, OutputType::Vec2,   OutputType::Vec3,  OutputType::Vec4,
    OutputType::Quat, OutputType::Color,  OutputType::ColorA, OutputType::String};

// How a node answers one output type: computed itself, or converted from its own Vec3d (V),
// double (D) or Color (C) output by the host's conversion table.
enum class OutputRule { Own, V, D, C };
const char* RuleText(OutputRule r);   // as the data writes it: "own", "V", "D", "C"
const char* RuleWords(OutputRule r);  // for readers: "computed", "from vec3", ...
bool ParseRule(std::string_view text, OutputRule& r);

struct ListEntry {
  int value;
  std::string label;
};

struct ParamText {
  int index = 0;
  std::string name;   // the display name, exactly
  std::string alias;  // a short name a scene may use instead; empty for none
  std::string text;
  std::optional<std::vector<ListEntry>> entries;  // a list box's values
};

struct CurveText {
  int index = 0;
  std::string caption, input, text;
};

struct GradientText {
  int index = 0;
  std::string caption, text;
};

struct OutputText {
  OutputRule rule = OutputRule::Own;
  std::string text;
};

struct NodeText {
  std::uint32_t typeId = 0;
  std::string file;  // the reference file it came from, for messages
  std::string name, summary;
  OutputType natural = OutputType::Vec3;
  std::array<OutputText, kNumOutputTypes> outputs;  // in kAllOutputTypes order
  std::vector<ParamText> params;                    // in index order
  std::vector<CurveText> curves;
  std::vector<GradientText> gradients;
  std::vector<std::string> notes;

  const OutputText& Output(OutputType t) const { return outputs[static_cast<std::size_t>(t)]; }
};

// For listings: the natural output's value type, then the other types the node computes itself
// ("Vec3d (also double, Vec2d)"); "unknown" without an entry.
std::string NaturalOutputText(const NodeText* ref);

// A reference file: its name and its JSON text.
struct ReferenceSource {
  std::string_view name, text;
};

// The files compiled into qxhost, sorted by name.
std::span<const ReferenceSource> BuiltinReferenceSources();

// A parameter's alias, as the reference gives it (ParamText::alias).
struct ParamAlias {
  std::uint32_t typeId;
  int index;
  const char* alias;
};
// Every alias of the files compiled in, taken from them when qxhost is built: what loading a scene
// needs of the reference, without parsing it (NodeReference::Builtin's parse costs about 13
// million instructions, more than the rest of a small render's start).
std::span<const ParamAlias> BuiltinParamAliases();

// Malformed reference data: "FILE: WHERE: what is wrong".
class ReferenceError : public Error {
 public:
  explicit ReferenceError(const std::string& message) : Error(message, kFailed) {}
};

class NodeReference {
 public:
  // Parses and checks the shape of every file (fields, types, the nine outputs, no type
  // identifier twice); throws ReferenceError. Whether the entries match the nodes is the
  // completeness test's to check, against the loaded module.
  explicit NodeReference(std::span<const ReferenceSource> sources);

  // The compiled-in reference, parsed on first use.
  static const NodeReference& Builtin();

  // Null when the type has no entry.
  const NodeText* Find(std::uint32_t typeId) const;
  // Every entry: files in name order, each file's entries in its order.
  const std::vector<NodeText>& Nodes() const { return nodes; }

 private:
  std::vector<NodeText> nodes;
};

}  // namespace qxhost
