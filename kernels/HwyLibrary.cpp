// Highway's library loaded at the first dispatch rather than when a program starts: its static
// initialiser measures the timer's resolution, about 4 ms of every start of qxhost, which the
// per-sample path and the commands that evaluate nothing never need. The dispatch's two calls into
// it (HWY_DYNAMIC_DISPATCH asks GetChosenTarget, the tests' target list SupportedTargets) link to
// the stubs below, each a jump through its own pointer: first to its resolver, which loads the
// library by its soname and points the stub at Highway's own function. Programs that call more of
// Highway (the tests, the benchmarks) link it as before; the stubs then find the loaded library.
//
// Threads: any thread may call the stubs; the first calls are serialised by the load.
#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "kernels/Dispatch.h"

extern "C" {
void* QxHwyResolveChosenTarget();
std::int64_t QxHwyResolveSupportedTargets();
// Where each stub jumps: its resolver until the library is loaded, then Highway's function.
// Hidden, like the stubs, so that Highway's own calls bind to Highway.
__attribute__((visibility("hidden"), used)) void* qx_hwy_chosen_target =
    reinterpret_cast<void*>(&QxHwyResolveChosenTarget);
__attribute__((visibility("hidden"), used)) void* qx_hwy_supported_targets =
    reinterpret_cast<void*>(&QxHwyResolveSupportedTargets);
}

namespace {

// Loads the library and points both stubs at its functions. Throws std::bad_alloc when there is
// no address space to map it, std::runtime_error when it is missing; a later call tries again.
void Load() {
  static std::mutex m;
  static bool loaded = false;
  const std::lock_guard<std::mutex> lock(m);
  if (loaded) return;
  dlerror();
  void* lib = dlopen(QX_HWY_SONAME, RTLD_NOW | RTLD_LOCAL);
  void* chosen = lib ? dlsym(lib, "_ZN3hwy15GetChosenTargetEv") : nullptr;
  void* supported = lib ? dlsym(lib, "_ZN3hwy16SupportedTargetsEv") : nullptr;
  if (!chosen || !supported) {
    const char* e = dlerror();
    const std::string why = e ? e : "no reason given";
    if (why.find("failed to map segment") != std::string::npos ||
        why.find(std::strerror(ENOMEM)) != std::string::npos)
      throw std::bad_alloc();
    throw std::runtime_error("the vector code's dispatch needs Highway's library " QX_HWY_SONAME
                             ", which did not load (" +
                             why + "); install Debian's libhwy1");
  }
  __atomic_store_n(&qx_hwy_chosen_target, chosen, __ATOMIC_RELEASE);
  __atomic_store_n(&qx_hwy_supported_targets, supported, __ATOMIC_RELEASE);
  loaded = true;
}

}  // namespace

namespace qx::kernels {
void LoadDispatch() { Load(); }
}  // namespace qx::kernels

extern "C" {
__attribute__((visibility("hidden"))) void* QxHwyResolveChosenTarget() {
  Load();
  return reinterpret_cast<void* (*)()>(qx_hwy_chosen_target)();
}
__attribute__((visibility("hidden"))) std::int64_t QxHwyResolveSupportedTargets() {
  Load();
  return reinterpret_cast<std::int64_t (*)()>(qx_hwy_supported_targets)();
}
}

// hwy::GetChosenTarget() and hwy::SupportedTargets() by their symbols: neither takes an argument,
// so a jump leaves the call as the caller made it.
asm(".pushsection .text\n"
    ".globl _ZN3hwy15GetChosenTargetEv\n.hidden _ZN3hwy15GetChosenTargetEv\n"
    ".type _ZN3hwy15GetChosenTargetEv,@function\n"
    "_ZN3hwy15GetChosenTargetEv:\n  jmp *qx_hwy_chosen_target(%rip)\n"
    ".size _ZN3hwy15GetChosenTargetEv,.-_ZN3hwy15GetChosenTargetEv\n"
    ".globl _ZN3hwy16SupportedTargetsEv\n.hidden _ZN3hwy16SupportedTargetsEv\n"
    ".type _ZN3hwy16SupportedTargetsEv,@function\n"
    "_ZN3hwy16SupportedTargetsEv:\n  jmp *qx_hwy_supported_targets(%rip)\n"
    ".size _ZN3hwy16SupportedTargetsEv,.-_ZN3hwy16SupportedTargetsEv\n"
    ".popsection\n");
