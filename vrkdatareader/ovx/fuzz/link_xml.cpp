// Clip-link files from outside.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "vrkdatareader/ovx/OvxClipLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_ovx_link_" + std::to_string(getpid()) + ".xml";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  OvxLinkFile link;
  if (ParseOvxLinkXml(path, link) == 0) link.IsComplete();
  std::remove(path.c_str());
  return 0;
}
