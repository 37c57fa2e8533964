#pragma once

// Heap allocations of the process, for benchmarks that ask for none per
// frame. Linking qvn_allocation_count replaces the global operator new and
// delete with counting ones (link it into benchmarks only).

#include <cstdint>

namespace qvn::testsupport {

// operator new calls since the start of the process.
std::uint64_t AllocationCount();

}  // namespace qvn::testsupport
