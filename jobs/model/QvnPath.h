#pragma once

#include <cstdint>
#include <string>

#include "platform/paths/RequestPath.h"
#include "toolbox/datetime/TcDate.h"

namespace QvnJob {

// A boundary position: a field count since midnight, or one of the markers
// below; and a date-timecode (total field count 2 "now", 3 "no end").
class Timecode {
 public:
  static constexpr int32_t kUndefined = -1;
  static constexpr int32_t kShortIn = -2;
  static constexpr int32_t kShortOut = -3;
  static constexpr int32_t kShortRef = -4;

  Timecode() = default;
  explicit Timecode(int32_t fields) : m_fieldCount(fields) {}
  virtual ~Timecode() = default;
  Timecode(const Timecode&) = default;
  Timecode& operator=(const Timecode&) = default;

  virtual int32_t GetFieldCount() const { return m_fieldCount; }
  virtual void SetFieldCount(int32_t n) { m_fieldCount = n; }
  virtual const TcDate& Date() const { return m_date; }
  virtual void SetDate(const TcDate& date) { m_date = date; }

  bool IsDefined() const { return m_fieldCount != kUndefined; }
  // A real date: not null and not one of the "now" and "no end" markers.
  bool HasValidDate() const { return !m_date.IsNull() && m_date.GetTotalFields() > 3; }

 private:
  int32_t m_fieldCount = kUndefined;
  TcDate m_date;
};

bool Differ(const Timecode& a, const Timecode& b);
// n fields later (the date too when it is valid).
Timecode AddFields(const Timecode& t, int32_t n);
// The log text: the date, a marker name, or "%02dh%02dm%02ds%02d".
std::string ToLogText(const Timecode& t, int32_t videoSystem);

}  // namespace QvnJob

// A path with the form this machine reaches it by: drive and UNC paths
// through the Windows path mapping, everything else unchanged.
class CJobPath {
 public:
  CJobPath() = default;
  CJobPath(const std::string& path);  // NOLINT: built from text on purpose
  explicit CJobPath(const qvn::platform::RequestPath& path) : CJobPath(path.Text()) {}
  CJobPath& operator=(const std::string& path) { return *this = CJobPath(path); }

  const std::string& GetPath() const { return m_path; }
  const std::string& GetLocalPath() const { return m_localPath; }
  // The given path follows the new local path (see the record's rules).
  void SetLocalPath(const std::string& localPath);
  bool empty() const { return m_path.empty(); }

  std::string GetFolder() const { return FolderOf(m_path); }
  std::string GetLocalFolder() const { return FolderOf(m_localPath); }
  std::string GetFileName() const;

  // The local form of a path: mapped for "X:..." and "\\server\share\...";
  // unchanged when it is neither or the mapping refuses it.
  static std::string ToLocal(const std::string& path);
  static std::string FolderOf(const std::string& path);

 private:
  std::string m_path;
  std::string m_localPath;
};
