#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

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
  // The file the path names on this machine: the local path (which a writer
  // reports in the request's form, a drive or a share) mapped, else the
  // path; empty for a server address or a path the mapping refuses.
  std::string LocalFile() const;

  // The local form of a path: mapped for "X:..." and "\\server\share\..."
  // (links followed, see MapRequestPath); unchanged when it is neither, empty
  // when the mapping refuses it.
  static std::string ToLocal(const std::string& path);
  static std::string FolderOf(const std::string& path);

 private:
  std::string m_path;
  std::string m_localPath;
};

// A destination's folder, file or address (szPath). A request's text becomes
// one only as the request parser's confined path; the program's own forms
// have named makers. Reads go through the text as a std::string.
class CDestPath {
 public:
  CDestPath() = default;
  explicit CDestPath(const qvn::platform::RequestPath& path) : m_text(path.Text()) {}
  // A form the program made from what the job already holds: a folder it
  // formatted or completed, a clip server's address built from its fields,
  // a transfer manager's device name. Never a request's raw text.
  static CDestPath Formatted(std::string text) { return CDestPath(std::move(text)); }
  // A folder or address of the program's own settings (drop folders).
  static CDestPath Configured(std::string text) { return CDestPath(std::move(text)); }

  const std::string& Text() const { return m_text; }
  operator const std::string&() const { return m_text; }  // NOLINT: read as text on purpose
  const char* c_str() const { return m_text.c_str(); }
  bool empty() const { return m_text.empty(); }
  size_t size() const { return m_text.size(); }
  size_t find(const std::string& what, size_t from = 0) const { return m_text.find(what, from); }
  size_t find(char what, size_t from = 0) const { return m_text.find(what, from); }
  size_t rfind(char what, size_t from = std::string::npos) const { return m_text.rfind(what, from); }
  size_t rfind(const std::string& what, size_t from = std::string::npos) const { return m_text.rfind(what, from); }
  std::string substr(size_t from, size_t n = std::string::npos) const { return m_text.substr(from, n); }
  char back() const { return m_text.back(); }

  friend bool operator==(const CDestPath& a, const CDestPath& b) { return a.m_text == b.m_text; }
  friend bool operator==(const CDestPath& a, const std::string& b) { return a.m_text == b; }
  friend bool operator==(const CDestPath& a, const char* b) { return a.m_text == b; }
  friend std::string operator+(const CDestPath& a, const std::string& b) { return a.m_text + b; }
  friend std::string operator+(const std::string& a, const CDestPath& b) { return a + b.m_text; }
  friend std::string operator+(const CDestPath& a, const char* b) { return a.m_text + b; }
  friend std::string operator+(const char* a, const CDestPath& b) { return a + b.m_text; }
  friend std::string operator+(const CDestPath& a, char b) { return a.m_text + b; }
  friend std::ostream& operator<<(std::ostream& out, const CDestPath& p);

 private:
  explicit CDestPath(std::string text) : m_text(std::move(text)) {}
  std::string m_text;
};

// A destination's media file (szMediaPath): made from the request parser's
// confined path, from the destination's own path, or by the named maker for
// the forms the program builds from what the job holds.
class CDestMediaPath : public CJobPath {
 public:
  CDestMediaPath() = default;
  explicit CDestMediaPath(const qvn::platform::RequestPath& path) : CJobPath(path) {}
  explicit CDestMediaPath(const CDestPath& path) : CJobPath(path.Text()) {}
  // A file or folder the program made from what the job holds: the
  // destination's folder with a name it formatted, a fill or key file beside
  // the one the job holds, a clip server's file, the file a writer reports.
  static CDestMediaPath Formatted(const std::string& path) {
    CDestMediaPath p;
    static_cast<CJobPath&>(p) = CJobPath(path);
    return p;
  }
};

// A file a job reads that the request named besides its media (the source's
// metadata file, a graphical source's sound or picture): made from the
// request parser's confined path, or by the named makers for what the program
// derives from the job's own source. Reads go through the text.
class CSourceFile {
 public:
  CSourceFile() = default;
  explicit CSourceFile(const qvn::platform::RequestPath& path) : m_text(path.Text()) {}
  // A file the program found or named beside the job's source.
  static CSourceFile Derived(std::string text) { return CSourceFile(std::move(text)); }
  // A colour ("RGB r g b") in place of a picture: no file at all.
  static CSourceFile Colour(std::string text) { return CSourceFile(std::move(text)); }

  const std::string& Text() const { return m_text; }
  operator const std::string&() const { return m_text; }  // NOLINT: read as text on purpose
  bool empty() const { return m_text.empty(); }
  const char* c_str() const { return m_text.c_str(); }
  friend bool operator==(const CSourceFile& a, const CSourceFile& b) { return a.m_text == b.m_text; }
  friend bool operator==(const CSourceFile& a, const std::string& b) { return a.m_text == b; }
  friend bool operator==(const CSourceFile& a, const char* b) { return a.m_text == b; }
  friend std::ostream& operator<<(std::ostream& out, const CSourceFile& f);

 private:
  explicit CSourceFile(std::string text) : m_text(std::move(text)) {}
  std::string m_text;
};

// What a job reads (source.path): made from the request parser's confined
// path, or by the named makers for the forms the program makes itself.
class CSourcePath : public CJobPath {
 public:
  CSourcePath() = default;
  explicit CSourcePath(const qvn::platform::RequestPath& path) : CJobPath(path) {}
  // A form the program made: a clip server's address built from its fields,
  // the edit's name or the operation's label shown as the source, a file
  // beside the one the job holds, an edit's media the parser checked.
  static CSourcePath Formatted(const std::string& path) {
    CSourcePath p;
    static_cast<CJobPath&>(p) = CJobPath(path);
    return p;
  }
  // A file of the program's own settings (a drop folder's).
  static CSourcePath Configured(const std::string& path) { return Formatted(path); }
};
