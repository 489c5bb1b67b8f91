// A user-edited curve with one or three channels. Each channel is a list of control points with x
// strictly ascending, evaluated piecewise linearly and extended linearly beyond its first and last
// segments (a single point is a constant). A new curve is the identity over its input range:
// points (low, low) and (high, high), with [0, 1] until SetInputRange is called.
//
// Thread and ownership contract: evaluation is const, allocates nothing and may run on many
// threads at once; SetInputRange and SetPoints replace a channel's points and its precomputed
// segments, and must not run while anything evaluates the curve.
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace vorn {

namespace detail {
#include "vorn/CurveSegmentAt.inc"
}  // namespace detail

struct CurvePoint {
  double x, y;
  bool operator==(const CurvePoint&) const = default;
};

class CurveHolder {
 public:
  CurveHolder(int channels, const std::string& caption);
  virtual ~CurveHolder();

  // Sets the input span and makes every channel the identity over it.
  void SetInputRange(double low, double high);

  // A not-a-number input gives not-a-number.
  double EvalGrey(double x) const { return Eval(0, x); }
  double EvalRed(double x) const { return Eval(0, x); }
  double EvalGreen(double x) const { return Eval(1, x); }
  double EvalBlue(double x) const { return Eval(2, x); }

  int Channels() const { return static_cast<int>(channels.size()); }
  const std::string& Caption() const { return caption; }
  double InputLow() const { return inputLow; }
  double InputHigh() const { return inputHigh; }
  const std::vector<CurvePoint>& Points(int channel) const { return channels[channel].points; }
  // Replaces a channel's points. Returns false, changing nothing, for a channel out of range, no
  // points, a non-finite number or x not strictly ascending.
  bool SetPoints(int channel, std::vector<CurvePoint> points);

  // The channels' precomputed segments, public for the batched kernels (kernels/Curves-inl.h),
  // which evaluate them over lanes with the same formula (vorn/CurveSegmentAt.inc): read-only, same
  // contract as above.
  // One segment from point a to point b, classified and with its slope (b.y − a.y) / (b.x − a.x)
  // divided out when the points are set; At answers what the interpolation between the two
  // points answers, bit for bit. A channel of a single point is a constant segment, which answers
  // its height to every input, not-a-number included.
  struct Segment {
    enum Kind { kConstant, kFlat, kDiagonal, kSloped };
    Kind kind;
    double x0, y0, slope;
    static Segment Between(const CurvePoint& a, const CurvePoint& b);
    double At(double x) const {
      if (x != x) [[unlikely]]
        return kind == kConstant ? y0 : std::numeric_limits<double>::quiet_NaN();
      return AtNumber(x);
    }
    // At for an x that is a number (vorn/CurveSegmentAt.inc, which the batched kernels share).
    double AtNumber(double x) const { return detail::SegmentAtNumber(*this, x); }
  };
  struct Channel {
    std::vector<CurvePoint> points;
    // The points' x alone, which the general path's search reads: eight to a cache line.
    std::vector<double> xs;
    // segments[i] joins points[i] and points[i + 1]; empty for a single point.
    std::vector<Segment> segments;
    // The whole curve where it is one segment or one point (inline: a single look-up away);
    // otherwise segments[0].
    Segment first;
    // The last segment (first again where there is one segment or one point), so that a curve of
    // up to three points is answered inline too.
    Segment last;
    int numPoints;
    // The last inner point's x: below it, the first segment of a three-point curve; +inf where
    // there is no inner point, so that every number takes first there.
    double innerEnd;
  };
  const Channel& ChannelAt(int channel) const { return channels[channel]; }

 private:
  static Channel MakeChannel(std::vector<CurvePoint> points);

  // Up to three points (every new curve, and many edited ones: one bend) the curve is evaluated
  // inline, on the nodes' per-sample path, by choosing between its first and last segments; longer
  // curves take the general path. Marked likely so that the caller keeps its values in registers
  // across the rarely taken call, which may clobber every floating-point register.
  double Eval(int channel, double x) const {
    const Channel& c = channels[channel];
    if (c.numPoints <= 3) [[likely]] {
      // Below innerEnd x is a number; the rest (not-a-number too) is the last segment's.
      if (x < c.innerEnd) [[likely]]
        return c.first.AtNumber(x);
      return c.last.At(x);
    }
    return EvalGeneral(c, x);
  }
  static double EvalGeneral(const Channel& c, double x);
  static double SlopedFirst(const Segment& s, double x);
  std::string caption;
  double inputLow = 0, inputHigh = 1;
  std::vector<Channel> channels;
};

}  // namespace vorn
