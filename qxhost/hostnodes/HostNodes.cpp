/*
 * Expands the host table's indices into an array of makers and calls them in row order.
 */
#include "hostnodes/HostNodes.h"

#include <utility>

namespace qxhost {

namespace {

template <int... I>
std::vector<std::unique_ptr<vorn::Plugin>> MakeAll(std::integer_sequence<int, I...>) {
  std::vector<std::unique_ptr<vorn::Plugin>> out;
  // With room reserved, emplace_back never reallocates, so it cannot throw and leak the raw
  // factory just made.
  out.reserve(kNumHostNodes);
  vorn::Plugin* (*const makers[])() = {&NewHostPlug<I>...};
  for (auto make : makers) {
    out.emplace_back(make());
    if (!out.back()) throw std::bad_alloc();
  }
  return out;
}

}  // namespace

std::vector<std::unique_ptr<vorn::Plugin>> MakeHostFactories() {
  return MakeAll(std::make_integer_sequence<int, kNumHostNodes>());
}

}  // namespace qxhost
