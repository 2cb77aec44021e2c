#pragma once

namespace bench {

// Number of operator new calls in the process so far. Linking
// alloc_counter.cpp replaces the global operator new to count them.
long AllocationCount();

// operator new calls made on the calling thread so far: what a real-time loop
// allocates, apart from the library's and the middleware's own threads.
long ThreadAllocationCount();

// Calls into the C heap (malloc, calloc, realloc and the aligned forms) made
// on the calling thread so far, operator new's included: the middleware
// grows its payload buffers with these, which operator new never sees.
long ThreadHeapCallCount();

} // namespace bench
