// The built module as a host sees it: loaded with dlopen, reached only through its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "vorn/Function.h"
#include "vorn/Plugin.h"

#ifndef QX_MODULE_PATH
#error "QX_MODULE_PATH must name the built module"
#endif

namespace {

struct Module {
  void* handle = dlopen(QX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ~Module() {
    if (handle) dlclose(handle);
  }
  template <class F>
  F Get(const char* name) const {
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
  EXPECT_EQ(numPlugs(), 11);
  EXPECT_EQ(about(), about());  // the same constant text every time
  // Three lines, the second "Build on: Mmm dd yyyy , hh:mm:ss" with the day padded by a blank.
  const std::regex form(
      "Few functions \\(see Nodes-Q category\\)\\. [^\n]+\n"
      "Build on: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4} , "
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n"
      "URL: [^\n]+");
  EXPECT_TRUE(std::regex_match(about(), form)) << about();

  for (int bad : {-1, 11, 2147483647, -2147483647 - 1}) EXPECT_EQ(plugin(bad), nullptr) << bad;
  std::unique_ptr<vorn::Plugin> first(plugin(0)), last(plugin(10));
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->TypeName(), "Hexagonal lattice 3D(1)");
  EXPECT_EQ(last->TypeName(), "Cross Product");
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
  EXPECT_EQ(ids.size(), 11u);
  EXPECT_EQ(names.size(), 11u);
}
