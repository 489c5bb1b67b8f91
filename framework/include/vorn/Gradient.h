// A colour gradient: stops (t, red, green, blue) with t ascending, linear in between and held at
// the end colours outside. A new gradient runs from black at 0 to white at 1.
//
// Thread and ownership contract: GetColour and ColourAt are const, allocate nothing and may run on
// many threads at once; SetStops must not run while anything reads the gradient.
#pragma once

#include <string>
#include <vector>

#include "vorn/Vec.h"

namespace vorn {

namespace detail {
#include "vorn/GradientSpanAt.inc"
}  // namespace detail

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
  // GetColour's answer (GetColour is this), inline for the nodes' per-sample path, where a call
  // per look-up would cost the caller its registers: t strictly between the first and last stops
  // is looked up here, the rest (not-a-number too, in the same test) out of line.
  Color ColourAt(double t) const {
    if (!(t > low && t < high)) [[unlikely]]
      return Outside(t);
    // The last stop at or below t: from the start of t's bucket, forward while the next stop is
    // not beyond t, then back while the stop is beyond t (where rounding put t before its
    // bucket's first stop). The stop found is exact from any start: neither loop leaves
    // low < t < high. The position is not negative, or not-a-number where t - low overflows (0
    // buckets per unit times infinity): the minimum, written so, holds both to the last bucket,
    // where the position fits an int, whose conversion is a single instruction.
    const double scaled = (t - low) * bucketScale;
    const double position = scaled < lastBucket ? scaled : lastBucket;
    const int bucket = static_cast<int>(position);
    const Span* a = spans.data() + bucketStart[bucket];
    while (a[1].t <= t) ++a;
    while (a->t > t) --a;
    Color c;
    detail::GradientSpanAt(t, a->t, a->dt, a->red, a->dRed, a->green, a->dGreen, a->blue, a->dBlue,
                           c.red, c.green, c.blue);
    return c;
  }

  const std::string& Caption() const { return caption; }
  const std::vector<GradientStop>& Stops() const { return stops; }
  // Replaces the stops. Returns false, changing nothing, unless there is at least one stop, every
  // number is finite and t strictly ascends.
  bool SetStops(std::vector<GradientStop> newStops);

  // The look-up's tables, public for the batched kernels (kernels/VectorToColor-inl.h), which find
  // each lane's span by masks and table look-ups and interpolate with the same formula
  // (vorn/GradientSpanAt.inc): read-only, same contract as above.
  // What a look-up reads of stop i, in one cache line: the stop, and the differences to stop i + 1
  // that the interpolation would otherwise subtract on every call (the same subtractions, so the
  // same bits). The last stop's differences are 0; it only ends the search.
  struct alignas(64) Span {
    double t, red, green, blue;
    double dt, dRed, dGreen, dBlue;
  };
  static constexpr int kSpanDoubles = 8;  // a span's numbers, in the order above
  const Span* Spans() const { return spans.data(); }
  // The lanes' buckets, as bucketStart below but finer (a vector of lanes steps while any of its
  // lanes must): each one's stop as the index of its span's first number among the spans' doubles
  // (kSpanDoubles times the stop), for look-ups over lanes, which index tables of doubles; their
  // number per unit of t and the last one's index.
  const double* BucketFirst() const { return bucketFirst.data(); }
  double LaneBucketScale() const { return laneBucketScale; }
  double LaneLastBucket() const { return laneLastBucket; }
  double Low() const { return low; }
  double High() const { return high; }

 private:
  // Where the search for the stops around t starts: the range of t is cut into equal buckets, and
  // bucketStart[b] is the last stop at or below the start of bucket b; bucketScale is the number of
  // buckets per unit of t. Set with the stops, as are the spans and the bounds below.
  void MakeSpans();
  // Fills `start` (its size the number of buckets) with each bucket's last stop at or below its
  // start, and returns the buckets per unit of t.
  static double FillBuckets(const std::vector<GradientStop>& stops, std::vector<int>& start);
  // ColourAt where t is not strictly inside: the end colours, or not-a-number.
  Color Outside(double t) const;
  std::string caption;
  std::vector<GradientStop> stops;
  std::vector<Span> spans;  // one per stop
  std::vector<int> bucketStart;
  double low = 0, high = 0;  // the first and last stops' t
  double bucketScale = 0;
  double lastBucket = 0;  // bucketStart.size() - 1, as the bucket's position is held to it
  std::vector<double> bucketFirst;  // the lanes' buckets (BucketFirst)
  double laneBucketScale = 0, laneLastBucket = 0;
};

}  // namespace vorn
