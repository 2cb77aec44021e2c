#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Kept in its own file: seen inline beside the callers, the compiler takes
// the malloc/free pair for a mismatched new/delete.
namespace {
std::atomic<long> g_allocations{0};
thread_local long t_allocations = 0;
} // namespace

long bench::_AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }
long bench::_ThreadAllocationCount() { return t_allocations; }

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  ++t_allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
