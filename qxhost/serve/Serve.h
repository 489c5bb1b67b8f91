// The editor's HTTP server (qxhost serve): the built front end as static files and a small JSON
// API over the catalogue, the scene loader, the renderer and the evaluator, answering only
// requests addressed to this server (Host and Origin) and API calls that carry its token. The API
// is described in docs/editor.md. Its parts: Admission.h (token, Host and Origin, the headers),
// Routes.h (the API table, its handlers, the static files), Previews.h (the PNG, the queue of
// renders), Answers.h (errors and JSON bodies); this header binds, runs and stops.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "eval/Catalog.h"
#include "eval/PluginModule.h"

namespace qxhost {

struct ServeSettings {
  std::string scene;                 // the scene file it edits; empty: none (a new scene)
  std::string listen = "127.0.0.1";  // the address to bind; Host headers must name it
  int port = 8640;                   // 0: any free port
  std::string webDir;                // the front end's files
  int renders = 2;                   // renders (previews, probes, evaluations) run at once
  // Seconds a render, probe or evaluation may take, its wait for a turn included (then 503);
  // 0: no limit.
  double timeLimit = 60;
  // Connections kept at once from one address (Connections.h).
  int connectionsPerAddress = 32;
  // Seconds a connection may wait for its next request, a request may take to arrive whole, and
  // an answer to leave.
  double idleSeconds = 5, readSeconds = 10, writeSeconds = 10;
};

// The limits of a request.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{16} << 20;
inline constexpr int kMaxPreviewSide = 4096;
inline constexpr long long kMaxPreviewPixels = 16LL << 20;
inline constexpr std::size_t kMaxEvalPoints = 100000;

// Thread contract: the constructor binds the socket and reads the catalogue on the calling
// thread. Run blocks the thread that calls it while each connection is served on a thread of its
// own (Connections.h); Stop may be called from any thread (a signal handler's thread included,
// not the handler itself) and makes Run return once the requests in progress have answered:
// renders and evaluations are cancelled (answering 503), idle connections and requests still
// arriving are closed. Stop before Run makes Run return at once. The module and catalog are
// borrowed and must outlive the server; each request loads its own scene from its text, so requests
// share nothing but the catalogue and the planet radius (RadiusLease).
class Server {
 public:
  // Throws Error when the address cannot be bound (naming the port, and --port 0 when it is
  // taken) or the scene file cannot be read.
  Server(const PluginModule& module, const Catalog& catalog, const ServeSettings& settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const;
  const std::string& Token() const;
  // What to open: http://HOST:PORT/#token=TOKEN.
  std::string Url() const;

  void Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace qxhost
