#include "serve/Serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <semaphore>
#include <set>
#include <span>
#include <sstream>
#include <thread>
#include <vector>

#include "base/Json.h"
#include "base/Options.h"
#include "eval/Evaluate.h"
#include "eval/RadiusLease.h"
#include "formats/AtomicFile.h"
#include "formats/ImageIO.h"
#include "formats/ImageWriters.h"
#include "reference/CatalogJson.h"
#include "reference/NodeReference.h"
#include "render/PixelMapping.h"
#include "render/Render.h"
#include "render/RenderOptions.h"
#include "scene/Scene.h"
#include "vorn/Core.h"
#include "vorn/EvalCache.h"

namespace qxhost {

namespace fs = std::filesystem;

std::string NewToken() {
  unsigned char bytes[kTokenDigits / 2];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw Error(std::string("no random numbers for the token: ") + std::strerror(errno), kFailed);
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool SameToken(const std::string& given, const std::string& token) {
  // Every byte of the token is compared whatever the given text holds, so the time tells
  // nothing of how much of it was right.
  unsigned diff = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(token[i]) ^
            static_cast<unsigned char>(i < given.size() ? given[i] : 0);
  return diff == 0;
}

std::vector<std::uint8_t> PreviewPng(const Scene& scene, const RenderSpec& spec,
                                     std::array<double, 2>* rendered) {
  std::vector<std::uint8_t> png;
  WriteOptions options;
  options.channels = spec.kind == PixelKind::Color ? 3 : 1;
  if (options.channels == 3) {
    const auto writer = OpenPngMemoryWriter(png, options);
    RenderToSink(scene, spec, *writer);
    writer->Commit();
    return png;
  }
  // The values' range is known only once they are all rendered: held, then written, as qxhost
  // render does for an image of this size.
  const Image image = Render(scene, spec);
  const std::array<double, 2> range = FiniteRange(image);
  if (rendered) *rendered = range;
  options.range = spec.range ? *spec.range : WrittenRange(range);
  const auto writer = OpenPngMemoryWriter(png, options);
  ReplayImage(image, *writer, PlanBands(spec, 1).bandRows);
  writer->Commit();
  return png;
}

namespace {

// An answer other than 200, with its one-line message.
struct HttpError : Error {
  HttpError(int status, const std::string& message) : Error(message), status(status) {}
  int status;
};

// A JSON answer's body: one line, text that is not UTF-8 replaced rather than refused.
void Send(httplib::Response& res, const Json& value) {
  res.set_content(value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n",
                  "application/json");
}

void Answer(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  Send(res, Json{{"error", OneLine(message)}});
}

// The request's JSON object, its members read with the request's own paths in messages.
class Body {
 public:
  Body(const std::string& text, std::span<const char* const> allowed) {
    try {
      json = ParseJson(text);
    } catch (const JsonError& e) {
      throw HttpError(400, "the request: " + std::string(e.what()));
    }
    if (!json.is_object())
      throw HttpError(400, std::string("the request is a JSON object, not ") + JsonKind(json));
    if (const auto u = FindUnknownKey(json, allowed))
      throw HttpError(400, "the request: " + u->message);
  }

  // A key given as null counts as not given, as a front end's unset setting often is.
  const Json* Find(const char* key) const {
    const auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
  }
  std::optional<std::string> String(const char* key) const {
    const Json* v = Find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) Wrong(key, "a string", *v);
    return v->get<std::string>();
  }
  std::string Text() const {
    const auto t = String("text");
    if (!t) throw HttpError(400, "the request needs \"text\", the scene");
    return *t;
  }
  std::optional<long long> Whole(const char* key) const {
    const Json* v = Find(key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) Wrong(key, "a whole number", *v);
    return v->get<long long>();
  }
  // An array of exactly n numbers (whole numbers when `whole`), as the render option's text.
  std::optional<std::string> Numbers(const char* key, std::size_t n, bool whole) const {
    const Json* v = Find(key);
    if (!v) return std::nullopt;
    const std::string shape =
        "an array of " + std::to_string(n) + (whole ? " whole" : "") + " numbers";
    if (!v->is_array() || v->size() != n) Wrong(key, shape, *v);
    std::string text;
    for (const Json& e : *v) {
      if (whole ? !e.is_number_integer() : !e.is_number()) Wrong(key, shape, *v);
      if (!text.empty()) text += ',';
      text += whole ? std::to_string(e.get<long long>()) : Num(e.get<double>());
    }
    return text;
  }

 private:
  [[noreturn]] static void Wrong(const char* key, const std::string& what, const Json& v) {
    throw HttpError(
        400, std::string("the request's \"") + key + "\" is " + what + ", not " + JsonKind(v));
  }

  Json json;
};

// The keys of a probe request: a preview request's and the pixel.
constexpr const char* kProbeKeys[] = {
    "text",   "projection", "width",   "height", "extent", "window",  "origin", "axes", "face",
    "layout", "tile",       "samples", "type",   "range",  "channel", "seq",    "x",    "y"};
constexpr std::span<const char* const> kRenderKeys = std::span(kProbeKeys).first(16);
constexpr const char* kValidateKeys[] = {"text", "name"};
constexpr const char* kThumbnailKeys[] = {"text",   "nodes",   "projection", "width",
                                          "height", "extent",  "window",     "origin",
                                          "axes",   "channel", "seq"};
constexpr const char* kEvalKeys[] = {"text", "type", "points"};
constexpr const char* kSaveKeys[] = {"text", "name"};
// The render settings of a request: its keys as qxhost render's options over the scene's own
// "render" object, so that both read and check them alike.
RenderSpec PreviewSpec(const Body& body, const Scene& scene) {
  std::vector<std::string> args;
  auto add = [&](const char* option, const std::optional<std::string>& value) {
    if (!value) return;
    args.push_back(option);
    args.push_back(*value);
  };
  for (const char* key : {"projection", "face", "layout", "type"})
    add((std::string("--") + key).c_str(), body.String(key));
  const auto width = body.Whole("width"), height = body.Whole("height");
  if (width.has_value() != height.has_value())
    throw HttpError(400, "the request gives \"width\" and \"height\" together");
  if (width) add("--size", std::to_string(*width) + "x" + std::to_string(*height));
  add("--extent", body.Numbers("extent", 4, false));
  add("--window", body.Numbers("window", 4, false));
  add("--origin", body.Numbers("origin", 3, false));
  add("--axes", body.Numbers("axes", 6, false));
  add("--range", body.Numbers("range", 2, false));
  add("--tile", body.Numbers("tile", 4, true));
  if (const auto s = body.Whole("samples")) add("--samples", std::to_string(*s));
  const Options options(args, "the preview", RenderSettingOptions());
  RenderSpec spec = RenderSpecOf(scene, options);
  if (spec.width > kMaxPreviewSide || spec.height > kMaxPreviewSide ||
      static_cast<long long>(spec.width) * spec.height > kMaxPreviewPixels)
    throw HttpError(413, "a preview of " + std::to_string(spec.width) + "x" +
                             std::to_string(spec.height) + " is larger than " +
                             std::to_string(kMaxPreviewSide) + "x" +
                             std::to_string(kMaxPreviewSide) + ": render it with qxhost render");
  spec.threads = 0;
  return spec;
}

// Standard base64 (RFC 4648, padded), for the thumbnails' PNG files inside a JSON answer.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (n > 1) v |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) v |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

double RadiusOf(const Scene& scene) {
  return scene.PlanetRadius().value_or(vorn::Core().PlanetRadius());
}

// The node a scene error's path lies under: .nodes.ID... or .nodes["ID"]...; none otherwise.
std::optional<std::string> NodeOfPath(const std::string& path) {
  constexpr std::string_view kNodes = ".nodes";
  if (path.rfind(kNodes, 0) != 0 || path.size() == kNodes.size()) return std::nullopt;
  std::size_t i = kNodes.size();
  if (path[i] == '.') {
    const std::size_t end = path.find_first_of(".[", i + 1);
    return path.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  if (path.compare(i, 2, "[\"") != 0) return std::nullopt;
  // A quoted key, escaped as Quote escapes it: JSON's escapes read it back.
  std::size_t j = i + 2;
  while (j < path.size() && path[j] != '"') j += path[j] == '\\' ? 2 : 1;
  if (j >= path.size()) return std::nullopt;
  try {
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
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

// A host as a Host header names it: IPv6 addresses in brackets.
std::string HostPart(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether the address can be bound now, and if not why, from the system's own answer: httplib
// tells only that it failed.
std::string BindProblem(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0)
    return "cannot listen on " + address + ": " + gai_strerror(rc);
  const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int err = 0;
  if (fd < 0) {
    err = errno;
  } else {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) err = errno;
    close(fd);
  }
  freeaddrinfo(found);
  if (err == 0) return {};
  const std::string where = HostPart(address) + ":" + service;
  if (err == EADDRINUSE)
    return "cannot listen on " + where +
           ": the port is taken (by another qxhost serve?); choose another with --port N, or "
           "--port 0 for any free port";
  return "cannot listen on " + where + ": " + std::strerror(err);
}

// The renders in progress and, per channel, the highest sequence number seen: a request with a
// lower number than the highest of its channel is stale, and a stale render still running is told
// to stop; all are told to stop when the server stops. A channel that has been idle for a moment
// (nothing running, nothing asked for kFresh) starts afresh with its next number: a page loaded
// again, or another page, counts from 1 on the same channel, while a request overtaken on its way
// arrives right behind the one that overtook it. Thread contract: all members under `m`; a
// ticket's flag is read without the lock by its own render.
class Renders {
 public:
  struct Ticket {
    std::optional<std::string> channel;  // none: never stale
    long long seq = 0;
    mutable qxfunctions::Cancel cancel;  // requested from any thread, the ticket held const
  };

  // Enters the ticket; false when it is stale already or the server is stopping.
  bool Enter(Ticket& t) {
    std::lock_guard lock(m);
    if (stopping) return false;
    if (t.channel) {
      if (channels.size() >= kMaxChannels && !channels.count(*t.channel)) Prune();
      const auto now = std::chrono::steady_clock::now();
      const auto [it, added] = channels.try_emplace(*t.channel, Channel{t.seq, now});
      Channel& c = it->second;
      const bool busy = std::any_of(running.begin(), running.end(),
                                    [&](const Ticket* o) { return o->channel == t.channel; });
      if (!added && t.seq < c.newest && (busy || now - c.last < kFresh)) return false;
      c.newest = t.seq;
      c.last = now;
      for (Ticket* other : running)
        if (other->channel == t.channel && other->seq < t.seq) other->cancel.Request();
    }
    running.push_back(&t);
    return true;
  }

  void Leave(Ticket& t) {
    std::lock_guard lock(m);
    running.erase(std::remove(running.begin(), running.end(), &t), running.end());
    if (t.channel)
      if (const auto it = channels.find(*t.channel); it != channels.end())
        it->second.last = std::chrono::steady_clock::now();
  }

  void StopAll() {
    std::lock_guard lock(m);
    stopping = true;
    for (Ticket* t : running) t->cancel.Request();
  }

  bool Stopping() {
    std::lock_guard lock(m);
    return stopping;
  }

 private:
  // Far more than a front end uses; beyond it the channels without a running render go.
  static constexpr std::size_t kMaxChannels = 1024;
  static constexpr std::chrono::milliseconds kFresh{500};
  struct Channel {
    long long newest;
    std::chrono::steady_clock::time_point last;  // the last request's arrival or end
  };
  void Prune() {
    std::set<std::string> busy;
    for (const Ticket* t : running)
      if (t->channel) busy.insert(*t->channel);
    for (auto it = channels.begin(); it != channels.end();)
      it = busy.count(it->first) ? std::next(it) : channels.erase(it);
  }

  std::mutex m;
  std::map<std::string, Channel> channels;
  std::vector<Ticket*> running;
  bool stopping = false;
};

}  // namespace

struct Server::Impl {
  Impl(const PluginModule& module, const Catalog& catalog, const ServeSettings& settings)
      : catalog(catalog), settings(settings), renderSlots(std::clamp(settings.renders, 1, 256)) {
    token = NewToken();
    catalogJson = CatalogJson(module, catalog, NodeReference::Builtin());
    std::error_code ec;
    if (!settings.scene.empty()) {
      ReadSceneFile(settings.scene);  // a file that cannot be read fails now
      scenePath = fs::absolute(settings.scene, ec).lexically_normal();
      folder = scenePath.parent_path();
      label = scenePath.filename().string();
    } else {
      folder = fs::current_path(ec);
      label = "<editor>";
    }
    if (fs::path web = fs::canonical(settings.webDir, ec); !ec) webDir = web;

    http.new_task_queue = [n = std::max(1, settings.threads)] {
      return new httplib::ThreadPool(n);
    };
    http.set_payload_max_length(kMaxBodyBytes);
    // SO_REUSEADDR alone: httplib's default SO_REUSEPORT would share the port with another server.
    http.set_socket_options([](socket_t fd) {
      const int yes = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Routes();
    if (settings.port != 0)
      if (const std::string e = BindProblem(settings.listen, settings.port); !e.empty())
        throw Error(e, kFailed);
    port = settings.port == 0
               ? http.bind_to_any_port(settings.listen)
               : (http.bind_to_port(settings.listen, settings.port) ? settings.port : -1);
    if (port <= 0) {
      const std::string e = BindProblem(settings.listen, settings.port);
      throw Error(e.empty() ? "cannot listen on " + settings.listen : e, kFailed);
    }
    for (const std::string& h : {std::string("127.0.0.1"), std::string("localhost"),
                                 std::string("[::1]"), HostPart(settings.listen)})
      hosts.insert(Lower(h) + ":" + std::to_string(port));
  }

  // Host and Origin name this server; the API also needs the token.
  httplib::Server::HandlerResponse Admit(const httplib::Request& req, httplib::Response& res) {
    if (!hosts.count(Lower(req.get_header_value("Host")))) {
      Answer(res, 403,
             "the request's Host is not this server's: open the address qxhost serve "
             "printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = Lower(req.get_header_value("Origin"));
      if (origin.rfind("http://", 0) != 0 || !hosts.count(origin.substr(7))) {
        Answer(res, 403, "requests from other sites are refused");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (req.path.rfind("/api/", 0) == 0 && !SameToken(req.get_header_value("X-Qx-Token"), token)) {
      Answer(res, 401,
             req.has_header("X-Qx-Token") ? "wrong token: open the address qxhost serve printed"
                                          : "the request lacks the token (header X-Qx-Token): open "
                                            "the address qxhost serve printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Nothing of the editor is framed by another page, sniffed into another type or cached
    // from the API.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    if (req.path.rfind("/api/", 0) == 0) res.set_header("Cache-Control", "no-store");
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void Routes() {
    http.set_pre_routing_handler([this](const auto& req, auto& res) { return Admit(req, res); });
    // Statuses httplib sets itself (413, 404, 400) get the API's JSON body.
    http.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) {
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          Answer(res, res.status,
                 res.status == 413
                     ? "the request is larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB"
                 : res.status == 404 ? "no such page: " + req.path
                                     : "bad request (HTTP " + std::to_string(res.status) + ")");
          return httplib::Server::HandlerResponse::Handled;
        }));
    using Handler = void (Impl::*)(const httplib::Request&, httplib::Response&);
    // The API: one row per call.
    static constexpr struct {
      bool get;  // else POST
      const char* path;
      Handler handler;
    } kCalls[] = {
        {true, "/api/catalog", &Impl::Catalog},        {true, "/api/scene", &Impl::SceneText},
        {false, "/api/validate", &Impl::Validate},     {false, "/api/render", &Impl::RenderPng},
        {false, "/api/probe", &Impl::Probe},           {false, "/api/eval", &Impl::Eval},
        {false, "/api/thumbnails", &Impl::Thumbnails}, {false, "/api/save", &Impl::Save}};
    for (const auto& c : kCalls) {
      auto run = [this, f = c.handler](const httplib::Request& req, httplib::Response& res) {
        Guarded(res, [&] { (this->*f)(req, res); });
      };
      c.get ? http.Get(c.path, run) : http.Post(c.path, run);
    }
    const auto wrongMethod = [](const httplib::Request& req, httplib::Response& res) {
      for (const auto& c : kCalls)
        if (req.path == c.path)
          return Answer(res, 405,
                        req.method + " " + req.path + ": use " + (c.get ? "GET" : "POST"));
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

  template <class F>
  void Guarded(httplib::Response& res, F&& f) {
    try {
      f();
    } catch (const HttpError& e) {
      Answer(res, e.status, e.what());
    } catch (const RenderCancelled&) {
      if (renders.Stopping())
        Answer(res, 503, "qxhost serve is stopping");
      else
        Answer(res, 409, "superseded");
    } catch (const Error& e) {
      Answer(res, e.Status() == kBadInput ? 400 : 500, e.what());
    } catch (const std::bad_alloc&) {
      Answer(res, 500, "out of memory");
    } catch (const std::exception& e) {
      Answer(res, 500, e.what());
    }
  }

  void Catalog(const httplib::Request&, httplib::Response& res) {
    res.set_content(catalogJson, "application/json");
  }

  void SceneText(const httplib::Request&, httplib::Response& res) {
    std::string text;
    if (!scenePath.empty()) {
      try {
        text = ReadSceneFile(scenePath.string());
      } catch (const SceneError& e) {
        throw HttpError(500, e.what());
      }
    }
    Send(res, Json{{"name", label == "<editor>" ? "" : label},
                   {"folder", folder.string()},
                   {"text", text}});
  }

  Scene Load(const std::string& text) const { return ParseScene(text, label, catalog); }

  void Validate(const httplib::Request& req, httplib::Response& res) {
    const Body body(req.body, kValidateKeys);
    try {
      // A scene opened from elsewhere is named as the page names it.
      const auto name = body.String("name");
      const Scene scene = ParseScene(body.Text(), name ? OneLine(*name) : label, catalog);
      Send(res, Json{{"ok", true}, {"warnings", scene.Warnings()}});
    } catch (const SceneError& e) {
      const bool isPath = e.Path().rfind('.', 0) == 0;
      const auto node = isPath ? NodeOfPath(e.Path()) : std::nullopt;
      Send(res, Json{{"ok", false},
                     {"error", OneLine(e.what())},
                     {"path", isPath ? e.Path() : ""},
                     {"node", node ? Json(*node) : Json(nullptr)}});
    }
  }

  // A render's turn: its ticket, a slot of the few renders run at once, the planet radius of
  // its scene. Throws RenderCancelled when it is stale (or the server stops), on arrival or while
  // it waits for its slot.
  class Turn {
   public:
    Turn(Impl& server, const Body& body, const Scene& scene)
        : entry(server.renders, body), slot(server.renderSlots, entry.ticket) {
      lease.emplace(RadiusOf(scene));
      Check();
    }

    qxfunctions::Cancel* Cancel() const { return &entry.ticket.cancel; }
    void Check() const {
      if (entry.ticket.cancel.Requested()) throw RenderCancelled();
    }

   private:
    struct Entry {
      Entry(Renders& renders, const Body& body) : renders(renders) {
        ticket.channel = body.String("channel");
        if (const auto seq = body.Whole("seq")) ticket.seq = *seq;
        if (!body.Find("seq")) ticket.channel.reset();  // a channel orders by "seq" alone
        if (!renders.Enter(ticket)) throw RenderCancelled();
      }
      ~Entry() { renders.Leave(ticket); }
      Renders& renders;
      Renders::Ticket ticket;
    };
    struct Slot {
      Slot(std::counting_semaphore<256>& s, const Renders::Ticket& t) : s(s) {
        // Waiting, a request that goes stale answers at once instead of holding its thread.
        while (!s.try_acquire_for(std::chrono::milliseconds(10)))
          if (t.cancel.Requested()) throw RenderCancelled();
      }
      ~Slot() { s.release(); }
      std::counting_semaphore<256>& s;
    };
    // In this order: the lease goes first, the ticket last.
    Entry entry;
    Slot slot;
    std::optional<RadiusLease> lease;
  };

  void RenderPng(const httplib::Request& req, httplib::Response& res) {
    const auto t0 = std::chrono::steady_clock::now();
    const Body body(req.body, kRenderKeys);
    const Scene scene = Load(body.Text());
    RenderSpec spec = PreviewSpec(body, scene);
    if (const std::string e = CheckRender(spec); !e.empty()) throw RenderError(e);
    const Turn turn(*this, body, scene);
    spec.cancel = turn.Cancel();
    scene.Prepare();
    std::array<double, 2> rendered = {0, 0};
    const std::vector<std::uint8_t> png = PreviewPng(scene, spec, &rendered);
    if (spec.kind == PixelKind::Double) {
      std::string range;
      AppendDouble(rendered[0], range);
      range += ',';
      AppendDouble(rendered[1], range);
      res.set_header("X-Qx-Range", range);
    }
    turn.Check();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    res.set_header("X-Qx-Render-Ms", std::to_string(ms));
    res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
  }

  void Probe(const httplib::Request& req, httplib::Response& res) {
    const Body body(req.body, kProbeKeys);
    const Scene scene = Load(body.Text());
    RenderSpec spec = PreviewSpec(body, scene);
    const auto x = body.Whole("x"), y = body.Whole("y");
    if (!x || !y) throw HttpError(400, "the request needs \"x\" and \"y\", a pixel of the image");
    if (*x < 0 || *x >= spec.width || *y < 0 || *y >= spec.height)
      throw HttpError(400, "pixel " + std::to_string(*x) + "," + std::to_string(*y) +
                               " lies outside the " + std::to_string(spec.width) + "x" +
                               std::to_string(spec.height) + " image");
    const std::optional<vorn::Vec3d> at =
        PixelSample(spec, RadiusOf(scene), static_cast<int>(*x), static_cast<int>(*y));
    if (!at) return Send(res, Json{{"position", nullptr}});
    // The one pixel as a tile of one pixel each: the render's own samples and average.
    spec.tile = TileSpec{static_cast<int>(*x), static_cast<int>(*y), spec.width, spec.height};
    spec.threads = 1;
    const Turn turn(*this, body, scene);
    spec.cancel = turn.Cancel();
    scene.Prepare();
    const Image pixel = Render(scene, spec);
    turn.Check();
    std::string out = "{\"position\":[";
    for (const double c : {at->x, at->y, at->z}) {
      AppendJsonNumber(c, out);
      out += ',';
    }
    out.back() = ']';
    out += ",\"value\":";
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

  // Every listed node's own output, each rendered as the scene's output would be, from one load
  // and one preparation of the text: the page's per-node thumbnails, one request per edit for
  // the nodes whose inputs changed. Double and int nodes are grey over their own range, the
  // others colour; one sample per pixel.
  void Thumbnails(const httplib::Request& req, httplib::Response& res) {
    const Body body(req.body, kThumbnailKeys);
    Scene scene = Load(body.Text());
    const Json* list = body.Find("nodes");
    if (!list || !list->is_array())
      throw HttpError(400, "the request needs \"nodes\", an array of node ids");
    std::vector<std::string> ids;
    for (const Json& id : *list) {
      if (!id.is_string() || !scene.Find(id.get<std::string>()))
        throw HttpError(400, "the request's \"nodes\" holds " + id.dump() +
                                 ", which is no node id of the scene");
      ids.push_back(id.get<std::string>());
    }
    RenderSpec spec = PreviewSpec(body, scene);
    spec.samples = 1;
    spec.range.reset();
    spec.tile.reset();
    if (static_cast<long long>(spec.width) * spec.height * static_cast<long long>(ids.size()) >
        kMaxPreviewPixels)
      throw HttpError(413, std::to_string(ids.size()) + " thumbnails of " +
                               std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                               " are more than " + std::to_string(kMaxPreviewPixels >> 20) +
                               " Mpixel");
    if (const std::string e = CheckRender(spec); !e.empty()) throw RenderError(e);
    const Turn turn(*this, body, scene);
    spec.cancel = turn.Cancel();
    scene.Prepare();
    Json out = Json::array();
    for (const std::string& id : ids) {
      scene.SetOutput(id);
      const NodeText* text = NodeReference::Builtin().Find(scene.OutputNode().type->id);
      const OutputType natural = text ? text->natural : OutputType::Vec3;
      spec.kind = natural == OutputType::Double || natural == OutputType::Int ? PixelKind::Double
                                                                              : PixelKind::Color;
      std::array<double, 2> range = {0, 0};
      const std::vector<std::uint8_t> png = PreviewPng(scene, spec, &range);
      Json t = {{"node", id}, {"type", PixelKindName(spec.kind)}, {"png", Base64(png)}};
      if (spec.kind == PixelKind::Double) t["range"] = {range[0], range[1]};
      out.push_back(std::move(t));
    }
    turn.Check();
    Send(res, Json{{"thumbnails", std::move(out)}});
  }

  void Eval(const httplib::Request& req, httplib::Response& res) {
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
    if (list->size() > kMaxEvalPoints)
      throw HttpError(413, std::to_string(list->size()) + " points are more than the " +
                               std::to_string(kMaxEvalPoints) + " one request may evaluate");
    std::vector<vorn::Vec3d> points;
    points.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Json& p = (*list)[i];
      if (!p.is_array() || p.size() != 3 || !p[0].is_number() || !p[1].is_number() ||
          !p[2].is_number())
        throw HttpError(400, "the request's \"points\"[" + std::to_string(i) +
                                 "] is an array of three numbers");
      points.push_back({p[0].get<double>(), p[1].get<double>(), p[2].get<double>()});
    }
    const Turn turn(*this, body, scene);
    scene.Prepare();
    // As qxhost eval evaluates: blocks through the batched evaluation, one cache per thread.
    constexpr std::size_t kBlock = 256;
    vorn::EvalCache cache(scene.Plan());
    std::vector<vorn::FunContext> ctx;
    ctx.reserve(kBlock);
    std::string out = "{\"values\":[";
    for (std::size_t start = 0; start < points.size(); start += kBlock) {
      ctx.clear();
      for (std::size_t i = start; i < points.size() && i < start + kBlock; ++i)
        ctx.push_back({points[i].x, points[i].y, points[i].z, &cache});
      AppendJsonResults(scene.Output(), type, ctx, out);
      turn.Check();  // only when the server stops: evaluations have no channel
    }
    if (out.back() == ',') out.pop_back();
    out += "]}\n";
    res.set_content(out, "application/json");
  }

  void Save(const httplib::Request& req, httplib::Response& res) {
    const Body body(req.body, kSaveKeys);
    const std::string text = body.Text();
    const auto name = body.String("name");
    fs::path target;
    if (!name) {
      if (scenePath.empty())
        throw HttpError(400, "qxhost serve was started without a scene file: give a \"name\"");
      target = scenePath;
    } else {
      if (name->empty() || name->find('/') != std::string::npos ||
          name->find('\0') != std::string::npos || (*name)[0] == '.' || name->size() > 255 ||
          name->size() < 6 || name->compare(name->size() - 5, 5, ".json") != 0)
        throw HttpError(400, "cannot save as " + Quote(*name) +
                                 ": give a plain file name ending in .json, without a folder");
      target = folder / *name;
    }
    Load(text);  // only a scene that loads is saved
    std::lock_guard lock(saving);
    if (target != scenePath && !saved.count(target)) {
      struct stat st {};
      if (lstat(target.c_str(), &st) == 0)
        throw HttpError(409, target.string() +
                                 " exists already: qxhost serve overwrites only the scene it "
                                 "was started with and the files it saved itself; choose "
                                 "another name");
    }
    AtomicFile file(target.string());
    file.Write(text.data(), text.size());
    file.Commit();
    saved.insert(target);
    Send(res, Json{{"name", target.filename().string()}, {"path", target.string()}});
  }

  void Static(const httplib::Request& req, httplib::Response& res) {
    std::string rel = req.path == "/" ? "index.html" : req.path.substr(1);
    // Plain names only: no empty, hidden, parent or current-folder parts.
    std::stringstream parts(rel);
    for (std::string part; std::getline(parts, part, '/');)
      if (part.empty() || part[0] == '.' || part.find('\\') != std::string::npos ||
          part.find('\0') != std::string::npos)
        throw HttpError(404, "no such file: " + req.path);
    if (rel.empty() || rel.back() == '/') throw HttpError(404, "no such file: " + req.path);
    std::error_code ec;
    const fs::path file = webDir.empty() ? fs::path() : fs::canonical(webDir / rel, ec);
    // The file itself, links resolved, lies inside the folder.
    const bool inside = !webDir.empty() && !ec &&
                        file.string().rfind(webDir.string() + "/", 0) == 0 &&
                        fs::is_regular_file(file, ec);
    if (!inside) {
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
    if (!in && !in.eof()) throw HttpError(500, "cannot read " + req.path);
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(content), ContentType(file));
  }

  const qxhost::Catalog& catalog;
  ServeSettings settings;
  httplib::Server http;
  std::string token, catalogJson, label;
  fs::path scenePath, folder, webDir;
  std::set<std::string> hosts;
  int port = 0;
  std::counting_semaphore<256> renderSlots;
  Renders renders;
  std::mutex saving;
  std::set<fs::path> saved;  // under `saving`

  std::mutex runM;  // guards the two flags: Stop before Run is not lost
  bool running = false, stopping = false;
  std::atomic<bool> done{false};
};

Server::Server(const PluginModule& module, const Catalog& catalog, const ServeSettings& settings)
    : impl(std::make_unique<Impl>(module, catalog, settings)) {}

Server::~Server() = default;

int Server::Port() const { return impl->port; }
const std::string& Server::Token() const { return impl->token; }

std::string Server::Url() const {
  const std::string& a = impl->settings.listen;
  const bool any = a == "0.0.0.0" || a == "::";
  return "http://" + (any ? std::string("127.0.0.1") : HostPart(a)) + ":" +
         std::to_string(impl->port) + "/#token=" + impl->token;
}

void Server::Run() {
  {
    std::lock_guard lock(impl->runM);
    if (impl->stopping) return;
    impl->running = true;
  }
  impl->http.listen_after_bind();
  impl->done = true;
}

void Server::Stop() {
  {
    std::lock_guard lock(impl->runM);
    impl->stopping = true;
    if (!impl->running) return;
  }
  impl->renders.StopAll();  // renders in progress end at their next row
  // Run has begun listening or is about to: httplib stops only a server that is running.
  while (!impl->done && !impl->http.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl->http.stop();
}

}  // namespace qxhost
