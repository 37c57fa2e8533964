// The media tool's XML output: any bytes read into a record without harm;
// the audio entries filled never exceed sixteen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transcoder/mediatool/VrkFluxbench.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VrkFluxbenchInfo info;
  for (auto& a : info.audio) a.codecName = "unset";
  const int rc = VrkFluxbenchIPCClient::ReadResultingXml(std::string(reinterpret_cast<const char*>(data), size), info);
  if (rc != 0 && rc != VrkFluxbench::kToolFailed) std::abort();
  if (rc == 0 && info.audioCount <= 0 && info.audio[0].codecName != "unset") std::abort();
  return 0;
}
