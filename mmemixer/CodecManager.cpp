/*
 * Loads source plug-ins by name, records their entry points in a map and uses them to create video
 * and audio sources. A creation call goes through Find, which calls LoadCodec on a name's first
 * request, then derives a log path from the channel and calls the recorded export. The map is
 * shared under m_lock, which stays held while the plug-in's own creation code runs. The free
 * functions at the end split codec strings and build log paths; the latter need g_TbxLog to be
 * set.
 */
#include "mmemixer/CodecManager.h"

#include <log4cxx/logger.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "toolbox/log/Loggers.h"
#include "toolbox/log/MultiLogFile.h"

namespace {

constexpr const char kMixerVersion[] = "5.2.7.135";

using VrkTbx::Log::MainLog;

// Measures first, then writes: "Failed to load codec: %s" with "abc" gives n = 25, so 26 bytes are
// written, the last onto the string's own terminator. An error or an empty result gives an empty
// string. Pass C strings and numbers, not a std::string, as the arguments go into a variadic call.
template <typename... A>
std::string Format(const char* format, A... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

}  // namespace

CMMECodecManager::CMMECodecManager(std::vector<std::filesystem::path> folders) : m_folders(std::move(folders)) {}

// Objects created by the plug-ins must be gone by now, since their code lives in the modules
// released here.
CMMECodecManager::~CMMECodecManager() {
  VrkTbx::CScopeCriticalSection hold(&m_lock);
  m_codecs.clear();
}

size_t CMMECodecManager::RecordCount() {
  VrkTbx::CScopeCriticalSection hold(&m_lock);
  return m_codecs.size();
}

// Loads nothing. Names compare exactly, so "abc" and "abc.dll" are two records even if both lead
// to one library.
bool CMMECodecManager::HasRecord(const std::string& dllName) {
  VrkTbx::CScopeCriticalSection hold(&m_lock);
  return m_codecs.count(dllName) != 0;
}

bool CMMECodecManager::LoadCodec(const char* dllName) {
  const std::string name = dllName != nullptr ? dllName : "";
  VrkTbx::CScopeCriticalSection hold(&m_lock);
  LOG4CXX_INFO(MainLog(), Format("MMEMixer v%s Loads codec %s", kMixerVersion, name.c_str()));
  namespace plugin = qvn::platform::plugin;
  plugin::LoadError why;
  // Only a bare name in the plug-in folders loads; a path or an unknown name
  // is a library that cannot be found. A codec has any of its sources.
  auto module = plugin::LoadedModule::Open({name,
                                            "codec",
                                            {},
                                            {kCreateVideoSourceExport, kCreateAudioSourceExport,
                                             kGetCodecVersionStringExport, kCreateStreamSourceExport},
                                            {}},
                                           m_folders, why);
  if (module == nullptr) {
    // ENOENT stands for a library not installed and ENOEXEC for every other failure; the precise
    // reason goes to the debug log.
    const int error = why.failure == plugin::LoadFailure::kNotInstalled ? ENOENT : ENOEXEC;
    LOG4CXX_ERROR(MainLog(), Format("Failed to Load Library %s  - Error %d", name.c_str(), error));
    LOG4CXX_DEBUG(MainLog(), why.text);
    return false;
  }
  // Already recorded: keep one module per record (the new one is released).
  if (m_codecs.count(name) != 0) return true;
  CodecEntry fresh;
  // Some of these may be null, so the creators test them before calling. They are read before
  // module is moved from, which leaves it empty.
  fresh.createVideoSource = module->EntryAs<CreateVideoSourceFn>(kCreateVideoSourceExport);
  fresh.createAudioSource = module->EntryAs<CreateAudioSourceFn>(kCreateAudioSourceExport);
  fresh.getCodecVersionString = module->EntryAs<GetCodecVersionStringFn>(kGetCodecVersionStringExport);
  fresh.createStreamSource = module->EntryAs<CreateStreamSourceFn>(kCreateStreamSourceExport);
  fresh.module = std::move(module);
  const CodecEntry& entry = m_codecs.emplace(name, std::move(fresh)).first->second;
  char version[15] = {};
  // What gets logged is the pointer the export returns, not the buffer itself; a missing export or
  // a null result shows as "-".
  const char* text = entry.getCodecVersionString != nullptr ? entry.getCodecVersionString(version, sizeof(version))
                                                            : nullptr;
  LOG4CXX_INFO(MainLog(), Format("%s Loaded Successfully\n\t\t\t\t CreateVideoSource \t: %s\n\t\t\t\t "
                                 "CreateAudioSource \t: %s\n\t\t\t\t GetCodecVersionString \t: %s\n\t\t\t\t",
                                 name.c_str(), entry.createVideoSource != nullptr ? "Ok" : "-",
                                 entry.createAudioSource != nullptr ? "Ok" : "-", text != nullptr ? text : "-"));
  return true;
}

// The caller must hold m_lock, and LoadCodec takes it again on the same thread, so the lock has to
// be re-entrant. The returned pointer survives later loads, because std::map does not move its
// nodes and records are dropped only in the destructor.
const CMMECodecManager::CodecEntry* CMMECodecManager::Find(const char* dllName, bool reportLoadFailure) {
  const std::string name = dllName != nullptr ? dllName : "";
  auto it = m_codecs.find(name);
  if (it == m_codecs.end()) {
    if (!LoadCodec(name.c_str())) {
      if (reportLoadFailure) LOG4CXX_ERROR(MainLog(), Format("Failed to load codec: %s", name.c_str()));
      return nullptr;
    }
    it = m_codecs.find(name);
  }
  return it != m_codecs.end() ? &it->second : nullptr;
}

IVideoSource* CMMECodecManager::CreateVideoSource(const char* dllName, const char* channel) {
  VrkTbx::CScopeCriticalSection hold(&m_lock);
  const std::string name = dllName != nullptr ? dllName : "";
  const CodecEntry* entry = Find(dllName, true);
  if (entry == nullptr) return nullptr;
  // Find has already logged a failed load, so this message means a plug-in that loaded without the
  // export. CreateAudioSource has one message for both cases.
  if (entry->createVideoSource == nullptr) {
    LOG4CXX_ERROR(MainLog(), Format("No CreateVideoSource fonction in %s", name.c_str()));
    return nullptr;
  }
  const std::string path = PluginLogPath(name.c_str(), channel);
  return entry->createVideoSource(path.empty() ? nullptr : path.c_str(), channel != nullptr ? channel : "");
}

IAudioSource* CMMECodecManager::CreateAudioSource(const char* dllName, const char* channel) {
  VrkTbx::CScopeCriticalSection hold(&m_lock);
  const std::string name = dllName != nullptr ? dllName : "";
  const CodecEntry* entry = Find(dllName, false);
  if (entry == nullptr || entry->createAudioSource == nullptr) {
    LOG4CXX_ERROR(MainLog(), Format("No CreateAudioSource fonction in %s", name.c_str()));
    return nullptr;
  }
  const std::string path = PluginLogPath(name.c_str(), channel);
  return entry->createAudioSource(path.empty() ? nullptr : path.c_str(), channel != nullptr ? channel : "");
}

void* CMMECodecManager::CreateStreamSource(const char* dllName, const char* channel) {
  (void)channel;
  VrkTbx::CScopeCriticalSection hold(&m_lock);
  const std::string name = dllName != nullptr ? dllName : "";
  const CodecEntry* entry = Find(dllName, false);
  if (entry == nullptr || entry->createStreamSource == nullptr) {
    LOG4CXX_ERROR(MainLog(), Format("No CreateStreamSource fonction in %s", name.c_str()));
  } else {
    LOG4CXX_ERROR(MainLog(), Format("Stream sources are not used: %s", name.c_str()));
  }
  return nullptr;
}

CMMECodecManager& CodecManager() {
  static CMMECodecManager manager;
  return manager;
}

std::shared_ptr<CMMECodecManager> CodecManagerOr(std::shared_ptr<CMMECodecManager> given) {
  if (given) return given;
  // The empty deleter keeps the last shared_ptr from deleting the static object.
  return std::shared_ptr<CMMECodecManager>(&CodecManager(), [](CMMECodecManager*) {});
}

// "a.dll;x;y" gives "a.dll" and "x;y", as only the first ';' splits. The text must not point into
// either output string, because both are cleared before it is read.
bool SplitCodecString(const char* text, std::string& dllName, std::string& options) {
  dllName.clear();
  options.clear();
  if (text == nullptr) return false;
  const std::string s(text);
  const size_t semi = s.find(';');
  if (semi == std::string::npos) {
    dllName = s;
    return true;
  }
  dllName = s.substr(0, semi);
  options = s.substr(semi + 1);
  return true;
}

char* ToLowerInPlace(char* text) {
  if (text == nullptr) return text;
  // The cast matters where char is signed: std::tolower is undefined for negative values other
  // than EOF.
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return text;
}

std::string GetChannelLogFolder(const char* channel) {
  const std::string file = g_TbxLog->GetChannelFileName(channel != nullptr && *channel != '\0' ? channel : nullptr);
  if (file.empty()) return {};
  const size_t slash = file.find_last_of("/\\");
  // "logs/mix/a.txt" gives "logs/mix/"; a file name without a separator gives an empty folder.
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string PluginLogPath(const char* dllName, const char* channel) {
  const char* ch = channel != nullptr && *channel != '\0' ? channel : nullptr;
  if (!g_TbxLog->IsChannelOpen(ch)) return {};
  std::string base = dllName != nullptr ? dllName : "";
  const size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const size_t dot = base.find_last_of('.');
  // Only the last extension goes: "x/abc.v2.dll" becomes "abc.v2". A leading dot is kept, so that
  // ".dll" does not shrink to an empty name.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return GetChannelLogFolder(channel) + base + ".log";
}
