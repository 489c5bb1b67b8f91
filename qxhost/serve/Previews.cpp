/*
 * Makes preview PNGs in memory and decides which requests may render, and when. A Turn enters its
 * ticket in Renders, which refuses stale requests and stops those they replace, then waits in
 * Queue for a slot, then takes the lease on the scene's radius; its members undo this in reverse
 * order. A watch thread looks for tickets whose deadline has passed or whose client has gone.
 * Stopping is cooperative: others set a flag on the ticket, and the request's own thread throws
 * RenderCancelled on finding it.
 */
#include "serve/Previews.h"

#include <algorithm>
#include <set>

#include "base/Options.h"
#include "formats/ImageIO.h"
#include "formats/ImageWriters.h"
#include "render/Render.h"
#include "render/RenderOptions.h"
#include "serve/Serve.h"
#include "vorn/Core.h"

namespace qxhost {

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
  return ImagePng(Render(scene, spec), spec.range, rendered);
}

std::vector<std::uint8_t> ImagePng(const Image& image,
                                   const std::optional<std::array<double, 2>>& range,
                                   std::array<double, 2>* rendered) {
  std::vector<std::uint8_t> png;
  WriteOptions options;
  options.channels = image.channels;
  if (image.channels == 1) {
    // The values' own range is reported even when the caller fixes another: with values from -3 to
    // 8 and a `range` of 0 to 1, `rendered` gets -3 and 8 while the file is written over 0 to 1.
    const std::array<double, 2> own = FiniteRange(image);
    if (rendered) *rendered = own;
    options.range = range ? *range : WrittenRange(own);
  }
  const auto writer = OpenPngMemoryWriter(png, options);
  // The file is the same whatever the bands the rows come in.
  ReplayImage(image, *writer, image.height);
  writer->Commit();
  return png;
}

namespace serve {

namespace {

constexpr const char* kProbeKeyNames[] = {
    "text",   "projection", "width",   "height", "extent", "window",  "origin", "axes", "face",
    "layout", "tile",       "samples", "type",   "range",  "channel", "seq",    "x",    "y"};

}  // namespace

const std::span<const char* const> kProbeKeys = kProbeKeyNames;
// The first 16 names end at "seq". x and y must stay last, or a render request would take a
// pixel's keys and lose some of its own.
const std::span<const char* const> kRenderKeys = std::span(kProbeKeyNames).first(16);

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
  // Both sides travel in one option, 640 and 320 as "640x320", so neither can be given alone.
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
  // Checked on the finished spec, because the size may come from the scene as well as from the
  // request. The product is taken in long long so that two large sides do not overflow.
  if (spec.width > kMaxPreviewSide || spec.height > kMaxPreviewSide ||
      static_cast<long long>(spec.width) * spec.height > kMaxPreviewPixels)
    throw HttpError(413, "a preview of " + std::to_string(spec.width) + "x" +
                             std::to_string(spec.height) + " is larger than " +
                             std::to_string(kMaxPreviewSide) + "x" +
                             std::to_string(kMaxPreviewSide) + ": render it with qxhost render");
  spec.threads = 0;
  return spec;
}

double RadiusOf(const Scene& scene) {
  return scene.PlanetRadius().value_or(vorn::Core().PlanetRadius());
}

namespace {

// Kept per thread because the Turn and its ticket are already destroyed when the handler's caller
// catches RenderCancelled and asks why.
thread_local StopReason lastStop = StopReason::None;

// The page a request comes from: the front end's channels end in the page's own random name
// (preview-sphere.3f9c...); a request without a channel counts as its client's.
std::string PageOf(const std::optional<std::string>& channel, const Connection* client) {
  // Without a dot, rfind gives npos, and npos + 1 wraps to 0: the whole channel is then the page.
  if (channel) return channel->substr(channel->rfind('.') + 1);
  return client ? client->Address() : std::string();
}

}  // namespace

void Renders::Ticket::Stop(StopReason why) {
  StopReason none = StopReason::None;
  // The exchange succeeds only while the reason is still None. It comes before the flag, so that
  // whoever acts on the flag finds a reason already there.
  reason.compare_exchange_strong(none, why);
  cancel.Request();
}

bool Renders::Enter(Ticket& t) {
  std::lock_guard lock(m);
  if (stopping) return false;
  if (t.channel) {
    if (channels.size() >= kMaxChannels && !channels.count(*t.channel)) Prune();
    const auto now = Clock::now();
    const auto [it, added] = channels.try_emplace(*t.channel, Channel{t.seq, now});
    Channel& c = it->second;
    const bool busy = std::any_of(running.begin(), running.end(),
                                  [&](const Ticket* o) { return o->channel == t.channel; });
    // With 7 as the newest number, a 5 is refused while the channel has a render entered or was
    // active less than 500 ms ago. After a quiet spell a 1 is accepted and becomes the newest. An
    // equal number is never stale.
    if (!added && t.seq < c.newest && (busy || now - c.last < kFresh)) return false;
    c.newest = t.seq;
    c.last = now;
    for (Ticket* other : running)
      if (other->channel == t.channel && other->seq < t.seq) other->Stop(StopReason::Superseded);
  }
  running.push_back(&t);
  entered.notify_all();
  return true;
}

// Once this returns, no other thread can reach the ticket through `running`, which is only touched
// under `m`. It must therefore run before the ticket is destroyed.
void Renders::Leave(Ticket& t) {
  std::lock_guard lock(m);
  running.erase(std::remove(running.begin(), running.end(), &t), running.end());
  if (t.channel)
    if (const auto it = channels.find(*t.channel); it != channels.end())
      it->second.last = Clock::now();
}

void Renders::StopAll() {
  std::lock_guard lock(m);
  stopping = true;
  for (Ticket* t : running) t->Stop(StopReason::Stopping);
}

bool Renders::Stopping() {
  std::lock_guard lock(m);
  return stopping;
}

void Renders::Watch() {
  std::unique_lock lock(m);
  while (!quit) {
    if (running.empty()) {
      entered.wait(lock);
      continue;
    }
    const auto now = Clock::now();
    for (Ticket* t : running) {
      if (t->cancel.Requested()) continue;
      if (now >= t->deadline)
        t->Stop(StopReason::TimeLimit);
      else if (t->client && t->client->Gone())
        t->Stop(StopReason::ClientGone);
    }
    entered.wait_for(lock, kWatch);
  }
}

void Renders::Quit() {
  std::lock_guard lock(m);
  quit = true;
  entered.notify_all();
}

void Renders::Prune() {
  std::set<std::string> busy;
  for (const Ticket* t : running)
    if (t->channel) busy.insert(*t->channel);
  // Forgetting a quiet channel only makes its next number start afresh; one with a ticket entered
  // keeps its entry, so its order still holds.
  for (auto it = channels.begin(); it != channels.end();)
    it = busy.count(it->first) ? std::next(it) : channels.erase(it);
}

Renders::Ticket* Queue::Next() const {
  Renders::Ticket* next = nullptr;
  std::uint64_t nextServed = 0;
  for (Renders::Ticket* t : waiting) {
    const auto it = lastServed.find(t->page);
    const std::uint64_t served = it == lastServed.end() ? 0 : it->second;
    // A page not in the map counts as served at turn 0, ahead of any real turn, as those start at
    // 1. If A was last served at turn 5, B at 3 and C never, C goes first, then B. The strict
    // comparison keeps the earliest arrival of one page.
    if (!next || served < nextServed) {
      next = t;
      nextServed = served;
    }
  }
  return next;
}

void Queue::Acquire(Renders::Ticket& t) {
  std::unique_lock lock(m);
  waiting.push_back(&t);
  for (;;) {
    if (t.cancel.Requested()) {
      // Waiting, a request told to stop answers at once instead of holding its thread.
      waiting.erase(std::find(waiting.begin(), waiting.end(), &t));
      freed.notify_all();
      throw RenderCancelled();
    }
    if (free > 0 && Next() == &t) break;
    // The watch and other requests set the flag without this lock: looked at now and then.
    freed.wait_for(lock, std::chrono::milliseconds(10));
  }
  --free;
  waiting.erase(std::find(waiting.begin(), waiting.end(), &t));
  // At the bound, pages with nobody waiting are forgotten and count as never served if they
  // return. This ticket has just left `waiting`, so its page may go too, and is written again
  // below.
  if (lastServed.size() >= kMaxPages)
    for (auto it = lastServed.begin(); it != lastServed.end();)
      it = std::any_of(waiting.begin(), waiting.end(),
                       [&](const Renders::Ticket* w) { return w->page == it->first; })
               ? std::next(it)
               : lastServed.erase(it);
  lastServed[t.page] = ++turns;
  freed.notify_all();  // another slot may be free for the next in turn
}

void Queue::Release() {
  std::lock_guard lock(m);
  ++free;
  freed.notify_all();
}

Previews::Previews(int renders, double timeLimit)
    : timeLimit(timeLimit), queue(std::clamp(renders, 1, 256)) {
  watch = std::thread([this] { this->renders.Watch(); });
}

Previews::~Previews() {
  renders.Quit();
  watch.join();
}

StopReason Previews::LastStop() { return lastStop; }

Turn::Turn(Previews& previews, const Body& body, const Scene& scene)
    : entry(previews, body), slot(previews.queue, entry.ticket) {
  // Should Check throw, the members already built are still destroyed, which gives back the lease
  // and the slot and records the reason.
  lease.emplace(RadiusOf(scene));
  Check();
}

void Turn::Check() const {
  if (entry.ticket.cancel.Requested()) throw RenderCancelled();
}

Turn::Entry::Entry(Previews& previews, const Body& body) : renders(previews.renders) {
  ticket.channel = body.String("channel");
  if (const auto seq = body.Whole("seq")) ticket.seq = *seq;
  if (!body.Find("seq")) ticket.channel.reset();  // a channel orders by "seq" alone
  ticket.client = Connection::Current();
  // Chosen after the channel may have been dropped: a request with a channel but no "seq" is
  // queued under its client's address.
  ticket.page = PageOf(ticket.channel, ticket.client);
  // The time limit runs from here, so waiting for a slot counts against it. A limit of 0 leaves
  // the deadline at its far default.
  if (previews.timeLimit > 0)
    ticket.deadline =
        Renders::Clock::now() + std::chrono::duration_cast<Renders::Clock::duration>(
                                    std::chrono::duration<double>(previews.timeLimit));
  lastStop = StopReason::None;
  // A constructor that throws gets no destructor call. No Leave is due, since the ticket was not
  // entered, but the reason has to be recorded here.
  if (!renders.Enter(ticket)) {
    lastStop = renders.Stopping() ? StopReason::Stopping : StopReason::Superseded;
    throw RenderCancelled();
  }
}

Turn::Entry::~Entry() {
  lastStop = ticket.reason.load();
  renders.Leave(ticket);
}

}  // namespace serve
}  // namespace qxhost
