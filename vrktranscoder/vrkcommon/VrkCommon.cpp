/*
 * Gives report handlers their default behaviour and masks passwords in FTP locations found in free
 * text. The masking scan copies characters until it meets "ftp:", then cuts out the host part and
 * passes it on piece by piece. It keeps nothing between calls.
 */
#include "vrktranscoder/vrkcommon/VrkCommon.h"
#include "jobs/metadata/clipinfo/ClipProperties.h"

#include <algorithm>
#include <cctype>

namespace VrkCommon {

const char* FileFormatName(std::int32_t code) { return qvn::clipinfo::GetFormatName(code); }

void IReportHandler::Report(const std::shared_ptr<IReportable>&) {}
void IReportHandler::SetValue(std::int32_t, std::int64_t) {}
void IReportHandler::SetValue(std::int32_t, const std::string&) {}
void IReportHandler::ReportError(const IErrors& error) { Report(kError, error.GetText(), error.GetCode()); }
bool IReportHandler::HandleManageableError(const std::string&, std::int32_t) { return true; }
bool IReportHandler::Query(std::int32_t, std::int32_t) { return true; }

namespace {

bool StartsWithFtp(const std::string& s, std::size_t at) {
  static const char kFtp[] = "ftp:";
  // The subtraction is unsigned, so at must not exceed the size; the scan's loop condition ensures
  // that.
  if (s.size() - at < 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != kFtp[i]) return false;
  return true;
}

// "user:pw@host" -> "user:*****@host"; a part without credentials is kept.
std::string MaskHost(const std::string& part) {
  // The last '@' is the divider, so a password may itself hold one: "u:a@b@h" becomes "u:*****@h".
  const auto at = part.rfind('@');
  if (at == std::string::npos) return part;
  const auto colon = part.find(':');
  // A colon behind the '@' belongs to the host, so "u@h:21" stays whole.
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
    // Each host carries its own credentials: "u:p@h1|h2" becomes "u:*****@h1|h2". The last piece
    // has no bar after it and ends the loop.
    while (true) {
      const auto bar = authority.find('|', start);
      out += MaskHost(authority.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      out += '|';
      start = bar + 1;
    }
    // Scanning resumes at the separator, so a later "ftp:" in the same text is masked too.
    i = end;
  }
  return out;
}

}  // namespace VrkCommon
