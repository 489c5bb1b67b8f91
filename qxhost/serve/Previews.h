// The editor's previews: the PNG a preview is, a request's render settings, and the queue renders
// take turns in (a few at once, stale ones cancelled per channel, all of them when the server
// stops).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <vector>

#include "eval/RadiusLease.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"
#include "serve/Answers.h"

namespace qxhost {

// The PNG file qxhost render writes for the prepared scene (Scene::Prepare) and the settings,
// made in memory; for a double output, `rendered` receives the finite values' smallest and
// largest ((0, 0) when there is none). Throws as RenderToSink throws.
std::vector<std::uint8_t> PreviewPng(const Scene& scene, const RenderSpec& spec,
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
  bool Enter(Ticket& t);
  void Leave(Ticket& t);
  void StopAll();
  bool Stopping();

 private:
  // Far more than a front end uses; beyond it the channels without a running render go.
  static constexpr std::size_t kMaxChannels = 1024;
  static constexpr std::chrono::milliseconds kFresh{500};
  struct Channel {
    long long newest;
    std::chrono::steady_clock::time_point last;  // the last request's arrival or end
  };
  void Prune();

  std::mutex m;
  std::map<std::string, Channel> channels;
  std::vector<Ticket*> running;
  bool stopping = false;
};

// The queue: the renders and the slots of the few run at once. Thread contract: shared by every
// request thread; Stop from any thread.
class Previews {
 public:
  explicit Previews(int renders);

  // Tells every render to stop and refuses new ones.
  void Stop() { renders.StopAll(); }
  bool Stopping() { return renders.Stopping(); }

 private:
  friend class Turn;
  std::counting_semaphore<256> slots;
  Renders renders;
};

// A render's turn: its ticket, a slot of the few renders run at once, the planet radius of its
// scene. Throws RenderCancelled when it is stale (or the server stops), on arrival or while it
// waits for its slot. Thread contract: one request's, on its thread; the flag is set from others.
class Turn {
 public:
  Turn(Previews& previews, const Body& body, const Scene& scene);

  qxfunctions::Cancel* Cancel() const { return &entry.ticket.cancel; }
  // Throws RenderCancelled once the turn was told to stop.
  void Check() const;

 private:
  struct Entry {
    Entry(Renders& renders, const Body& body);
    ~Entry() { renders.Leave(ticket); }
    Renders& renders;
    Renders::Ticket ticket;
  };
  struct Slot {
    Slot(std::counting_semaphore<256>& s, const Renders::Ticket& t);
    ~Slot() { s.release(); }
    std::counting_semaphore<256>& s;
  };
  // In this order: the lease goes first, the ticket last.
  Entry entry;
  Slot slot;
  std::optional<RadiusLease> lease;
};

}  // namespace serve
}  // namespace qxhost
