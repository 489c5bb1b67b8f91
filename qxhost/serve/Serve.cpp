/*
 * Binds the editor's HTTP server, runs it and stops it. Constructing it installs the routes, binds
 * the port and tells the admission check which port it got, so a bad address or a taken port
 * throws before anything is served. Run then blocks in httplib's accept loop, while Stop, called
 * from another thread, cancels renders and closes the loop. The two agree through a pair of flags
 * under one mutex and an atomic that marks the loop's end.
 */
#include "serve/Serve.h"

#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/Errors.h"
#include "serve/Admission.h"
#include "serve/Connections.h"
#include "serve/Previews.h"
#include "serve/Routes.h"

namespace qxhost {

namespace {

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
  // Only the first address the lookup returns is tried.
  const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int err = 0;
  if (fd < 0) {
    err = errno;
  } else {
    const int yes = 1;
    // The same option as the server's own socket, so that the trial bind is judged by the same
    // rules.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // errno is copied at once, since close and freeaddrinfo may overwrite it.
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) err = errno;
    close(fd);
  }
  freeaddrinfo(found);
  if (err == 0) return {};
  const std::string where = serve::HostPart(address) + ":" + service;
  if (err == EADDRINUSE)
    return "cannot listen on " + where +
           ": the port is taken (by another qxhost serve?); choose another with --port N, or "
           "--port 0 for any free port";
  return "cannot listen on " + where + ": " + std::strerror(err);
}

}  // namespace

struct Server::Impl {
  // Members are built in declaration order: `previews` must stay declared before `routes`, which
  // borrows it.
  Impl(const PluginModule& module, const Catalog& catalog, const ServeSettings& settings)
      : settings(settings),
        http(LimitsOf(settings)),
        admission(settings.listen),
        previews(settings.renders, settings.timeLimit),
        routes(module, catalog, settings, previews) {
    http.set_payload_max_length(kMaxBodyBytes);
    http.set_default_headers(serve::Admission::Headers());
    // SO_REUSEADDR alone: httplib's default SO_REUSEPORT would share the port with another server.
    http.set_socket_options([](socket_t fd) {
      const int yes = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    routes.Install(http, admission);
    if (settings.port != 0)
      if (const std::string e = BindProblem(settings.listen, settings.port); !e.empty())
        throw Error(e, kFailed);
    port = settings.port == 0
               ? http.bind_to_any_port(settings.listen)
               : (http.bind_to_port(settings.listen, settings.port) ? settings.port : -1);
    // Either bind reports failure as -1. The second probe looks for a reason; if the address binds
    // by then, the message goes without one.
    if (port <= 0) {
      const std::string e = BindProblem(settings.listen, settings.port);
      throw Error(e.empty() ? "cannot listen on " + settings.listen : e, kFailed);
    }
    // Only now is the port known when the settings asked for 0.
    admission.Bound(port);
  }

  static serve::ConnectionLimits LimitsOf(const ServeSettings& s) {
    const auto ms = [](double seconds) {
      // Fractions below a millisecond are dropped: 2.5 s gives 2500 ms, 0.0004 s gives 0.
      return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    };
    serve::ConnectionLimits l;
    l.idle = ms(s.idleSeconds);
    l.read = ms(s.readSeconds);
    l.write = ms(s.writeSeconds);
    l.body = kMaxBodyBytes;
    // Zero or less becomes 1; a negative count cast to size_t would be a huge limit.
    l.perAddress = static_cast<std::size_t>(std::max(1, s.connectionsPerAddress));
    return l;
  }

  ServeSettings settings;
  serve::HttpServer http;
  serve::Admission admission;
  serve::Previews previews;
  serve::Routes routes;
  int port = 0;

  std::mutex runM;  // guards the two flags: Stop before Run is not lost
  bool running = false, stopping = false;
  // Set once listening has returned, so that Stop's wait ends even if it never saw the server
  // running.
  std::atomic<bool> done{false};
};

Server::Server(const PluginModule& module, const Catalog& catalog, const ServeSettings& settings)
    : impl(std::make_unique<Impl>(module, catalog, settings)) {}

Server::~Server() = default;

int Server::Port() const { return impl->port; }
const std::string& Server::Token() const { return impl->admission.Token(); }

std::string Server::Url() const {
  const std::string& a = impl->settings.listen;
  const bool any = a == "0.0.0.0" || a == "::";
  return "http://" + (any ? std::string("127.0.0.1") : serve::HostPart(a)) + ":" +
         std::to_string(impl->port) + "/#token=" + impl->admission.Token();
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
    // Run has not started; it will find `stopping` set and return without listening.
    if (!impl->running) return;
  }
  impl->previews.Stop();  // renders and evaluations in progress are cancelled
  // Run has begun listening or is about to: httplib stops only a server that is running.
  while (!impl->done && !impl->http.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl->http.Stop();
}

}  // namespace qxhost
