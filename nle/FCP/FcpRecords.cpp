/*
 * Names Final Cut clips and groups, turns Windows paths into what the editing station can open,
 * and replaces output files in one step. A record draws one identifier text when it is built and
 * derives its xmeml ids from it. MapFinalCutPath picks the first configured pair that applies and
 * hands a "Default" pair to LocalRootUrl; percent-encoding is a separate step left to the caller.
 * The tick sequence behind the identifiers is the only changing state shared between calls, and it
 * has its own lock.
 */
#include "nle/FCP/FcpRecords.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "mediavocab/clipinfo/NameConversions.h"
#include "platform/mxf/MxfDictionary.h"
#include "jobs/model/NLEStatus.h"
#include "platform/paths/paths.h"
#include "toolbox/file/ReplaceFile.h"

namespace nle_fcp {
namespace {

// The system tick's sequence, one for the process.
std::mutex g_tickLock;
uint32_t g_lastTick = 0;
bool g_anyTick = false;

uint32_t SystemSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

uint32_t SystemTicks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass as
// below 0x80.
bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

// Seconds fill the first group; the tick follows with its low half before its high half. Seconds
// 0x65A0B1C2 and tick 0x00012345 give 65A0B1C2-2345-0001-060E-2B347F7F2A80.
std::string NewIdText(const IdClock& clock) {
  const uint32_t seconds = clock.seconds ? clock.seconds() : SystemSeconds();
  uint32_t tick;
  if (clock.ticks) {
    tick = clock.ticks();
  } else {
    std::lock_guard<std::mutex> lock(g_tickLock);
    tick = SystemTicks();
    // A second call in the same millisecond takes the last tick plus one: after 5000, a clock
    // still at 5000 gives 5001. g_anyTick lets the first tick pass unchanged, even 0.
    if (g_anyTick && tick <= g_lastTick) tick = g_lastTick + 1;
    g_lastTick = tick;
    g_anyTick = true;
  }
  unsigned char b[16] = {
      static_cast<unsigned char>(seconds >> 24), static_cast<unsigned char>(seconds >> 16),
      static_cast<unsigned char>(seconds >> 8),  static_cast<unsigned char>(seconds),
      static_cast<unsigned char>(tick >> 8),     static_cast<unsigned char>(tick),
      static_cast<unsigned char>(tick >> 24),    static_cast<unsigned char>(tick >> 16)};
  std::copy(Vrk_Mxf::Dictionary::kMaterialNumberTail.begin(), Vrk_Mxf::Dictionary::kMaterialNumberTail.end(), b + 8);
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string EncodePathUrl(const std::string& path) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(path.size());
  // Works on the encoder's output and leaves "%" alone, so finished escapes are not escaped again;
  // "#" becomes "%23" and "[" becomes "%5b".
  for (char c : qvn::clipinfo::PercentEncode(path)) {
    if (c == '#' || c == '?' || c == '[' || c == ']') {
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// With root "/Volumes/Media/" the anchor is "\Media\", so "D:\Media\clips\a.mxf" becomes
// "file:/Volumes/Media/clips/a.mxf"; "D:\x\a.mxf" holds no anchor and becomes
// "file:/Volumes/Media/a.mxf". An empty root gives no URL but the path itself, turned to ASCII
// where needed.
std::string LocalRootUrl(const std::string& root, const std::string& windowsPath) {
  if (root.empty()) return IsAscii(windowsPath) ? windowsPath : qvn::clipinfo::ToAsciiName(windowsPath);
  std::string anchor;
  const bool uncPath = windowsPath.rfind("\\\\", 0) == 0;
  const bool noAnchor = uncPath && (root.size() < 2 || windowsPath.size() <= 3);
  if (!noAnchor && root.size() > 1) {
    std::string trimmed = root.substr(0, root.size() - 1);
    const std::size_t slash = trimmed.rfind('/');
    if (slash != std::string::npos) {
      std::string component = trimmed.substr(slash + 1);
      if (!component.empty() && component.back() == '/') component.pop_back();
      if (!component.empty()) anchor = "\\" + component + "\\";
    }
  }
  std::string url = "file:" + Slashed(root);
  if (url.back() != '/') url += '/';
  std::size_t tail = std::string::npos;
  if (!anchor.empty()) {
    // The last occurrence counts. The match needs backslashes and the same letter case, so the
    // path must come in before its separators are changed.
    const std::size_t at = windowsPath.rfind(anchor);
    if (at != std::string::npos) tail = at + anchor.size();
  }
  if (tail == std::string::npos) {
    std::size_t sep = windowsPath.rfind('\\');
    if (sep == std::string::npos) sep = windowsPath.rfind('/');
    tail = sep == std::string::npos ? 0 : sep + 1;
  }
  return url + Slashed(windowsPath.substr(tail));
}

bool IsFinalCutFileFormat(int32_t f) { return f == 2 || f == 3 || f == 4 || f == 9 || f == 11; }
bool IsFinalCutTargetFormat(qvn::media::WrapperType t) {
  using qvn::media::WrapperType;
  return t == WrapperType::kMxfXdcam || t == WrapperType::kQuickTime || t == WrapperType::kQuickTimeReference || t == WrapperType::kAvidOpAtom ||
         t == WrapperType::kMxfOp1a;
}
bool IsFinalCutTargetFormat(qvn::media::WrapperType t, qvn::media::OvxVideoCodec p) {
  using qvn::media::OvxVideoCodec;
  // The picture format is checked first; a listed one still needs a wrapper that the other
  // overload accepts.
  switch (p) {
    case OvxVideoCodec::kMjpeg: case OvxVideoCodec::kImx: case OvxVideoCodec::kDnxhd: case OvxVideoCodec::kProRes: case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI:
    case OvxVideoCodec::kDvcPro50: case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I: case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I:
    case OvxVideoCodec::kXdcamHd:
      return IsFinalCutTargetFormat(t);
    default:
      return false;
  }
}

std::string NormalisedPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    const char d = c == '\\' ? '/' : c;
    // The size test keeps a leading pair, so "\\srv\\media" becomes "//srv/media" and stays a
    // network path.
    if (d == '/' && !out.empty() && out.back() == '/' && out.size() > 1) continue;
    out += d;
  }
  return out;
}

std::string MapFinalCutPath(const std::vector<std::pair<std::string, std::string>>& mappings,
                            const std::string& windowsPath) {
  if (mappings.empty()) return windowsPath;
  const std::string path = NormalisedPath(windowsPath);
  for (const auto& [prefix, target] : mappings) {
    // Ends the search, so pairs listed after "Default" are not tried.
    if (prefix == "Default") return LocalRootUrl(target, windowsPath);
    // A file this machine wrote is named by its local path: the prefix's
    // local form maps it as the prefix itself does.
    std::string local;
    try {
      local = NormalisedPath(qvn::platform::MapWindowsPath(prefix).string());
      // Puts back a closing slash that the local form lacks; without it "/mnt/media" would also
      // match "/mnt/media2".
      if (!prefix.empty() && (prefix.back() == '\\' || prefix.back() == '/') && !local.empty() && local.back() != '/')
        local += '/';
    } catch (const std::exception&) {
      local.clear();  // a prefix this machine cannot reach maps only as it is written
    }
    for (const std::string& from : {NormalisedPath(prefix), local}) {
      if (from.empty() || path.compare(0, from.size(), from) != 0) continue;
      std::string rest = path.substr(from.size());
      // Avoids a double slash: target "/Volumes/Media/" and rest "/a.mxf" give
      // "file:/Volumes/Media/a.mxf".
      if (!target.empty() && target.back() == '/' && !rest.empty() && rest.front() == '/') rest.erase(0, 1);
      return "file:" + target + rest;
    }
  }
  return std::string();
}

void WriteReplacing(const std::string& windowsPath, const std::function<void(const std::string&)>& write) {
  std::error_code ec;
  try {
    const std::filesystem::path target = qvn::platform::MapWindowsPath(windowsPath);
    // The lambda returns true whatever happens in write, so write can report failure only by
    // throwing.
    ec = TbxReplaceFileWith(target.string(), [&](const std::string& temporary) {
      write(temporary);
      return true;
    });
  } catch (const std::exception& e) {
    throw NLEStatus(NLEStatus::kFileWrite, e.what());
  }
  if (ec) throw NLEStatus(NLEStatus::kFileWrite, windowsPath + ": " + ec.message());
}

}  // namespace nle_fcp

// Members are built in declaration order, so idText must stay declared ahead of the two ids made
// from it.
_sFCPNLEInfos::_sFCPNLEInfos(const nle_fcp::IdClock& clock)
    : idText(nle_fcp::NewIdText(clock)), clipId("ID_" + idText), fileId("FILE_" + idText) {}

// The static empty string keeps the returned reference valid for a record without files.
const std::string& _sFCPNLEInfos::MediaPath() const {
  static const std::string kEmpty;
  return videoFileNames.empty() ? kEmpty : videoFileNames.front();
}

_sFCPGroup::_sFCPGroup(const nle_fcp::IdClock& clock) : idText("GROUP_" + nle_fcp::NewIdText(clock)) {}
