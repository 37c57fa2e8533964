/*
 * Serves the setting from one atomic flag, so threads can read and overwrite it without a lock.
 */
#include "vrkdatareader/Vrk_QuickTime/QTSettings.h"

#include <atomic>

#include "mediavocab/settings/MachineSettings.h"

bool ReadCheckQTRefWriteSetting() { return qvn::settings::CheckQtRefWrite(); }

namespace {
// The local static is initialised once, even when threads race to it.
std::atomic<int>& Flag() {
  static std::atomic<int> flag{ReadCheckQTRefWriteSetting() ? 1 : 0};
  return flag;
}
}  // namespace

bool CheckQTRefWrite() { return Flag().load() != 0; }
void SetCheckQTRefWrite(bool bValue) { Flag().store(bValue ? 1 : 0); }
