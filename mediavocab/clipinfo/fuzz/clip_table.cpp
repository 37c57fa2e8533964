// Any text as a server clip table record: parsed and read into a clip
// information; what the record then writes must parse as a record again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediavocab/clipinfo/ClipTable.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  VrkMXFInfoEx info;
  if (!VrkMXFInfoEx::LoadFromCClipXmlString(text, info)) return 0;
  const std::string again = info.BuildServerClipXml(1920, 1080, (size & 1) != 0, "000123B.CLP");
  VrkMXFInfoEx back;
  if (!VrkMXFInfoEx::LoadFromCClipXmlString(again, back)) std::abort();
  return 0;
}
