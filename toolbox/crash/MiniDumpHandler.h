#pragma once

#include "toolbox/crash/MiniDump.h"

#include <cstdint>
#include <map>
#include <string>

// The readable crash report that follows a dump: exception, details, call
// stack, process figures and loaded modules, each line an ERROR of the logger
// "quorvane.core".
void MiniDumpHandler(const MiniDump::ExceptionPointers* pointers, void* arg);

// Pause after the report so that asynchronous appenders drain (1000 ms);
// tests shorten it.
void SetMiniDumpHandlerPause(unsigned milliseconds);

class CMiniDumpHandlerImpl {
 public:
  struct ModuleRecord {
    std::string baseName;
    std::string fullPath;
    uintptr_t baseAddress = 0;
    uintptr_t imageSize = 0;
    uintptr_t entryPoint = 0;
    uint16_t version[4] = {0, 0, 0, 0};
  };

  CMiniDumpHandlerImpl(const MiniDump::ExceptionPointers* pointers, std::string applicationModuleName);
  virtual ~CMiniDumpHandlerImpl() = default;

  void CollectModules();
  void LogExceptionString();
  void LogExceptionDetails();
  void LogCallStack();
  void LogProcessInfo();
  void LogModulesDetails();

  const std::map<uintptr_t, ModuleRecord>& Modules() const { return m_Modules; }
  // The exception line's description for an exception record.
  static std::string DescribeException(const MiniDump::ExceptionRecord& record);
  // The module whose range (both ends included) holds an address, or null.
  const ModuleRecord* FindModule(uintptr_t address) const;

 private:
  std::map<uintptr_t, ModuleRecord> m_Modules;
  int m_ProcessId;
  uint32_t m_ThreadId;
  const MiniDump::ExceptionPointers* m_Pointers;
  std::string m_AppModuleName;
};
