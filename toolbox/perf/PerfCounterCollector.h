#pragma once

#include "toolbox/perf/CounterCollector.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VRK::PerfCounterCollector {

class IPerfCounterCollectorError : public CounterCollector::ICounterCollectorError {};

class CPerfCounterCollectorError : public CounterCollector::CMessageError<IPerfCounterCollectorError> {
 public:
  using CMessageError::CMessageError;
};

// Where the figures come from; tests point these at a tree of their own.
struct SPerfCounterSources {
  std::filesystem::path procRoot = "/proc";
  std::filesystem::path sysRoot = "/sys";
  std::string process = "self";  // the folder of the process below procRoot
  // Seconds on a monotonic clock, the time base of the "/sec" and process "%"
  // counters; the steady clock when empty.
  std::function<double()> clock;
};

// One row of the fixed table of counter types (numbers 0 to 50).
struct SCounterType {
  int nNumber;
  std::wstring sDisplayName;
  std::wstring sShortName;
  std::wstring sPath;  // the Windows counter path the type stands for, for messages
  std::wstring sUnit;
  int nWidth;
  int nPrecision;
};

// The row of nCounterType, or null for an unknown number.
const SCounterType* FindCounterType(int nCounterType);

// Figures of the own process and of the machine, chosen by counter type. The
// Windows counters of the table are computed from the closest Linux figures;
// the table in the source says which figure each type reads.
class CPerfCounterCollector : public CounterCollector::ICounterCollector {
 public:
  CPerfCounterCollector();
  explicit CPerfCounterCollector(SPerfCounterSources sources);
  ~CPerfCounterCollector() override;
  CPerfCounterCollector(const CPerfCounterCollector&) = delete;
  CPerfCounterCollector& operator=(const CPerfCounterCollector&) = delete;

  void Collect() override;
  bool GetValue(size_t nIndex, CounterCollector::SCounterInfo& info, std::wstring& sValue) override;
  void AddCounter(int nCounterType) override;

  // The last collected value of the counter at nIndex (not-a-number when it
  // could not be read or the index is out of range).
  double GetLastValue(size_t nIndex) const;
  // Network interfaces in the order of the NIC numbers.
  const std::vector<std::string>& GetNetworkInterfaces() const;
  unsigned GetProcessorCount() const;

 private:
  struct State;
  std::unique_ptr<State> m_pState;
};

}  // namespace VRK::PerfCounterCollector
