/*
 * Counts the leases on one shared radius; a constructor with another radius sleeps until a
 * destructor brings the count to zero.
 */
#include "eval/RadiusLease.h"

#include <bit>

#include "vorn/Core.h"

namespace qxhost {

std::mutex RadiusLease::mutex;
std::condition_variable RadiusLease::idle;
int RadiusLease::active = 0;
std::uint64_t RadiusLease::current = 0;

RadiusLease::RadiusLease(double radius) {
  // Compared as bits, a NaN radius matches itself, while 0.0 and -0.0 count as different.
  const auto bits = std::bit_cast<std::uint64_t>(radius);
  std::unique_lock lock(mutex);
  idle.wait(lock, [&] { return active == 0 || current == bits; });
  if (active == 0) {
    globalCore->SetPlanetRadius(radius);
    current = bits;
  }
  ++active;
}

RadiusLease::~RadiusLease() {
  std::lock_guard lock(mutex);
  if (--active == 0) idle.notify_all();
}

}  // namespace qxhost
