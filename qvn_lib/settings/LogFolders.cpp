#include "qvn_lib/settings/LogFolders.h"

#include <filesystem>
#include <system_error>

#include <log4cxx/logger.h>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "mediavocab/settings/RegistryRead.h"
#include "toolbox/log/Loggers.h"

namespace fs = std::filesystem;

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

using VrkTbx::Log::CoreLog;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Maps and creates the folder of a log text; false when that is impossible.
bool EnsureFolder(const std::string& text) {
  try {
    fs::path folder = qvn::platform::MapWindowsPath(text);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return true;
    LOG4CXX_WARN(CoreLog(), "GetLogsFolder: cannot create [" << text << "]: " << ec.message());
  } catch (const std::exception& e) {
    LOG4CXX_WARN(CoreLog(), "GetLogsFolder: cannot use [" << text << "]: " << e.what());
  }
  return false;
}

std::string Fallback(const std::string& subfolder) {
  std::string text = "C:\\" + subfolder;
  while (!text.empty() && IsSeparator(text.back()) && text.size() > 3) text.pop_back();
  if (!IsSeparator(text.back())) text += '\\';
  EnsureFolder(text);
  return text;
}

}  // namespace

std::string GetLogsFolder(const std::string& subfolder) {
  Registry reg;
  auto key = reg.OpenKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  if (!key) return Fallback(subfolder);
  auto logsPath = qvn::settings_detail::ReadText(*key, "Logs Path", 260);
  if (!logsPath || logsPath->empty()) return Fallback(subfolder);
  std::string path = *logsPath + subfolder;
  if (IsSeparator(path.back())) path.pop_back();
  const char separator = path.front() == '/' ? '/' : '\\';
  path += separator;
  // Refuse what would put logs at a drive or file-system root.
  if (path.size() <= 3 || path == "/") return Fallback(subfolder);
  return EnsureFolder(path) ? path : Fallback(subfolder);
}

std::string GetLogFilePath(const std::string& subfolder, const std::string& fileName) {
  return GetLogsFolder(subfolder) + fileName;
}

uint64_t GetMaxLogFileSize() {
  constexpr uint64_t kDefault = 2u * 1048576u;
  Registry reg;
  auto key = reg.OpenKey(RegHive::CurrentUser, "SOFTWARE\\Vrk Systems\\Quorvane");
  if (!key) return kDefault;
  if (auto mb = key->GetDataAsDword("Max Log Size In Mb")) return static_cast<uint64_t>(*mb) * 1048576u;
  key->SetDword("Max Log Size In Mb", 2);
  return kDefault;
}
