// Stopping a render or an evaluation part way: the one way the host library's work is cancelled,
// by a user's Ctrl-C in Python, a newer request or a closed connection in the editor's server, or
// any program that embeds the library. Only the standard library appears here.
//
// Threads: Request() and Requested() may be called from any thread at any time, a signal handler
// included (one lock-free atomic). The poll function, when there is one, is called only on the
// thread that started the work (the caller of Scene::Eval or Scene::Render, or of qxhost's
// RenderToSink), never on the work's own threads and never twice at once: once before the work
// starts and then about every kPollInterval until it ends. It returns true to stop the work, and
// may block for a moment (the Python binding takes the interpreter's lock in it to look for
// Ctrl-C); it must not throw.
//
// The work: every thread looks at Requested() between small pieces of work (a few hundred
// samples, a few milliseconds at most for the example scenes), so a request stops the work
// within milliseconds; a single sample that takes longer finishes first. Then the work throws
// (qxfunctions::Cancelled, or qxhost's RenderCancelled inside the host) after every thread it
// started has ended, leaving nothing of its own behind: no partial or temporary file, no thread,
// no result (a caller's buffer holds whatever was done). A render or evaluation that is not
// cancelled gives the same values, bit for bit, as one given no Cancel.
//
// Ownership: the caller owns the Cancel and keeps it alive until the work returns; the work only
// reads it and calls its poll function. A Cancel that was requested stays requested: use a new
// one for the next piece of work.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

namespace qxfunctions {

class Cancel {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{5};

  Cancel() = default;
  explicit Cancel(std::function<bool()> poll) : poll(std::move(poll)) {}
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;

  void Request() noexcept { requested.store(true, std::memory_order_relaxed); }
  bool Requested() const noexcept { return requested.load(std::memory_order_relaxed); }

  // For the work, on the thread that started it: asks the poll function, if there is one, and
  // returns whether the work is to stop.
  bool Poll() {
    if (!Requested() && poll && poll()) Request();
    return Requested();
  }
  // Whether there is a poll function: the work's calling thread then wakes every kPollInterval.
  bool Polls() const { return static_cast<bool>(poll); }

 private:
  std::atomic<bool> requested{false};
  std::function<bool()> poll;
};

}  // namespace qxfunctions
