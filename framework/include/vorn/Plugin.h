// The factory base. A factory holds nothing: the nodes it creates do not depend on it, and it may
// be destroyed before them. Operations are declared in the framework's dispatch order.
//
// Threads: every operation is [any-thread] (see Function.h): factories share no mutable state,
// so they may be made, used and destroyed on any threads at once, also while nodes are cloned or
// evaluated. Ownership: whoever made the factory (the module's Plugin() hands it to its caller)
// destroys it through its virtual destructor, at any time; nodes it created stay valid.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

class Function;

// The family every factory of function nodes belongs to.
inline constexpr std::uint32_t kFunctionFamily = 1;

class Plugin {
 public:
  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  virtual ~Plugin();

  virtual std::uint32_t ObjectType() const = 0;
  virtual std::uint32_t ObjectSubType() const = 0;
  // The framework's: kFunctionFamily. Factories do not override it.
  virtual std::uint32_t ObjectTypeFamily() const;
  // A new node with the type's defaults, unconnected, owned by the caller (destroy it through its
  // virtual destructor), or null when memory runs out. It outlives the factory freely.
  virtual Function* Create() const = 0;
  virtual std::string TypeName() const = 0;
  // The framework's: 0, the type is offered in the host's lists. Factories do not override it.
  virtual int Hidden() const;
};

}  // namespace vorn
