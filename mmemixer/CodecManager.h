#pragma once

// The mixer's source plug-ins: each named plug-in is loaded on its first
// request, its entry points recorded under the name exactly as given, and
// kept loaded until the manager ends. One lock makes loading and every
// creation call strictly one at a time.
//
// A plug-in name is a bare name found in the manager's plug-in folders (a
// trailing ".dll" dropped by the resolver); a path fails to load. The mixers
// look for their effect plug-ins in the same folders.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/plugin/LoadedModule.h"
#include "vrkdatareader/targets/AudioSource.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "toolbox/threads/CriticalSection.h"

// The stream creator's signature: (log path, creation text) -> object.
using CreateStreamSourceFn = void* (*)(const char* logPath, const char* creationText);
inline constexpr const char* kCreateStreamSourceExport = "CreateStreamSource";

class CMMECodecManager {
 public:
  struct CodecEntry {
    std::unique_ptr<qvn::platform::plugin::LoadedModule> module;
    CreateVideoSourceFn createVideoSource = nullptr;
    CreateAudioSourceFn createAudioSource = nullptr;
    GetCodecVersionStringFn getCodecVersionString = nullptr;
    CreateStreamSourceFn createStreamSource = nullptr;
  };

  // FOLDERS: the program's plug-in folders, in order (empty: the process's).
  explicit CMMECodecManager(std::vector<std::filesystem::path> folders = {});
  virtual ~CMMECodecManager();
  CMMECodecManager(const CMMECodecManager&) = delete;
  CMMECodecManager& operator=(const CMMECodecManager&) = delete;

  // The channel decides the plug-in's log file and is its creation text.
  IVideoSource* CreateVideoSource(const char* dllName, const char* channel);
  IAudioSource* CreateAudioSource(const char* dllName, const char* channel);
  // No stream source is made: loads the plug-in, logs and gives null.
  void* CreateStreamSource(const char* dllName, const char* channel);
  bool LoadCodec(const char* dllName);

  const std::vector<std::filesystem::path>& PluginFolders() const { return m_folders; }

  size_t RecordCount();
  bool HasRecord(const std::string& dllName);

 private:
  // The record of a name, loading it first; null when that fails.
  const CodecEntry* Find(const char* dllName, bool reportLoadFailure);

  const std::vector<std::filesystem::path> m_folders;
  std::map<std::string, CodecEntry> m_codecs;
  VrkTbx::CCriticalSection m_lock;
};

// The process's manager over the process's plug-in folders, made on first use
// and ended at exit: the mixers made without a manager of their own use it.
CMMECodecManager& CodecManager();
// GIVEN, or when null the process's manager (not owned).
std::shared_ptr<CMMECodecManager> CodecManagerOr(std::shared_ptr<CMMECodecManager> given);

// "<dll>;<options>": the text before the first ';' and the text after it, or
// the whole text and no options. Both are emptied first; null leaves them so.
bool SplitCodecString(const char* text, std::string& dllName, std::string& options);
char* ToLowerInPlace(char* text);
// The folder of the log file of a channel of the toolbox log (empty name: the
// default channel) with its trailing separator; empty without a file.
std::string GetChannelLogFolder(const char* channel);
// The log file a plug-in gets for a channel: the channel's folder and the
// plug-in's base name with ".log"; empty when the channel is not open.
std::string PluginLogPath(const char* dllName, const char* channel);
