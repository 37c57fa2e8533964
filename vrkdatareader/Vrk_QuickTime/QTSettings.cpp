#include "vrkdatareader/Vrk_QuickTime/QTSettings.h"

#include <atomic>

#include "platform/registry/registry.h"

bool ReadCheckQTRefWriteSetting() {
  const qvn::platform::Registry registry;
  auto key = registry.OpenKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  if (!key) return true;
  const auto value = key->GetDataAsDword("CheckQTRefWrite");
  return !value || *value != 0;
}

namespace {
std::atomic<int>& Flag() {
  static std::atomic<int> flag{ReadCheckQTRefWriteSetting() ? 1 : 0};
  return flag;
}
}  // namespace

bool CheckQTRefWrite() { return Flag().load() != 0; }
void SetCheckQTRefWrite(bool bValue) { Flag().store(bValue ? 1 : 0); }
