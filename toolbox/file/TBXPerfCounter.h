#pragma once

#include <cstdint>
#include <memory>

// 32 slots of performance-counter values; a caller stamps a slot at each step
// it wants to time and asks for the seconds between two slots.
class CTBXPerfCounter {
 public:
  static constexpr int kSlots = 32;
  CTBXPerfCounter();
  virtual ~CTBXPerfCounter();

  // Stores the current counter into the slot (ignored outside 0..31).
  void Stamp(int nSlot);
  void Set(int nSlot, int64_t nValue);
  // (value[to] - value[from]) / counter frequency; 0 for a slot outside 0..31.
  double GetElapsed(int nFrom, int nTo) const;

 private:
  std::unique_ptr<int64_t[]> m_pValues;
};
