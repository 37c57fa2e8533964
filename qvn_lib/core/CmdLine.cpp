/*
 * Walks the arguments in order and sets three member switches, while KeepLogs and everything
 * unrecognised go to the two callbacks given to the constructor.
 */
#include "qvn_lib/core/CmdLine.h"

CQuorvaneCmdLine::CQuorvaneCmdLine(KeepLogsAction keepLogs, DefaultHandler defaultHandling)
    : m_keepLogs(std::move(keepLogs)), m_default(std::move(defaultHandling)) {}

void CQuorvaneCmdLine::ParseParam(const std::string& param, bool flag, bool last) {
  // Known names match whether or not `flag` is set, so a plain NoGUI works like /NoGUI.
  if (param == "KeepLogs") {
    if (m_keepLogs) m_keepLogs();
  } else if (param == "NoGUI") {
    m_bNoGUI = true;
  } else if (param == "DnD") {
    m_bDnD = true;
  } else if (param == "Minimize") {
    m_bMinimize = true;
  } else if (m_default) {
    m_default(param, flag, last);
  }
}

void CQuorvaneCmdLine::ParseCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    const bool flag = !arg.empty() && (arg[0] == '/' || arg[0] == '-');
    ParseParam(flag ? arg.substr(1) : arg, flag, i == argc - 1);
  }
}
