#include "plugins/sources/framework/SourceLog.h"

#include <mutex>

namespace {

std::mutex& LoggerMutex() {
  static std::mutex m;
  return m;
}

log4cxx::LoggerPtr& Current() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrkedit.videodecoder");
  return logger;
}

}  // namespace

log4cxx::LoggerPtr SourceLogger() {
  std::lock_guard<std::mutex> lock(LoggerMutex());
  return Current();
}

void SetSourcePluginName(const std::string& pluginName) {
  std::lock_guard<std::mutex> lock(LoggerMutex());
  Current() = log4cxx::Logger::getLogger("vrkedit.videodecoder." + pluginName);
}
