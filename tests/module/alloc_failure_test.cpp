// Construction under exhausted memory: with the n-th allocation failing, for every n, making a
// factory and a node either succeeds, returns null, or raises std::bad_alloc; nothing leaks and
// nothing crashes. Global operator new is replaced for the whole process, module included.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "vorn/Function.h"
#include "vorn/Plugin.h"

namespace {
std::atomic<long> live{0};
std::atomic<long> countdown{-1};  // fail when it reaches 0; negative: never

void* Allocate(std::size_t n) {
  if (countdown.load() >= 0 && countdown.fetch_sub(1) == 0) return nullptr;
  void* p = std::malloc(n ? n : 1);
  if (p) ++live;
  return p;
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept {
  if (p) {
    --live;
    std::free(p);
  }
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

TEST(AllocFailure, EveryAllocationOfFactoryAndNodeMayFail) {
  void* h = dlopen(QX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto plugin = reinterpret_cast<vorn::Plugin* (*)(int)>(dlsym(h, "Plugin"));
  ASSERT_NE(plugin, nullptr);
  for (int index = 0; index < 11; ++index) {
    bool completed = false;
    for (long n = 0; !completed && n < 10000; ++n) {
      const long before = live.load();
      bool threw = false;
      countdown = n;
      try {
        std::unique_ptr<vorn::Plugin> f(plugin(index));
        if (f) {
          std::unique_ptr<vorn::Function> node(f->Create());
          completed = node != nullptr;
        }
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      countdown = -1;
      EXPECT_EQ(live.load(), before) << "leak at index " << index << ", failing allocation " << n
                                     << (threw ? " (raised)" : "");
    }
    EXPECT_TRUE(completed) << index;
  }
  dlclose(h);
}
