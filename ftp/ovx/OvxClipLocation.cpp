// Clip location search: SITE CMSK (camera mask) and SITE GNFN (next file name).

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "ftp/FtpLog.h"
#include "ftp/ovx/OvxFtpClient.h"

using VrkFtpClient::ClientLog;

namespace {
int LeadingNumber(const std::string& s) {
  int n = 0;
  for (size_t i = 0; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n < 100000000; ++i)
    n = n * 10 + (s[i] - '0');
  return n;
}
}  // namespace

bool COvxFtpClient::IsClipResolved() const {
  size_t end = m_sClipFileName.find_first_of("_.");
  if (end == std::string::npos) return false;
  return m_sClipFileName.find_first_of("?[") >= end;
}

bool COvxFtpClient::ResolveOvxClip(bool bForce) {
  SetCurrentDirectory(m_sClipFolder, false);
  const std::string name = m_sClipFileName;
  size_t stemEnd = name.find_first_of("_.");
  std::string stem = name.substr(0, stemEnd);
  std::string suffix = name.find('_') == std::string::npos ? std::string() : name.substr(name.find('_'));

  std::string candidates;
  if (!stem.empty() && stem[0] == '[') {
    size_t close = stem.find(']');
    if (close != std::string::npos) {
      candidates = stem.substr(1, close - 1);
      stem.erase(0, close + 1);
    } else {
      candidates = stem.substr(1);
    }
  } else {
    size_t digits = 0;
    while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[digits]))) ++digits;
    stem.erase(0, digits);
  }

  bool bCameraGiven = false;  // a set or a single letter, not '?'
  bool bCheckMode = false;
  std::string cameraSet;
  if (!stem.empty() && stem[0] == '[') {
    size_t close = stem.find(']');
    cameraSet = stem.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    bCameraGiven = true;
  } else if (!stem.empty() && stem[0] == '?') {
  } else {
    if (candidates.empty()) {
      bCheckMode = true;
      if (!bForce) return true;
    }
    if (!stem.empty()) cameraSet = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(stem[0]))));
    bCameraGiven = true;
  }
  const bool bGetMode = !bCheckMode;

  char line[512];
  char camera = 'A';
  if (!cameraSet.empty())
    std::snprintf(line, sizeof line, "SITE CMSK %s\r\n", cameraSet.c_str());
  else if (!candidates.empty())
    std::snprintf(line, sizeof line, "SITE CMSK %c\r\n", camera);
  else
    std::snprintf(line, sizeof line, "SITE CMSK ABCDEF\r\n");
  int nCode = 0;
  if (!SendCommand(line, nCode)) return false;
  bool bMaskRefused = nCode != 200;

  size_t candidate = 0;
  int start = candidates.empty() ? LeadingNumber(name) : (candidates[0] - '0') * 100 + 10;
  if (bMaskRefused) candidates.clear();
  int location = start;
  bool bResult = false;

  for (int i = 0; i < 150; ++i) {
    if (location % 100 < 10) location = location - location % 100 + 10;
    if (location > 999) location = 110;
    std::snprintf(line, sizeof line, "SITE GNFN %06d?%s\r\n", location, suffix.c_str());
    std::string reply;
    if (!SendCommand(line, nCode, reply)) break;
    std::string text = reply.size() > 4 ? reply.substr(4) : std::string();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (nCode == 200) {
      int number = LeadingNumber(text);
      if (bGetMode || number == location) {
        m_sClipFileName = text;
        bResult = true;
      } else {
        LOG4CXX_INFO(ClientLog(), "--- Resolved GNFN [" << location << "] returned different location [" << number << "]");
      }
      break;
    }
    if (nCode == 451 && bGetMode) {
      LOG4CXX_INFO(ClientLog(), "--- SITE GNFN returned " << reply);
      std::string next = text;
      size_t sep = next.find_last_of("/\\");
      if (sep != std::string::npos) next.erase(0, sep + 1);
      size_t quote = next.rfind('\'');
      if (quote != std::string::npos) next.erase(quote);
      m_sClipFileName = next;
      int n = LeadingNumber(next);
      if (n == location) {
        LOG4CXX_ERROR(ClientLog(), "*** Clip Location UNCHANGED -> INVALID Clip ID ??");
        break;
      }
      if (candidates.empty()) {
        if (location < start && n >= start) {
          LOG4CXX_INFO(ClientLog(), "*** ALL CLIP LOCATIONS TESTED -> Ovx FULL !?!?");
          break;
        }
        location = n;
        continue;
      }
      if (n / 100 == candidates[candidate] - '0') {
        location = n;
        continue;
      }
      if (++candidate >= candidates.size()) {
        if (bCameraGiven || camera == 'F') break;
        ++camera;
        std::snprintf(line, sizeof line, "SITE CMSK %c\r\n", camera);
        if (!SendCommand(line, nCode)) return false;
        candidate = 0;
      }
      location = (candidates[candidate] - '0') * 100 + 10;
      continue;
    }
    LOG4CXX_INFO(ClientLog(), "*** FAILED to " << (bGetMode ? "Get" : "Check") << " Location - SITE GNFN returned " << reply);
    break;
  }
  return bResult;
}

bool COvxFtpClient::GetFullClipPath(std::string& sPath, bool bForce) {
  sPath = m_sClipServer + m_sClipFolder;
  bool bResult = true;
  if (bForce || !IsClipResolved()) bResult = ResolveOvxClip(bForce);
  sPath += m_sClipFileName;
  return bResult;
}
