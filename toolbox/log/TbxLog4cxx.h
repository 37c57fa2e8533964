#pragma once

#include <cstdint>
#include <string>

namespace log4cxx::vrk {

// Callback that forwards each line of a redirected CLogFile to the log4cxx
// logger whose address is the user value (a log4cxx::Logger*), at INFO.
void TbxLog(std::uintptr_t nUser, const char* pszText);

// The main program's log folder, "C:\VrkLogs\Quorvane\" below the data root.
std::string DefaultLogFolder();

// Start-up of the main program: gives g_TbxLog the callback TbxLog with the
// logger sLoggerName, then opens its default channel on sFileName in
// sLogFolder (created when missing), which receives the opening banner before the channel is
// redirected and closed; every later line goes to log4cxx. False when the
// file could not be opened (the redirect is in place all the same).
bool RedirectTbxLog(const std::string& sLogFolder, const std::string& sLoggerName = "quorvane.core",
                    const std::string& sFileName = "Quorvane.Others.log", uint32_t dwMaxBytes = 10u << 20);

}  // namespace log4cxx::vrk
