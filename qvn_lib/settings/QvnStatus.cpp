/*
 * Looks up the texts of a status code in a process-wide map, which is filled from an XML table. A
 * status built from a code alone copies its texts at that moment, so one built before the table is
 * loaded keeps "Unknown status" afterwards. The map's own entries come from the four-argument
 * constructor, which doesn't consult the map, and are handed out as shared pointers to const.
 */
#include "qvn_lib/settings/QvnStatus.h"

#include "mediavocab/codes/StatusTable.h"

#include <log4cxx/logger.h>

#include <filesystem>

QvnStatus::QvnStatus(int code, std::string brief, std::string longText, std::string tips)
    : m_code(code), m_brief(std::move(brief)), m_long(std::move(longText)), m_tips(std::move(tips)) {}

QvnStatus::QvnStatus(int code) : m_code(code) {
  if (auto entry = QvnStatusMap::Instance().Find(code)) {
    m_brief = entry->GetBrief();
    m_long = entry->GetLong();
    m_tips = entry->GetTips();
  } else {
    m_brief = "Unknown status";
    m_long = "The application triggered a Status code that's not part of the Status' list (Vrk_Status.xml)";
  }
}

QvnStatusMap& QvnStatusMap::Instance() {
  // Empty until the program loads its table from its data folder: a table in
  // whatever folder the program was started from is never read.
  static auto* map = new QvnStatusMap();  // kept until the process ends
  return *map;
}

bool QvnStatusMap::PopulateQvnStatusList(const std::string& path) {
  const bool ok = qvn::ReadStatusTableFile(path, [this](const qvn::StatusTableEntry& e) {
    // emplace leaves an existing entry of the same code alone and returns false for the duplicate.
    return m_entries
        .emplace(e.code, std::make_shared<const QvnStatus>(e.code, e.brief, e.longText, e.tips))
        .second;
  });
  // A later load that fails doesn't take back an earlier success.
  m_loaded = m_loaded || ok;
  return ok;
}

bool QvnStatusMap::LoadFromDataFolder(const std::string& dataFolder) {
  const std::filesystem::path table = std::filesystem::path(dataFolder) / "Qvn_Status.xml";
  std::error_code ec;
  // With `ec`, a path that can't be examined counts as absent instead of throwing.
  if (!std::filesystem::exists(table, ec)) {
    LOG4CXX_INFO(log4cxx::Logger::getLogger("quorvane.core"),
                 "No status table of the program's own codes (" << table.string()
                                                                << "): they read \"Unknown status\"");
    return false;
  }
  return PopulateQvnStatusList(table.string());
}

std::shared_ptr<const QvnStatus> QvnStatusMap::Find(int code) const {
  auto it = m_entries.find(code);
  return it == m_entries.end() ? nullptr : it->second;
}
