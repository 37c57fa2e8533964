#pragma once

// The process's encoder libraries, each loaded once by its file name and kept
// until the process ends.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/plugin/LoadedModule.h"

class CEncoderDllLoader {
 public:
  static CEncoderDllLoader& Instance();
  ~CEncoderDllLoader();
  // The module of the installed plug-in `name` (a bare name; a Windows
  // ".dll" name stands for its ".so") with the encoder entry points it has;
  // null with `error` set when it cannot be loaded. Only a successful load
  // is cached.
  const qvn::platform::plugin::LoadedModule* Get(const std::string& name, std::string& error);
  // Loads done so far (for tests: a cached name never loads again).
  long LoadCount() const;

 private:
  CEncoderDllLoader() = default;
  mutable std::mutex m_lock;
  std::map<std::string, std::unique_ptr<qvn::platform::plugin::LoadedModule>> m_modules;
  long m_loads = 0;
};
