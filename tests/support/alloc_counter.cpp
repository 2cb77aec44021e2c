#include "support/alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// Kept in its own file: seen inline beside the callers, the compiler takes
// the malloc/free pair for a mismatched new/delete.
namespace {
std::atomic<long> g_allocations{0};
thread_local long t_allocations = 0;
// Plain thread-local integer: the C heap is entered before and during
// thread start-up, where nothing that allocates may run.
thread_local long t_heap_calls = 0;
} // namespace

long bench::AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }
long bench::ThreadAllocationCount() { return t_allocations; }
long bench::ThreadHeapCallCount() { return t_heap_calls; }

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

// The C heap, counted and handed on to glibc's own implementation, which
// stays reachable under these names whatever the program defines.
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* __libc_realloc(void* p, std::size_t n);
void* __libc_memalign(std::size_t alignment, std::size_t n);

void* malloc(std::size_t n) {
  ++t_heap_calls;
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
  ++t_heap_calls;
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
  ++t_heap_calls;
  return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  ++t_heap_calls;
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  ++t_heap_calls;
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr && n != 0) {
    return ENOMEM;
  }
  *out = p;
  return 0;
}
}
