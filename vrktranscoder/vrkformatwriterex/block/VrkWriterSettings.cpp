#include "vrktranscoder/vrkformatwriterex/block/VrkWriterSettings.h"

#include "platform/registry/registry.h"

VrkWriterSettings::VrkWriterSettings() {
  const qvn::platform::Registry registry;
  auto key = registry.OpenKey(qvn::platform::RegHive::LocalMachine, kVrkCommonKey);
  if (!key) return;
  auto value = key->GetDword(kVrkNodeValue);
  if (value && *value <= kMaxRegistryNode) nodeNumber = *value;
}
