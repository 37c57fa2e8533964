#include "vrktranscoder/vrkcommon/VrkCommon.h"

#include <algorithm>
#include <cctype>

namespace VrkCommon {

const char* FileFormatName(std::int32_t code) {
  switch (code) {
    case 1: return "Vrk MXF";
    case 2: return "MXF OP1a XDCAM";
    case 3: return "QuickTime Movie";
    case 4: return "QuickTime Reference";
    case 5: return "Vrk MXF 2MB";
    case 6: return "Ovx Reference File";
    case 7: return "Vrk MXF 8MB BAVD";
    case 8: return "Vrk MXF 2MB BAVD";
    case 9: return "MXFOPAtom Avid";
    case 10: return "AVI";
    case 11: return "MXF OP1A SMPTE";
    case 12: return "DV RAW";
    case 13: return "DV-DIF";
    case 14: return "MXF P2";
    case 15: return "MPEG Program Stream";
    case 16: return "MPEG Transport Stream";
    case 17: return "MPEG Elementary Streams";
    case 18: return "MP4";
    case 50: return "WAVE";
    case 52: return "MP3";
    case 53: return "AAC";
    case 100: return "Ovx Ftp";
    case 1000: return "Windows Media";
    case 1001: return "Picture";
    case 1002: return "CG Template";
    case 1003: return "KM";
    default: return "Undefined Format";
  }
}

void IReportHandler::Report(const std::shared_ptr<IReportable>&) {}
void IReportHandler::SetValue(std::int32_t, std::int64_t) {}
void IReportHandler::SetValue(std::int32_t, const std::string&) {}
void IReportHandler::ReportError(const IErrors& error) { Report(kError, error.GetText(), error.GetCode()); }
bool IReportHandler::HandleManageableError(const std::string&, std::int32_t) { return true; }
bool IReportHandler::Query(std::int32_t, std::int32_t) { return true; }

namespace {

bool StartsWithFtp(const std::string& s, std::size_t at) {
  static const char kFtp[] = "ftp:";
  if (s.size() - at < 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != kFtp[i]) return false;
  return true;
}

// "user:pw@host" -> "user:*****@host"; a part without credentials is kept.
std::string MaskHost(const std::string& part) {
  const auto at = part.rfind('@');
  if (at == std::string::npos) return part;
  const auto colon = part.find(':');
  if (colon == std::string::npos || colon > at) return part;
  return part.substr(0, colon + 1) + "*****" + part.substr(at);
}

}  // namespace

std::string MaskFtpPassword(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!StartsWithFtp(text, i)) {
      out += text[i++];
      continue;
    }
    out.append(text, i, 4);
    i += 4;
    while (i < text.size() && (text[i] == '/' || text[i] == '\\')) out += text[i++];
    // The authority ends at the next path separator or blank; hosts are split by '|'.
    std::size_t end = i;
    while (end < text.size() && text[end] != '/' && text[end] != '\\' && text[end] != ' ') ++end;
    const std::string authority = text.substr(i, end - i);
    std::size_t start = 0;
    while (true) {
      const auto bar = authority.find('|', start);
      out += MaskHost(authority.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      out += '|';
      start = bar + 1;
    }
    i = end;
  }
  return out;
}

}  // namespace VrkCommon
