#pragma once

namespace bench {

// Number of operator new calls in the process so far. Linking
// alloc_counter.cpp replaces the global operator new to count them.
long _AllocationCount();

} // namespace bench
