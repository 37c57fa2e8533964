#pragma once

// Encoder libraries, each loaded once by its file name from the loader's
// plug-in folders and kept while the loader lives.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/plugin/LoadedModule.h"

class CEncoderDllLoader {
 public:
  // FOLDERS: where the libraries are looked for, in order (empty: the
  // process's plug-in folders).
  explicit CEncoderDllLoader(std::vector<std::filesystem::path> folders = {});
  // The process's loader, over the process's plug-in folders, for the
  // transcoder modules made without a loader of their own.
  static CEncoderDllLoader& Instance();
  ~CEncoderDllLoader();
  CEncoderDllLoader(const CEncoderDllLoader&) = delete;
  CEncoderDllLoader& operator=(const CEncoderDllLoader&) = delete;
  // The module of the installed plug-in `name` (a bare name; a Windows
  // ".dll" name stands for its ".so") with the encoder entry points it has;
  // null with `error` set when it cannot be loaded. Only a successful load
  // is cached.
  const qvn::platform::plugin::LoadedModule* Get(const std::string& name, std::string& error);
  // Loads done so far (for tests: a cached name never loads again).
  long LoadCount() const;

 private:
  const std::vector<std::filesystem::path> m_folders;
  mutable std::mutex m_lock;
  std::map<std::string, std::unique_ptr<qvn::platform::plugin::LoadedModule>> m_modules;
  long m_loads = 0;
};
