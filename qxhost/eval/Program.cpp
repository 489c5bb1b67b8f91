#include "eval/Program.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "eval/KernelTable.h"
#include "vorn/Components.h"
#include "vorn/Convert.h"
#include "vorn/Param.h"

namespace qxhost {

bool ParseEvaluator(std::string_view name, Evaluator& e) {
  if (name == "batched") {
    e = Evaluator::Batched;
    return true;
  }
  if (name == "per-sample") {
    e = Evaluator::PerSample;
    return true;
  }
  return false;
}

const char* EvaluatorName(Evaluator e) {
  return e == Evaluator::Batched ? "batched" : "per-sample";
}

Evaluator EvaluatorOption(const Options& o) {
  Evaluator e = Evaluator::Batched;
  if (const auto v = o.One("--evaluator"); v && !ParseEvaluator(*v, e))
    throw UsageError("--evaluator is batched or per-sample, not \"" + *v + "\"");
  return e;
}

namespace batched {

int Components(OutputType t) {
  switch (t) {
    case OutputType::Int:
    case OutputType::Double:
      return 1;
    case OutputType::Vec2:
      return 2;
    case OutputType::Vec3:
    case OutputType::Color:
      return 3;
    case OutputType::Vec4:
    case OutputType::Quat:
    case OutputType::ColorA:
      return 4;
    case OutputType::String:
      return 0;
  }
  return 0;
}

namespace {

// Calls f with the zero of the type's value type (not String).
template <class F>
decltype(auto) WithType(OutputType t, F&& f) {
  switch (t) {
    case OutputType::Int:
      return f(0);
    case OutputType::Double:
      return f(0.0);
    case OutputType::Vec2:
      return f(vorn::Vec2d());
    case OutputType::Vec3:
      return f(vorn::Vec3d());
    case OutputType::Vec4:
      return f(vorn::Vec4d());
    case OutputType::Quat:
      return f(vorn::Quaternion());
    case OutputType::Color:
      return f(vorn::Color());
    case OutputType::ColorA:
    case OutputType::String:
      break;
  }
  return f(vorn::ColorA());
}

template <class From, class To>
void RunConvert(const Step& s, Workspace& w, int n) {
  for (int i = 0; i < n; ++i) {
    To o;
    vorn::Convert(Load<From>(w, s.in[0], i), o);
    Store(o, w, s.out, i);
  }
}

// A node without a batched kernel: its SIMDEval over the block, each sample with the thread's
// per-sample cache, as the per-sample path evaluates it.
template <class T>
void RunPerSample(const Step& s, Workspace& w, int n) {
  vorn::FunContext* ctx = w.Contexts();
  const double *x = w.Row(s.pos), *y = w.Row(s.pos + 1), *z = w.Row(s.pos + 2);
  for (int i = 0; i < n; ++i) ctx[i] = {x[i], y[i], z[i], &w.Cache()};
  T* values = w.Scratch<T>();
  // Every result starts as the zero a single Eval starts from, so both answer alike.
  for (int i = 0; i < n; ++i) values[i] = T{};
  s.node->SIMDEval(values, ctx, n);
  for (int i = 0; i < n; ++i) Store(values[i], w, s.out, i);
}

}  // namespace

template <class T>
T Load(Workspace& w, int first, int i) {
  const auto c = [&](int k) { return w.Row(first + k)[i]; };
  if constexpr (std::is_same_v<T, int>)
    return static_cast<int>(c(0));
  else if constexpr (std::is_same_v<T, double>)
    return c(0);
  else if constexpr (std::is_same_v<T, vorn::Vec2d>)
    return {c(0), c(1)};
  else if constexpr (std::is_same_v<T, vorn::Vec3d> || std::is_same_v<T, vorn::Color>)
    return {c(0), c(1), c(2)};
  else
    return {c(0), c(1), c(2), c(3)};
}

template <class T>
void Store(const T& v, Workspace& w, int first, int i) {
  const auto c = vorn::Components(v);
  for (std::size_t k = 0; k < c.size(); ++k) w.Row(first + static_cast<int>(k))[i] = c[k];
}

#define QX_VALUE_TYPES(X)                                                                        \
  X(int) X(double) X(vorn::Vec2d) X(vorn::Vec3d) X(vorn::Vec4d) X(vorn::Quaternion) X(vorn::Color) \
  X(vorn::ColorA)
#define QX_INSTANTIATE(T)                            \
  template T Load<T>(Workspace&, int, int);          \
  template void Store<T>(const T&, Workspace&, int, int);
QX_VALUE_TYPES(QX_INSTANTIATE)
#undef QX_INSTANTIATE

int Program::KernelSteps() const {
  int k = 0;
  for (const Step& s : steps) k += s.node && s.what[0] == 'k';
  return k;
}

int Program::PerSampleSteps() const {
  int k = 0;
  for (const Step& s : steps) k += s.node && s.what[0] == 'p';
  return k;
}

Program Program::Build(const vorn::Function& output, OutputType t) {
  if (t == OutputType::String)
    throw std::logic_error("text has no batched program: the per-sample path answers it");
  Program p;
  p.type = t;
  Builder b(p);
  p.result = b.Value(output, t, 0);
  return p;
}

int Builder::NewRows(int n) {
  const int first = p.rows;
  p.rows += n;
  return first;
}

int Builder::Emit(Step s) {
  s.out = NewRows(Components(s.to));
  p.steps.push_back(s);
  return s.out;
}

int Builder::Convert(int in, OutputType from, OutputType to) {
  if (from == to) return in;  // the conversion of a type to itself is the value
  Step s;
  s.what = "convert";
  s.from = from;
  s.to = to;
  s.in[0] = in;
  // The conversion table has rows from int, double, Vec3d, Vec4d and Color.
  s.run = WithType(from, [&](auto f) {
    return WithType(to, [&](auto o) -> Step::Run {
      if constexpr (requires { vorn::Convert(f, o); })
        return &RunConvert<decltype(f), decltype(o)>;
      else
        return nullptr;
    });
  });
  if (!s.run) throw std::logic_error("the conversion table has no such row");
  return Emit(s);
}

int Builder::PerSample(const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "per-sample";
  s.node = &node;
  s.to = t;
  s.pos = pos;
  s.run = WithType(t, [](auto zero) -> Step::Run { return &RunPerSample<decltype(zero)>; });
  return Emit(s);
}

int Builder::Value(const vorn::Function& node, OutputType t, int pos) {
  for (const Key& k : built)
    if (k.node == &node && k.t == t && k.pos == pos) return k.rows;
  int rows = -1;
  // Beyond kMaxSteps (a graph that reads one subgraph at many moved positions, whose steps could
  // double with every level) the rest is left to the per-sample path: one step each.
  if (p.steps.size() >= kMaxSteps) {
    rows = PerSample(node, t, pos);
  } else if (node.AnswersPosition()) {
    rows = Convert(pos, OutputType::Vec3, t);
  } else if (const KernelRow* row = FindKernel(node.ObjectType(), node.ParamVersion());
             row && row->build) {
    const qx::Rules& r = row->rules;
    const qx::Rule rules[] = {r.integer, r.dbl, r.vec2, r.vec3, r.vec4, r.quaternion, r.color,
                              r.colorA};
    switch (rules[static_cast<int>(t)]) {
      case qx::Rule::Own:
        rows = row->build(*this, node, t, pos);
        break;
      case qx::Rule::V:
        rows = Convert(Value(node, OutputType::Vec3, pos), OutputType::Vec3, t);
        break;
      case qx::Rule::D:
        rows = Convert(Value(node, OutputType::Double, pos), OutputType::Double, t);
        break;
      case qx::Rule::C:
        rows = Convert(Value(node, OutputType::Color, pos), OutputType::Color, t);
        break;
    }
  }
  if (rows < 0) rows = PerSample(node, t, pos);
  built.push_back({&node, t, pos, rows});
  return rows;
}

int Builder::Param(const vorn::Param& param, OutputType t, int pos) {
  if (const vorn::Function* source = param.Source()) return Value(*source, t, pos);
  // The getter's answer for an unconnected parameter does not depend on the context.
  const vorn::FunContext none;
  const auto constant = [&](const auto& v) {
    const auto c = vorn::Components(v);
    const int first = NewRows(static_cast<int>(c.size()));
    for (std::size_t k = 0; k < c.size(); ++k)
      p.constants.emplace_back(first + static_cast<int>(k), c[k]);
    return first;
  };
  switch (t) {
    case OutputType::Int:
      return constant(param.GetInt(none));
    case OutputType::Double:
      return constant(param.GetDouble(none));
    case OutputType::Vec2:
      return constant(param.GetVec2d(none));
    case OutputType::Vec3:
      return constant(param.GetVec3d(none));
    case OutputType::Vec4:
      return constant(param.GetVec4d(none));
    case OutputType::Color:
      return constant(param.GetColor(none));
    case OutputType::ColorA:
      return constant(param.GetColorA(none));
    case OutputType::Quat:
    case OutputType::String:
      break;
  }
  throw std::logic_error("a parameter has no getter of this type");
}

int Builder::PositionOf(const vorn::Param& position, int pos) {
  if (const vorn::Function* source = position.Source())
    return Value(*source, OutputType::Vec3, pos);
  return pos;
}

Workspace::Workspace(const Program& program, const vorn::CachePlan& plan)
    : program(&program),
      rows(std::make_unique<double[]>(static_cast<std::size_t>(program.rows) * kBlock)),
      cache(plan),
      contexts(new vorn::FunContext[kBlock]),
      scratch(std::make_unique<int[]>(kBlock), std::make_unique<double[]>(kBlock),
              std::make_unique<vorn::Vec2d[]>(kBlock), std::make_unique<vorn::Vec3d[]>(kBlock),
              std::make_unique<vorn::Vec4d[]>(kBlock), std::make_unique<vorn::Quaternion[]>(kBlock),
              std::make_unique<vorn::Color[]>(kBlock), std::make_unique<vorn::ColorA[]>(kBlock)) {
  for (const auto& [row, value] : program.constants) std::fill_n(Row(row), kBlock, value);
}

void Workspace::Run(int n) {
  for (const Step& s : program->steps) s.run(s, *this, n);
}

}  // namespace batched

}  // namespace qxhost
