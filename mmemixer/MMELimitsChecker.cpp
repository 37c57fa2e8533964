#include "mmemixer/MMELimitsChecker.h"

#include <log4cxx/helpers/transcoder.h>

#include <cstdio>
#include <utility>

namespace {

constexpr const char* kMainLogger = "quorvane.core";

std::string LoggerName(const log4cxx::LoggerPtr& logger) {
  LOG4CXX_ENCODE_CHAR(name, logger->getName());
  return name;
}

}  // namespace

CMMELimitsChecker::CMMELimitsChecker() : m_logger(log4cxx::Logger::getLogger(kMainLogger)) {}

void CMMELimitsChecker::SetLimits(double low, double high, double frameMs) {
  m_dLow = low;
  m_dHigh = high;
  m_dHighIncl = high == -1.0 ? high : high - frameMs;
  if (m_logger->isInfoEnabled()) {
    char text[1024];
    std::snprintf(text, sizeof text, "SetLimits %f,%f [%f]", m_dLow, m_dHigh, m_dHighIncl);
    m_logger->forcedLog(log4cxx::Level::getInfo(), text,
                        log4cxx::spi::LocationInfo("mmemixer\\MMELimitsChecker", "MMELimitsChecker",
                                                   "CMMELimitsChecker::SetLimits", __LINE__));
  }
}

int CMMELimitsChecker::CheckLimits(double t) const {
  if (m_dLow != -1.0 && m_dLow > t) return -1;
  if (m_dHigh != -1.0 && t >= m_dHigh) return 1;
  return 0;
}

double CMMELimitsChecker::CheckLimitsIncluded(double t) const {
  if (m_dLow != -1.0 && m_dLow >= t) return m_dLow;
  if (m_dHighIncl != -1.0 && t > m_dHighIncl) return m_dHighIncl;
  return t;
}

double CMMELimitsChecker::ClampToLimits(double t) const {
  if (m_dLow != -1.0 && m_dLow >= t) return m_dLow;
  if (m_dHigh != -1.0 && t > m_dHigh) return m_dHigh;
  return t;
}

std::string CMMELimitsChecker::ChildLoggerName(const std::string& parent, const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  return parent + "." + (slash == std::string::npos ? name : name.substr(slash + 1));
}

void CMMELimitsChecker::SetName(std::string name) {
  m_sName = std::move(name);
  if (m_sName.empty()) {
    m_logger = log4cxx::Logger::getLogger(kMainLogger);
    return;
  }
  // The per-mixer file appenders are attached where the mixer sets up its
  // loggers; the checker only takes its own child of the current logger.
  m_logger = log4cxx::Logger::getLogger(ChildLoggerName(LoggerName(m_logger), m_sName));
}
