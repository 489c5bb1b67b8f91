// The componentwise nodes: "Add", "Subtract", "Multiply", "Divide", "Min", "Max", "Abs", "Clamp",
// "Mix" and "Power". Each reads its double parameters in the type it is asked for and answers
// componentwise, so the same node adds doubles, vectors or colours: an unconnected value is
// broadcast by the conversion table (2 reads as (2, 2, 2) in Vec3d), a connected one is its
// node's output in that type. Quaternion and text are the own Vec3d's (V rules), int the own
// double's (D rule). IEEE arithmetic throughout: nothing is caught or replaced.
#include <cmath>
#include <span>

#include "hostnodes/HostKernels.h"
#include "hostnodes/HostNodes.h"

namespace qxhost {

namespace {

using qx::ParamSpec;
using vorn::ParamType;

using hostkernels::kComponentwiseRules;

// f applied to the components of one, two or three values of one type, in storage order.
template <class F>
double Apply(F f, double a) {
  return f(a);
}
template <class F>
double Apply(F f, double a, double b) {
  return f(a, b);
}
template <class F>
double Apply(F f, double a, double b, double c) {
  return f(a, b, c);
}

template <class F, class... T>
double MapAll(F f, double a, T... v) {
  return Apply(f, a, v...);
}
template <class F, class... T>
vorn::Vec2d MapAll(F f, const vorn::Vec2d& a, const T&... v) {
  return {Apply(f, a.x, v.x...), Apply(f, a.y, v.y...)};
}
template <class F, class... T>
vorn::Vec3d MapAll(F f, const vorn::Vec3d& a, const T&... v) {
  return {Apply(f, a.x, v.x...), Apply(f, a.y, v.y...), Apply(f, a.z, v.z...)};
}
template <class F, class... T>
vorn::Vec4d MapAll(F f, const vorn::Vec4d& a, const T&... v) {
  return {Apply(f, a.x, v.x...), Apply(f, a.y, v.y...), Apply(f, a.z, v.z...),
          Apply(f, a.w, v.w...)};
}
template <class F, class... T>
vorn::Color MapAll(F f, const vorn::Color& a, const T&... v) {
  return {Apply(f, a.red, v.red...), Apply(f, a.green, v.green...), Apply(f, a.blue, v.blue...)};
}
template <class F, class... T>
vorn::ColorA MapAll(F f, const vorn::ColorA& a, const T&... v) {
  return {Apply(f, a.red, v.red...), Apply(f, a.green, v.green...), Apply(f, a.blue, v.blue...),
          Apply(f, a.alpha, v.alpha...)};
}

template <class T>
T Get(const vorn::Param& p, const vorn::FunContext& c);
template <>
double Get(const vorn::Param& p, const vorn::FunContext& c) {
  return p.GetDouble(c);
}
template <>
vorn::Vec2d Get(const vorn::Param& p, const vorn::FunContext& c) {
  return p.GetVec2d(c);
}
template <>
vorn::Vec3d Get(const vorn::Param& p, const vorn::FunContext& c) {
  return p.GetVec3d(c);
}
template <>
vorn::Vec4d Get(const vorn::Param& p, const vorn::FunContext& c) {
  return p.GetVec4d(c);
}
template <>
vorn::Color Get(const vorn::Param& p, const vorn::FunContext& c) {
  return p.GetColor(c);
}
template <>
vorn::ColorA Get(const vorn::Param& p, const vorn::FunContext& c) {
  return p.GetColorA(c);
}

// A componentwise node of Arity parameters: Self::Op(double...) is its arithmetic; the parameters
// are read in index order.
template <class Self, int Index, int Arity>
class Componentwise : public HostNode<Self, Index, kComponentwiseRules> {
  using Base = HostNode<Self, Index, kComponentwiseRules>;

 public:
  using Base::Eval;
  void Eval(double& o, const vorn::FunContext& c) const override { o = Compute<double>(c); }
  void Eval(vorn::Vec2d& o, const vorn::FunContext& c) const override {
    o = Compute<vorn::Vec2d>(c);
  }
  void Eval(vorn::Vec3d& o, const vorn::FunContext& c) const override {
    o = Compute<vorn::Vec3d>(c);
  }
  void Eval(vorn::Vec4d& o, const vorn::FunContext& c) const override {
    o = Compute<vorn::Vec4d>(c);
  }
  void Eval(vorn::Color& o, const vorn::FunContext& c) const override {
    o = Compute<vorn::Color>(c);
  }
  void Eval(vorn::ColorA& o, const vorn::FunContext& c) const override {
    o = Compute<vorn::ColorA>(c);
  }

 protected:
  explicit Componentwise(std::span<const ParamSpec, Arity> params) : Base({params}) {}

 private:
  template <class T>
  T Compute(const vorn::FunContext& c) const {
    const auto op = [](auto... v) { return Self::Op(v...); };
    const T a = Get<T>(this->P(0), c);
    if constexpr (Arity == 1) {
      return MapAll(op, a);
    } else if constexpr (Arity == 2) {
      const T b = Get<T>(this->P(1), c);
      return MapAll(op, a, b);
    } else {
      const T b = Get<T>(this->P(1), c);
      const T d = Get<T>(this->P(2), c);
      return MapAll(op, a, b, d);
    }
  }
};

constexpr ParamSpec kSumParams[] = {{"A", ParamType::Double, {0}, 1},
                                    {"B", ParamType::Double, {0}, 1}};
constexpr ParamSpec kProductParams[] = {{"A", ParamType::Double, {1}, 1},
                                        {"B", ParamType::Double, {1}, 1}};
constexpr ParamSpec kAbsParams[] = {{"A", ParamType::Double, {0}, 1}};
constexpr ParamSpec kClampParams[] = {{"A", ParamType::Double, {0}, 1},
                                      {"Low", ParamType::Double, {0}, 1},
                                      {"High", ParamType::Double, {1}, 1}};
constexpr ParamSpec kMixParams[] = {{"A", ParamType::Double, {0}, 1},
                                    {"B", ParamType::Double, {1}, 1},
                                    {"T", ParamType::Double, {0.5}, 1}};
constexpr ParamSpec kPowerParams[] = {{"Base", ParamType::Double, {1}, 1},
                                      {"Exponent", ParamType::Double, {1}, 1}};

}  // namespace

// Each node's arithmetic is its row's Op in HostKernels.h, which the batched evaluator calls too.
class FAdd final : public Componentwise<FAdd, kAdd, 2>, public hostkernels::AddOp {
 public:
  FAdd() : Componentwise(kSumParams) {}
  using hostkernels::AddOp::Op;
};

class FSubtract final : public Componentwise<FSubtract, kSubtract, 2>,
                        public hostkernels::SubtractOp {
 public:
  FSubtract() : Componentwise(kSumParams) {}
  using hostkernels::SubtractOp::Op;
};

class FMultiply final : public Componentwise<FMultiply, kMultiply, 2>,
                        public hostkernels::MultiplyOp {
 public:
  FMultiply() : Componentwise(kProductParams) {}
  using hostkernels::MultiplyOp::Op;
};

class FDivide final : public Componentwise<FDivide, kDivide, 2>, public hostkernels::DivideOp {
 public:
  FDivide() : Componentwise(kProductParams) {}
  using hostkernels::DivideOp::Op;
};

class FMin final : public Componentwise<FMin, kMin, 2>, public hostkernels::MinOp {
 public:
  FMin() : Componentwise(kSumParams) {}
  using hostkernels::MinOp::Op;
};

class FMax final : public Componentwise<FMax, kMax, 2>, public hostkernels::MaxOp {
 public:
  FMax() : Componentwise(kSumParams) {}
  using hostkernels::MaxOp::Op;
};

class FAbs final : public Componentwise<FAbs, kAbs, 1>, public hostkernels::AbsOp {
 public:
  FAbs() : Componentwise(kAbsParams) {}
  using hostkernels::AbsOp::Op;
};

class FClamp final : public Componentwise<FClamp, kClamp, 3>, public hostkernels::ClampOp {
 public:
  FClamp() : Componentwise(kClampParams) {}
  using hostkernels::ClampOp::Op;
};

class FMix final : public Componentwise<FMix, kMix, 3>, public hostkernels::MixOp {
 public:
  FMix() : Componentwise(kMixParams) {}
  using hostkernels::MixOp::Op;
};

class FPower final : public Componentwise<FPower, kPower, 2>, public hostkernels::PowerOp {
 public:
  FPower() : Componentwise(kPowerParams) {}
  using hostkernels::PowerOp::Op;
};

QXHOST_PLUG(FAdd)
QXHOST_PLUG(FSubtract)
QXHOST_PLUG(FMultiply)
QXHOST_PLUG(FDivide)
QXHOST_PLUG(FMin)
QXHOST_PLUG(FMax)
QXHOST_PLUG(FAbs)
QXHOST_PLUG(FClamp)
QXHOST_PLUG(FMix)
QXHOST_PLUG(FPower)

}  // namespace qxhost
