// Construction under exhausted memory: with the n-th allocation failing, for every n, making a
// factory and a node either succeeds, returns null, or raises std::bad_alloc; nothing leaks and
// nothing crashes. The counting operator new serves the whole process, module included.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "AllocationCounter.h"
#include "plugin/NodeTable.h"
#include "vorn/Function.h"
#include "vorn/Plugin.h"

TEST(AllocFailure, EveryAllocationOfFactoryAndNodeMayFail) {
  void* h = dlopen(QX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto plugin = reinterpret_cast<vorn::Plugin* (*)(int)>(dlsym(h, "Plugin"));
  ASSERT_NE(plugin, nullptr);
  for (int index = 0; index < qx::kNumNodes; ++index) {
    bool completed = false;
    int raised = 0;
    long n = 0;
    for (; !completed && n < 10000; ++n) {
      const long before = qxalloc::LiveBlocks();
      bool threw = false;
      qxalloc::FailAllocationAfter(n);
      try {
        std::unique_ptr<vorn::Plugin> f(plugin(index));
        if (f) {
          std::unique_ptr<vorn::Function> node(f->Create());
          completed = node != nullptr;
        }
      } catch (const std::bad_alloc&) {
        threw = true;
        ++raised;
      }
      qxalloc::FailAllocationAfter(-1);
      EXPECT_EQ(qxalloc::LiveBlocks(), before)
          << "leak at index " << index << ", failing allocation " << n
          << (threw ? " (raised)" : "");
    }
    EXPECT_TRUE(completed) << index;
    // Failing the factory's and the node's own allocation gives null; every later one (the
    // name, the parameter array, each parameter) raises.
    EXPECT_GE(n, 4) << index;
    EXPECT_EQ(raised, n - 3) << index;
  }
  dlclose(h);
}
