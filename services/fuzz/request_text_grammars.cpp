// Timecode and date texts and the request text helpers over arbitrary
// bytes: only request refusals may leave them, an accepted timecode or date
// holds fields in range, and a stripped document still parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/ParsingError.h"
#include "services/RequestText.h"
#include "services/RequestTimecode.h"
#include "toolbox/xmlpp/xmlwrapper.h"

// The first byte modulo 8 picks the helper and the rest is its text: 14 gives 6, the namespace
// stripping. A ParsingError ends the input quietly; another exception leaves the function and ends
// the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (data[0] % 8) {
      case 0:
      case 1: {
        jobsv2::RequestTimecode v;
        jobsv2::ParseTimecodeText(v, text);
        if (v.hours > 23 || v.minutes > 59 || v.seconds > 59 || v.frames > 29 || v.standard > 2) std::abort();
        // In these two cases data[0] % 2 equals the case number, so case 0 passes 0 and case 1
        // passes 1.
        jobsv2::ApplyTimecodeSystem(data[0] % 2, v);
        // Tighter than the check above, which admits frame 29, and possible only now that the
        // system has been applied.
        if (v.videoSystem == 3 && (v.frames > 24 || v.standard == 2)) std::abort();
        break;
      }
      case 2: {
        jobsv2::RequestTimecode v;
        jobsv2::ParseSchemaDate(v, text);
        if (v.year < 1970 || v.month < 1 || v.month > 12 || v.day < 1 || v.day > 31) std::abort();
        break;
      }
      case 3: {
        const std::string rgb = jobsv2::HexColourToRgbText(text);
        if (rgb.rfind("RGB ", 0) != 0) std::abort();
        break;
      }
      case 4: {
        const size_t split = text.find('|');
        const std::string camera = text.substr(0, split);
        // Without a '|' the whole text is the camera and the number is empty; "a|12" gives "a" and
        // "12".
        const std::string number = split == std::string::npos ? "" : text.substr(split + 1);
        // This byte is also the first of the text: 'a' is 97 and gives 485. The range is 0 to
        // 1275.
        const int n = size > 2 ? static_cast<int>(data[1]) * 5 : 0;
        if (jobsv2::BuildQzlClipId(camera, number, n).empty()) std::abort();
        break;
      }
      case 5: {
        std::string path = text, bare;
        jobsv2::NormaliseFolderPath(path);
        if (!path.empty() && path.back() != '/' && path.back() != '\\') std::abort();
        jobsv2::SplitFileNameFolder(path, &text, bare);
        if (bare.find_first_of("\\/") != std::string::npos) std::abort();
        std::string local = text;
        jobsv2::ToLocalText(&local);
        break;
      }
      case 6: {
        const std::string stripped = jobsv2::StripXmlNamespaces(text);
        // Text that comes back unchanged need not be XML, so only a changed one has to load.
        if (stripped != text) {
          MSXMLWrapper2::CXml xml;
          if (!xml.LoadXml(stripped.c_str())) std::abort();
        }
        break;
      }
      default:
        // Bit 3 lies outside the three bits that choose the case: 7 passes false, 15 passes true.
        jobsv2::PrepareXmlFragment("edl", jobsv2::kXsiNamespace, text, (data[0] & 8) != 0);
        break;
    }
  } catch (const jobsv2::ParsingError&) {
  }
  return 0;
}
