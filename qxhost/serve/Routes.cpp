/*
 * Answers the editor's HTTP requests: the JSON and image calls under /api/ and the front end's
 * static files. Install puts an admission step before the body is read, then the handlers, each
 * wrapped in Guarded, which turns exceptions into statuses. A handler that renders or evaluates
 * parses the body, loads the scene and checks its settings first, and only then takes a Turn,
 * prepares the scene and does the work, so that a bad request costs no slot. Requests run on
 * several threads: the catalog text is built once, and the record of saved files is under a mutex.
 */
#include "serve/Routes.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <vector>

#include "base/Json.h"
#include "eval/Evaluate.h"
#include "eval/Program.h"
#include "formats/AtomicFile.h"
#include "formats/Gltf.h"
#include "reference/CatalogJson.h"
#include "reference/NodeReference.h"
#include "render/Mesh.h"
#include "render/Outputs.h"
#include "render/PixelMapping.h"
#include "render/Render.h"
#include "serve/Answers.h"
#include "serve/Connections.h"
#include "serve/Thumbnails.h"
#include "vorn/EvalCache.h"

namespace qxhost::serve {

namespace fs = std::filesystem;

namespace {

std::string TooLarge() {
  return "the request is larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB";
}

constexpr const char* kValidateKeys[] = {"text", "name"};
// The keys of a render request without those a thumbnail has no use for, such as "samples",
// "range" and "tile", which Thumbnails settles itself.
constexpr const char* kThumbnailKeys[] = {"text",   "nodes",   "projection", "width",
                                          "height", "extent",  "window",     "origin",
                                          "axes",   "channel", "seq"};
constexpr const char* kEvalKeys[] = {"text", "type", "points"};
constexpr const char* kSaveKeys[] = {"text", "name"};
constexpr const char* kMeshKeys[] = {"text", "subdivision", "height_scale", "channel", "seq"};

// A preview mesh's finest subdivision: 163842 vertices, a few MiB of .glb, made in about the time
// of a fine preview.
constexpr long long kMaxPreviewSubdivision = 128;

// Standard base64 (RFC 4648, padded), for the thumbnails' PNG files inside a JSON answer.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for every three bytes begun: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    // Up to three bytes are packed from the top of a 24-bit group, and n bytes fill n + 1 digits,
    // the rest being padding. The single byte 0xFF gives v = 0xFF0000, so the digits 63 and 48,
    // then two pads: "/w==".
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (n > 1) v |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) v |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// The node a scene error's path lies under: .nodes.ID... or .nodes["ID"]...; none otherwise.
std::optional<std::string> NodeOfPath(const std::string& path) {
  constexpr std::string_view kNodes = ".nodes";
  // The path ".nodes" alone concerns the whole object and names no node.
  if (path.rfind(kNodes, 0) != 0 || path.size() == kNodes.size()) return std::nullopt;
  std::size_t i = kNodes.size();
  // ".nodes.hills.inputs" gives "hills": the name ends at the next dot or bracket, or with the
  // path.
  if (path[i] == '.') {
    const std::size_t end = path.find_first_of(".[", i + 1);
    return path.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  // The scan below steps over a backslash together with the character after it, so an escaped
  // quote does not end the key.
  if (path.compare(i, 2, "[\"") != 0) return std::nullopt;
  // A quoted key, escaped as Quote escapes it: JSON's escapes read it back.
  std::size_t j = i + 2;
  while (j < path.size() && path[j] != '"') j += path[j] == '\\' ? 2 : 1;
  // No closing quote was found, so there is no whole key to read.
  if (j >= path.size()) return std::nullopt;
  try {
    // The slice holds both quotes, which makes it a complete JSON string. For .nodes["a.b"].x, i
    // is 6 and j is 11, and the five characters from 7 on are "a.b" with its quotes.
    return Json::parse(path.substr(i + 1, j - i)).get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const char* ContentType(const fs::path& file) {
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".map", "application/json"}};
  const std::string ext = file.extension().string();
  // The comparison is exact, so an extension in capitals falls through to the generic type.
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

}  // namespace

// The API: one row per call.
const Routes::Call Routes::kCalls[] = {
    {true, "/api/catalog", &Routes::Catalog},        {true, "/api/scene", &Routes::SceneText},
    {false, "/api/validate", &Routes::Validate},     {false, "/api/render", &Routes::RenderPng},
    {false, "/api/probe", &Routes::Probe},           {false, "/api/eval", &Routes::Eval},
    {false, "/api/thumbnails", &Routes::Thumbnails}, {false, "/api/save", &Routes::Save},
    {false, "/api/mesh", &Routes::MeshGlb}};

Routes::Routes(const PluginModule& module, const qxhost::Catalog& catalog,
               const ServeSettings& settings, Previews& previews)
    : catalog(catalog), settings(settings), previews(previews) {
  // Built once here and only read afterwards, so Catalog can hand it to any number of request
  // threads without a lock.
  catalogJson = CatalogJson(module, catalog, NodeReference::Builtin());
  std::error_code ec;
  if (!settings.scene.empty()) {
    ReadSceneFile(settings.scene);  // a file that cannot be read fails now
    // Made absolute so that the file and its folder stay the same should the process change its
    // working directory.
    scenePath = fs::absolute(settings.scene, ec).lexically_normal();
    folder = scenePath.parent_path();
    label = scenePath.filename().string();
    // Where the start file really lies, links resolved, at this moment. Save compares against it
    // later; it stays empty when the path cannot be resolved.
    if (const fs::path real = fs::canonical(scenePath, ec); !ec) startReal = real;
  } else {
    folder = fs::current_path(ec);
    label = "<editor>";
  }
  // Left empty when the folder cannot be resolved; Static then finds no file inside it and says so
  // at "/".
  if (fs::path web = fs::canonical(settings.webDir, ec); !ec) webDir = web;
}

// httplib takes the first handler that matches, in the order they were added: the calls of kCalls
// must come first, then the catch-alls that explain a wrong method or name, and the static files
// last. The handlers keep `this` and a reference to `admission`, so both must outlive their use by
// `http`.
void Routes::Install(httplib::Server& http, const Admission& admission) {
  // Before the body is read: a refused request ends its connection, its body unread.
  http.set_pre_routing_handler([&admission](const httplib::Request& req, httplib::Response& res) {
    Connection* c = Connection::Current();
    if (c) c->HeadRead();
    // The checks run in order and `admitted` guards the later ones, so the first refusal is the
    // answer the client gets and is not overwritten.
    bool admitted = admission.Admit(req, res);
    // A compressed body would be inflated past the limit on the bytes sent.
    if (admitted && req.has_header("Content-Encoding") &&
        req.get_header_value("Content-Encoding") != "identity") {
      Answer(res, 415, "request bodies are sent uncompressed (no Content-Encoding)");
      admitted = false;
    }
    // A length over the limit is answered at once, not read first.
    if (admitted && req.get_header_value<std::uint64_t>("Content-Length") > kMaxBodyBytes) {
      Answer(res, 413, TooLarge());
      admitted = false;
    }
    if (admitted) return httplib::Server::HandlerResponse::Unhandled;
    // Without this, a connection kept alive would have the unread body taken for the head of its
    // next request.
    if (c) c->CloseAfterAnswer();
    return httplib::Server::HandlerResponse::Handled;
  });
  // Statuses httplib sets itself (413, 404, 400) get the API's JSON body; a body that ran past
  // the limit as it came (chunked or without a length) is a 413 too.
  http.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        if (const Connection* c = Connection::Current(); c && c->OverLimit()) res.status = 413;
        // An answer that already has a body, as those from Guarded do, keeps its own message.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        Answer(res, res.status,
               res.status == 413   ? TooLarge()
               : res.status == 404 ? "no such page: " + req.path
                                   : "bad request (HTTP " + std::to_string(res.status) + ")");
        return httplib::Server::HandlerResponse::Handled;
      }));
  for (const auto& c : kCalls) {
    auto run = [this, f = c.handler](const httplib::Request& req, httplib::Response& res) {
      Guarded(res, [&] { (this->*f)(req, res); });
    };
    c.get ? http.Get(c.path, run) : http.Post(c.path, run);
  }
  const auto wrongMethod = [](const httplib::Request& req, httplib::Response& res) {
    // A known path reached here was asked with the other method: GET /api/render is answered 405
    // with "use POST". An unknown name under /api/ is a 404, and for any other path only GET makes
    // sense.
    for (const auto& c : kCalls)
      if (req.path == c.path)
        return Answer(res, 405, req.method + " " + req.path + ": use " + (c.get ? "GET" : "POST"));
    const bool api = req.path.rfind("/api/", 0) == 0;
    Answer(res, api ? 404 : 405,
           api ? "no such API call: " + req.path : req.method + " " + req.path + ": use GET");
  };
  http.Get("/api/.*", wrongMethod);
  http.Post(".*", wrongMethod);
  http.Put(".*", wrongMethod);
  http.Delete(".*", wrongMethod);
  http.Patch(".*", wrongMethod);
  http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Guarded(res, [&] { Static(req, res); });
  });
}

// Runs a handler and turns what it throws into an answer. The catch clauses are tried from the
// top, so the specific types have to stay above std::exception, which would otherwise take
// bad_alloc as well.
template <class F>
void Routes::Guarded(httplib::Response& res, F&& f) {
  try {
    f();
  } catch (const HttpError& e) {
    Answer(res, e.status, e.what());
  } catch (const RenderCancelled&) {
    // Unwinding has already destroyed the handler's Turn on this thread, and its entry left the
    // reason where LastStop reads it.
    switch (Previews::LastStop()) {
      case StopReason::TimeLimit:
        Answer(res, 503,
               "the request took longer than the time limit of " + Num(previews.TimeLimit()) +
                   " s: render it with qxhost render, or start qxhost serve with a longer "
                   "--time-limit");
        break;
      case StopReason::ClientGone:
        Answer(res, 503, "the client went away");
        break;
      case StopReason::Stopping:
        Answer(res, 503, "qxhost serve is stopping");
        break;
      default:
        // Reached for a superseded request, or when no reason was recorded. A server that is
        // stopping by now says so instead of reporting a conflict.
        if (previews.Stopping())
          Answer(res, 503, "qxhost serve is stopping");
        else
          Answer(res, 409, "superseded");
    }
  } catch (const Error& e) {
    Answer(res, e.Status() == kBadInput ? 400 : 500, e.what());
  } catch (const std::bad_alloc&) {
    Answer(res, 500, "out of memory");
  } catch (const std::exception& e) {
    Answer(res, 500, e.what());
  }
}

void Routes::Catalog(const httplib::Request&, httplib::Response& res) {
  res.set_content(catalogJson, "application/json");
}

void Routes::SceneText(const httplib::Request&, httplib::Response& res) {
  std::string text;
  if (!scenePath.empty()) {
    try {
      // Read again for each request, so a reloaded page sees what has been saved since the server
      // started.
      text = ReadSceneFile(scenePath.string());
    } catch (const SceneError& e) {
      // The start file was readable when the server started; if it no longer is, the request is
      // not at fault, hence 500.
      throw HttpError(500, e.what());
    }
  }
  // The label stands in for a file name in messages only; the page gets an empty name when there
  // is no scene file.
  Send(res, Json{{"name", label == "<editor>" ? "" : label},
                 {"folder", folder.string()},
                 {"text", text}});
}

// The scene returned is not yet prepared. Handlers call Prepare themselves once they hold a Turn,
// and with it the lease on the planet radius.
Scene Routes::Load(const std::string& text) const { return ParseScene(text, label, catalog); }

// A scene that does not load is a result here, not a failed request: it is answered with "ok"
// false and the place of the error. Only loading is tried, without Prepare, so no turn is needed.
void Routes::Validate(const httplib::Request& req, httplib::Response& res) {
  const Body body(req.body, kValidateKeys);
  try {
    // A scene opened from elsewhere is named as the page names it.
    const auto name = body.String("name");
    const Scene scene = ParseScene(body.Text(), name ? OneLine(*name) : label, catalog);
    Send(res, Json{{"ok", true}, {"warnings", scene.Warnings()}});
  } catch (const SceneError& e) {
    // Only a path that starts with a dot points into the scene; anything else the error carries is
    // answered as an empty path with no node.
    const bool isPath = e.Path().rfind('.', 0) == 0;
    const auto node = isPath ? NodeOfPath(e.Path()) : std::nullopt;
    Send(res, Json{{"ok", false},
                   {"error", OneLine(e.what())},
                   {"path", isPath ? e.Path() : ""},
                   {"node", node ? Json(*node) : Json(nullptr)}});
  }
}

void Routes::RenderPng(const httplib::Request& req, httplib::Response& res) {
  const auto t0 = std::chrono::steady_clock::now();
  const Body body(req.body, kRenderKeys);
  const Scene scene = Load(body.Text());
  RenderSpec spec = PreviewSpec(body, scene);
  if (const std::string e = CheckRender(spec); !e.empty()) throw RenderError(e);
  // Taken after the settings are checked, so an invalid request neither waits nor supersedes the
  // render running on its channel. spec.cancel points into the turn, which must therefore outlive
  // the render.
  const Turn turn(previews, body, scene);
  spec.cancel = turn.Cancel();
  scene.Prepare();
  std::array<double, 2> rendered = {0, 0};
  const std::vector<std::uint8_t> png = PreviewPng(scene, spec, &rendered);
  // The header gives the smallest and largest finite values, as "-3,8.5", so that the page can
  // label a grey image whose pixels no longer hold them. A colour image has no such range.
  if (spec.kind == PixelKind::Double) {
    std::string range;
    AppendDouble(rendered[0], range);
    range += ',';
    AppendDouble(rendered[1], range);
    res.set_header("X-Qx-Range", range);
  }
  // A stop told after the render's last look at the flag still counts: a stale image is not sent.
  turn.Check();
  // Counted from the handler's start, so parsing the scene and waiting for a slot are part of the
  // figure.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  res.set_header("X-Qx-Render-Ms", std::to_string(ms));
  res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
}

void Routes::Probe(const httplib::Request& req, httplib::Response& res) {
  const Body body(req.body, kProbeKeys);
  const Scene scene = Load(body.Text());
  RenderSpec spec = PreviewSpec(body, scene);
  const auto x = body.Whole("x"), y = body.Whole("y");
  if (!x || !y) throw HttpError(400, "the request needs \"x\" and \"y\", a pixel of the image");
  // Compared as the whole numbers the request gave, before the casts to int below could cut a
  // large one down to a pixel inside the image.
  if (*x < 0 || *x >= spec.width || *y < 0 || *y >= spec.height)
    throw HttpError(400, "pixel " + std::to_string(*x) + "," + std::to_string(*y) +
                             " lies outside the " + std::to_string(spec.width) + "x" +
                             std::to_string(spec.height) + " image");
  const std::optional<vorn::Vec3d> at =
      PixelSample(spec, RadiusOf(scene), static_cast<int>(*x), static_cast<int>(*y));
  // This pixel shows no point of the planet, so there is nothing to render and no turn is taken.
  if (!at) return Send(res, Json{{"position", nullptr}});
  // The one pixel as a tile of one pixel each: the render's own samples and average.
  spec.tile = TileSpec{static_cast<int>(*x), static_cast<int>(*y), spec.width, spec.height};
  // A single pixel leaves nothing to share out between threads.
  spec.threads = 1;
  const Turn turn(previews, body, scene);
  spec.cancel = turn.Cancel();
  scene.Prepare();
  const Image pixel = Render(scene, spec);
  turn.Check();
  std::string out = "{\"position\":[";
  for (const double c : {at->x, at->y, at->z}) {
    AppendJsonNumber(c, out);
    out += ',';
  }
  // The loop leaves a comma after each number; the last one becomes the closing bracket, "1,2,3,"
  // turning into "1,2,3]".
  out.back() = ']';
  out += ",\"value\":";
  // One channel is answered as a bare number, several as an array.
  if (pixel.channels == 1) {
    AppendJsonNumber(pixel.pixels[0], out);
  } else {
    out += '[';
    for (int k = 0; k < pixel.channels; ++k) {
      AppendJsonNumber(pixel.pixels[k], out);
      out += ',';
    }
    out.back() = ']';
  }
  out += std::string(",\"type\":\"") + PixelKindName(spec.kind) + "\"}\n";
  res.set_content(out, "application/json");
}

// The planet mesh of the scene, as qxhost mesh writes it: an icosphere displaced by the output
// read as a double and, when the output node's natural type is a colour, coloured by the same
// output read as a colour (a double output has no colour of its own to give).
void Routes::MeshGlb(const httplib::Request& req, httplib::Response& res) {
  const auto t0 = std::chrono::steady_clock::now();
  const Body body(req.body, kMeshKeys);
  const Scene scene = Load(body.Text());
  MeshSpec spec;
  if (const auto n = body.Whole("subdivision")) {
    if (*n < 1)
      throw HttpError(400, "the request's \"subdivision\" is a whole number from 1 to " +
                               std::to_string(kMaxPreviewSubdivision) + ", not " +
                               std::to_string(*n));
    // The vertices grow with the square of the subdivision, 10 * n * n + 2: 128 gives the 163842
    // of the limit, and 256 would give 655362.
    if (*n > kMaxPreviewSubdivision)
      throw HttpError(413, "a preview mesh of subdivision " + std::to_string(*n) +
                               " is finer than " + std::to_string(kMaxPreviewSubdivision) +
                               ": make it with qxhost mesh");
    spec.subdivision = static_cast<int>(*n);
  }
  if (const Json* s = body.Find("height_scale")) {
    if (!s->is_number() || !std::isfinite(s->get<double>()))
      throw HttpError(400, "the request's \"height_scale\" is a finite number, not " + s->dump());
    spec.heightScale = s->get<double>();
  }
  // A node type with no reference entry gives null here, and its mesh is made without colour.
  const NodeText* text = NodeReference::Builtin().Find(scene.OutputNode().type->id);
  const bool coloured =
      text && (text->natural == OutputType::Color || text->natural == OutputType::ColorA);
  const Turn turn(previews, body, scene);
  spec.cancel = turn.Cancel();
  scene.Prepare();
  // The same scene is passed twice, for the heights and for the colours; null in the second place
  // leaves the mesh uncoloured.
  const std::string glb =
      EncodeGlb(BuildMesh(scene, coloured ? &scene : nullptr, spec), "qxhost serve");
  turn.Check();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  res.set_header("X-Qx-Render-Ms", std::to_string(ms));
  std::string radius;
  AppendDouble(RadiusOf(scene), radius);
  res.set_header("X-Qx-Radius", radius);
  res.set_content(glb, "model/gltf-binary");
}

// Every listed node's own output, each what qxhost render writes with it as the scene's output:
// the page's per-node thumbnails, one request per edit. Double and int nodes are grey over their
// own range, the others colour; one sample per pixel. A node whose key (ThumbnailKeys) has a
// picture in the server's cache is answered from it; the others are rendered together in one pass
// (RenderOutputs), a subgraph they share evaluated once, in groups of at most kSharedPixels.
void Routes::Thumbnails(const httplib::Request& req, httplib::Response& res) {
  constexpr long long kSharedPixels = 1 << 22;  // a group's images: at most 96 MiB of doubles
  // `text` is kept beside the parsed scene because the cache keys below are made from both.
  const Body body(req.body, kThumbnailKeys);
  const std::string text = body.Text();
  Scene scene = Load(text);
  const Json* list = body.Find("nodes");
  if (!list || !list->is_array())
    throw HttpError(400, "the request needs \"nodes\", an array of node ids");
  std::vector<std::string> ids;
  for (const Json& id : *list) {
    // Each id is checked here, so the lookups further down can dereference what Find returns. An
    // id may be listed twice.
    if (!id.is_string() || !scene.Find(id.get<std::string>()))
      throw HttpError(
          400, "the request's \"nodes\" holds " + id.dump() + ", which is no node id of the scene");
    ids.push_back(id.get<std::string>());
  }
  RenderSpec spec = PreviewSpec(body, scene);
  // Set after PreviewSpec because the scene's own render settings may hold samples, a range or a
  // tile, which would otherwise carry over into the thumbnails.
  spec.samples = 1;
  spec.range.reset();
  spec.tile.reset();
  const long long pixels = static_cast<long long>(spec.width) * spec.height;
  // The limit is on all the thumbnails together, an id listed twice counting twice, although it is
  // rendered once.
  if (pixels * static_cast<long long>(ids.size()) > kMaxPreviewPixels)
    throw HttpError(413, std::to_string(ids.size()) + " thumbnails of " +
                             std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                             " are more than " + std::to_string(kMaxPreviewPixels >> 20) +
                             " Mpixel");
  if (const std::string e = CheckRender(spec); !e.empty()) throw RenderError(e);

  // The render keys given, which every picture depends on.
  constexpr std::string_view kNotView[] = {"text", "nodes", "channel", "seq"};
  Json view = Json::object();
  // The channel and sequence number stay out of the view: the number changes with each edit, and
  // keys that held it would not match again.
  for (const char* key : kThumbnailKeys)
    if (const Json* v = body.Find(key);
        v && std::find(std::begin(kNotView), std::end(kNotView), key) == std::end(kNotView))
      view[key] = *v;
  const std::map<std::string, ThumbnailKey> keys = ThumbnailKeys(text, scene, view);
  std::map<std::string, Thumbnail> done;
  std::vector<std::string> rendered;  // in the order asked, each once
  // An id already found in the cache or already due to be rendered is passed over. Pictures found
  // are held in `done`, so the answer does not depend on the cache keeping them.
  for (const std::string& id : ids)
    if (!done.count(id)) {
      if (std::optional<Thumbnail> t = thumbnails.Find(keys.at(id)))
        done.emplace(id, std::move(*t));
      else if (std::find(rendered.begin(), rendered.end(), id) == rendered.end())
        rendered.push_back(id);
    }

  // When every picture was in the cache, the request takes no turn and waits for no slot.
  if (!rendered.empty()) {
    const Turn turn(previews, body, scene);
    spec.cancel = turn.Cancel();
    scene.Prepare();
    // For 256x256 thumbnails a group is 4194304 / 65536 = 64 nodes. An image larger than
    // kSharedPixels would give 0, so at least one node goes in each pass.
    const std::size_t group = static_cast<std::size_t>(std::max(1LL, kSharedPixels / pixels));
    for (std::size_t first = 0; first < rendered.size(); first += group) {
      std::vector<NodeOutput> outputs;
      for (std::size_t i = first; i < rendered.size() && i < first + group; ++i) {
        const SceneNode& node = *scene.Find(rendered[i]);
        outputs.push_back({node.fn.get(), ThumbnailKind(node)});
      }
      const std::vector<Image> images = RenderOutputs(outputs, spec);
      // The images come in the order of `outputs`, so image k of this group belongs to
      // rendered[first + k].
      for (std::size_t k = 0; k < outputs.size(); ++k) {
        std::array<double, 2> range = {0, 0};
        const std::vector<std::uint8_t> png = ImagePng(images[k], std::nullopt, &range);
        Thumbnail t{PixelKindName(outputs[k].kind), Base64(png), std::nullopt};
        if (outputs[k].kind == PixelKind::Double) t.range = range;
        done.emplace(rendered[first + k], std::move(t));
      }
    }
    turn.Check();
    // Kept only once the whole answer is made: a cancelled request leaves nothing behind.
    for (const std::string& id : rendered) thumbnails.Put(keys.at(id), done.at(id));
  }

  Json out = Json::array();
  // Answered in the order asked, repeated ids included; "rendered" lists those that were not in
  // the cache.
  for (const std::string& id : ids) {
    const Thumbnail& t = done.at(id);
    Json j = {{"node", id}, {"type", t.type}, {"png", t.png}};
    if (t.range) j["range"] = {(*t.range)[0], (*t.range)[1]};
    out.push_back(std::move(j));
  }
  Send(res, Json{{"thumbnails", std::move(out)}, {"rendered", rendered}});
}

void Routes::Eval(const httplib::Request& req, httplib::Response& res) {
  const Body body(req.body, kEvalKeys);
  const Scene scene = Load(body.Text());
  const auto typeName = body.String("type");
  if (!typeName)
    throw HttpError(400, std::string("the request needs \"type\", one of ") + kOutputTypeNames);
  OutputType type;
  if (!ParseOutputType(*typeName, type))
    throw HttpError(
        400, "unknown output type " + Quote(*typeName) + " (one of " + kOutputTypeNames + ")");
  const Json* list = body.Find("points");
  if (!list || !list->is_array())
    throw HttpError(400, "the request needs \"points\", an array of [x, y, z]");
  // Tested before the points are converted, so an oversized list costs no second copy.
  if (list->size() > kMaxEvalPoints)
    throw HttpError(413, std::to_string(list->size()) + " points are more than the " +
                             std::to_string(kMaxEvalPoints) + " one request may evaluate");
  std::vector<vorn::Vec3d> points;
  points.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& p = (*list)[i];
    if (!p.is_array() || p.size() != 3 || !p[0].is_number() || !p[1].is_number() ||
        !p[2].is_number())
      throw HttpError(
          400, "the request's \"points\"[" + std::to_string(i) + "] is an array of three numbers");
    points.push_back({p[0].get<double>(), p[1].get<double>(), p[2].get<double>()});
  }
  // No channel means no later request supersedes this one, but its time limit, a departed client
  // or a stopping server can still end it. The evaluator is given no cancel flag, so the flag is
  // looked at between blocks.
  const Turn turn(previews, body, scene);
  scene.Prepare();
  // As qxhost eval evaluates: blocks through the batched evaluator (text per sample), one
  // workspace and cache per request.
  constexpr std::size_t kBlock = 256;
  vorn::EvalCache cache(scene.Plan());
  std::optional<batched::Workspace> batch;
  // Left empty for text and for programs that must be evaluated sample by sample; the loop then
  // takes the other path.
  if (type != OutputType::String && !scene.BatchedProgram(type).PerSampleOutput())
    batch.emplace(scene.BatchedProgram(type), scene.Plan());
  std::vector<vorn::FunContext> ctx;
  ctx.reserve(kBlock);
  std::string out = "{\"values\":[";
  // 600 points go as blocks of 256, 256 and 88, so a stop is noticed after at most one block.
  for (std::size_t start = 0; start < points.size(); start += kBlock) {
    ctx.clear();
    for (std::size_t i = start; i < points.size() && i < start + kBlock; ++i)
      ctx.push_back({points[i].x, points[i].y, points[i].z, &cache});
    if (batch)
      AppendJsonResults(*batch, ctx, out);
    else
      AppendJsonResults(scene.Output(), type, ctx, out);
    turn.Check();  // only when the server stops: evaluations have no channel
  }
  // Results are appended with a comma after each. With no points the text still ends in its
  // bracket, and the answer is an empty array.
  if (out.back() == ',') out.pop_back();
  out += "]}\n";
  res.set_content(out, "application/json");
}

void Routes::Save(const httplib::Request& req, httplib::Response& res) {
  const Body body(req.body, kSaveKeys);
  const std::string text = body.Text();
  const auto name = body.String("name");
  fs::path target;
  if (!name) {
    if (scenePath.empty())
      throw HttpError(400, "qxhost serve was started without a scene file: give a \"name\"");
    target = scenePath;
  } else {
    const bool control = std::any_of(name->begin(), name->end(), [](char c) {
      // The cast matters where char is signed: the bytes of a UTF-8 name would be negative and
      // pass for control characters.
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // The size is tested before the suffix, as size() - 5 would wrap round on a shorter name. Six
    // characters are the least that leave one before ".json".
    if (name->empty() || name->find('/') != std::string::npos || control || (*name)[0] == '.' ||
        name->size() > 255 || name->size() < 6 || name->compare(name->size() - 5, 5, ".json") != 0)
      throw HttpError(400, "cannot save as " + Quote(*name) +
                               ": give a plain file name ending in .json, without a folder or "
                               "control characters");
    target = folder / *name;
  }
  // The scene itself is dropped; a text that does not load throws here, before anything on disk is
  // touched.
  Load(text);  // only a scene that loads is saved
  // Held from the checks to the end, so two requests saving the same new name go one after the
  // other, and `saved` is read and changed by one thread at a time.
  std::lock_guard lock(saving);
  // A symbolic link put in a file's place is not written through out of the folder (but for the
  // start file's own link, as it was when the server started).
  if (struct stat st{}; lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(target, ec);
    // The link's target must lie directly in the folder; one in a subfolder is refused as well.
    // The second test of `ec` is for the folder's own resolution.
    const bool inside = !ec && real.parent_path() == fs::weakly_canonical(folder, ec) && !ec;
    if (!inside && !(target == scenePath && !startReal.empty() && real == startReal))
      throw HttpError(409, target.string() + " is a symbolic link to " +
                               (ec ? std::string("a place that cannot be read") : real.string()) +
                               ", outside " + folder.string() +
                               ": qxhost serve writes only inside its folder; remove the link or "
                               "choose another name");
  }
  if (target != scenePath && !saved.count(target)) {
    struct stat st {};
    // lstat looks at the name itself, so a link whose target does not exist still counts as an
    // existing file.
    if (lstat(target.c_str(), &st) == 0)
      throw HttpError(409, target.string() +
                               " exists already: qxhost serve overwrites only the scene it "
                               "was started with and the files it saved itself; choose "
                               "another name");
  }
  AtomicFile file(target.string());
  file.Write(text.data(), text.size());
  file.Commit();
  // Recorded only after the commit: a write that failed gives no right to overwrite that name
  // later.
  saved.insert(target);
  Send(res, Json{{"name", target.filename().string()}, {"path", target.string()}});
}

void Routes::Static(const httplib::Request& req, httplib::Response& res) {
  // "/js/app.js" becomes "js/app.js", relative to the web folder.
  std::string rel = req.path == "/" ? "index.html" : req.path.substr(1);
  // Plain names only: no empty, hidden, parent or current-folder parts.
  std::stringstream parts(rel);
  for (std::string part; std::getline(parts, part, '/');)
    if (part.empty() || part[0] == '.' || part.find('\\') != std::string::npos ||
        part.find('\0') != std::string::npos)
      throw HttpError(404, "no such file: " + req.path);
  // getline yields no empty part after a final slash, so "js/" passes the loop above and has to be
  // caught here.
  if (rel.empty() || rel.back() == '/') throw HttpError(404, "no such file: " + req.path);
  std::error_code ec;
  // canonical also fails for a file that does not exist, which ends in the same 404. The prefix
  // test below adds a slash, so that /srv/web2 is not taken to lie inside /srv/web.
  const fs::path file = webDir.empty() ? fs::path() : fs::canonical(webDir / rel, ec);
  // The file itself, links resolved, lies inside the folder.
  const bool inside = !webDir.empty() && !ec &&
                      file.string().rfind(webDir.string() + "/", 0) == 0 &&
                      fs::is_regular_file(file, ec);
  if (!inside) {
    // The start page gets an explanation in place of a bare 404, since without it the editor
    // cannot open at all.
    if (req.path == "/") {
      res.status = 503;
      res.set_content(
          "qxhost: the editor's files are not built or installed (no index.html in " +
              (settings.webDir.empty() ? std::string("the web folder") : settings.webDir) +
              "): build the front end or name its folder with --web DIR\n",
          "text/plain; charset=utf-8");
      return;
    }
    throw HttpError(404, "no such file: " + req.path);
  }
  std::ifstream in(file, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the stream failed but not at its end.
  if (!in && !in.eof()) throw HttpError(500, "cannot read " + req.path);
  // The browser may keep its copy but must ask before using it again, so a rebuilt front end shows
  // on the next load.
  res.set_header("Cache-Control", "no-cache");
  res.set_content(std::move(content), ContentType(file));
}

}  // namespace qxhost::serve
