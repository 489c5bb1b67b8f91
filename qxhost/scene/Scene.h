// Scenes: a JSON description of a graph of nodes, its output node and its planet radius. Loading
// checks everything before anything is evaluated; a scene that loads evaluates without recursion
// without end (its connections form no cycle).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "base/Options.h"
#include "eval/Catalog.h"
#include "eval/Program.h"
#include "scene/RenderSettings.h"
#include "vorn/EvalCache.h"
#include "vorn/Function.h"

namespace qxhost {

// The scene format this host reads.
inline constexpr int kSceneFormat = 1;

// Evaluating a node evaluates the nodes it reads, recursively, on the evaluating thread's stack:
// a chain of more connected nodes than this is refused rather than left to overflow the stack
// (a level takes about a hundred bytes; threads have megabytes).
inline constexpr std::size_t kMaxChain = 1000;

// What one sample of a scene may cost, judged when the scene is planned (loaded): the distinct
// evaluations of nodes per sample (a node at one position is one, kept per sample however many
// read it; a node read at moved positions, through Transform position, is one per position), a
// node with a connected loop count ("Iterations") one per step too. Above `warn` the scene loads
// with a warning, above `refuse` it is refused, naming the chain of nodes that costs most. A
// connected loop count is clamped to `maxLoop` each sample (a value of the scene's own is not: it
// is warned of, see Warnings). docs/qxhost.md gives the defaults and `--max-cost`.
struct CostLimits {
  // About 10 ms a sample at 100 ns an evaluation: a 512x256 map takes minutes on one core.
  static constexpr double kWarn = 1e5;
  // About a second a sample: a map takes days.
  static constexpr double kRefuse = 1e7;
  static constexpr int kMaxLoop = 10'000;
  double warn = kWarn, refuse = kRefuse;
  int maxLoop = kMaxLoop;
  // The limits of `--max-cost N`: refused above N, warned of above a hundredth of N.
  static CostLimits Refusing(double most, int maxLoop = kMaxLoop) {
    return {most / 100, most, maxLoop};
  }
};

// --max-cost N and --max-loop N, the options of the commands that load scenes, and their reader
// (checked: throws UsageError).
inline constexpr OptionSpec kCostOptions[] = {{"--max-cost"}, {"--max-loop"}};
CostLimits CostLimitsOf(const Options& o);

// A scene that cannot be loaded: the file, the JSON path of the offending value (jq style, "."
// for the whole document, "line L, column C" for a syntax error) and what is wrong. what() is the
// one-line message "FILE: PATH: MESSAGE".
class SceneError : public Error {
 public:
  SceneError(const std::string& file, const std::string& path, const std::string& message);
  const std::string& File() const { return file; }
  const std::string& Path() const { return path; }
  const std::string& Message() const { return message; }

 private:
  std::string file, path, message;
};

struct SceneNode {
  std::string id;
  const NodeType* type = nullptr;
  std::unique_ptr<vorn::Function> fn;
};

class Scene {
 public:
  // The nodes in the order of preparation: every node after the nodes its parameters read.
  const std::vector<SceneNode>& Nodes() const { return nodes; }
  const SceneNode& OutputNode() const { return nodes[output]; }
  const vorn::Function& Output() const { return *nodes[output].fn; }
  const SceneNode* Find(std::string_view id) const;
  const std::string& File() const { return file; }
  const std::string& Description() const { return description; }
  std::optional<double> PlanetRadius() const { return planetRadius; }
  const RenderDefaults& Render() const { return render; }
  // Which nodes of the output's graph an evaluation keeps per sample (those read through two or
  // more paths), made once when the scene is loaded, as its connections are then fixed. Every
  // evaluator shares it, on any number of threads; each thread makes its own vorn::EvalCache
  // from it and puts that in its contexts. Valid as long as the scene.
  const vorn::CachePlan& Plan() const { return plan; }
  // The batched evaluator's program of the output node for each output type but text (which the
  // per-sample path answers), built once when the scene is loaded, from the graph and the plan's
  // scene as loaded; shared read-only by every evaluating thread, each of which makes its own
  // batched::Workspace of it (with a cache of Plan()). Valid as long as the scene.
  const batched::Program& BatchedProgram(OutputType t) const {
    return programs[static_cast<std::size_t>(t)];
  }
  // What loaded but deserves a word before evaluation, one line each ("FILE: PATH: MESSAGE"):
  // loop counts so large that every sample runs for seconds.
  const std::vector<std::string>& Warnings() const { return warnings; }
  // The evaluations one sample costs, as counted against CostLimits when the scene was loaded.
  double Cost() const { return cost; }

  // Sets the planet radius (the scene's, else the host's default) and calls Update on every node
  // in order, with a context at the origin. Call before evaluating; evaluation may then run on
  // many threads at once.
  void Prepare() const;

  // Makes node `id` the output (and plans its cache and its batched programs anew), so that one loaded scene renders the
  // outputs of several of its nodes in turn, each as if the scene named it "output". False, and
  // nothing changed, when there is no such node. [setup]: not while the scene is evaluated.
  bool SetOutput(std::string_view id);

 private:
  friend class SceneLoader;
  // The cache plan and the batched programs of the output node.
  void PlanOutput();
  std::string file, description;
  std::optional<double> planetRadius;
  std::vector<SceneNode> nodes;
  std::size_t output = 0;
  RenderDefaults render;
  vorn::CachePlan plan;
  std::vector<batched::Program> programs;  // by OutputType, String left out
  std::vector<std::string> warnings;
  double cost = 0;
  // The nodes between a connected loop count and its source that clamp it (CostLimits::maxLoop),
  // read through the parameter like any node; not among Nodes().
  std::vector<std::unique_ptr<vorn::Function>> clamps;
};

// Parses a scene from its text; fileName names it in messages. Throws SceneError for any bad
// input, never anything else but std::bad_alloc. The factories behind the catalog must outlive
// the scene.
Scene ParseScene(std::string_view text, const std::string& fileName, const Catalog& catalog,
                 const CostLimits& limits = {});
// The most a scene may hold: far beyond any real scene, and refused before it is held whole.
inline constexpr std::size_t kMaxSceneBytes = std::size_t{256} << 20;

// Reads a whole scene text from the stream; throws SceneError naming `name` when the stream fails
// or holds more than `limit` bytes (reading stops there).
std::string ReadSceneText(std::istream& in, const std::string& name,
                          std::size_t limit = kMaxSceneBytes);
// A scene file's whole text; "-" reads standard input. A directory, a device and a file larger
// than kMaxSceneBytes are refused before they are read. Throws SceneError.
std::string ReadSceneFile(const std::string& path);
// Reads and parses a file, as ReadSceneFile reads it.
Scene LoadSceneFile(const std::string& path, const Catalog& catalog, const CostLimits& limits = {});

}  // namespace qxhost
