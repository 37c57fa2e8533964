// Name conversions, hexadecimal UTF-16 fields and "TCInDate" on any bytes:
// no crash, and no converted name can leave its folder.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "mediavocab/clipinfo/NameConversions.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace qvn::clipinfo;
  for (int mode = 0; mode <= 4; ++mode) {
    bool changed = false;
    // The third argument is true for every mode but 3.
    const std::string name = ConvertName(text, mode, mode != 3, changed);
    // The explicit length 3 keeps the NUL in the searched set; without it the string would end
    // after the backslash.
    if (name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) std::abort();
    // Unsigned, because with a signed char the bytes of a multi-byte character would be negative
    // and pass for control characters.
    for (unsigned char c : name) {
      if (c < 0x20) std::abort();
    }
  }
  const std::string cut = TruncateUtf8To64(text);
  if (cut.size() > text.size()) std::abort();
  (void)StripSideFileSuffix(text);
  (void)PathGetFolder(text);
  (void)PathGetFileName(text);
  (void)HexToWideString(text);
  VrkMXFInfoEx info;
  // Here the date element is empty and the input is the long clip name; further down the input is
  // the date text itself.
  info.m_szOtherClipInfosXml = "<Other_Clip_Infos><TCInDate></TCInDate></Other_Clip_Infos>";
  info.SetLongClipName(text);
  const std::tm tm = info.GetTCInDate();
  if (tm.tm_mon < 0 || tm.tm_mon > 11) std::abort();
  VrkMXFInfoEx dated;
  // Escapes only what would open markup. Other bytes can still make the block unreadable, and the
  // month must be in range then too.
  std::string escaped;
  for (char c : text) {
    if (c == '<') escaped += "&lt;";
    else if (c == '&') escaped += "&amp;";
    else escaped += c;
  }
  dated.m_szOtherClipInfosXml = "<Other_Clip_Infos><TCInDate>" + escaped + "</TCInDate></Other_Clip_Infos>";
  const std::tm d = dated.GetTCInDate();
  if (d.tm_mon < 0 || d.tm_mon > 11) std::abort();
  return 0;
}
