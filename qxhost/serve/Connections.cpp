#include "serve/Connections.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "serve/Admission.h"

namespace qxhost::serve {

namespace {

using Clock = std::chrono::steady_clock;

// How often a connection that waits looks whether the server stops or it was evicted.
constexpr std::chrono::milliseconds kSlice{50};

// Requests per connection before it is closed, so that connections are renewed now and then.
constexpr int kRequestsPerConnection = 100;

// How long the unread rest of a refused request is drained after its answer.
constexpr std::chrono::milliseconds kLinger{1000};

thread_local Connection* current = nullptr;

// Set on the accept thread when no thread could be made for a connection: it is refused there.
thread_local bool noThread = false;

// A thread for each connection, joined when it has ended (at the next connection) or at the end.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(m);
    Reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto run = std::make_shared<std::function<void()>>(std::move(fn));
    try {
      threads.push_back({std::thread([run, done] {
                           (*run)();
                           *run = nullptr;
                           done->store(true);
                         }),
                         done});
    } catch (const std::system_error&) {
      // No thread to be had: the connection is refused at once, on this thread.
      noThread = true;
      (*run)();
      noThread = false;
    }
  }

  void shutdown() override {
    std::lock_guard lock(m);
    for (auto& [t, done] : threads) t.join();
    threads.clear();
  }

 private:
  void Reap() {
    for (auto it = threads.begin(); it != threads.end();)
      if (it->second->load()) {
        it->first.join();
        it = threads.erase(it);
      } else {
        ++it;
      }
  }

  std::mutex m;
  std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
};

std::string PeerAddress(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  char host[NI_MAXHOST] = "";
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0)
    return "?";
  return host;
}

void IpAndPort(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
  auto* a = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? getpeername(fd, a, &len) : getsockname(fd, a, &len)) != 0) return;
  if (getnameinfo(a, len, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  ip = host;
  port = std::atoi(service);
}

// The answer to a connection refused before any request is read, with the headers of every
// answer.
void Refuse(int fd, const std::string& why) {
  std::string body = "{\"error\":\"" + why + "\"}\n";
  std::string out = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n";
  for (const auto& [name, value] : Admission::Headers()) out += name + ": " + value + "\r\n";
  out += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// httplib's view of the connection: reads and writes bounded by the connection's deadlines and
// its request's bytes, buffered across the requests of the connection.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(HttpServer& server, Connection& c) : server(server), c(c) {}

  bool is_readable() const override { return pos < end; }
  bool is_writable() const override { return !c.evicted; }

  ssize_t read(char* ptr, size_t size) override {
    if (c.requestBytes >= c.allowed) {
      c.overLimit = true;
      return -1;
    }
    size = std::min(size, c.allowed - c.requestBytes);
    if (pos == end) {
      if (!server.Wait(c, POLLIN, c.readBy)) return -1;
      ssize_t n;
      do n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n < 0 ? -1 : 0;
      pos = 0;
      end = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, end - pos);
    std::memcpy(ptr, buffer + pos, n);
    pos += n;
    c.requestBytes += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!c.writing) {
      c.writing = true;
      c.writeBy = Clock::now() + c.limits.write;
    }
    if (!server.Wait(c, POLLOUT, c.writeBy)) return -1;
    ssize_t n;
    do n = send(c.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    IpAndPort(c.fd, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    IpAndPort(c.fd, false, ip, port);
  }
  socket_t socket() const override { return c.fd; }

  // Whether bytes of the next request are here already (pipelined).
  bool Buffered() const { return pos < end; }

 private:
  HttpServer& server;
  Connection& c;
  char buffer[16 << 10];
  std::size_t pos = 0, end = 0;
};

Connection::Connection(int fd, std::string address, const ConnectionLimits& limits)
    : fd(fd), address(std::move(address)), limits(limits), since(Clock::now()) {}

Connection* Connection::Current() { return current; }

bool Connection::Gone() const {
  pollfd p{fd, POLLRDHUP, 0};
  return evicted || (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)));
}

void Connection::HeadRead() {
  allowed = requestBytes + limits.body;
  state = State::Busy;
}

HttpServer::HttpServer(const ConnectionLimits& limits) : limits(limits) {
  new_task_queue = [] { return new ConnectionThreads; };
  // What the Keep-Alive header of an answer tells the client.
  set_keep_alive_max_count(kRequestsPerConnection);
  set_keep_alive_timeout(std::chrono::ceil<std::chrono::seconds>(limits.idle).count());
}

HttpServer::~HttpServer() = default;

void HttpServer::Stop() {
  stopping = true;
  {
    std::lock_guard lock(m);
    for (Connection* c : open)
      if (c->state != Connection::State::Busy) shutdown(c->fd, SHUT_RDWR);
  }
  stop();
}

std::size_t HttpServer::Open() {
  std::lock_guard lock(m);
  return open.size();
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  // Not inherited by a program the server starts (the browser).
  fcntl(sock, F_SETFD, FD_CLOEXEC);
  Connection c(sock, PeerAddress(sock), limits);
  if (noThread) {
    Refuse(sock, "qxhost serve has no thread for another connection: try again");
  } else if (Enter(c)) {
    current = &c;
    Serve(c);
    current = nullptr;
    Leave(c);
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return true;
}

bool HttpServer::Enter(Connection& c) {
  std::lock_guard lock(m);
  const auto count = [&](bool sameAddress) {
    return static_cast<std::size_t>(
        std::count_if(open.begin(), open.end(), [&](const Connection* o) {
          return !o->evicted && (!sameAddress || o->address == c.address);
        }));
  };
  // Over a cap, the connection that has waited longest for its request (of this address, or of
  // all) makes room; the busy ones are never taken.
  for (const bool sameAddress : {true, false}) {
    if (count(sameAddress) < (sameAddress ? limits.perAddress : limits.total)) continue;
    Connection* oldest = nullptr;
    for (Connection* o : open)
      if (!o->evicted && (!sameAddress || o->address == c.address) &&
          o->state != Connection::State::Busy && (!oldest || o->since < oldest->since))
        oldest = o;
    if (oldest) {
      oldest->evicted = true;
      shutdown(oldest->fd, SHUT_RDWR);
    }
  }
  const bool ofAddress = count(true) >= limits.perAddress;
  if (ofAddress || count(false) >= limits.total) {
    Refuse(c.fd, ofAddress ? "too many connections from " + c.address + " are busy: try again"
                           : "too many connections are busy: try again");
    return false;
  }
  open.push_back(&c);
  return true;
}

void HttpServer::Leave(Connection& c) {
  std::lock_guard lock(m);
  open.remove(&c);
}

void HttpServer::SetState(Connection& c, Connection::State s) {
  std::lock_guard lock(m);
  c.state = s;
  c.since = Clock::now();
}

bool HttpServer::Wait(Connection& c, short events, Clock::time_point by) {
  for (;;) {
    if (stopping && c.state != Connection::State::Busy) return false;
    if (c.evicted) return false;
    const auto now = Clock::now();
    if (now >= by) return false;
    const auto wait = std::min<Clock::duration>(by - now, kSlice);
    pollfd p{c.fd, events, 0};
    const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    const int r = poll(&p, 1, ms);
    if (r < 0 && errno != EINTR) return false;
    if (r > 0) return true;  // ready, or closed or broken: the read or write says which
  }
}

void HttpServer::Serve(Connection& c) {
  ConnectionStream stream(*this, c);
  for (int n = 0; n < kRequestsPerConnection; ++n) {
    // Waiting for the request: bytes already here count as its arrival.
    if (!stream.Buffered() && !Wait(c, POLLIN, Clock::now() + limits.idle)) return;
    SetState(c, Connection::State::Head);
    c.requestBytes = 0;
    c.allowed = limits.head;
    c.overLimit = false;
    c.writing = false;
    c.readBy = Clock::now() + limits.read;
    bool closed = false;
    const bool last = n + 1 == kRequestsPerConnection || stopping;
    const bool ok = process_request(stream, last, closed, nullptr);
    if (c.closeAfter || c.overLimit) return Linger(c);
    if (!ok || closed || last || stopping || c.evicted) return;
    SetState(c, Connection::State::Idle);
  }
}

void HttpServer::Linger(Connection& c) {
  // The rest of a request that was not read is read and dropped for a moment after the answer:
  // closed at once with bytes unread, the connection would be reset, and the client could lose
  // the answer before reading it.
  shutdown(c.fd, SHUT_WR);
  const auto by = Clock::now() + kLinger;
  char sink[16 << 10];
  while (Wait(c, POLLIN, by)) {
    const ssize_t n = recv(c.fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace qxhost::serve
