/*
 * Connects the toolbox log to log4cxx: RedirectTbxLog installs TbxLog as the callback, with a
 * logger's address as its user value, and TbxLog casts that value back for each line.
 */
#include "toolbox/log/TbxLog4cxx.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include <log4cxx/logger.h>

#include "platform/paths/paths.h"
#include "toolbox/log/MultiLogFile.h"

namespace log4cxx::vrk {

namespace {
// Loggers handed out as user values stay alive for the life of the process.
std::mutex g_keepMutex;
std::vector<LoggerPtr>& KeptLoggers() {
  static auto* p = new std::vector<LoggerPtr>();
  return *p;
}
}  // namespace

void TbxLog(std::uintptr_t nUser, const char* pszText) {
  auto* pLogger = reinterpret_cast<Logger*>(nUser);
  if (!pLogger || !pszText) return;
  if (pLogger->isInfoEnabled()) pLogger->info(std::string(pszText));
}

std::string DefaultLogFolder() { return qvn::platform::MapWindowsPath("C:\\VrkLogs\\Quorvane\\").string(); }

bool RedirectTbxLog(const std::string& sLogFolder, const std::string& sLoggerName, const std::string& sFileName,
                    uint32_t dwMaxBytes) {
  LoggerPtr logger = Logger::getLogger(sLoggerName);
  {
    std::lock_guard<std::mutex> g(g_keepMutex);
    // The callback holds a bare address, so this reference keeps the logger alive behind it.
    KeptLoggers().push_back(logger);
  }
  // Set before OpenChannel, which gives the stored callback to the channel it creates.
  g_TbxLog->SetCallback(reinterpret_cast<std::uintptr_t>(logger.get()), &TbxLog);
  std::error_code ec;
  // A failure here is not reported on its own.
  std::filesystem::create_directories(sLogFolder, ec);
  std::string sPath = (std::filesystem::path(sLogFolder) / sFileName).string();
  return g_TbxLog->OpenChannel(sPath.c_str(), dwMaxBytes, "default") == 1;
}

}  // namespace log4cxx::vrk
