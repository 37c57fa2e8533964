#pragma once

// Empties the caches of loaded key-mix files that the key-mix effect
// libraries keep beyond their effect objects. Each library is reached by its
// bare name in the mixer's effect folders, which finds the copy the effects
// loaded, and stays loaded until its flusher ends.

#include <log4cxx/logger.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/plugin/LoadedModule.h"

namespace CacheFlusher {

class ICacheFlusher {
 public:
  virtual ~ICacheFlusher() = default;
  virtual void FlushCache() = 0;
};

namespace Internal {

// One library's flush.
class IEffectCacheFlusher {
 public:
  virtual ~IEffectCacheFlusher() = default;
  // Binds the library on first use, then calls its export; throws
  // std::runtime_error when either fails (the next call binds again).
  virtual void Flush() = 0;
};

using FlushFn = void (*)();

// The shared binding: the library by name and its flush export.
class CEffectCacheFlusher : public IEffectCacheFlusher {
 public:
  CEffectCacheFlusher(const CEffectCacheFlusher&) = delete;
  CEffectCacheFlusher& operator=(const CEffectCacheFlusher&) = delete;
  ~CEffectCacheFlusher() override;
  void Flush() override;

 protected:
  // FOLDERS: where the library is looked for, in order (empty: the process's
  // plug-in folders).
  CEffectCacheFlusher(const char* library, const char* exportName, const char* flushFailed,
                      std::vector<std::filesystem::path> folders);

 private:
  void Bind();

  const char* m_library;
  const char* m_export;
  const char* m_flushFailed;
  const std::vector<std::filesystem::path> m_folders;
  std::unique_ptr<qvn::platform::plugin::LoadedModule> m_hLibrary;
  FlushFn m_pFlush = nullptr;
};

// "Keyblend.dll", "FlushKMCache".
class CKmCacheFlusher : public CEffectCacheFlusher {
 public:
  explicit CKmCacheFlusher(std::vector<std::filesystem::path> folders);
};

// "KeyblendTr.dll", "FlushKMTCache".
class CKmtCacheFlusher : public CEffectCacheFlusher {
 public:
  explicit CKmtCacheFlusher(std::vector<std::filesystem::path> folders);
};

}  // namespace Internal

class CCacheFlusher : public ICacheFlusher {
 public:
  CCacheFlusher(log4cxx::LoggerPtr logger, std::shared_ptr<Internal::IEffectCacheFlusher> kmFlusher,
                std::shared_ptr<Internal::IEffectCacheFlusher> kmtFlusher);
  // Both caches, key-mix first; failures are logged, never thrown.
  void FlushCache() override;

 private:
  log4cxx::LoggerPtr m_logger;
  std::shared_ptr<Internal::IEffectCacheFlusher> m_kmFlusher;
  std::shared_ptr<Internal::IEffectCacheFlusher> m_kmtFlusher;
};

}  // namespace CacheFlusher
