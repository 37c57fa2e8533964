#include "vrktranscoder/vrkformatwriterex/datawriters/DataWriterSettings.h"

#include "platform/registry/registry.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

#include <algorithm>

int PriorityToNice(std::int32_t priority) { return std::clamp(-priority * 5, -20, 19); }

DataWriterSettings ReadDataWriterSettings() {
  using qvn::platform::RegHive;
  DataWriterSettings s;
  const qvn::platform::Registry registry;
  if (auto key = registry.OpenKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common")) {
    s.async.maxBackBytes = key->ReadDword("Async Max Back Bytes", s.async.maxBackBytes);
    s.async.maxBufferBytes = key->ReadDword("Async Max Buffer Bytes", s.async.maxBufferBytes);
    s.async.niceValue = PriorityToNice(static_cast<std::int32_t>(key->ReadDword("Async Thread Priority", 0)));
    if (auto wait = key->GetDword("Async Buffer Full Wait Timeout")) {
      s.async.bufferFullWait = std::chrono::milliseconds(*wait);
      LOG4CXX_INFO(WriterLogger(), "Async Buffer Full Wait Timeout reconfigured by registry key : " << *wait);
    }
  }
  if (auto key = registry.OpenKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\VrkEdit Framework")) {
    if (auto v = key->GetDword("TbxWriter MinWr")) s.fileSizes.minWrite = *v;
    if (auto v = key->GetDword("TbxWriter MaxWr")) s.fileSizes.maxWrite = *v;
  }
  return s;
}
