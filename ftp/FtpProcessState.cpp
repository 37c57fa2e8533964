#include "ftp/FtpProcessState.h"

#include <atomic>
#include <mutex>

namespace ftpstate {
namespace {

std::atomic<bool> g_recoveryAllowed{true};
std::atomic<bool> g_defaultPassive{true};

std::atomic<uint32_t> g_rpcRequests{0};

std::mutex g_timingsLock;
FtpTimings g_timings;

}  // namespace

void SetRecoveryAllowed(bool allowed) { g_recoveryAllowed = allowed; }
bool RecoveryAllowed() { return g_recoveryAllowed; }

void SetDefaultPassive(bool passive) { g_defaultPassive = passive; }
bool DefaultPassive() { return g_defaultPassive; }

void SetDefaultTimings(const FtpTimings& timings) {
  std::lock_guard lock(g_timingsLock);
  g_timings = timings;
}

FtpTimings DefaultTimings() {
  std::lock_guard lock(g_timingsLock);
  return g_timings;
}

uint32_t NextRpcRequestNumber() { return ++g_rpcRequests; }

}  // namespace ftpstate
