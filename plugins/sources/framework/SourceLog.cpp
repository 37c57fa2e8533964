/*
 * Keeps one video and one audio logger for the module and hands them out under a shared mutex, so
 * that naming the plug-in can swap a logger while other threads log. The toolbox's lines go to the
 * video logger that is current when the redirection is made. The creation banner and the masking
 * of media texts for log lines are built here too.
 */
#include "plugins/sources/framework/SourceLog.h"

#include <mutex>

#include "mediavocab/paths/ServerList.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "toolbox/log/MultiLogFile.h"
#include "toolbox/log/TbxLog4cxx.h"
#include "toolbox/toolbox_version.h"

namespace {

std::mutex& LoggerMutex() {
  static std::mutex m;
  return m;
}

// Returns the shared slot itself, so a caller holds LoggerMutex for as long as it uses the
// reference. As a function-local static the slot is made on first use, whatever the order of
// static initialisation.
log4cxx::LoggerPtr& Current() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrkedit.videodecoder");
  return logger;
}

log4cxx::LoggerPtr& CurrentAudio() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrkedit.audiodecoder");
  return logger;
}

}  // namespace

log4cxx::LoggerPtr SourceLogger() {
  std::lock_guard<std::mutex> lock(LoggerMutex());
  return Current();
}

void SetSourcePluginName(const std::string& pluginName) {
  std::lock_guard<std::mutex> lock(LoggerMutex());
  Current() = log4cxx::Logger::getLogger(pluginName.empty() ? std::string("vrkedit.videodecoder")
                                                             : "vrkedit.videodecoder." + pluginName);
}

log4cxx::LoggerPtr AudioSourceLogger() {
  std::lock_guard<std::mutex> lock(LoggerMutex());
  return CurrentAudio();
}

void SetAudioSourcePluginName(const std::string& pluginName) {
  std::lock_guard<std::mutex> lock(LoggerMutex());
  CurrentAudio() = log4cxx::Logger::getLogger(pluginName.empty() ? std::string("vrkedit.audiodecoder")
                                                                  : "vrkedit.audiodecoder." + pluginName);
}

// Hands over the logger current at this moment; a later SetSourcePluginName does not move the
// toolbox lines, so the plug-in is named first.
void RedirectToolboxLogToSource() {
  std::lock_guard<std::mutex> lock(LoggerMutex());
  // The pointer stays valid: Current() keeps the logger for the module's life.
  g_TbxLog->SetCallback(reinterpret_cast<std::uintptr_t>(Current().get()), &log4cxx::vrk::TbxLog);
  // A channel without a file: redirected, it only gives the lines a way out.
  g_TbxLog->OpenChannel("", 0, "default");
}

std::string SourceCreationBanner(const std::string& shortName) {
  return "Library Version :\n\t\t\t" + shortName + " \t " + kSourceCodecVersionText + "\n\t\t\tVrkTbx \t " +
         VrkTbx::GetVersionString() + "\n";
}

std::string LoggedMedia(const std::string& media) { return VrkTbx::MaskSecrets(media); }

std::string LoggedMedia(const char* media) { return LoggedMedia(std::string(media ? media : "")); }
