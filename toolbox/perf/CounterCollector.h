#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VRK::CounterCollector {

// What a collector tells about one of its counters: pointers to texts that
// live as long as the collector.
struct SCounterInfo {
  const wchar_t* pwszDisplayName = nullptr;
  const wchar_t* pwszShortName = nullptr;
  const wchar_t* pwszUnit = nullptr;
};

// Thrown by collectors.
class ICounterCollectorError {
 public:
  virtual const std::wstring& GetMessage() const = 0;
  virtual int32_t GetErrorCode() const = 0;
  virtual ~ICounterCollectorError() = default;
};

// A set of counters sampled together.
class ICounterCollector {
 public:
  // Takes one sample of every counter added.
  virtual void Collect() = 0;
  // The counter at nIndex with its last sampled value as text; false when
  // nIndex is not below the number of counters.
  virtual bool GetValue(size_t nIndex, SCounterInfo& info, std::wstring& sValue) = 0;
  virtual void AddCounter(int nCounterType) = 0;
  virtual ~ICounterCollector() = default;
};

}  // namespace VRK::CounterCollector
