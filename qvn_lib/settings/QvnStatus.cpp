#include "qvn_lib/settings/QvnStatus.h"

#include "qvn_lib/settings/StatusTable.h"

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
  static QvnStatusMap* map = [] {
    auto* m = new QvnStatusMap();  // kept until the process ends
    m->m_loaded = m->PopulateQvnStatusList("Qvn_Status.xml");
    return m;
  }();
  return *map;
}

bool QvnStatusMap::PopulateQvnStatusList(const std::string& path) {
  return qvn::ReadStatusTableFile(path, [this](const qvn::StatusTableEntry& e) {
    return m_entries
        .emplace(e.code, std::make_shared<const QvnStatus>(e.code, e.brief, e.longText, e.tips))
        .second;
  });
}

std::shared_ptr<const QvnStatus> QvnStatusMap::Find(int code) const {
  auto it = m_entries.find(code);
  return it == m_entries.end() ? nullptr : it->second;
}
