/*
 * Gives a plug-in its logger, routes the toolbox log to it and composes the version banner.
 * RedirectToolboxLog hands the logger's address to g_TbxLog as a plain number, and TbxLogBridge
 * turns that number back into a logger for each line it receives. The banner joins the plug-in's
 * name, the file name that dladdr finds for this code, and both versions.
 */
#include "plugins/effects/fxframe/FxModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include <log4cxx/spi/location/locationinfo.h>

#include "toolbox/log/MultiLogFile.h"
#include "toolbox/toolbox_version.h"

namespace fxframe {

std::string VersionText() {
  char text[32];
  // Each part prints in hexadecimal, so 7 gives "07" and 135, which is 0x87, gives "87".
  std::snprintf(text, sizeof text, "%02X.%02X.%02x.%02x", 5u, 2u, 7u, 135u);
  return text;
}

void TbxLogBridge(std::uintptr_t nUser, const char* pszText) {
  auto* logger = reinterpret_cast<log4cxx::Logger*>(nUser);
  if (logger == nullptr || pszText == nullptr || !logger->isInfoEnabled()) return;
  logger->info(std::string(pszText),
               log4cxx::spi::LocationInfo("log4cxx/vrk/tbxLog", "tbxLog", "log4cxx::vrk::TbxLog", 13));
}

const log4cxx::LoggerPtr& CFxModule::Logger() const {
  // One module per plug-in library, so one logger per library.
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger(m_pszLoggerName);
  return logger;
}

void CFxModule::RedirectToolboxLog() const {
  // The callback gets a raw address; the static pointer in Logger() keeps the logger alive behind
  // it.
  g_TbxLog->SetCallback(reinterpret_cast<std::uintptr_t>(Logger().get()), &TbxLogBridge);
}

std::string CFxModule::Banner() const {
  char tbx[15];
  TbxGetVersionString(tbx, sizeof tbx);
  return std::string(m_pszName) + " Library Version : " + ThisModuleFileName() + " v." + VersionText() +
         " VrkTbx v." + tbx;
}

void CFxModule::WriteBanner() const {
  const log4cxx::LoggerPtr& logger = Logger();
  if (logger->isInfoEnabled()) logger->info(Banner());
}

void WriteRuledBanner(const log4cxx::LoggerPtr& logger, const std::string& text) {
  if (!logger->isInfoEnabled()) return;
  const std::string rule(40, '-');
  logger->info(rule);
  logger->info(text);
  logger->info(rule);
}

std::string ThisModuleFileName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ThisModuleFileName), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).filename().string();
}

std::string ThisModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ThisModuleFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  // canonical() follows symbolic links, so a linked plug-in gives the folder of the real file; on
  // an error the loader's path is used as it stands.
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
  return (ec ? std::filesystem::path(info.dli_fname) : file).parent_path().string();
}

}  // namespace fxframe
