// The toolkit stand-in over arbitrary bytes written to a private file:
// open (through the smallest read window), then every edit unit, sound unit, descriptor and decode-start lookup.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/mxftk/mxftk.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz-mxftk") + "/in.mxf";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  static auto tk = qvn::platform::mxftk::CreateMxfToolkit();
  // The smallest read window, so that units straddle its end.
  qvn::platform::mxftk::OpenParameters params;
  params.values["TrimlockMinimumReadSize"] = 4096;
  auto file = tk->Open(path, params);
  tk->TakeErrors();
  if (!file) return 0;
  file->OperationalPatternName();
  std::vector<uint8_t> bytes;
  const int64_t n = file->EditUnitCount();
  for (int64_t i = 0; i < n && i < 64; ++i) {
    file->ReadEditUnit(i, bytes);
    file->DecodeStartOf(i);
  }
  for (size_t t = 0; t < file->SoundStreamCount() && t < 8; ++t)
    for (int64_t i = 0; i < file->SoundUnitCount(t) && i < 16; ++i) file->ReadSoundUnit(t, i, bytes);
  file->Identifications();
  file->EstimatedDuration();
  file->SourceOrigin();
  return 0;
}
