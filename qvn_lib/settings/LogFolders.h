#pragma once

#include <cstdint>
#include <string>

#include "qvn_settings_export.h"

// The program's log folders, from "Logs Path" of HKLM
// "SOFTWARE\Vrk Systems\Common", read on every call. Results are Windows
// texts ("D:\Logs\Quorvane\"); files are reached through MapWindowsPath. A
// POSIX "Logs Path" ("/var/log/q/") works too and gives POSIX texts.

// "Logs Path" followed directly by `subfolder` (no separator is added) with
// one final separator, created when missing. Without "Logs Path", or when
// the folder cannot be created, "C:\" + subfolder + "\" (never a drive root).
QVN_SETTINGS_API std::string GetLogsFolder(const std::string& subfolder);
QVN_SETTINGS_API std::string GetLogFilePath(const std::string& subfolder, const std::string& fileName);
// "Max Log Size In Mb" of HKCU "SOFTWARE\Vrk Systems\Quorvane" in bytes;
// a missing value is created as 2 (2 MB).
QVN_SETTINGS_API uint64_t GetMaxLogFileSize();
