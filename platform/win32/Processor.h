#pragma once

#include <cstdint>
#include <string_view>

namespace qvn::platform {

// Processors this process may run on (its affinity mask, else the online
// count); at least 1.
unsigned ProcessorCount();

// Clock rate of the first processor in MHz from /proc/cpuinfo ("cpu MHz"),
// 0 when the system does not tell.
uint32_t ProcessorMHz();
// The same from the text of a cpuinfo file.
uint32_t ParseCpuMHz(std::string_view cpuinfo);

struct CpuidLeaf1 {
  uint32_t signature = 0;  // EAX: stepping, model, family
  uint32_t features = 0;   // EDX feature bits (23 MMX, 25 SSE, 26 SSE2, 28 HTT)
  uint32_t ecxFeatures = 0;  // ECX feature bits (0 SSE3, 9 SSSE3)
  uint32_t ebx = 0;          // EBX: bits 23..16 logical processors per package
};
// Both 0 where the processor has no CPUID instruction.
CpuidLeaf1 ReadCpuidLeaf1();

}  // namespace qvn::platform
