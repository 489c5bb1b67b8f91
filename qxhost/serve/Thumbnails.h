// The editor's thumbnails: what each node's picture depends on, as a key, and the pictures of
// recent keys, so that after an edit the server renders only the nodes whose key is new (the
// edited node and those that read it) and answers the others from memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "scene/RenderSettings.h"
#include "scene/Scene.h"

namespace qxhost::serve {

// A node's key: a 128-bit hash of everything its picture depends on: its type, layout version,
// stored values, parameters, curves and gradients, the keys of the nodes its parameters read (not
// their ids: a renamed node keeps its picture), the scene's format, planet radius and render
// settings, and `view`, the request's render keys (projection, size, extent, ...). Positions,
// frames and comments (the "editor" key) and the description are not in it.
using ThumbnailKey = std::array<std::uint64_t, 2>;

// Every node's key by id. `text` is the text that `scene` was loaded from: a scene that loaded,
// so that every connection names a node and none forms a cycle. Throws std::bad_alloc only.
std::map<std::string, ThumbnailKey> ThumbnailKeys(const std::string& text, const Scene& scene,
                                                  const Json& view);

// The kind of a node's picture: its natural type's, grey (double) for double and int nodes,
// colour for the others (a vector as the colour it converts to).
PixelKind ThumbnailKind(const SceneNode& node);

// One node's picture as the answer gives it.
struct Thumbnail {
  const char* type;  // "color" or "double"
  std::string png;   // base64
  std::optional<std::array<double, 2>> range;
};

// The pictures of recent keys, the least recently used forgotten beyond `maxBytes` of PNG text,
// so that memory stays bounded however long the server edits. Thread contract: shared by the
// request threads, every member under `m`; Find copies the picture out.
class ThumbnailCache {
 public:
  explicit ThumbnailCache(std::size_t maxBytes) : maxBytes(maxBytes) {}
  std::optional<Thumbnail> Find(const ThumbnailKey& key);
  void Put(const ThumbnailKey& key, const Thumbnail& t);
  std::size_t Bytes();

 private:
  std::mutex m;
  std::size_t maxBytes, bytes = 0;
  std::list<std::pair<ThumbnailKey, Thumbnail>> order;  // the most recently used first
  std::map<ThumbnailKey, decltype(order)::iterator> byKey;
};

}  // namespace qxhost::serve
