// Test doubles shared by the node tests.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "vorn/Function.h"
#include "vorn/Param.h"
#include "vorn/Plugin.h"
#include "vorn/ValueSource.h"

namespace qxtest {

// A node of the registry, made through its factory, which is kept beside it (a test may destroy it
// first: the node does not depend on it).
struct Made {
  std::unique_ptr<vorn::Plugin> factory;
  std::unique_ptr<vorn::Function> node;
  vorn::Function* operator->() const { return node.get(); }
  vorn::Function& operator*() const { return *node; }
};
Made MakeNode(int index);

// A node that answers every output type from one fixed value (Vec4d, converted componentwise:
// double x, Vec2d (x, y), Vec3d and Color (x, y, z), ColorA and quaternion (x, y, z, w), int x
// truncated) and records each evaluation: its label in a shared log, and a count of its own.
// Connected to a parameter, it shows when and how often the parameter is read, and in which type.
class Probe final : public vorn::ValueSource<Probe, vorn::Vec4d> {
 public:
  Probe(std::string label, vorn::Vec4d value, std::vector<std::string>* log = nullptr)
      : label(std::move(label)), value(value), log(log) {}

  std::uint32_t ObjectType() const override { return 0xFFFF0001; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Probe"; }
  std::string Category() const override { return "test"; }

  using ValueSource::Eval;
  // Text has no conversion from Vec4d: the first three components' text, as a position's.
  void Eval(std::string& out, const vorn::FunContext& c) const override;
  template <class T>
  vorn::Vec4d Value(const vorn::FunContext&) const {
    Record(TypeLabel<T>());
    return value;
  }

  int Count() const { return count.load(); }
  // The type names asked for, in order ("int", "double", "Vec2d", ...), each "label:type" in log.
  const std::string& Label() const { return label; }

 private:
  template <class T>
  static constexpr const char* TypeLabel() {
    if constexpr (std::is_same_v<T, int>) return "int";
    if constexpr (std::is_same_v<T, double>) return "double";
    if constexpr (std::is_same_v<T, vorn::Vec2d>) return "Vec2d";
    if constexpr (std::is_same_v<T, vorn::Vec3d>) return "Vec3d";
    if constexpr (std::is_same_v<T, vorn::Vec4d>) return "Vec4d";
    if constexpr (std::is_same_v<T, vorn::Quaternion>) return "Quaternion";
    if constexpr (std::is_same_v<T, vorn::Color>) return "Color";
    if constexpr (std::is_same_v<T, vorn::ColorA>) return "ColorA";
  }
  void Record(const char* type) const;
  std::string label;
  vorn::Vec4d value;
  std::vector<std::string>* log;
  mutable std::atomic<int> count{0};
};

// Sets an unconnected parameter's own value; a parameter of another type than T fails the test.
template <class T>
void Set(vorn::Function& node, int index, const T& v) {
  EXPECT_TRUE(vorn::SetValue(*node.GetParam(index), v)) << "parameter " << index;
}

// Connects every parameter of node to a probe holding that parameter's current value (read as
// Vec4d), labelled with the parameter index; returns the probes, which must outlive the node's
// evaluations.
std::vector<std::unique_ptr<Probe>> ProbeAllParams(vorn::Function& node,
                                                   std::vector<std::string>* log);

// Evaluates node for type T at a context.
template <class T>
T EvalAs(const vorn::Function& node, const vorn::FunContext& c = {}) {
  T out{};
  node.Eval(out, c);
  return out;
}

}  // namespace qxtest
