// The node bases. Plugged ← ParamObj ← Function: a node's framework base holds its instance name,
// its parameters, curves and gradients (owned arrays with counts, released by the base) and its
// usage flags. Virtual operations are declared in the framework's dispatch order.
//
// Threads. Every operation of the framework carries one of these marks:
//   [any-thread]  may run on any thread, concurrently with anything, including other calls of it;
//   [eval]        evaluation of a prepared graph: any number of [eval] calls on the same nodes may
//                 run at once, from any threads, each with its own context (and cache, if any);
//   [setup]       changes a node or the graph (values, connections, curves, Load, Update): one
//                 thread at a time per graph, and never while an [eval] call on it is running.
// A graph is prepared when its last [setup] call (Update included) has returned; the host orders
// that return before the evaluations start (a thread start or join, a lock, an atomic).
//
// Ownership. A node owns its parameters, curves and gradients and releases them; it owns no node:
// a connection is a plain pointer, and the graph keeps the source alive as long as any parameter
// is connected to it (disconnect or destroy the readers first).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vorn/FunContext.h"
#include "vorn/Vec.h"

namespace vorn {

class CurveHolder;
class Gradient;
class Param;
class VornInputStream;
class VornOutputStream;

class Plugged {
 public:
  Plugged() = default;
  Plugged(const Plugged&) = delete;
  Plugged& operator=(const Plugged&) = delete;

  // [eval] The identity and the instance name: constant answers, read like evaluation.
  virtual std::uint32_t ObjectType() const = 0;
  virtual std::uint32_t ObjectSubType() const = 0;
  virtual std::string TypeName() const = 0;
  virtual std::string Name() const { return name; }
  // Storage; the framework's Function implements both. Load is [setup]; Save is [eval] (it only
  // reads the node) and writes to a stream the calling thread owns.
  virtual bool Load(VornInputStream& in) = 0;
  virtual void Save(VornOutputStream& out) const = 0;
  // [setup] No parameter of another node may still be connected to this one.
  virtual ~Plugged();

  // [setup]
  void SetName(const std::string& n) { name = n; }

 protected:
  std::string name;
};

class ParamObj : public Plugged {
 public:
  ParamObj();
  ~ParamObj() override;

  // [eval] i in [0, NumParams()). The parameter is owned by this node and lives as long as it;
  // changing it through the pointer is [setup].
  int NumParams() const { return numParams; }
  Param* GetParam(int i) const { return params[i].get(); }

 protected:
  // Allocates n empty slots; the node fills them in index order.
  void AllocParams(int n);
  std::unique_ptr<std::unique_ptr<Param>[]> params;
  int numParams = 0;
};

class Function : public ParamObj {
 public:
  // Reads a node written by Save into this node of the same type. A stored layout version other
  // than ParamVersion() is read through the layout operations. False when the stream is not a
  // node of this type, fails, or does not fit this node's curves and gradients; the node may then
  // hold part of what was read.
  bool Load(VornInputStream& in) override;
  // Writes the node: type, parameter-layout version, parameter values, curves and gradients.
  void Save(VornOutputStream& out) const override;
  // Writes the part of Save after the parameter values: the curves, then the gradients. For a
  // host that writes the parameter values of another layout version itself and leaves the rest
  // of the stored form to the node.
  void SaveCurvesAndGradients(VornOutputStream& out) const;

  Function();
  ~Function() override;

  // [eval] A new node of the same type with everything this one holds, connections included
  // (the copy's parameters read the same sources, which the graph keeps alive), owned by the
  // caller, who destroys it through its virtual destructor; null when the node object cannot be
  // allocated or the class cannot make a node of its own type (see NewOfSameType); a later failure
  // of its construction passes std::bad_alloc on, as Create does. It needs no factory and shares
  // nothing with other threads: it may run while factories come and go and while this node is
  // evaluated. The two arguments are the host's and are passed on unchanged by overrides, which add
  // their own fields to the copy.
  virtual Function* Clone(int flags, int depth) const;
  // [setup] Precedes evaluation and may write the node's cached fields, so it must not overlap
  // any evaluation of the node; ctx may be null. An override calls the base's after its own work.
  virtual void Update(int flags, FunContext* ctx);

  // [eval] The stored layout. The three old-layout answers are [eval]; LoadOldVersionParams is
  // [setup] (Load calls it).
  virtual int ParamVersion() const { return 1; }
  virtual int LoadOldVersionParams(int version, VornInputStream& in) {
    (void)in;
    return version == 1 ? 1 : 0;
  }
  virtual int OldVersionNumParams(int version) const {
    (void)version;
    return 1;
  }
  virtual int OldVersionParamIndex(int version, int i) const {
    (void)version;
    return i;
  }

  // [eval]
  virtual std::string Category() const = 0;

  // [eval] One sample: writes only out and the context's cache, reads the node and, through its
  // parameters' getters, the nodes it is connected to. The framework's own evaluation answers
  // zero (an empty text) for every type.
  virtual void Eval(std::string& out, const FunContext& ctx) const;
  virtual void Eval(ColorA& out, const FunContext& ctx) const;
  virtual void Eval(Color& out, const FunContext& ctx) const;
  virtual void Eval(Quaternion& out, const FunContext& ctx) const;
  virtual void Eval(Vec4d& out, const FunContext& ctx) const;
  virtual void Eval(Vec3d& out, const FunContext& ctx) const;
  virtual void Eval(Vec2d& out, const FunContext& ctx) const;
  virtual void Eval(double& out, const FunContext& ctx) const;
  virtual void Eval(int& out, const FunContext& ctx) const;

  // [eval] The batched evaluation, the framework's own (final: no node overrides it): for each of
  // the n samples in order, starts a new sample in ctx[i].cache (when set) and writes Eval(out[i],
  // ctx[i]) through the dispatch table. Results equal Eval's bit for bit. Allocates nothing but
  // string results. Thread: as Eval; each thread passes contexts with its own cache (or none).
  virtual void SIMDEval(std::string* out, const FunContext* ctx, int n) const final;
  virtual void SIMDEval(ColorA* out, const FunContext* ctx, int n) const final;
  virtual void SIMDEval(Color* out, const FunContext* ctx, int n) const final;
  virtual void SIMDEval(Quaternion* out, const FunContext* ctx, int n) const final;
  virtual void SIMDEval(Vec4d* out, const FunContext* ctx, int n) const final;
  virtual void SIMDEval(Vec3d* out, const FunContext* ctx, int n) const final;
  virtual void SIMDEval(Vec2d* out, const FunContext* ctx, int n) const final;
  virtual void SIMDEval(double* out, const FunContext* ctx, int n) const final;
  virtual void SIMDEval(int* out, const FunContext* ctx, int n) const final;

  // [eval]
  virtual int IsValidEvaluator() const { return 0; }
  virtual std::uint32_t UsageFlags() const { return usageFlags; }
  // [eval] A new node of this one's class as its constructor makes it, owned by the caller; null
  // when the object cannot be allocated (a failure in its constructor passes on). Clone builds on
  // it. The framework's answers null: a class that does not override it cannot be cloned (the node
  // scaffolding overrides it for every node).
  virtual Function* NewOfSameType() const { return nullptr; }

  // [eval] Owned by this node and living as long as it; changing one through the pointer is
  // [setup].
  int NumCurves() const { return numCurves; }
  CurveHolder* GetCurve(int i) const { return curves[i].get(); }
  int NumGradients() const { return numGradients; }
  Gradient* GetGradient(int i) const { return gradients[i].get(); }

  // [eval] True for a node whose every output is the sample position (x, y, z) of the context
  // converted by the conversion table (Convert.h), and nothing else: a parameter connected to it
  // takes the position from the context itself instead of calling the node (Param.h). Fixed by
  // the node's constructor.
  bool AnswersPosition() const { return answersPosition; }

 protected:
  // From the constructor of a node that answers as AnswersPosition says, and only from there.
  void SetAnswersPosition() { answersPosition = true; }
  void AllocCurves(int n);
  void AllocGradients(int n);
  std::unique_ptr<std::unique_ptr<CurveHolder>[]> curves;
  int numCurves = 0;
  std::unique_ptr<std::unique_ptr<Gradient>[]> gradients;
  int numGradients = 0;
  std::uint32_t usageFlags = 0;

 private:
  bool answersPosition = false;
};

}  // namespace vorn
