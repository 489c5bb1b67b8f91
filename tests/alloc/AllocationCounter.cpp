// The replaced global allocation functions, in a file of their own so that the compiler cannot
// inline them into the code that allocates and frees.
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
std::atomic<long> live{0};
std::atomic<long> countdown{-1};  // the allocation that finds it at 0 fails; negative: none

// With countdown at 2, two calls lower it to 1 and 0 and return false, the third finds 0 and
// returns true, and the -1 it leaves lets later ones through. Threads that pass the load together
// are told apart by fetch_sub: one gets the 0, so one fails.
bool Fails() { return countdown.load() >= 0 && countdown.fetch_sub(1) == 0; }

void* Counted(void* p) {
  if (p) live.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void* Allocate(std::size_t n) {
  // Counted before the failure check, so a refused request raises allocations but not live.
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (Fails()) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure, so at least one byte is
  // asked for.
  return Counted(std::malloc(n ? n : 1));
}
void* AllocateAligned(std::size_t n, std::align_val_t a) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (Fails()) return nullptr;
  const std::size_t al = static_cast<std::size_t>(a);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 20 bytes at 16
  // become 35 / 16 * 16 = 32.
  return Counted(std::aligned_alloc(al, (n + al - 1) / al * al));
}
void Free(void* p) {
  // Deleting null is legal and must not lower live.
  if (!p) return;
  live.fetch_sub(1, std::memory_order_relaxed);
  // free takes blocks from both malloc and aligned_alloc, so every form of delete can end here.
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }

long qxalloc::Allocations() { return allocations.load(); }
long qxalloc::LiveBlocks() { return live.load(); }
void qxalloc::FailAllocationAfter(long n) { countdown = n; }
