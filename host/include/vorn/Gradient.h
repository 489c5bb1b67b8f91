// A colour gradient: stops (t, red, green, blue) with t ascending, linear in between and held at
// the end colours outside. A new gradient runs from black at 0 to white at 1.
//
// Thread and ownership contract: GetColour is const, allocates nothing and may run on many threads
// at once; SetStops must not run while anything reads the gradient.
#pragma once

#include <string>
#include <vector>

#include "vorn/Vec.h"

namespace vorn {

struct GradientStop {
  double t, red, green, blue;
  bool operator==(const GradientStop&) const = default;
};

class Gradient {
 public:
  explicit Gradient(const std::string& caption);
  virtual ~Gradient();

  // Writes the colour at t; a not-a-number t gives a not-a-number colour.
  void GetColour(double t, Color& out) const;

  const std::string& Caption() const { return caption; }
  const std::vector<GradientStop>& Stops() const { return stops; }
  // Replaces the stops. Returns false, changing nothing, unless there is at least one stop, every
  // number is finite and t strictly ascends.
  bool SetStops(std::vector<GradientStop> newStops);

 private:
  // Where the search for the stops around t starts: the range of t is cut into equal buckets, and
  // bucketStart[b] is the last stop at or below the start of bucket b; bucketScale is the number of
  // buckets per unit of t. Set with the stops.
  void MakeBuckets();
  std::string caption;
  std::vector<GradientStop> stops;
  std::vector<int> bucketStart;
  double bucketScale = 0;
};

}  // namespace vorn
