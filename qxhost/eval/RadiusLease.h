// The framework keeps the planet radius process-wide and nodes read it while evaluating: scenes
// with the same radius evaluate together, a scene with another radius waits until they are done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qxhost {

// Held around preparing and evaluating a scene of this radius. The first holder sets the radius;
// holders of another radius wait until every holder of the current one has gone.
//
// Thread contract: any thread; a lease belongs to the thread that made it. Within a process the
// leases of every caller share one state, so all code that evaluates scenes concurrently with
// other scenes must take one.
class RadiusLease {
 public:
  explicit RadiusLease(double radius);
  ~RadiusLease();
  RadiusLease(const RadiusLease&) = delete;
  RadiusLease& operator=(const RadiusLease&) = delete;

 private:
  static std::mutex mutex;
  static std::condition_variable idle;
  static int active;
  static std::uint64_t current;
};

}  // namespace qxhost
