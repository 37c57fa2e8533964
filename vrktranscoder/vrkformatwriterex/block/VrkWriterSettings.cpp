#include "vrktranscoder/vrkformatwriterex/block/VrkWriterSettings.h"

#include "platform/registry/registry.h"

VrkWriterSettings::VrkWriterSettings() {
  const qvn::platform::Registry registry;
  auto key = registry.OpenKey(qvn::platform::RegHive::LocalMachine, kVrkCommonKey);
  if (!key) return;
  // The id generator's node number: the serial number over 10.
  auto value = key->GetDword(kVrkNodeValue);
  if (value && *value / 10 <= kMaxRegistryNode) nodeNumber = *value / 10;
}
