#include "serve/Thumbnails.h"

#include <cstdio>
#include <functional>
#include <string_view>

#include "reference/NodeReference.h"

namespace qxhost::serve {

namespace {

// Two unrelated 64-bit hashes of the text, so that two texts colliding by chance (which would show
// one node's picture for another's) is out of reach; a collision sought on purpose is not guarded
// against: the only client is the token's holder.
ThumbnailKey Hash(std::string_view s) {
  std::uint64_t fnv = 0xcbf29ce484222325ull;
  for (const char c : s) fnv = (fnv ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return {fnv, static_cast<std::uint64_t>(std::hash<std::string_view>{}(s))};
}

std::string Hex(const ThumbnailKey& k) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(k[0]),
                static_cast<unsigned long long>(k[1]));
  return buf;
}

}  // namespace

std::map<std::string, ThumbnailKey> ThumbnailKeys(const std::string& text, const Scene& scene,
                                                  const Json& view) {
  const Json root = ParseJson(text);
  Json shared = {{"view", view}};
  for (const char* key : {"format", "planet_radius", "render"})
    if (const auto it = root.find(key); it != root.end()) shared[key] = *it;
  const std::string head = shared.dump() + '\n';
  const Json& nodes = root.at("nodes");
  std::map<std::string, ThumbnailKey> keys;
  // In the order of preparation: a node's sources have their keys before it.
  for (const SceneNode& n : scene.Nodes()) {
    Json desc = nodes.at(n.id);
    if (const auto params = desc.find("params"); params != desc.end() && params->is_object())
      for (Json& v : *params)
        if (v.is_object()) v = {{"node", Hex(keys.at(v.at("node").get<std::string>()))}};
    keys.emplace(n.id, Hash(head + desc.dump()));
  }
  return keys;
}

PixelKind ThumbnailKind(const SceneNode& node) {
  const NodeText* text = NodeReference::Builtin().Find(node.type->id);
  const OutputType natural = text ? text->natural : OutputType::Vec3;
  return natural == OutputType::Double || natural == OutputType::Int ? PixelKind::Double
                                                                     : PixelKind::Color;
}

std::optional<Thumbnail> ThumbnailCache::Find(const ThumbnailKey& key) {
  std::lock_guard lock(m);
  const auto it = byKey.find(key);
  if (it == byKey.end()) return std::nullopt;
  order.splice(order.begin(), order, it->second);
  return it->second->second;
}

void ThumbnailCache::Put(const ThumbnailKey& key, const Thumbnail& t) {
  std::lock_guard lock(m);
  if (t.png.size() > maxBytes) return;
  if (const auto it = byKey.find(key); it != byKey.end()) {
    bytes -= it->second->second.png.size();
    order.erase(it->second);
    byKey.erase(it);
  }
  order.emplace_front(key, t);
  byKey.emplace(key, order.begin());
  bytes += t.png.size();
  while (bytes > maxBytes) {
    bytes -= order.back().second.png.size();
    byKey.erase(order.back().first);
    order.pop_back();
  }
}

std::size_t ThumbnailCache::Bytes() {
  std::lock_guard lock(m);
  return bytes;
}

}  // namespace qxhost::serve
