#pragma once

#include <functional>
#include <string>
#include <vector>

// The program's command-line switches. Each argument after the program name
// is handed to ParseParam in order, without its leading "/" or "-"; switch
// names match exactly (case-sensitive), and anything else goes to the
// default handling.
class CQuorvaneCmdLine {
 public:
  // `keepLogs` runs for every "KeepLogs" (the log backup, at once);
  // `defaultHandling` receives every other argument.
  using KeepLogsAction = std::function<void()>;
  using DefaultHandler = std::function<void(const std::string& param, bool flag, bool last)>;
  CQuorvaneCmdLine(KeepLogsAction keepLogs, DefaultHandler defaultHandling);
  virtual ~CQuorvaneCmdLine() = default;

  virtual void ParseParam(const std::string& param, bool flag, bool last);
  // Splits argv[1..] as the framework does: a leading "/" or "-" is removed
  // and sets the flag.
  void ParseCommandLine(int argc, const char* const* argv);

  bool m_bNoGUI = false;
  bool m_bDnD = false;
  bool m_bMinimize = false;

 private:
  KeepLogsAction m_keepLogs;
  DefaultHandler m_default;
};
