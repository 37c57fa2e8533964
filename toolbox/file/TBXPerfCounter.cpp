/*
 * Keeps raw counter ticks in a zeroed array, checks slot numbers before touching it, and turns
 * ticks into seconds only when two slots are compared.
 */
#include "toolbox/file/TBXPerfCounter.h"

#include "toolbox/file/Bench.h"

namespace {
bool InRange(int n) { return n >= 0 && n < CTBXPerfCounter::kSlots; }
}  // namespace

CTBXPerfCounter::CTBXPerfCounter() : m_pValues(new int64_t[kSlots]()) {}
CTBXPerfCounter::~CTBXPerfCounter() = default;

void CTBXPerfCounter::Stamp(int nSlot) { Set(nSlot, TbxQueryPerformanceCounter()); }

void CTBXPerfCounter::Set(int nSlot, int64_t nValue) {
  if (InRange(nSlot)) m_pValues[nSlot] = nValue;
}

double CTBXPerfCounter::GetElapsed(int nFrom, int nTo) const {
  if (!InRange(nFrom) || !InRange(nTo)) return 0.0;
  // The difference is taken in whole ticks first, so large counter values lose no precision.
  return static_cast<double>(m_pValues[nTo] - m_pValues[nFrom]) / static_cast<double>(TbxQueryPerformanceFrequency());
}
