// The factory base. Every live factory is known to the framework by its type, so that Clone can
// create a node of the same type; a factory enters that list when constructed and leaves it when
// destroyed, without allocating.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

class Function;

class Plugin {
 public:
  Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  virtual ~Plugin();

  virtual std::uint32_t ObjectType() const = 0;
  virtual std::uint32_t ObjectSubType() const = 0;
  // A new node, owned by the caller, or null when memory runs out.
  virtual Function* Create() const = 0;
  virtual std::string TypeName() const = 0;

  // A live factory whose nodes have this type and subtype, or null.
  static const Plugin* Find(std::uint32_t type, std::uint32_t subType);

 private:
  Plugin* prev = nullptr;
  Plugin* next = nullptr;
};

}  // namespace vorn
