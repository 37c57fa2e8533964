/*
 * Compares, shifts and prints boundary timecodes, and keeps two forms of a path: the text as given
 * and the form this machine reaches it by. Building a CJobPath maps the text through ToLocal.
 * SetLocalPath later takes a new file name and rebuilds the given text around it, and LocalFile
 * maps what is held once more when a file on this machine is wanted.
 */
#include "jobs/model/QvnPath.h"

#include <cstdio>
#include <ostream>

#include "platform/paths/paths.h"
#include "toolbox/timecode/TimeCode.h"

namespace QvnJob {

bool Differ(const Timecode& a, const Timecode& b) {
  return a.GetFieldCount() != b.GetFieldCount() || a.Date() != b.Date();
}

Timecode AddFields(const Timecode& t, int32_t n) {
  Timecode r = t;
  r.SetFieldCount(t.GetFieldCount() + n);
  // Null dates and the "now" and "no end" markers stay put: a total of 3 moved by 10 would become
  // 13 and pass HasValidDate as a real date.
  if (t.HasValidDate()) r.SetDate(t.Date() + n);
  return r;
}

std::string ToLogText(const Timecode& t, int32_t videoSystem) {
  if (t.HasValidDate()) {
    char text[TcDate::kTextLength + 8] = {};
    t.Date().ToString(text, static_cast<int>(sizeof text));
    return text;
  }
  switch (t.GetFieldCount()) {
    case Timecode::kShortRef: return "--ShortRef--";
    case Timecode::kShortOut: return "--ShortOut--";
    case Timecode::kShortIn: return "--ShortIn--";
    case Timecode::kUndefined: return "--undefined--";
    default: break;
  }
  // Other negative counts stop here, since the unsigned cast below would turn them into huge
  // positions.
  if (t.GetFieldCount() < 0) return "--undefined--";
  const CTimeCode tc(static_cast<unsigned>(t.GetFieldCount()), VrkTbx::ClampVideoSystem(videoSystem));
  int days = 0, h = 0, m = 0, s = 0, f = 0;
  tc.GetDHMSF(days, h, m, s, f);
  char text[48];
  std::snprintf(text, sizeof text, "%02dh%02dm%02ds%02d", h, m, s, f);
  return text;
}

}  // namespace QvnJob

CJobPath::CJobPath(const std::string& path) : m_path(path), m_localPath(path) {
  m_localPath = ToLocal(path);
}

std::string CJobPath::ToLocal(const std::string& path) {
  const bool drive = path.size() > 2 && path[1] == ':';
  const bool unc = path.size() > 2 && path[0] == '\\' && path[1] == '\\';
  if (!drive && !unc) return path;
  // The raw text of a path the mapping refuses would name a place below the
  // working folder: such a path has no local form.
  try {
    return qvn::platform::MapRequestPathText(path);
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string CJobPath::FolderOf(const std::string& path) {
  // The separator is cut too: "D:\in\a.mxf" gives "D:\in", and a bare name gives an empty text.
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string CJobPath::LocalFile() const {
  const std::string& named = m_localPath.empty() ? m_path : m_localPath;
  if (named.empty() || named.rfind("ftp://", 0) == 0) return std::string();
  // Maps again because SetLocalPath stores its text unmapped.
  return ToLocal(named);
}

std::string CJobPath::GetFileName() const {
  const auto slash = m_path.find_last_of("/\\");
  return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

void CJobPath::SetLocalPath(const std::string& localPath) {
  // Must be read before m_localPath is overwritten, as the test below compares the old folder with
  // the new one.
  const std::string localFolder = FolderOf(m_localPath);
  m_localPath = localPath;
  if (m_path.empty()) {
    m_path = localPath;
    return;
  }
  // A file made in this machine's form of the given folder (a share's
  // mount point, a drive's folder) is named in the given form: the folder
  // as the request gave it, the name as made.
  if (!localFolder.empty() && FolderOf(localPath) == localFolder && GetFolder() != localFolder) {
    // With "\\srv\share\a.mxf" held as "/mnt/share/a.mxf", a new "/mnt/share/b.mxf" gives
    // "\\srv\share\b.mxf".
    const auto pslash = m_path.find_last_of("/\\");
    m_path = m_path.substr(0, pslash + 1) + localPath.substr(localPath.find_last_of("/\\") + 1);
    return;
  }
  // A drive path set on a share path keeps the share's folder and takes the new name; m_path[0]
  // exists because an empty path returned above.
  if (localPath.size() > 2 && localPath[1] == ':' && m_path[0] == '\\') {
    const auto slash = localPath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
    const auto pslash = m_path.find_last_of("/\\");
    m_path = (pslash == std::string::npos ? std::string() : m_path.substr(0, pslash + 1)) + name;
    return;
  }
  m_path = localPath;
}

std::ostream& operator<<(std::ostream& out, const CDestPath& p) { return out << p.Text(); }
std::ostream& operator<<(std::ostream& out, const CSourceFile& f) { return out << f.Text(); }
