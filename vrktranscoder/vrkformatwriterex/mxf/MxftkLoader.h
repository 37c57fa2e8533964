#pragma once

// Start-up of the MXF toolkit for this module and its error log: whether a
// writer's toolkit step left an error, matched by the calling thread and the
// writer's owner id. Every access to the log holds the process mutex
// "MXFTk%08X" (the process id), which every module of the process shares.

#include "platform/mxftk/writer/MxfWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CMXFTKSDKLoader {
 public:
  using LogOpener = std::function<std::shared_ptr<qvn::platform::mxftk::IMxfErrorLog>()>;

  // Made on first use.
  static CMXFTKSDKLoader& Instance();

  explicit CMXFTKSDKLoader(LogOpener opener = qvn::platform::mxftk::OpenErrorLog);
  virtual ~CMXFTKSDKLoader();
  CMXFTKSDKLoader(const CMXFTKSDKLoader&) = delete;
  CMXFTKSDKLoader& operator=(const CMXFTKSDKLoader&) = delete;

  bool IsInitialized() const { return m_bInitialized; }
  // True when an entry of the calling thread (or of OWNERID when not 0) is
  // in the log, or when there is no log; those entries are logged and cleared.
  bool IsError(std::uint64_t ownerId);

  static std::string MutexName();

  class CGlobalMutexLock {
   public:
    explicit CGlobalMutexLock(qvn::platform::mxftk::IProcessMutex* mutex);
    virtual ~CGlobalMutexLock();
    CGlobalMutexLock(const CGlobalMutexLock&) = delete;
    CGlobalMutexLock& operator=(const CGlobalMutexLock&) = delete;

   private:
    qvn::platform::mxftk::IProcessMutex* m_pMutex;
  };

 private:
  void Acquire(const LogOpener& opener);

  std::shared_ptr<qvn::platform::mxftk::IMxfErrorLog> m_pLog;
  bool m_bInitialized = false;
  std::shared_ptr<qvn::platform::mxftk::IProcessMutex> m_pMutex;
};

