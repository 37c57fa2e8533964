#pragma once

// Descriptions of media files from the media tool: as a separate process per
// query (the process client) or through the tool's library.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/plugin/LoadedModule.h"
#include "transcoder/mediatool/FluxbenchLibRecord.h"

namespace MSXMLWrapper2 {
class CXml;
}

struct VrkFluxbenchAudioEntry {
  std::int32_t sampleRate = 0;
  std::int32_t libraryValue = 0;
  std::int32_t audioStream = 0;
  std::int32_t codecCode = 0;
  std::string codecName;
};

// Filled by GetInfo; a field the tool says nothing of keeps its value.
struct VrkFluxbenchInfo {
  std::int32_t fileFormat = 0;
  std::int32_t tcIn = 0;
  std::int32_t tcDuration = 0;
  double frameRate = 0.0;
  std::int32_t systemCode = 0;
  std::int32_t aspectRatio = 0;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::int32_t videoResolution = 0;
  std::int32_t scanMode = 0;
  std::int32_t videoCodecCode = 0;
  std::string videoCodecName;
  std::int32_t libraryValue = 0;
  std::int32_t audioCount = 0;
  std::array<VrkFluxbenchAudioEntry, 16> audio;
  std::string metadata;
  std::int32_t type = 0;
  std::int32_t fileTypeId = 0;
  std::int32_t dataTypeId = 0;
};

class VrkFluxbench {
 public:
  // Results of the clients besides the tool's own exit codes.
  static constexpr int kToolFailed = 6;
  static constexpr int kLibraryFailed = 8;
  static constexpr int kNotOffered = 11;
  static constexpr int kTimedOut = 15;

  virtual ~VrkFluxbench() = default;
  virtual int Open(const char* path) = 0;
  virtual int GetInfo(VrkFluxbenchInfo* info) = 0;
  virtual int GetTCOut(int argument) = 0;
};

// The frame rate of a system code; false for a code outside 0..8.
bool FluxbenchFrameRate(int systemCode, double& rate);

// Runs the tool "fluxbench" from the program's folder, one process per query.
class VrkFluxbenchIPCClient : public VrkFluxbench {
 public:
  explicit VrkFluxbenchIPCClient(int timeoutMs) : m_timeoutMs(timeoutMs) {}
  int Open(const char* path) override;
  int GetInfo(VrkFluxbenchInfo* info) override;
  int GetTCOut(int) override { return kNotOffered; }
  // Reads the tool's XML output into the record: 0, or 6 when it is not XML.
  static int ReadResultingInformations(const std::string& path, VrkFluxbenchInfo& info);
  static int ReadResultingXml(const std::string& xml, VrkFluxbenchInfo& info);
  static int ReadResultingXml(MSXMLWrapper2::CXml& doc, VrkFluxbenchInfo& info);

  // The folder holding the tool; by default the running program's own.
  static void SetToolFolder(const std::filesystem::path& folder);
  static std::filesystem::path ToolFolder();

 private:
  int m_timeoutMs;
  std::string m_path;
};

// The tool's library "fluxbench_lib" from the plug-in folders, bound once.
// A library client keeps the loader that made its instance until the client
// is destroyed.
class VrkFluxbenchDllLoader {
 public:
  // From FOLDERS in order (empty: the process's plug-in folders). Throws
  // std::runtime_error "Failed to load VrkFluxbench dll".
  explicit VrkFluxbenchDllLoader(const std::vector<std::filesystem::path>& folders = {});
  ~VrkFluxbenchDllLoader();
  VrkFluxbenchDllLoader(const VrkFluxbenchDllLoader&) = delete;
  VrkFluxbenchDllLoader& operator=(const VrkFluxbenchDllLoader&) = delete;

  std::unique_ptr<qvn::platform::plugin::LoadedModule> module;
  void* library = nullptr;  // the module's handle
  FluxbenchGetInstanceFn GetInstance = nullptr;
  FluxbenchDeleteInstanceFn DeleteInstance = nullptr;
  FluxbenchOpenFn Open = nullptr;
  void* GetAssociatedMediaFiles = nullptr;
  void* GetTCEFromFileAndVideoFormat = nullptr;
  void* GetFileAndVideoFormatFromTCE = nullptr;
  void* CreateMetadataCompanionFileNextToMediaFile = nullptr;
  void* MoveMediaFiles = nullptr;
  void* DeleteMediaFiles = nullptr;
  void* GenerateVrkXml = nullptr;
  FluxbenchGetInfoFn GetInfo = nullptr;
  FluxbenchGetTCOutFn GetTCOut = nullptr;
  FluxbenchDestroyStringFn DestroyString = nullptr;
  void* DestroyArray = nullptr;
};

// The library as its owner (the program) holds it for the library clients it
// makes: loaded on first use, loaded afresh by Reload.
class VrkFluxbenchLibrary {
 public:
  // FOLDERS: where the library is looked for (empty: the process's plug-in
  // folders).
  explicit VrkFluxbenchLibrary(std::vector<std::filesystem::path> folders = {}) : m_folders(std::move(folders)) {}
  VrkFluxbenchLibrary(const VrkFluxbenchLibrary&) = delete;
  VrkFluxbenchLibrary& operator=(const VrkFluxbenchLibrary&) = delete;

  // Loads the library into a new loader in place of the one held; clients
  // made earlier keep theirs. A library that cannot be loaded is logged
  // ("Failed to load fluxbench dll") and the loader held stays.
  void Reload();
  // The loader held, loaded now when none is; throws as the loader does.
  std::shared_ptr<VrkFluxbenchDllLoader> Loader();
  // A library client on Loader(); throws as VrkFluxbenchDll does.
  std::unique_ptr<VrkFluxbench> MakeClient();

 private:
  const std::vector<std::filesystem::path> m_folders;
  std::mutex m_lock;
  std::shared_ptr<VrkFluxbenchDllLoader> m_loader;
};

class VrkFluxbenchDll : public VrkFluxbench {
 public:
  // Throws std::runtime_error when the library cannot be loaded or makes no
  // instance. Without a loader the client loads the library for itself.
  VrkFluxbenchDll();
  explicit VrkFluxbenchDll(std::shared_ptr<VrkFluxbenchDllLoader> loader);
  ~VrkFluxbenchDll() override;
  int Open(const char* path) override;
  int GetInfo(VrkFluxbenchInfo* info) override;
  int GetTCOut(int argument) override;

 private:
  std::shared_ptr<VrkFluxbenchDllLoader> m_loader;
  void* m_instance = nullptr;
};

// Kind 0: a library client with a loader of its own; 1: the process client;
// else null.
std::unique_ptr<VrkFluxbench> MakeVrkFluxbench(int kind, int timeoutMs);
