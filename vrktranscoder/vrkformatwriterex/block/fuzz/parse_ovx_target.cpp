// Server targets of outside origin (job requests) through the target parser.
// Input: the first byte picks the settings (clip name, fill-and-key), the
// rest is the target text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vrktranscoder/vrkformatwriterex/block/OvxClipName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const std::string target(reinterpret_cast<const char*>(data + 1), size - 1);
  static const VrkWriterSettings defaults;
  VrkWriterSettings s = defaults;
  s.clipNumber = pick;
  if (pick & 1) s.clipName = target.substr(0, 40);
  if (pick & 2) s.umId = target.substr(target.size() / 2);
  s.fillKeyType = (pick >> 2) & 3;
  s.fillKeyIdA = "A\rB";
  s.fillKeyIdB = target.substr(0, 3);
  OvxTargetParts parts;
  const int r = ParseOvxTarget(parts, target, s, [] { return std::string("FUZZID01"); });
  if (r != 0) return 0;
  // What reaches an FTP command: never a control byte, always ".CLP" last.
  for (char c : parts.clipFile)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  if (parts.clipFile.size() < 4 || parts.clipFile.compare(parts.clipFile.size() - 4, 4, ".CLP") != 0) std::abort();
  if (parts.folder.empty() || (parts.folder.front() != '/' && parts.folder.front() != '\\')) std::abort();
  return 0;
}
