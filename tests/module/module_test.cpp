// The built module as a host sees it: loaded with dlopen, reached only through its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <regex>
#include <set>
#include <string>

#include "plugin/NodeTable.h"
#include "vorn/Function.h"
#include "vorn/Plugin.h"

#ifndef QX_MODULE_PATH
#error "QX_MODULE_PATH must name the built module"
#endif

namespace {

// The load runs in the member initializer, so a failed dlopen leaves handle null and each test
// asserts on it before calling Get. RTLD_NOW resolves all function references at once, so an
// unresolved one fails here and not at a later call; RTLD_LOCAL keeps the module's symbols out of
// other libraries' lookups.
struct Module {
  void* handle = dlopen(QX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ~Module() {
    if (handle) dlclose(handle);
  }
  template <class F>
  F Get(const char* name) const {
    // A name the module does not export gives null, which the caller must check. The handle must
    // not be null: on Linux that equals RTLD_DEFAULT, and the search would cover the whole
    // process.
    return reinterpret_cast<F>(dlsym(handle, name));
  }
};

}  // namespace

TEST(Module, ExportsExactlyTheFourFunctions) {
  const std::string cmd = std::string("nm -D --defined-only '") + QX_MODULE_PATH + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The name is what follows the line's last blank: "0000000000001120 T Version" gives
    // "Version". Without a blank, rfind returns npos, npos + 1 wraps to 0 and the whole line is
    // kept.
    names.insert(s.substr(s.rfind(' ') + 1));
  }
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(names, (std::set<std::string>{"AboutString", "NumPlugs", "Plugin", "Version"}));
}

TEST(Module, EntryPointsAndRegistryEdgeCases) {
  Module m;
  ASSERT_NE(m.handle, nullptr) << dlerror();
  auto version = m.Get<double (*)()>("Version");
  auto about = m.Get<const char* (*)()>("AboutString");
  auto numPlugs = m.Get<int (*)()>("NumPlugs");
  auto plugin = m.Get<vorn::Plugin* (*)(int)>("Plugin");
  ASSERT_TRUE(version && about && numPlugs && plugin);

  EXPECT_EQ(version(), 3.0);
  EXPECT_EQ(numPlugs(), qx::kNumNodes);
  EXPECT_EQ(about(), about());  // the same constant text every time
  // Three lines, the second "Build on: Mmm dd yyyy , hh:mm:ss" with the day padded by a blank.
  const std::regex form(
      "Few functions \\(see Nodes-Q category\\)\\. [^\n]+\n"
      "Build on: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4} , "
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n"
      "URL: [^\n]+");
  EXPECT_TRUE(std::regex_match(about(), form)) << about();

  // The smallest int is spelled as a difference because 2147483648 does not fit an int before the
  // minus applies.
  for (int bad : {-1, static_cast<int>(qx::kNumNodes), 2147483647, -2147483647 - 1})
    EXPECT_EQ(plugin(bad), nullptr) << bad;
  std::unique_ptr<vorn::Plugin> first(plugin(0)), last(plugin(qx::kNumNodes - 1));
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->TypeName(), "Hexagonal lattice 3D(1)");
  EXPECT_EQ(last->TypeName(), "Cross Product");
  // Two requests for one index must give two objects, since each unique_ptr deletes its own.
  std::unique_ptr<vorn::Plugin> a(plugin(5)), b(plugin(5));
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->ObjectType(), 0x92512348u);
  EXPECT_EQ(b->ObjectType(), 0x92512348u);

  std::set<std::uint32_t> ids;
  std::set<std::string> names;
  for (int i = 0; i < numPlugs(); ++i) {
    std::unique_ptr<vorn::Plugin> f(plugin(i));
    ASSERT_TRUE(f);
    std::unique_ptr<vorn::Function> node(f->Create());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->ObjectType(), f->ObjectType()) << i;
    EXPECT_EQ(node->ObjectSubType(), 0u);
    EXPECT_EQ(f->ObjectSubType(), 0u);
    ids.insert(f->ObjectType());
    names.insert(f->TypeName());
  }
  // The loop makes numPlugs() insertions; a type id or name used twice would leave its set smaller
  // than 11.
  EXPECT_EQ(ids.size(), 11u);
  EXPECT_EQ(names.size(), 11u);
}

namespace {

// A node of the host's own: its Clone must not depend on anything a module left behind.
class HostNode final : public vorn::Function {
 public:
  std::uint32_t ObjectType() const override { return 0xFFFF0201; }
  std::uint32_t ObjectSubType() const override { return 0; }
  std::string TypeName() const override { return "Host node"; }
  std::string Category() const override { return "test"; }
  vorn::Function* NewOfSameType() const override { return new (std::nothrow) HostNode(); }
};

// Reachable, so not reported as a leak: a factory the host never destroys.
vorn::Plugin* leakedFactory = nullptr;

}  // namespace

TEST(Module, CloneNeedsNoFactoryAndNothingOutlivesAnUnloadedModule) {
  {
    // Declared first, so destroyed last: the module's code is still mapped while the nodes'
    // destructors run.
    Module m;
    ASSERT_NE(m.handle, nullptr) << dlerror();
    auto plugin = m.Get<vorn::Plugin* (*)(int)>("Plugin");
    ASSERT_NE(plugin, nullptr);
    std::unique_ptr<vorn::Plugin> factory(plugin(10));  // Cross Product
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<vorn::Function> node(factory->Create());
    ASSERT_NE(node, nullptr);
    factory.reset();
    std::unique_ptr<vorn::Function> copy(node->Clone(0, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->TypeName(), "Cross Product");
    vorn::Vec3d a, b;
    node->Eval(a, vorn::FunContext{1, 2, 3});
    copy->Eval(b, vorn::FunContext{1, 2, 3});
    EXPECT_EQ(a, b);

    // Held by a raw pointer past the unload. Its virtual functions vanish with the module, so
    // nothing may call or delete it afterwards.
    leakedFactory = plugin(3);
    ASSERT_NE(leakedFactory, nullptr);
  }  // every node of the module is gone; the module is unloaded with a factory still alive
  // RTLD_NOLOAD loads nothing and returns a handle only when the module is still resident. Such a
  // handle adds a reference, which the dlclose below gives back.
  void* still = dlopen(QX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (still) dlclose(still);
  ASSERT_EQ(still, nullptr) << "the module stayed loaded, so its unloading is not tested";

  HostNode host;
  host.SetName("mine");
  std::unique_ptr<vorn::Function> copy(host.Clone(0, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name(), "mine");
}
