/*
 * Reads a steady clock in nanoseconds and turns tick differences into rounded 32-bit times. The
 * caller's variable holds the start time until Stop overwrites it with the elapsed ticks, so one
 * CBench can time several spans at once.
 */
#include "toolbox/file/Bench.h"

#include <chrono>

int64_t TbxQueryPerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t TbxQueryPerformanceFrequency() { return 1000000000; }

CBench::CBench() : m_nFrequency(TbxQueryPerformanceFrequency()) {}
CBench::CBench(int64_t nFrequency) : m_nFrequency(nFrequency) {}

void CBench::Start(int64_t& nTime) const { nTime = TbxQueryPerformanceCounter(); }
void CBench::Stop(int64_t& nTime) const { nTime = TbxQueryPerformanceCounter() - nTime; }

// Adding 0.5 before the cast rounds to nearest: 1500000 ticks at 1e9 per second give 1.5 + 0.5, so
// 2 ms.
uint32_t CBench::Scale(int64_t nTicks, double dUnitsPerSecond) const {
  if (m_nFrequency <= 0) return 0;
  double d = static_cast<double>(nTicks) * dUnitsPerSecond / static_cast<double>(m_nFrequency) + 0.5;
  if (d <= 0) return 0;
  // Casting a double beyond the target's range is undefined, so large values saturate; in
  // nanoseconds that happens after about 4.29 seconds.
  if (d >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(d);
}

uint32_t CBench::TicksToMs(int64_t nTicks) const { return Scale(nTicks, 1e3); }
uint32_t CBench::TicksToUs(int64_t nTicks) const { return Scale(nTicks, 1e6); }
uint32_t CBench::TicksToNs(int64_t nTicks) const { return Scale(nTicks, 1e9); }
