#pragma once

// Proxies of effect plug-ins. A proxy loads an effect library by bare name
// (found in the plug-in folders its caller gives, in order, the process's
// when it gives none; a path never loads), creates one effect
// instance through the library's creator, forwards the interface's calls to
// it and releases the instance before the library. Each proxy implements the
// interface it forwards, so a host uses it wherever it would use the effect.
// Loading failures throw std::runtime_error with the proxy's message and
// " [error : <n> ]"; calls on an unloaded proxy do nothing. A proxy has no
// lock: its users keep loading, unloading and calls apart.

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/plugin/LoadedModule.h"
#include "vrkdatareader/targets/EffectInterfaces.h"

namespace fxproxy {

// What one proxy says when loading fails.
struct CLoadTexts {
  const char* loadFailed;    // followed by the library name
  const char* entryMissing;
  const char* createFailed;
};

// The library by bare name (found in `folder` only, when given, else in
// `folders` in order, the process's plug-in folders when empty) with its
// creator `entry`; throws loadFailed + name + the error tail, or
// entryMissing + the error tail.
std::unique_ptr<qvn::platform::plugin::LoadedModule> OpenEffectLibrary(
    const char* dllName, const char* entry, const CLoadTexts& texts, const std::filesystem::path* folder = nullptr,
    const std::vector<std::filesystem::path>& folders = {});
// Throws createFailed + the error tail (the errno of the moment).
[[noreturn]] void ThrowCreateFailed(const CLoadTexts& texts, int error);
// message + " [error : " + error + " ]"
std::string ErrorText(const std::string& message, int error);

}  // namespace fxproxy

// The state and the release rules every proxy shares: the module handle
// (null when unloaded), then the instance (null when none).
template <typename Interface>
class TMMEFxProxy : public Interface {
 public:
  TMMEFxProxy(const TMMEFxProxy&) = delete;
  TMMEFxProxy& operator=(const TMMEFxProxy&) = delete;

  void SelfDelete() override { delete this; }

  // The instance's SelfDelete, then the library freed: non-zero when a
  // library was freed, 0 without one.
  int Unload() {
    if (Interface* instance = m_pInstance) {
      m_pInstance = nullptr;
      instance->SelfDelete();
    }
    if (m_hModule != nullptr) {
      m_hModule.reset();
      return 1;
    }
    return 0;
  }

  bool IsLoaded() const { return m_hModule != nullptr && m_pInstance != nullptr; }

  virtual ~TMMEFxProxy() {
    if (m_hModule == nullptr) return;
    if (m_pInstance != nullptr) m_pInstance->SelfDelete();
    m_hModule.reset();
  }

 protected:
  TMMEFxProxy() = default;

  // Releases what is loaded, then loads dllName and creates the instance
  // through `entry`. Any failure (also an exception of the creator) releases
  // what was acquired before it reaches the caller unchanged.
  template <typename CreateFn>
  Interface* LoadInstance(const char* dllName, const char* entry, const fxproxy::CLoadTexts& texts,
                          const std::filesystem::path* folder, const std::vector<std::filesystem::path>& folders) {
    Unload();
    try {
      m_hModule = fxproxy::OpenEffectLibrary(dllName, entry, texts, folder, folders);
      auto create = m_hModule->EntryAs<CreateFn>(entry);
      errno = 0;
      m_pInstance = create(nullptr);
      if (m_pInstance == nullptr) fxproxy::ThrowCreateFailed(texts, errno);
    } catch (...) {
      Unload();
      throw;
    }
    return m_pInstance;
  }

  std::unique_ptr<qvn::platform::plugin::LoadedModule> m_hModule;
  Interface* m_pInstance = nullptr;
};

class CMMEVideoFxProxy : public TMMEFxProxy<IMMEVideoFx> {
 public:
  CMMEVideoFxProxy() = default;
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  void Process(CVideoTarget* target, double positionMs) override;
  // Throws when the library, its "CreateVideoFx" or the instance is missing.
  // FOLDERS: where the library is looked for (empty: the process's plug-in
  // folders), as for every proxy's Load.
  void Load(const char* dllName, const std::vector<std::filesystem::path>& folders = {});
};

class CMMEVideoTransitionFxProxy : public TMMEFxProxy<IMMEVideoTransitionFx> {
 public:
  CMMEVideoTransitionFxProxy() = default;
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  void Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) override;
  void Load(const char* dllName, const std::vector<std::filesystem::path>& folders = {});
  // The library from that folder only (a plug-in loading a partner beside
  // itself).
  void Load(const char* dllName, const std::filesystem::path& folder);
};

class CMMEAudioFxProxy : public TMMEFxProxy<IMMEAudioFx> {
 public:
  CMMEAudioFxProxy() = default;
  void Config(double fxDurationMs, const char* configXml) override;
  void Process(CAudioTarget* target, double positionMs) override;
  void Load(const char* dllName, const std::vector<std::filesystem::path>& folders = {});
};

class CMMEVideoInterpolatorProxy : public TMMEFxProxy<IMMEVideoInterpolator> {
 public:
  CMMEVideoInterpolatorProxy() = default;
  void Process(CVideoTarget* target, int pictureStructure, int wantedField) override;
  // Releases a previous instance and library first; the new instance.
  IMMEVideoInterpolator* Load(const char* dllName, const std::vector<std::filesystem::path>& folders = {});
};
