// The editor's connections: httplib's server with a thread of its own per connection, so that no
// slow or idle client holds a thread another client needs, each connection bounded in time while
// it waits for a request, reads one or writes an answer, bounded in the bytes of a request, and
// bounded in number per client address.
//
// Thread contract: the accept loop (httplib's listen_after_bind) runs on the thread that calls
// Run; each connection runs on a thread of its own, from accept to close, where httplib reads its
// requests and calls the handlers; Connection::Current is that thread's connection. Stop may be
// called from any thread. The registry of connections is under one mutex.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace qxhost::serve {

struct ConnectionLimits {
  // How long a connection may wait for its next request (keep-alive), and the first.
  std::chrono::milliseconds idle{5000};
  // How long a request may take to arrive whole, head and body, from its first byte.
  std::chrono::milliseconds read{10000};
  // How long an answer may take to leave, from its first byte.
  std::chrono::milliseconds write{10000};
  // The bytes of a request's body as sent (a chunked body's framing counts), and of its head.
  std::size_t body = 16u << 20;
  std::size_t head = 64u << 10;
  // Connections kept at once from one address, and in all. A new connection over either takes
  // the place of the one that has waited longest for its request (idle, or its head incomplete),
  // of its address or of all; when every one is busy with a request, it is answered 503 and
  // closed.
  std::size_t perAddress = 32;
  std::size_t total = 256;
};

// One connection, as its own thread and the handlers it runs see it.
class Connection {
 public:
  enum class State { Idle, Head, Busy };

  Connection(int fd, std::string address, const ConnectionLimits& limits);

  // The connection the calling thread serves; null on any other thread.
  static Connection* Current();

  // Whether the client has closed its end or the connection is broken: a request whose client
  // is gone is answered to no one. Any thread; the connection must be alive (the request's own).
  bool Gone() const;
  // The answer in progress is the connection's last: its request was not read to the end.
  void CloseAfterAnswer() { closeAfter = true; }
  // The head is read: the body may hold limits.body bytes from here, and the connection is no
  // longer one that a new connection may take the place of.
  void HeadRead();
  // Whether the request ran past its bytes (413).
  bool OverLimit() const { return overLimit; }
  const std::string& Address() const { return address; }

 private:
  friend class HttpServer;
  friend class ConnectionStream;

  int fd;
  std::string address;
  const ConnectionLimits& limits;
  std::atomic<State> state{State::Idle};
  std::chrono::steady_clock::time_point since;  // of the state; under the registry's mutex
  std::atomic<bool> evicted{false};
  bool closeAfter = false, overLimit = false;
  std::size_t requestBytes = 0, allowed = 0;
  std::chrono::steady_clock::time_point readBy, writeBy;
  bool writing = false;
};

class HttpServer : public httplib::Server {
 public:
  friend class ConnectionStream;

  explicit HttpServer(const ConnectionLimits& limits);
  ~HttpServer() override;

  // Ends the idle connections and those still reading a request at once; the busy ones end
  // after their answer. Then httplib's stop() ends the accept loop, which waits for every
  // connection's thread.
  void Stop();

  // Connections open now (for the tests).
  std::size_t Open();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Serves the connection's requests until it closes, times out, is evicted or the server stops.
  void Serve(Connection& c);
  // Drains what the client still sends after an answer that ends the connection early.
  void Linger(Connection& c);
  // Registers the connection; false when it is refused (answered 503).
  bool Enter(Connection& c);
  void Leave(Connection& c);
  void SetState(Connection& c, Connection::State s);
  // Waits until the connection's socket is ready for `events`, at most until `by`; false when it
  // is not by then, or the server stops, or the connection was evicted.
  bool Wait(Connection& c, short events, std::chrono::steady_clock::time_point by);

  ConnectionLimits limits;
  std::atomic<bool> stopping{false};
  std::mutex m;
  std::list<Connection*> open;  // under m
};

}  // namespace qxhost::serve
