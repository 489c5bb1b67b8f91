#include "vorn/Plugin.h"

#include <mutex>

namespace vorn {

namespace {
// Live factories, linked through the factories themselves so that joining the list cannot fail.
std::mutex listLock;
Plugin* head = nullptr;
}  // namespace

Plugin::Plugin() {
  std::lock_guard<std::mutex> g(listLock);
  next = head;
  if (head) head->prev = this;
  head = this;
}

Plugin::~Plugin() {
  std::lock_guard<std::mutex> g(listLock);
  if (prev)
    prev->next = next;
  else
    head = next;
  if (next) next->prev = prev;
}

const Plugin* Plugin::Find(std::uint32_t type, std::uint32_t subType) {
  std::lock_guard<std::mutex> g(listLock);
  for (const Plugin* p = head; p; p = p->next)
    if (p->ObjectType() == type && p->ObjectSubType() == subType) return p;
  return nullptr;
}

}  // namespace vorn
