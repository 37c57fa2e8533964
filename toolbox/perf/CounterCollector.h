#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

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

// The errors of the collectors and the logger: a fixed message, code -1.
// Interface is the error interface they are thrown as.
template <class Interface>
class CMessageError : public Interface {
 public:
  explicit CMessageError(std::wstring sMessage) : m_sMessage(std::move(sMessage)) {}
  // "A system call to <call> failed unexpectedly with error code <code>".
  CMessageError(const std::wstring& sCall, int32_t nSystemError)
      : m_sMessage(L"A system call to " + sCall + L" failed unexpectedly with error code " +
                   std::to_wstring(nSystemError)) {}

  const std::wstring& GetMessage() const override { return m_sMessage; }
  int32_t GetErrorCode() const override { return -1; }

 private:
  std::wstring m_sMessage;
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
