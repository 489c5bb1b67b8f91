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
  const Image image = Render(scene, spec);
  const std::array<double, 2> range = FiniteRange(image);
  if (rendered) *rendered = range;
  options.range = spec.range ? *spec.range : WrittenRange(range);
  const auto writer = OpenPngMemoryWriter(png, options);
  ReplayImage(image, *writer, PlanBands(spec, 1).bandRows);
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

double RadiusOf(const Scene& scene) {
  return scene.PlanetRadius().value_or(vorn::Core().PlanetRadius());
}

bool Renders::Enter(Ticket& t) {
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

void Renders::Leave(Ticket& t) {
  std::lock_guard lock(m);
  running.erase(std::remove(running.begin(), running.end(), &t), running.end());
  if (t.channel)
    if (const auto it = channels.find(*t.channel); it != channels.end())
      it->second.last = std::chrono::steady_clock::now();
}

void Renders::StopAll() {
  std::lock_guard lock(m);
  stopping = true;
  for (Ticket* t : running) t->cancel.Request();
}

bool Renders::Stopping() {
  std::lock_guard lock(m);
  return stopping;
}

void Renders::Prune() {
  std::set<std::string> busy;
  for (const Ticket* t : running)
    if (t->channel) busy.insert(*t->channel);
  for (auto it = channels.begin(); it != channels.end();)
    it = busy.count(it->first) ? std::next(it) : channels.erase(it);
}

Previews::Previews(int renders) : slots(std::clamp(renders, 1, 256)) {}

Turn::Turn(Previews& previews, const Body& body, const Scene& scene)
    : entry(previews.renders, body), slot(previews.slots, entry.ticket) {
  lease.emplace(RadiusOf(scene));
  Check();
}

void Turn::Check() const {
  if (entry.ticket.cancel.Requested()) throw RenderCancelled();
}

Turn::Entry::Entry(Renders& renders, const Body& body) : renders(renders) {
  ticket.channel = body.String("channel");
  if (const auto seq = body.Whole("seq")) ticket.seq = *seq;
  if (!body.Find("seq")) ticket.channel.reset();  // a channel orders by "seq" alone
  if (!renders.Enter(ticket)) throw RenderCancelled();
}

Turn::Slot::Slot(std::counting_semaphore<256>& s, const Renders::Ticket& t) : s(s) {
  // Waiting, a request that goes stale answers at once instead of holding its thread.
  while (!s.try_acquire_for(std::chrono::milliseconds(10)))
    if (t.cancel.Requested()) throw RenderCancelled();
}

}  // namespace serve
}  // namespace qxhost
