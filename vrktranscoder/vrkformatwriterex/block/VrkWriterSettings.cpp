#include "vrktranscoder/vrkformatwriterex/block/VrkWriterSettings.h"

#include "mediavocab/settings/MachineSettings.h"

VrkWriterSettings::VrkWriterSettings() {
  // The id generator's node number: the serial number over 10.
  const auto value = qvn::settings::GlobalSerialNumber();
  if (value && *value / 10 <= kMaxRegistryNode) nodeNumber = *value / 10;
}
