#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <log4cxx/logger.h>

// Per-mixer log files: a logger of its own whose lines go, asynchronously, to
// a size-limited rolling file.

// Largest size of one log file before it rolls over, and the oldest index kept.
inline constexpr size_t kMixerLogMaxFileSize = 2097152;
inline constexpr int kMixerLogMaxIndex = 3;

// The program's main logger.
log4cxx::LoggerPtr MixerMainLogger();

// Gets the logger named sLoggerName and, the first time only, gives it an
// asynchronous appender over a rolling file
// "<folder>/<sLoggerName>_appender_async.log" (older files "~1" to "~3").
log4cxx::LoggerPtr SetUpMixerLogger(const std::filesystem::path& folder, const std::string& sLoggerName);

// Closes and removes the appenders SetUpMixerLogger gave the logger.
void ReleaseMixerLogger(const std::string& sLoggerName);

// The folder a mixer name logs into: the mapped name itself when it lies
// inside the program's log folder, else that folder plus the name's last part
// kept to the characters [A-Za-z0-9._-].
std::filesystem::path MixerLogFolder(const std::string& sName, const std::filesystem::path& programLogFolder);

// The part of a name after its last '\' or '/'.
std::string MixerNameLastPart(const std::string& sName);

// The naming rule of an object with a logger of its own (the player mixer,
// the limits checker). The appenders of a logger are released when the last
// object using it is renamed or destroyed.
class CMMENamedLogger {
 public:
  CMMENamedLogger() = default;
  ~CMMENamedLogger();
  CMMENamedLogger(const CMMENamedLogger&) = delete;
  CMMENamedLogger& operator=(const CMMENamedLogger&) = delete;

  // Stores the name and answers the object's new logger: the main logger for
  // an empty name, else the child "<current logger's name>.<last part>" set
  // up in the name's log folder.
  log4cxx::LoggerPtr SetName(const std::string& sName, const log4cxx::LoggerPtr& current);
  const std::string& GetName() const { return m_sName; }

  // The program's log folder the names are checked against; by default the
  // program's own.
  void SetProgramLogFolder(std::filesystem::path folder) { m_programLogFolder = std::move(folder); }

 private:
  void Drop();

  std::string m_sName;
  std::string m_sLoggerName;  // the set-up logger this object uses, empty for none
  std::filesystem::path m_programLogFolder;
};
