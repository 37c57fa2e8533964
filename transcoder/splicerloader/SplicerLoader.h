#pragma once

// The optional smart-rendering library "Splicer", loaded once by its loader
// from the loader's plug-in folders; absent, its functions are null and
// rendering goes on without it.

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/plugin/LoadedModule.h"

class CSplicerLoader {
 public:
  using CreateFn = void* (*)(void* first, void* second);
  using DeleteFn = int (*)(void* transcoder);

  // From FOLDERS in order (empty: the process's plug-in folders).
  explicit CSplicerLoader(const std::vector<std::filesystem::path>& folders = {});
  virtual ~CSplicerLoader();
  CSplicerLoader(const CSplicerLoader&) = delete;
  CSplicerLoader& operator=(const CSplicerLoader&) = delete;

  bool IsLoaded() const { return m_library != nullptr; }
  CreateFn GetCreateFunction() const { return m_create; }
  // The library's result; 0 without calling anything when not bound.
  int DeleteSmartTranscoder(void* transcoder) const;

 private:
  std::unique_ptr<qvn::platform::plugin::LoadedModule> m_library;
  CreateFn m_create = nullptr;
  DeleteFn m_delete = nullptr;
};

// The process's loader, over the process's plug-in folders, made on the
// first call (for the edit renders given no loader).
std::shared_ptr<CSplicerLoader> GetSplicerLoader();

// A smart transcoder made by LOADER's library, null when it is not bound or
// makes none; its deleter keeps the loader (and so the library) alive.
std::shared_ptr<void> CreateSmartTranscoder(const std::shared_ptr<CSplicerLoader>& loader, void* first, void* second);
