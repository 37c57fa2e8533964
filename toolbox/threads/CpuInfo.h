#pragma once

#include <cstdint>

// Processor facts, cached for the process.

// Processors this process may use (at least 1), read once; a count set with
// TbxOverrideProcessorCount takes precedence.
unsigned TbxGetProcessorCount();
// Clock rate in MHz, 0 when unknown (then asked again at the next call).
uint32_t TbxGetProcessorMHz();
// Reads CPUID leaf 1 once (again while the signature is 0) and returns the
// signature (EAX).
uint32_t TbxReadCpuid();
bool TbxHasMMX();   // EDX bit 23
bool TbxHasSSE();   // EDX bit 25
bool TbxHasSSE2();  // EDX bit 26

// Tests: makes TbxHasMMX/TbxHasSSE/TbxHasSSE2 answer from `edxFeatures` (the
// CPUID leaf 1 EDX word) in place of the processor's; Tbx...ClearFeatureOverride
// returns to the processor's answer.
void TbxOverrideFeatures(uint32_t edxFeatures);
void TbxClearFeatureOverride();

// Makes the processor count n, for hosts that limit the workers of their pools;
// 0 returns to the system's count.
void TbxOverrideProcessorCount(unsigned n);
