#include "vrkdatareader/ovxftp/OvxFtpClipUrl.h"

#include <cctype>
#include <string>

namespace VrkDataReader {

bool IsOvxFtpClipUrl(const char* pszPath) {
  if (!pszPath) return false;
  const std::string path(pszPath);
  if (path.size() < 7 || path.compare(0, 6, "ftp://") != 0) return false;
  const std::string rest = path.substr(6);
  if (rest.size() < 12) return false;
  const size_t dot = rest.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = rest.substr(dot);
  if (ext != ".CLP" && ext != ".TRN" && ext != ".DAT") return false;
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  if (rest.compare(slash, 4, "/Seq") == 0) {
    const std::string name = rest.substr(rest.rfind('/') + 1);
    if (name.size() < 7) return false;
    for (int i = 0; i < 6; ++i)
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return name[6] >= 'A' && name[6] <= 'H';
  }
  return rest.compare(slash, 9, "/Id/Louth") == 0;
}

}  // namespace VrkDataReader
