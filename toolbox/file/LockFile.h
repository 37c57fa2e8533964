#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/win32/Thread.h"

// Waits and periods of a CLockFile; tests shorten them.
struct CLockFileTiming {
  std::chrono::milliseconds retryPeriod{100};
  // The holder rewrites its lock file this often; a lock file that has not
  // changed for staleAfterRenewals periods (and a whole cycle of attempts)
  // belongs to a dead or cut-off holder.
  std::chrono::milliseconds renewPeriod{1000};
  int staleAfterRenewals = 3;
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: really sleep
};

// An inter-process lock for storage that several machines share: the file
// "<path>.mutex" beside the protected path. The file holds an owner token and
// a renewal count that the holder rewrites while it holds the lock. A waiter
// breaks a lock only when the file has not been renewed (unless the policy is
// 1, "LeaveIndefinitely"); Release deletes the file only while it is still
// ours.
class CLockFile {
 public:
  static constexpr int kLeaveIndefinitely = 1;

  CLockFile(const char* pszPath, int nPolicy, uint32_t dwTimeoutMs, const char* pszLockId);
  CLockFile(const char* pszPath, int nPolicy, uint32_t dwTimeoutMs, const char* pszLockId,
            const CLockFileTiming& timing);
  ~CLockFile();
  CLockFile(const CLockFile&) = delete;
  CLockFile& operator=(const CLockFile&) = delete;

  // 0: held, 1: not taken.
  int Acquire();
  // 0, or 2 when the lock file cannot be deleted (or is no longer ours).
  int Release();

  bool IsHeld() const { return m_bHeld; }
  const std::string& GetLockFileName() const { return m_sLockFile; }
  const std::string& GetToken() const { return m_sToken; }

 private:
  struct State {
    std::string content;
    uint64_t ino = 0;
    int64_t mtimeNs = 0;
    bool operator==(const State&) const = default;
  };
  enum class Create { Taken, Exists, Failed };

  Create TryCreate(int& nError);
  // The content and identity of the file at sPath; empty when it cannot be opened.
  static std::optional<State> ObserveFile(const std::string& sPath);
  std::optional<State> Observe() const;
  bool RemoveIf(const std::function<bool(const State&)>& isExpected, int& nError);
  void Sleep(std::chrono::milliseconds d) const;
  void StartRenewing();
  void StopRenewing();
  void RenewLoop();
  std::string Content(uint64_t nCount) const;

  std::string m_sLockId;
  std::string m_sPath;
  std::string m_sLockFile;
  int m_nPolicy;
  uint32_t m_dwAttemptsPerCycle;
  CLockFileTiming m_timing;
  std::string m_sToken;
  bool m_bHeld = false;

  std::mutex m_renewMutex;
  std::condition_variable m_renewCv;
  bool m_bStopRenew = false;
  qvn::platform::Thread m_renewer;
};
