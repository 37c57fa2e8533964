#pragma once

#include <log4cxx/logger.h>

#include <filesystem>
#include <string>

#include "mmemixer/MMEMixerLog.h"

// The playable range of a player mixer in mixer milliseconds. -1 marks an
// absent limit (compared exactly).
class CMMELimitsChecker {
 public:
  CMMELimitsChecker();
  virtual ~CMMELimitsChecker() = default;
  CMMELimitsChecker(const CMMELimitsChecker&) = delete;
  CMMELimitsChecker& operator=(const CMMELimitsChecker&) = delete;

  // frameMs: one frame of the mixer's video system; the last playable frame
  // starts that much before high.
  void SetLimits(double low, double high, double frameMs);
  // -1 below the low limit, 1 at or above the high limit, else 0.
  int CheckLimits(double t) const;
  // t moved into [low, last frame].
  double CheckLimitsIncluded(double t) const;
  // t moved into [low, high].
  double ClampToLimits(double t) const;

  double GetLimitLow() const { return m_dLow; }
  double GetLimitHigh() const { return m_dHigh; }
  double GetLimitHighIncl() const { return m_dHighIncl; }

  // A non-empty name gives the checker a child logger named after the
  // name's last path component, writing to its own rolling file in the
  // name's log folder; an empty one goes back to the main logger.
  void SetName(std::string name);
  const std::string& GetName() const { return m_sName; }
  log4cxx::LoggerPtr GetLogger() const { return m_logger; }
  // The program's log folder the names are checked against.
  void SetProgramLogFolder(std::filesystem::path folder) { m_named.SetProgramLogFolder(std::move(folder)); }

 private:
  double m_dLow = -1.0;
  double m_dHigh = -1.0;
  double m_dHighIncl = -1.0;
  std::string m_sName;
  log4cxx::LoggerPtr m_logger;
  CMMENamedLogger m_named;
};
