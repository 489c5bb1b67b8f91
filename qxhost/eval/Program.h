// The batched evaluator. At scene load the graph below an output node becomes a Program: a list of
// steps over blocks of up to kBlock samples, each value held as structure of arrays (one row of
// kBlock doubles per component), each node run once per block with its connected parameters' rows
// as inputs. A node with a batched kernel (the table in KernelTable.h, chosen by type identifier
// and layout version) reads its unconnected parameters from the loaded node when the program is
// built and its connected ones from the rows of their sources; a node without one is evaluated per
// sample through its SIMDEval into its rows (with the thread's per-sample cache, which then serves
// its own subgraph), so one graph mixes both kinds. A node that evaluates its input at a moved
// position ("Transform position") makes the rows of the moved positions, and its input's steps are
// built again over those rows: every step reads the positions it was built for.
//
// Results equal the per-sample path's (Function::Eval) bit for bit: a kernel calls the same
// arithmetic as the node's Eval (hostnodes/HostKernels.h), conversions are the one table of
// vorn/Convert.h, and an int travels as the double it converts to exactly.
//
// Threads and ownership: a Program is built on the loading thread ([setup]: the graph must hold
// still), is immutable afterwards and is shared read-only by every evaluating thread; it points at
// the scene's nodes without owning them (the scene outlives it). A Workspace is one thread's
// buffers for one program, allocated once when it is made (rows, contexts, a result array per
// value type, the per-sample cache): evaluating a block allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/Options.h"
#include "eval/Evaluate.h"
#include "vorn/Components.h"
#include "vorn/EvalCache.h"
#include "vorn/FunContext.h"
#include "vorn/Function.h"
#include "vorn/Vec.h"

namespace qxhost {

// Which evaluator a command, a render or the host API uses: the batched one by default; the
// per-sample one goes through the module's Eval for every sample (SIMDEval), the reference.
enum class Evaluator { Batched, PerSample };
inline constexpr const char* kEvaluatorNames = "batched, per-sample";
bool ParseEvaluator(std::string_view name, Evaluator& e);
const char* EvaluatorName(Evaluator e);
// --evaluator batched|per-sample, batched when it is not given. Throws UsageError.
Evaluator EvaluatorOption(const Options& o);

namespace batched {

// Samples per block: 256 doubles are 2 KiB a row, so the rows of a few dozen steps stay in the
// second-level cache while every step's loop is long enough to hide its set-up.
inline constexpr int kBlock = 256;
// The most steps a program builds kernels for; past it, nodes are evaluated per sample.
inline constexpr std::size_t kMaxSteps = 4096;

// The doubles of one value of the type (int 1, held as the double it converts to exactly).
int Components(OutputType t);

class Workspace;

// One step: writes the rows from `out` on from the rows it reads. What the fields mean is the
// step's run function's (a kernel's inputs in `in`, a conversion's types, a fallback's node).
struct Step {
  using Run = void (*)(const Step&, Workspace&, int n);
  Run run = nullptr;
  const char* what = "";                 // for listings: "kernel Add", "per-sample Twister", ...
  const vorn::Function* node = nullptr;  // the node evaluated or read
  OutputType from = OutputType::Double;  // a conversion's source type
  OutputType to = OutputType::Double;    // the type written
  int out = -1;                          // the first row written
  int pos = -1;                          // the first of the three rows of the positions
  std::array<int, 6> in{-1, -1, -1, -1, -1, -1};  // the first rows of the inputs
  int fed = -1;           // a per-sample node's recipe of a copy (Program::Fed)
  unsigned constant = 0;  // bit k: input k is a constant row (the node's own value)
  int list = -1;          // a kernel's further input rows, past the six of `in` (Program::List)
};

class Program {
 public:
  // The program of output's value of type t (anything but String, which only the per-sample path
  // answers), with the graph's cache plan (CachePlan::ForGraph(output)), whose kept nodes are
  // those several readers share. Reads the graph (parameter values and connections) as it is now:
  // build it again after a change. Throws std::bad_alloc when memory runs out.
  static Program Build(const vorn::Function& output, OutputType t, const vorn::CachePlan& plan);
  // One of the values a program of several computes: a node's value of type t (not String).
  struct Output {
    const vorn::Function* node;
    OutputType t;
  };
  // The program of several values at once, with the plan of all their graphs
  // (CachePlan::ForGraphs): each node's rows are built once and read by every output above it,
  // so a subgraph that several outputs share is evaluated once per block. Output k's first row is
  // ResultRow(k); Type() and ResultRow() are those of the first. Throws as Build throws, and
  // std::logic_error for no outputs.
  static Program Build(std::span<const Output> outputs, const vorn::CachePlan& plan);
  int ResultRow(std::size_t k) const { return results[k]; }

  OutputType Type() const { return type; }
  const std::vector<Step>& Steps() const { return steps; }
  int Rows() const { return rows; }
  // The first row of the result, Components(Type()) rows.
  int ResultRow() const { return result; }
  // Steps that run a batched kernel, and steps that evaluate a node per sample.
  int KernelSteps() const;
  int PerSampleSteps() const;
  // The output node when the whole program is that node evaluated per sample (no kernel at or
  // below it): callers then evaluate it directly, as the per-sample path does, without rows.
  const vorn::Function* PerSampleOutput() const;
  // The rows of a list that Builder::List made (a kernel's inputs beyond `in`).
  const int* List(int at) const { return lists.data() + at; }

 private:
  friend class Builder;
  friend class Workspace;
  OutputType type = OutputType::Double;
  // A per-sample node whose sources batch is evaluated through a copy (each workspace makes its
  // own) whose connected parameters read stand-ins of their sources: the rows the program built
  // for them, where there are rows (by type), else the source itself.
  struct Reading {
    int param;
    const vorn::Function* source;
    std::array<int, 8> rows;  // by OutputType, -1 for none
  };
  struct Fed {
    const vorn::Function* node;
    int pos;
    std::vector<Reading> readings;
  };
  std::vector<Fed> fed;
  std::vector<Step> steps;
  std::vector<std::pair<int, double>> constants;  // rows filled once per workspace
  std::vector<int> lists;                         // Builder::List's rows, one after another
  int rows = 3;                                   // rows 0, 1, 2: the block's x, y and z
  int result = 0;
  std::vector<int> results;  // by output, for a program of several
};

// One thread's buffers for a program. Fill X(), Y(), Z() with up to kBlock positions, Run(n),
// then read the results. The program and the plan must outlive it.
class Workspace {
 public:
  Workspace(const Program& program, const vorn::CachePlan& plan);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  double* X() { return Row(0); }
  double* Y() { return Row(1); }
  double* Z() { return Row(2); }
  // Runs the program's steps over the first n (at most kBlock) positions.
  void Run(int n);
  const Program& Code() const { return *program; }
  // Result component k (0 to Components(type) - 1) of the block: n doubles.
  const double* Result(int k) { return Row(program->result + k); }
  template <class T>
  T Value(int i);

  // For the steps.
  double* Row(int r) { return rows.get() + static_cast<std::size_t>(r) * kBlock; }
  // The workspace's copy of the program's fed node f (null when the node cannot be cloned), and
  // the sample its per-sample step is at (-1 between samples): what its stand-ins read.
  const vorn::Function* Copy(int f) const { return copies[static_cast<std::size_t>(f)].get(); }
  int sample = -1;
  vorn::EvalCache& Cache() { return cache; }
  vorn::FunContext* Contexts() { return contexts.get(); }
  template <class T>
  T* Scratch() {
    return std::get<std::unique_ptr<T[]>>(scratch).get();
  }

 private:
  const Program* program;
  std::unique_ptr<double[]> rows;
  vorn::EvalCache cache;
  // The copies go first: their parameters are connected to the stand-ins.
  std::vector<std::unique_ptr<vorn::Function>> standIns;
  std::vector<std::unique_ptr<vorn::Function>> copies;
  std::unique_ptr<vorn::FunContext[]> contexts;
  std::tuple<std::unique_ptr<int[]>, std::unique_ptr<double[]>, std::unique_ptr<vorn::Vec2d[]>,
             std::unique_ptr<vorn::Vec3d[]>, std::unique_ptr<vorn::Vec4d[]>,
             std::unique_ptr<vorn::Quaternion[]>, std::unique_ptr<vorn::Color[]>,
             std::unique_ptr<vorn::ColorA[]>>
      scratch;
};

// A value of type T from its components in rows first, first + 1, ... at sample i, and back
// (inline: every kernel's loop calls them).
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

template <class T>
T Workspace::Value(int i) {
  return Load<T>(*this, program->result, i);
}

// What builds steps: the program being built, the rows of nodes' values already built (each node,
// type and positions once), and the ways in for kernels.
class Builder {
 public:
  Builder(Program& p, const vorn::CachePlan& plan) : p(p), plan(plan) {}
  // The rows of node's value of type t at the positions in rows pos, pos + 1, pos + 2.
  int Value(const vorn::Function& node, OutputType t, int pos);
  // The rows a parameter's getter of type t answers (not Quat or String, which have no getter):
  // its source's value, or its own value converted, a constant of the program.
  int Param(const vorn::Param& param, OutputType t, int pos);
  // Rows holding what the node's SampleOrConnected reads: the connected Vec3d, else the positions.
  int PositionOf(const vorn::Param& position, int pos);
  int Convert(int in, OutputType from, OutputType to);
  // Keeps a list of rows for a kernel with more inputs than `in` holds; returns its Step::list.
  int List(std::span<const int> rows);
  int NewRows(int n);
  // Appends a step, its `out` set to new rows of Components(s.to); returns them.
  int Emit(Step s);

 private:
  int PerSample(const vorn::Function& node, OutputType t, int pos);
  // The copy of a per-sample node, its sources' values built as rows (null: no copy can be made).
  // The index of the recipe of a per-sample node's copy, its batching sources' values built as
  // rows; -1 when no source batches (the node then runs its own SIMDEval).
  int Fed(const vorn::Function& node, int pos);
  // Whether batching pays below and at the node: a kernel node that reads only the position and
  // constants, a node that several readers share and a vector kernel reads (its rows serve them
  // all, as the cache would), or any node above one of those. A kernel node whose sources all run
  // per sample and are not shared runs per sample with them (the chain of calls costs less than
  // rows between per-sample steps); a per-sample node's copy reads stand-ins only for sources that
  // batch.
  bool Batches(const vorn::Function& node);
  std::unordered_map<const vorn::Function*, bool> batches;
  // The nodes a vector kernel reads (found once, from the output down).
  std::unordered_map<const vorn::Function*, bool> vectorRead;
  void FindVectorReads(const vorn::Function& output);
  friend class Program;

  struct Key {
    const vorn::Function* node;
    OutputType t;
    int pos;
    int rows;
  };
  Program& p;
  const vorn::CachePlan& plan;
  std::vector<Key> built;
};

}  // namespace batched

}  // namespace qxhost
