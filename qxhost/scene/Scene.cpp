// The scene loader's course: the document, its top-level keys, the nodes and their members, the
// connections and their order. The values, the stored layout, the order and the "render" object
// are read by the parts beside it (SceneValues, SceneParts).
#include "scene/Scene.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <unordered_map>

#include "base/Json.h"
#include "base/StreamGuard.h"
#include "reference/Names.h"
#include "reference/NodeReference.h"
#include "scene/SceneParts.h"
#include "scene/SceneValues.h"
#include "vorn/Core.h"
#include "vorn/CurveHolder.h"
#include "vorn/Gradient.h"
#include "vorn/Param.h"

namespace qxhost {

namespace {

// A key of digits only is an index (one too long to parse is out of range), anything else a name.
bool IndexKey(std::string_view k, int& index) {
  if (k.empty() || k.find_first_not_of("0123456789") != std::string_view::npos) return false;
  if (k.size() > 9 || std::from_chars(k.data(), k.data() + k.size(), index).ec != std::errc())
    index = std::numeric_limits<int>::max();
  return true;
}

// One kind of a node's members as a scene sets them: parameters, curves or gradients, each by
// index or by its unique name.
struct MemberList {
  const char* key;     // the node description's key: "params"
  const char* what;    // what one is called in messages: "parameter"
  const char* byWhat;  // what the key's object holds: "values by parameter index or name"
  int count;
  std::function<std::string(int)> nameOf;
  std::vector<std::vector<std::string>> aliases = {};  // other names of item i, the host's
};

// Loop counts of nodes (int parameters by name) above which one sample takes seconds: a value
// set in the scene beyond them is worth a warning. (Leapfrog fractal takes about 10^7 steps a
// second.)
constexpr struct {
  const char* name;
  int most;
} kLoopCounts[] = {{"Iterations", 10'000'000}};

std::string TooLarge(std::size_t limit) {
  return "larger than " + std::to_string(limit >> 20) + " MB, the most a scene may hold";
}

}  // namespace

// Builds a Scene from its text; a friend of Scene.
class SceneLoader : ValueReader {
 public:
  SceneLoader(const std::string& file, const Catalog& catalog, const CostLimits& limits)
      : ValueReader(file), catalog(catalog), limits(limits) {}

  Scene Load(std::string_view text) {
    std::vector<std::string> nodeOrder;  // the ids of .nodes in the file's order
    const Json root = Parse(text, nodeOrder);
    const Path top;
    if (!root.is_object())
      Fail(top, std::string("a scene is a JSON object, not ") + JsonKind(root));
    CheckFormat(root, top);
    CheckKeys(root, top,
              {"format", "description", "planet_radius", "nodes", "output", "render", "editor"});
    // The editor's own data (node positions and the like): any object, never read here.
    if (const auto it = root.find("editor"); it != root.end() && !it->is_object())
      Fail(top.Key("editor"), std::string("\"editor\" is an object, not ") + JsonKind(*it));

    Scene scene;
    scene.file = File();
    if (const auto it = root.find("description"); it != root.end()) {
      if (!it->is_string()) Fail(top.Key("description"), "the description is a string");
      scene.description = it->get<std::string>();
    }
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
    std::unordered_map<std::string, std::size_t> byId;
    for (const std::string& id : nodeOrder) {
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
        Fail(p.Key("type"), "unknown node type " + Quote(typeName) +
                                DidYouMean(TypeSuggestions(catalog, typeName)) +
                                " (qxhost list shows the types)");
      SceneNode n;
      n.id = id;
      n.type = type;
      n.fn = catalog.Create(*type);
      byId.emplace(id, nodes.size());
      nodes.push_back(std::move(n));
    }

    std::vector<Edge> edges;
    std::size_t i = 0;
    for (const std::string& id : nodeOrder) {
      Configure(nodes[i], i, *nodesIt->find(id), nodesPath.Key(id), nodes, byId, edges);
      ++i;
    }

    const auto outIt = root.find("output");
    if (outIt == root.end()) Fail(top, "missing \"output\", the id of the node to evaluate");
    if (!outIt->is_string())
      Fail(top.Key("output"), std::string("\"output\" is a node id, not ") + JsonKind(*outIt));
    const auto outNode = byId.find(outIt->get<std::string>());
    if (outNode == byId.end())
      Fail(top.Key("output"),
           "\"output\" names a missing node " + Quote(outIt->get<std::string>()));

    // Connected nodes first; a cycle is refused here, before anything could evaluate it.
    const std::vector<std::size_t> order = OrderNodes(*this, nodes, edges);
    // What a sample costs, judged now that the connections are known and before anything runs;
    // then the connected loop counts get their clamps, which the plan below sees.
    scene.cost =
        JudgeCost(*this, nodes, edges, order, outNode->second, limits, nodesPath, scene.warnings);
    scene.clamps = ClampLoopCounts(nodes, limits.maxLoop);
    std::vector<std::size_t> place(nodes.size());
    for (std::size_t k = 0; k < order.size(); ++k) place[order[k]] = k;
    for (std::size_t k : order) scene.nodes.push_back(std::move(nodes[k]));
    scene.output = place[outNode->second];
    scene.PlanOutput();

    if (const auto it = root.find("render"); it != root.end()) {
      scene.render = ReadRenderObject(*this, *it, top.Key("render"));
      for (std::string& w : OtherProjectionKeys(scene.render, File(), top.Key("render")))
        scene.warnings.push_back(std::move(w));
    }
    WarnOfLongSamples(scene, nodesPath);
    return scene;
  }

 private:
  Json Parse(std::string_view text, std::vector<std::string>& nodeOrder) const {
    try {
      return ParseJson(text, "nodes", &nodeOrder);
    } catch (const JsonError& e) {
      throw SceneError(File(), e.Path(), e.Message());
    }
  }

  void CheckFormat(const Json& root, const Path& top) const {
    const auto it = root.find("format");
    if (it == root.end())
      Fail(top, "missing \"format\" (this host reads scene format " + std::to_string(kSceneFormat) +
                    ")");
    const Path p = top.Key("format");
    if (!it->is_number_integer())
      Fail(p, std::string("the scene format is an integer, not ") + JsonKind(*it) +
                  " (this host reads format " + std::to_string(kSceneFormat) + ")");
    if (*it != kSceneFormat)
      Fail(p, "unknown scene format " + it->dump() + " (this host reads format " +
                  std::to_string(kSceneFormat) + ")");
  }

  // An index key or a unique name among the list's names.
  int Resolve(const std::string& key, const MemberList& list, const Path& p,
              const std::string& typeName) const {
    const std::string what = list.what;
    const int count = list.count;
    int index = 0;
    if (IndexKey(key, index)) {
      if (count == 0) Fail(p, Quote(typeName) + " has no " + what + "s");
      if (index >= count)
        Fail(p, what + " index " + key + " out of range: " + Quote(typeName) + " has " + what +
                    "s 0 to " + std::to_string(count - 1));
      return index;
    }
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) names.push_back(list.nameOf(k));
    const NameLookup found = LookUpName(key, names, list.aliases);
    if (found.index >= 0) return found.index;
    if (!found.repeated.empty()) {
      std::string indices;
      for (const int h : found.repeated)
        indices += (indices.empty() ? "" : ", ") + std::to_string(h);
      Fail(p, "ambiguous " + what + " name " + Quote(key) + ": " + Quote(typeName) +
                  " has it at indices " + indices + "; use the index or " + Quote(key + " 1") +
                  " to " + Quote(key + " " + std::to_string(found.repeated.size())));
    }
    Fail(p, "unknown " + what + " " + Quote(key) + " of " + Quote(typeName) +
                DidYouMean(found.suggestions) + " (qxhost info " + Quote(typeName) +
                " lists them)");
  }

  // The description's object of one member list: each key resolved, none set twice, each value
  // given to set(index, value, path).
  template <class Set>
  void SetMembers(const Json& desc, const Path& p, const std::string& typeName,
                  const MemberList& list, Set&& set) const {
    const auto it = desc.find(list.key);
    if (it == desc.end()) return;
    const Path lp = p.Key(list.key);
    if (!it->is_object())
      Fail(lp, "\"" + std::string(list.key) + "\" is an object of " + list.byWhat + ", not " +
                   JsonKind(*it));
    std::map<int, std::string> seen;
    for (const auto& [key, v] : it->items()) {
      const Path vp = lp.Key(key);
      const int index = Resolve(key, list, vp, typeName);
      if (const auto s = seen.find(index); s != seen.end())
        Fail(vp, list.what + (" " + std::to_string(index)) + " is set twice (as " +
                     Quote(s->second) + " and " + Quote(key) + ")");
      seen.emplace(index, key);
      set(index, v, vp);
    }
  }

  void Configure(SceneNode& node, std::size_t self, const Json& desc, const Path& p,
                 const std::vector<SceneNode>& nodes,
                 const std::unordered_map<std::string, std::size_t>& byId,
                 std::vector<Edge>& edges) const {
    vorn::Function& fn = *node.fn;
    const std::string typeName = fn.TypeName();
    if (desc.contains("version") || desc.contains("stored"))
      LoadStored(*this, fn, desc, p, node.id);

    MemberList params{"params", "parameter", "values by parameter index or name", fn.NumParams(),
                      [&](int k) { return fn.GetParam(k)->Name(); }};
    for (ParamNames& n : ParamNamesOf(fn, BuiltinParamAliases()))
      params.aliases.push_back(std::move(n.aliases));
    SetMembers(desc, p, typeName, params, [&](int index, const Json& v, const Path& vp) {
      vorn::Param& param = *fn.GetParam(index);
      if (v.is_object()) {
        CheckKeys(v, vp, {"node"});
        const auto n = v.find("node");
        if (n == v.end() || !n->is_string())
          Fail(vp, "a connection is { \"node\": ID } with the id of a node of this scene");
        const std::string target = n->get<std::string>();
        const auto t = byId.find(target);
        if (t == byId.end()) Fail(vp.Key("node"), "connection to a missing node " + Quote(target));
        param.Connect(nodes[t->second].fn.get());
        edges.push_back({self, t->second, index, vp.Key("node")});
        return;
      }
      const std::string what =
          "parameter " + Quote(param.Name()) + " (" + std::to_string(index) + ")";
      // WithValue reads the value in the parameter's own type, so SetValue always takes it.
      WithValue(param.Type(), v, vp, what, [&](const auto& x) { (void)vorn::SetValue(param, x); });
    });

    const MemberList curves{"curves", "curve", "curves by index or caption", fn.NumCurves(),
                            [&](int k) { return fn.GetCurve(k)->Caption(); }};
    SetMembers(desc, p, typeName, curves, [&](int index, const Json& v, const Path& vp) {
      SetCurve(*fn.GetCurve(index), v, vp);
    });

    const MemberList gradients{"gradients", "gradient", "gradients by index or caption",
                               fn.NumGradients(),
                               [&](int k) { return fn.GetGradient(k)->Caption(); }};
    SetMembers(desc, p, typeName, gradients, [&](int index, const Json& v, const Path& vp) {
      SetGradient(*fn.GetGradient(index), v, vp);
    });
  }

  void WarnOfLongSamples(Scene& scene, const Path& nodesPath) const {
    for (const SceneNode& n : scene.nodes)
      for (int k = 0; k < n.fn->NumParams(); ++k) {
        const vorn::Param& p = *n.fn->GetParam(k);
        if (p.Source() || p.Type() != vorn::ParamType::Int) continue;
        const int v = p.GetInt(vorn::FunContext{});
        for (const auto& loop : kLoopCounts)
          if (p.Name() == loop.name && v > loop.most)
            scene.warnings.push_back(File() + ": " + nodesPath.Key(n.id).Text() + ": " +
                                     Quote(p.Name()) + " is " + std::to_string(v) + ": each " +
                                     "sample of " + Quote(n.fn->TypeName()) +
                                     " runs that many steps (Ctrl-C stops qxhost)");
      }
  }

  const Catalog& catalog;
  const CostLimits& limits;
};

SceneError::SceneError(const std::string& file, const std::string& path, const std::string& message)
    : Error(file + ": " + path + ": " + message, kBadInput),
      file(file),
      path(path),
      message(message) {}

const SceneNode* Scene::Find(std::string_view id) const {
  for (const SceneNode& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

void Scene::PlanOutput() {
  plan = vorn::CachePlan::ForGraph(*nodes[output].fn);
  programs.clear();
  for (int t = 0; t < static_cast<int>(OutputType::String); ++t)
    programs.push_back(
        batched::Program::Build(*nodes[output].fn, static_cast<OutputType>(t), plan));
}

bool Scene::SetOutput(std::string_view id) {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].id == id) {
      if (i != output) {
        output = i;
        PlanOutput();
      }
      return true;
    }
  return false;
}

void Scene::Prepare() const {
  // Written only when it changes: scenes of the same radius may then be prepared while others
  // of that radius evaluate (RadiusLease), reading it without a lock.
  const double radius = planetRadius.value_or(vorn::Core().PlanetRadius());
  if (globalCore->PlanetRadius() != radius) globalCore->SetPlanetRadius(radius);
  for (const SceneNode& n : nodes) {
    vorn::FunContext origin;
    n.fn->Update(0, &origin);
  }
}

Scene ParseScene(std::string_view text, const std::string& fileName, const Catalog& catalog,
                 const CostLimits& limits) {
  return SceneLoader(fileName, catalog, limits).Load(text);
}

std::string ReadSceneText(std::istream& in, const std::string& name, std::size_t limit) {
  std::string text;
  char buf[1 << 16];
  const PassReadExceptions guard(in);
  try {
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      const std::size_t n = static_cast<std::size_t>(in.gcount());
      if (n > limit - text.size()) throw SceneError(name, ".", TooLarge(limit));
      text.append(buf, n);
    }
  } catch (const std::ios::failure&) {
    throw SceneError(name, ".", "cannot read the file");
  }
  return text;
}

std::string ReadSceneFile(const std::string& path) {
  if (path == "-") return ReadSceneText(std::cin, "<stdin>");
  // What the path is, before anything is read: a device never ends.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw SceneError(path, ".", "is a directory, not a scene file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
      throw SceneError(path, ".", "is a device, not a scene file");
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > kMaxSceneBytes)
      throw SceneError(path, ".", TooLarge(kMaxSceneBytes));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Why, for the user to mend: a wrong name is not a permission to change.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int err = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    if (err == ENOENT)
      throw SceneError(path, ".", "no such file: check the scene's name and folder");
    if (err == EACCES || err == EPERM)
      throw SceneError(path, ".",
                       "permission denied: the scene cannot be read (check the file's "
                       "permissions and its folders')");
    throw SceneError(
        path, ".",
        std::string("cannot open the file: ") + (err ? std::strerror(err) : "no reason given"));
  }
  return ReadSceneText(in, path);
}

Scene LoadSceneFile(const std::string& path, const Catalog& catalog, const CostLimits& limits) {
  return ParseScene(ReadSceneFile(path), path == "-" ? "<stdin>" : path, catalog, limits);
}

}  // namespace qxhost
