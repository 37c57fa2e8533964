// The P2 clip XML parser over arbitrary bytes written to a private file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vrkdatareader/p2/P2Readers.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz-p2") + "/0001AB.XML";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CP2XMLParser p;
  if (p.OpenXmlFile(path) == 0) p.GetVideoFormat();
  return 0;
}
