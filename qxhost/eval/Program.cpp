#include "eval/Program.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "eval/KernelTable.h"
#include "kernels/Dispatch.h"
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

template <class T>
constexpr int TypeIndex() {
  if constexpr (std::is_same_v<T, int>) return static_cast<int>(OutputType::Int);
  if constexpr (std::is_same_v<T, double>) return static_cast<int>(OutputType::Double);
  if constexpr (std::is_same_v<T, vorn::Vec2d>) return static_cast<int>(OutputType::Vec2);
  if constexpr (std::is_same_v<T, vorn::Vec3d>) return static_cast<int>(OutputType::Vec3);
  if constexpr (std::is_same_v<T, vorn::Vec4d>) return static_cast<int>(OutputType::Vec4);
  if constexpr (std::is_same_v<T, vorn::Quaternion>) return static_cast<int>(OutputType::Quat);
  if constexpr (std::is_same_v<T, vorn::Color>) return static_cast<int>(OutputType::Color);
  if constexpr (std::is_same_v<T, vorn::ColorA>) return static_cast<int>(OutputType::ColorA);
  return static_cast<int>(OutputType::String);
}

// What a per-sample node's copy reads instead of a connected source: the rows the program built
// for that source at the step's positions, when asked at the sample being evaluated (its position
// bits) in a type it has rows for; otherwise (outside a sample, a node that reads its input at a
// moved position, another type, a source without rows) the source itself, through the
// workspace's cache, as the original's getter reads it. Either way the source's own answer.
// Threads and ownership: one workspace's, on its thread; the workspace owns it.
class StandIn final : public vorn::Function {
 public:
  StandIn(Workspace& w, const vorn::Function& source, int pos, const std::array<int, 8>& rows)
      : w(w), source(source), pos(pos), rows(rows) {}
  std::uint32_t ObjectType() const override { return source.ObjectType(); }
  std::uint32_t ObjectSubType() const override { return source.ObjectSubType(); }
  std::string TypeName() const override { return source.TypeName(); }
  std::string Category() const override { return source.Category(); }

  void Eval(std::string& o, const vorn::FunContext& c) const override { source.Eval(o, c); }
  void Eval(vorn::ColorA& o, const vorn::FunContext& c) const override { Answer(o, c); }
  void Eval(vorn::Color& o, const vorn::FunContext& c) const override { Answer(o, c); }
  void Eval(vorn::Quaternion& o, const vorn::FunContext& c) const override { Answer(o, c); }
  void Eval(vorn::Vec4d& o, const vorn::FunContext& c) const override { Answer(o, c); }
  void Eval(vorn::Vec3d& o, const vorn::FunContext& c) const override { Answer(o, c); }
  void Eval(vorn::Vec2d& o, const vorn::FunContext& c) const override { Answer(o, c); }
  void Eval(double& o, const vorn::FunContext& c) const override { Answer(o, c); }
  void Eval(int& o, const vorn::FunContext& c) const override { Answer(o, c); }

 private:
  template <class T>
  void Answer(T& out, const vorn::FunContext& c) const {
    const int r = rows[TypeIndex<T>()], i = w.sample;
    if (r >= 0 && i >= 0 && Bits(c.x) == Bits(w.Row(pos)[i]) &&
        Bits(c.y) == Bits(w.Row(pos + 1)[i]) && Bits(c.z) == Bits(w.Row(pos + 2)[i])) {
      out = batched::Load<T>(w, r, i);
      return;
    }
    // The copy evaluates without a cache (its getters call the stand-ins directly); the source
    // goes through the workspace's. The cache keeps no quaternions (no getter asks for one).
    vorn::FunContext cc = c;
    cc.cache = &w.Cache();
    if constexpr (!std::is_same_v<T, vorn::Quaternion>) return cc.cache->Evaluate(source, cc, out);
    source.Eval(out, cc);
  }
  static std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

  Workspace& w;
  const vorn::Function& source;
  const int pos;
  const std::array<int, 8> rows;
};

OutputType OutputOf(vorn::ParamType t) {
  switch (t) {
    case vorn::ParamType::Int:
      return OutputType::Int;
    case vorn::ParamType::Double:
      return OutputType::Double;
    case vorn::ParamType::Vec3d:
      return OutputType::Vec3;
    case vorn::ParamType::Vec4d:
      return OutputType::Vec4;
    case vorn::ParamType::Color:
      return OutputType::Color;
  }
  return OutputType::Double;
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
  // The workspace's copy reads only stand-ins, which go to the cache themselves.
  const vorn::Function* copy = s.fed >= 0 ? w.Copy(s.fed) : nullptr;
  vorn::EvalCache* const cache = copy ? nullptr : &w.Cache();
  for (int i = 0; i < n; ++i) ctx[i] = {x[i], y[i], z[i], cache};
  T* values = w.Scratch<T>();
  // Every result starts as the zero a single Eval starts from, so both answer alike.
  for (int i = 0; i < n; ++i) values[i] = T{};
  if (copy) {
    // Sample by sample as SIMDEval goes: a new sample in the cache, then Eval, with the
    // stand-ins pointed at this sample's rows.
    for (int i = 0; i < n; ++i) {
      w.Cache().NextSample();
      w.sample = i;
      copy->Eval(values[i], ctx[i]);
    }
    w.sample = -1;
  } else {
    s.node->SIMDEval(values, ctx, n);
  }
  for (int i = 0; i < n; ++i) Store(values[i], w, s.out, i);
}

}  // namespace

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

const vorn::Function* Program::PerSampleOutput() const {
  if (steps.size() != 1 || steps[0].fed >= 0 || steps[0].what[0] != 'p') return nullptr;
  return steps[0].node;
}

Program Program::Build(const vorn::Function& output, OutputType t, const vorn::CachePlan& plan) {
  if (t == OutputType::String)
    throw std::logic_error("text has no batched program: the per-sample path answers it");
  Program p;
  p.type = t;
  Builder b(p, plan);
  b.FindVectorReads(output);
  p.result = b.Value(output, t, 0);
  p.results = {p.result};
  return p;
}

Program Program::Build(std::span<const Output> outputs, const vorn::CachePlan& plan) {
  if (outputs.empty()) throw std::logic_error("a program of several values needs one at least");
  for (const Output& o : outputs)
    if (o.t == OutputType::String)
      throw std::logic_error("text has no batched program: the per-sample path answers it");
  Program p;
  p.type = outputs[0].t;
  Builder b(p, plan);
  // Every output's vector reads first: whether a node batches depends on all its readers.
  for (const Output& o : outputs) b.FindVectorReads(*o.node);
  for (const Output& o : outputs) p.results.push_back(b.Value(*o.node, o.t, 0));
  p.result = p.results[0];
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

int Builder::List(std::span<const int> rows) {
  const int at = static_cast<int>(p.lists.size());
  p.lists.insert(p.lists.end(), rows.begin(), rows.end());
  return at;
}

int Builder::Convert(int in, OutputType from, OutputType to) {
  if (from == to) return in;  // the conversion of a type to itself is the value
  Step s;
  s.what = "convert";
  s.from = from;
  s.to = to;
  s.in[0] = in;
  // The conversion table has rows from int, double, Vec3d, Vec4d and Color.
  s.run = WithValueType<false>(from, [&](auto f) {
    return WithValueType<false>(to, [&](auto o) -> Step::Run {
      if constexpr (requires { vorn::Convert(f, o); })
        return &RunConvert<decltype(f), decltype(o)>;
      else
        return nullptr;
    });
  });
  if (!s.run) throw std::logic_error("the conversion table has no such row");
  return Emit(s);
}

void Builder::FindVectorReads(const vorn::Function& output) {
  std::vector<const vorn::Function*> todo = {&output};
  std::unordered_map<const vorn::Function*, bool> seen;
  while (!todo.empty()) {
    const vorn::Function* n = todo.back();
    todo.pop_back();
    if (!seen.emplace(n, true).second) continue;
    const KernelRow* row = FindKernel(n->ObjectType(), n->ParamVersion());
    for (int k = 0; k < n->NumParams(); ++k)
      if (const vorn::Function* s = n->GetParam(k)->Source()) {
        if (row && row->build && row->vector) vectorRead.emplace(s, true);
        todo.push_back(s);
      }
  }
}

bool Builder::Batches(const vorn::Function& node) {
  if (const auto it = batches.find(&node); it != batches.end()) return it->second;
  const KernelRow* row = FindKernel(node.ObjectType(), node.ParamVersion());
  bool leaf = true, below = false;
  for (int k = 0; !below && k < node.NumParams(); ++k)
    if (const vorn::Function* s = node.GetParam(k)->Source(); s && !s->AnswersPosition()) {
      leaf = false;
      below = Batches(*s);
    }
  const bool b =
      below || (leaf && row && row->build) || (plan.SlotOf(&node) >= 0 && vectorRead.count(&node));
  batches.emplace(&node, b);
  return b;
}

int Builder::Fed(const vorn::Function& node, int pos) {
  for (std::size_t f = 0; f < p.fed.size(); ++f)
    if (p.fed[f].node == &node && p.fed[f].pos == pos) return static_cast<int>(f);
  bool any = false;
  for (int k = 0; k < node.NumParams(); ++k)
    if (const vorn::Function* s = node.GetParam(k)->Source(); s && !s->AnswersPosition())
      any = any || Batches(*s);
  if (!any) return -1;
  Program::Fed fed{&node, pos, {}};
  for (int k = 0; k < node.NumParams(); ++k) {
    const vorn::Param& param = *node.GetParam(k);
    const vorn::Function* source = param.Source();
    if (!source || source->AnswersPosition()) continue;  // the getter reads the position itself
    Program::Reading r{k, source, {}};
    r.rows.fill(-1);
    // The rows of the parameter's own type, which its node's getters most likely ask.
    const OutputType t = OutputOf(param.Type());
    if (Batches(*source)) r.rows[static_cast<std::size_t>(t)] = Value(*source, t, pos);
    fed.readings.push_back(r);
  }
  p.fed.push_back(std::move(fed));
  return static_cast<int>(p.fed.size()) - 1;
}

int Builder::PerSample(const vorn::Function& node, OutputType t, int pos) {
  Step s;
  s.what = "per-sample";
  s.node = &node;
  // Within the bound, the node's sources are built as rows and its copy reads them.
  if (p.steps.size() < kMaxSteps) s.fed = Fed(node, pos);
  s.to = t;
  s.pos = pos;
  s.run =
      WithValueType<false>(t, [](auto zero) -> Step::Run { return &RunPerSample<decltype(zero)>; });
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
             row && row->build && Batches(node)) {
    const qx::Rules& r = row->rules;
    const qx::Rule rules[] = {r.integer, r.dbl,        r.vec2,  r.vec3,
                              r.vec4,    r.quaternion, r.color, r.colorA};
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
  qx::kernels::LoadDispatch();  // now, so that running allocates nothing (kernels/Dispatch.h)
  for (const auto& [row, value] : program.constants) std::fill_n(Row(row), kBlock, value);
  // This thread's copies of the fed nodes, their parameters connected to stand-ins; each copy is
  // this workspace's alone, so its Update (after the copy, as the scene's nodes were prepared) is
  // no one else's business. Cloning and the stand-ins' fallback only read the graph ([eval]).
  for (const Program::Fed& f : program.fed) {
    std::unique_ptr<vorn::Function> copy(f.node->Clone(0, 0));
    if (copy) {
      for (const Program::Reading& r : f.readings) {
        standIns.push_back(std::make_unique<StandIn>(*this, *r.source, f.pos, r.rows));
        copy->GetParam(r.param)->Connect(standIns.back().get());
      }
      vorn::FunContext origin;
      copy->Update(0, &origin);
    }
    copies.push_back(std::move(copy));
  }
}

void Workspace::Run(int n) {
  for (const Step& s : program->steps) s.run(s, *this, n);
}

}  // namespace batched

}  // namespace qxhost
