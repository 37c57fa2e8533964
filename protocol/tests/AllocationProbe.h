#pragma once

#include <cstddef>

// The largest single allocation through operator new while a probe is alive
// (the test binary replaces the global operator new to record it).
class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  size_t Largest() const;
};
