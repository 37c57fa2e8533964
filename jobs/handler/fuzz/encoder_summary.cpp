// Encoder profile texts of any content into the summary reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jobs/handler/EncoderProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  EncoderProfileSummary summary;
  const int result = ReadEncoderProfile("", text.c_str(), summary);
  if (result < 1 || result > 3) __builtin_trap();
  return 0;
}
