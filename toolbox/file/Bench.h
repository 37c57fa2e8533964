#pragma once

#include <cstdint>

// The toolbox's performance counter: a monotonic tick count and its rate.
int64_t TbxQueryPerformanceCounter();
int64_t TbxQueryPerformanceFrequency();

// A stopwatch over the performance counter; the times are the caller's.
class CBench {
 public:
  CBench();
  // A counter of another rate (ticks per second); 0 makes every conversion 0.
  explicit CBench(int64_t nFrequency);
  virtual ~CBench() = default;

  void Start(int64_t& nTime) const;
  // Replaces nTime (from Start) by the ticks elapsed since.
  void Stop(int64_t& nTime) const;

  uint32_t TicksToMs(int64_t nTicks) const;
  uint32_t TicksToUs(int64_t nTicks) const;
  uint32_t TicksToNs(int64_t nTicks) const;

 private:
  uint32_t Scale(int64_t nTicks, double dUnitsPerSecond) const;
  int64_t m_nFrequency;
};
