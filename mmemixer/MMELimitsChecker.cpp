/*
 * Keeps a play range and tests or clamps times against it. SetLimits derives the start of the last
 * frame once, so the const queries only compare stored values.
 */
#include "mmemixer/MMELimitsChecker.h"

#include <cstdio>
#include <utility>

CMMELimitsChecker::CMMELimitsChecker() : m_logger(MixerMainLogger()) {}

void CMMELimitsChecker::SetLimits(double low, double high, double frameMs) {
  m_dLow = low;
  m_dHigh = high;
  // With high 1000 and 40 ms frames the last frame starts at 960; an absent high stays -1 instead
  // of becoming -41.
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
  // High is exclusive here: with high 1000, t = 1000 gives 1, while ClampToLimits returns 1000
  // unchanged.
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

void CMMELimitsChecker::SetName(std::string name) {
  m_sName = std::move(name);
  m_logger = m_named.SetName(m_sName, m_logger);
}
