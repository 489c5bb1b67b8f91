// A user-edited curve with one or three channels. Each channel is a list of control points with x
// strictly ascending, evaluated piecewise linearly and extended linearly beyond its first and last
// segments (a single point is a constant). A new curve is the identity over its input range:
// points (low, low) and (high, high), with [0, 1] until SetInputRange is called.
#pragma once

#include <string>
#include <vector>

namespace vorn {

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

  // Evaluation is const and safe from many threads. A not-a-number input gives not-a-number.
  double EvalGrey(double x) const { return Eval(0, x); }
  double EvalRed(double x) const { return Eval(0, x); }
  double EvalGreen(double x) const { return Eval(1, x); }
  double EvalBlue(double x) const { return Eval(2, x); }

  int Channels() const { return static_cast<int>(channels.size()); }
  const std::string& Caption() const { return caption; }
  double InputLow() const { return inputLow; }
  double InputHigh() const { return inputHigh; }
  const std::vector<CurvePoint>& Points(int channel) const { return channels[channel]; }
  // Replaces a channel's points. Returns false, changing nothing, for a channel out of range, no
  // points, a non-finite number or x not strictly ascending.
  bool SetPoints(int channel, std::vector<CurvePoint> points);

 private:
  // A single segment (every new curve, and many edited ones) is evaluated inline, on the
  // nodes' per-sample path; longer curves and not-a-number inputs take the general path. Marked
  // likely so that the caller keeps its values in registers across the rarely taken call, which
  // may clobber every floating-point register.
  double Eval(int channel, double x) const {
    const std::vector<CurvePoint>& p = channels[channel];
    if (p.size() == 2 && x == x) [[likely]]
      return Segment(p[0], p[1], x);
    return EvalGeneral(channel, x);
  }
  static double Segment(const CurvePoint& a, const CurvePoint& b, double x) {
    if (a.y == b.y) return a.y;  // flat: stays finite for infinite inputs
    // A segment on the diagonal answers its input exactly; the interpolation below can be one
    // rounding off far from the segment.
    if (a.x == a.y && b.x == b.y) return x;
    return a.y + (x - a.x) * ((b.y - a.y) / (b.x - a.x));
  }
  double EvalGeneral(int channel, double x) const;
  std::string caption;
  double inputLow = 0, inputHigh = 1;
  std::vector<std::vector<CurvePoint>> channels;
};

}  // namespace vorn
