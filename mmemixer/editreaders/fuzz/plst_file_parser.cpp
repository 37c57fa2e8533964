// Reads arbitrary bytes as a playlist file with the recording handler. Reading
// never throws; without a known header and version no call is made and the
// mask stays -1; a reader that ran leaves a mask of at least 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mmemixer/editreaders/PlstFileParser.h"
#include "mmemixer/editreaders/tests/RecordingEditHandler.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qvn::testsupport::FuzzScratchFolder("qvn-plstfuzz") + "/input.plst";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  CRecordingEditHandler handler(1);
  CPlstFileParser parser(&handler);
  parser.Parse(path.c_str());
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool headed = text.find("VRK_PLAYLISTMIXER") != std::string::npos;
  if (!headed && (parser.outputMask != -1 || !handler.calls.empty())) std::abort();
  if (parser.outputMask == -1 && !handler.calls.empty()) std::abort();
  return 0;
}
