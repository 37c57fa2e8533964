#pragma once

// The optional smart-rendering library "Splicer", loaded once per process
// from the plug-in folders; absent, its functions are null and rendering goes
// on without it.

#include <memory>

#include "platform/plugin/LoadedModule.h"

class CSplicerLoader {
 public:
  using CreateFn = void* (*)(void* first, void* second);
  using DeleteFn = int (*)(void* transcoder);

  CSplicerLoader();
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

// The process-wide loader, made on the first call.
std::shared_ptr<CSplicerLoader> GetSplicerLoader();

// A smart transcoder made by the library, null when it is not bound or makes
// none; its deleter keeps the loader (and so the library) alive.
std::shared_ptr<void> CreateSmartTranscoder(void* first, void* second);
