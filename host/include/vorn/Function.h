// The node bases. Plugged ← ParamObj ← Function: a node's framework base holds its instance name,
// its parameters, curves and gradients (owned arrays with counts, released by the base) and its
// usage flags. Virtual operations are declared in the framework's dispatch order.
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

  virtual std::uint32_t ObjectType() const = 0;
  virtual std::uint32_t ObjectSubType() const = 0;
  virtual std::string TypeName() const = 0;
  virtual std::string Name() const { return name; }
  // Storage; the framework's Function implements both.
  virtual bool Load(VornInputStream& in) = 0;
  virtual void Save(VornOutputStream& out) const = 0;
  virtual ~Plugged();

  void SetName(const std::string& n) { name = n; }

 protected:
  std::string name;
};

class ParamObj : public Plugged {
 public:
  ParamObj();
  ~ParamObj() override;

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

  // A new node of the same type with everything this one holds, connections included, owned by
  // the caller; null when the node object cannot be allocated or the class cannot make a node of
  // its own type (see NewOfSameType); a later failure of its construction passes std::bad_alloc
  // on, as Create does. It needs no factory and shares nothing with other threads: it may run
  // while factories come and go and while this node is evaluated. The two arguments are the
  // host's and are passed on unchanged by overrides, which add their own fields to the copy.
  virtual Function* Clone(int flags, int depth) const;
  // Precedes evaluation; an override calls the base's after its own work.
  virtual void Update(int flags, FunContext* ctx);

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

  virtual std::string Category() const = 0;

  // The framework's own evaluation answers zero (an empty text) for every type.
  virtual void Eval(std::string& out, const FunContext& ctx) const;
  virtual void Eval(ColorA& out, const FunContext& ctx) const;
  virtual void Eval(Color& out, const FunContext& ctx) const;
  virtual void Eval(Quaternion& out, const FunContext& ctx) const;
  virtual void Eval(Vec4d& out, const FunContext& ctx) const;
  virtual void Eval(Vec3d& out, const FunContext& ctx) const;
  virtual void Eval(Vec2d& out, const FunContext& ctx) const;
  virtual void Eval(double& out, const FunContext& ctx) const;
  virtual void Eval(int& out, const FunContext& ctx) const;

  // The batched evaluation, the framework's own (final: no node overrides it): for each of the n
  // samples in order, starts a new sample in ctx[i].cache (when set) and writes Eval(out[i],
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

  virtual int IsValidEvaluator() const { return 0; }
  virtual std::uint32_t UsageFlags() const { return usageFlags; }
  // A new node of this one's class as its constructor makes it, owned by the caller; null when
  // the object cannot be allocated (a failure in its constructor passes on). Clone builds on it.
  // The framework's answers null: a class that does not override it cannot be cloned (the node
  // scaffolding overrides it for every node).
  virtual Function* NewOfSameType() const { return nullptr; }

  int NumCurves() const { return numCurves; }
  CurveHolder* GetCurve(int i) const { return curves[i].get(); }
  int NumGradients() const { return numGradients; }
  Gradient* GetGradient(int i) const { return gradients[i].get(); }

 protected:
  void AllocCurves(int n);
  void AllocGradients(int n);
  std::unique_ptr<std::unique_ptr<CurveHolder>[]> curves;
  int numCurves = 0;
  std::unique_ptr<std::unique_ptr<Gradient>[]> gradients;
  int numGradients = 0;
  std::uint32_t usageFlags = 0;
};

}  // namespace vorn
