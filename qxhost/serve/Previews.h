// The editor's previews: the PNG a preview is, a request's render settings, and the queue renders
// take turns in (a few at once, stale ones cancelled per channel, all of them when the server
// stops).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "eval/RadiusLease.h"
#include "render/Render.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"
#include "serve/Answers.h"
#include "serve/Connections.h"

namespace qxhost {

// The PNG file qxhost render writes for the prepared scene (Scene::Prepare) and the settings,
// made in memory; for a double output, `rendered` receives the finite values' smallest and
// largest ((0, 0) when there is none). Throws as RenderToSink throws.
std::vector<std::uint8_t> PreviewPng(const Scene& scene, const RenderSpec& spec,
                                     std::array<double, 2>* rendered = nullptr);
// The PNG file of a rendered image (Render), as PreviewPng writes it: colour as it is, a double's
// values over `range`, else over their own finite range, which `rendered` then receives.
std::vector<std::uint8_t> ImagePng(const Image& image,
                                   const std::optional<std::array<double, 2>>& range,
                                   std::array<double, 2>* rendered = nullptr);

namespace serve {

// The keys of a preview request (kRenderKeys) and of a probe (those and the pixel).
extern const std::span<const char* const> kRenderKeys;
extern const std::span<const char* const> kProbeKeys;

// The render settings of a request: its keys as qxhost render's options over the scene's own
// "render" object, so that both read and check them alike. Throws HttpError (400, 413).
RenderSpec PreviewSpec(const Body& body, const Scene& scene);

// The planet radius the scene renders with.
double RadiusOf(const Scene& scene);

// Why a render was told to stop.
enum class StopReason { None, Superseded, Stopping, TimeLimit, ClientGone };

// The renders in progress and, per channel, the highest sequence number seen: a request with a
// lower number than the highest of its channel is stale, and a stale render still running is told
// to stop; all are told to stop when the server stops. A channel that has been idle for a moment
// (nothing running, nothing asked for kFresh) starts afresh with its next number: a page loaded
// again, or another page, counts from 1 on the same channel, while a request overtaken on its way
// arrives right behind the one that overtook it. A render, waiting or running, is also told to
// stop when its time is up or its client has gone (Watch). Thread contract: all members under
// `m`; a ticket's flag is read without the lock by its own render.
class Renders {
 public:
  using Clock = std::chrono::steady_clock;
  struct Ticket {
    std::optional<std::string> channel;  // none: never stale
    long long seq = 0;
    std::string page;  // the queue takes turns between pages
    const Connection* client = nullptr;
    Clock::time_point deadline = Clock::time_point::max();
    mutable qxfunctions::Cancel cancel;  // requested from any thread, the ticket held const
    std::atomic<StopReason> reason{StopReason::None};
    // The one way a ticket is told to stop: the first reason given stays.
    void Stop(StopReason why);
  };

  // Enters the ticket; false when it is stale already or the server is stopping.
  bool Enter(Ticket& t);
  void Leave(Ticket& t);
  void StopAll();
  bool Stopping();
  // Until Quit: looks every kWatch at the tickets entered, while there are any, and tells those
  // whose time is up or whose client has gone to stop.
  void Watch();
  void Quit();

 private:
  // Far more than a front end uses; beyond it the channels without a running render go.
  static constexpr std::size_t kMaxChannels = 1024;
  static constexpr std::chrono::milliseconds kFresh{500};
  static constexpr std::chrono::milliseconds kWatch{5};
  struct Channel {
    long long newest;
    Clock::time_point last;  // the last request's arrival or end
  };
  void Prune();

  std::mutex m;
  std::condition_variable entered;
  std::map<std::string, Channel> channels;
  std::vector<Ticket*> running;
  bool stopping = false, quit = false;
};

// The slots of the few renders run at once, taken in turns between pages: when a slot is free,
// the waiting ticket of the page served least recently goes next, and of one page the first to
// come. Thread contract: shared by the request threads, all members under `m`.
class Queue {
 public:
  explicit Queue(int slots) : free(slots) {}
  // Waits for a slot; throws RenderCancelled when the ticket is told to stop first.
  void Acquire(Renders::Ticket& t);
  void Release();

 private:
  static constexpr std::size_t kMaxPages = 256;
  Renders::Ticket* Next() const;

  std::mutex m;
  std::condition_variable freed;
  int free;
  std::vector<Renders::Ticket*> waiting;            // in order of arrival
  std::map<std::string, std::uint64_t> lastServed;  // per page, the turn it was last given
  std::uint64_t turns = 0;
};

// The queue: the renders, their slots and the watch over them. Thread contract: shared by every
// request thread; Stop from any thread; the watch runs on a thread of its own.
class Previews {
 public:
  // `timeLimit` in seconds, 0 for none.
  Previews(int renders, double timeLimit);
  ~Previews();

  // Tells every render to stop and refuses new ones.
  void Stop() { renders.StopAll(); }
  bool Stopping() { return renders.Stopping(); }
  double TimeLimit() const { return timeLimit; }

  // Why the last turn that ended on the calling thread was told to stop: what the request whose
  // work threw RenderCancelled answers.
  static StopReason LastStop();

 private:
  friend class Turn;
  double timeLimit;
  Queue queue;
  Renders renders;
  std::thread watch;
};

// A render's turn: its ticket, a slot of the few renders run at once, the planet radius of its
// scene. Throws RenderCancelled when it is stale (or the server stops, or its time is up, or its
// client gone), on arrival or while it waits for its slot. Thread contract: one request's, on its
// thread; the flag is set from others.
class Turn {
 public:
  Turn(Previews& previews, const Body& body, const Scene& scene);

  qxfunctions::Cancel* Cancel() const { return &entry.ticket.cancel; }
  // Throws RenderCancelled once the turn was told to stop.
  void Check() const;

 private:
  struct Entry {
    Entry(Previews& previews, const Body& body);
    ~Entry();
    Renders& renders;
    Renders::Ticket ticket;
  };
  struct Slot {
    Slot(Queue& q, Renders::Ticket& t) : q(q) { q.Acquire(t); }
    ~Slot() { q.Release(); }
    Queue& q;
  };
  // In this order: the lease goes first, the ticket last.
  Entry entry;
  Slot slot;
  std::optional<RadiusLease> lease;
};

}  // namespace serve
}  // namespace qxhost
