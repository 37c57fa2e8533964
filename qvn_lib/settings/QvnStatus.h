#pragma once

#include <map>
#include <memory>
#include <string>

#include "qvn_settings_export.h"

// The application's own status values, with their texts from the status
// table "Qvn_Status.xml". Also thrown as the error of the program
// configuration (code 1007).
class QVN_SETTINGS_API QvnStatus {
 public:
  QvnStatus(int code, std::string brief, std::string longText, std::string tips);
  // Texts from the process-wide table (built on first use); a code it lacks
  // gets the "Unknown status" texts.
  explicit QvnStatus(int code);

  int GetCode() const { return m_code; }
  const std::string& GetBrief() const { return m_brief; }
  const std::string& GetLong() const { return m_long; }
  const std::string& GetTips() const { return m_tips; }
  const std::string& GetDetail() const { return m_detail; }
  void SetDetail(std::string detail) { m_detail = std::move(detail); }

 private:
  int m_code;
  std::string m_brief;
  std::string m_long;
  std::string m_tips;
  std::string m_detail;
};

// The table of QvnStatus by code. One instance per process, empty until the
// program's start-up loads "Qvn_Status.xml" from the program's data folder
// (never from the current folder) and never changed after; it has no lock,
// so it is filled on the GUI thread at start-up.
class QVN_SETTINGS_API QvnStatusMap {
 public:
  static QvnStatusMap& Instance();

  // Adds the entries of a table file; the first entry of a code wins.
  // False when the file cannot be opened or parsed.
  bool PopulateQvnStatusList(const std::string& path);
  // Loads "Qvn_Status.xml" of the program's data folder. The table is
  // optional: without it the program's own codes read "Unknown status",
  // which start-up states once at INFO. False when there is none or it
  // cannot be read.
  bool LoadFromDataFolder(const std::string& dataFolder);
  bool IsLoaded() const { return m_loaded; }
  // The entry of `code`, or null.
  std::shared_ptr<const QvnStatus> Find(int code) const;
  size_t Size() const { return m_entries.size(); }

 private:
  QvnStatusMap() = default;
  std::map<int, std::shared_ptr<const QvnStatus>> m_entries;
  bool m_loaded = false;
};
