/*
 * Opens effect libraries for four kinds of proxy and passes effect calls on to the instance each
 * one creates. Every Load goes through the header's LoadInstance, which has OpenEffectLibrary find
 * the module and then runs its creator; the function type, export name and texts tell the kinds
 * apart. Config and Process hand their arguments unchanged to m_pInstance, so they take effect
 * only after a Load that did not throw.
 */
#include "mmemixer/fxproxy/MMEFxProxy.h"

#include <cerrno>
#include <stdexcept>

namespace fxproxy {

// The blank before the bracket is added here: "x failed" with 12 gives "x failed [error : 12 ]".
std::string ErrorText(const std::string& message, int error) {
  return message + " [error : " + std::to_string(error) + " ]";
}

// Returns a non-null module or throws, so callers need no null test.
std::unique_ptr<qvn::platform::plugin::LoadedModule> OpenEffectLibrary(
    const char* dllName, const char* entry, const CLoadTexts& texts, const std::filesystem::path* folder,
    const std::vector<std::filesystem::path>& folders) {
  namespace plugin = qvn::platform::plugin;
  // A std::string must not be built from a null pointer, so a null name becomes an empty one.
  const std::string name = dllName != nullptr ? dllName : "";
  plugin::LoadError why;
  std::unique_ptr<plugin::LoadedModule> module;
  // A null folder is passed on as an empty path, meaning no restriction. A given but empty folder
  // would look the same to Open and widen the search, so it fails here instead.
  if (folder == nullptr || !folder->empty()) {
    const std::filesystem::path only = folder != nullptr ? *folder : std::filesystem::path();
    module = plugin::LoadedModule::Open({name, "effect", {entry}, {}, only}, folders, why);
  } else {
    why.failure = plugin::LoadFailure::kNotInstalled;  // no folder named: nothing to find
  }
  if (module != nullptr) return module;
  if (why.failure == plugin::LoadFailure::kEntryMissing) {
    throw std::runtime_error(ErrorText(texts.entryMissing, ENOENT));
  }
  // A path or an unknown name is a library that cannot be found; a file that
  // is found but does not load is not an executable.
  const int error = why.failure == plugin::LoadFailure::kNotInstalled ? ENOENT : ENOEXEC;
  throw std::runtime_error(ErrorText(texts.loadFailed + name, error));
}

// The caller passes errno in, because building the message could change it. LoadInstance clears
// errno before the creator runs, so a creator that returns null without setting it is reported as
// error 0.
void ThrowCreateFailed(const CLoadTexts& texts, int error) {
  throw std::runtime_error(ErrorText(texts.createFailed, error));
}

}  // namespace fxproxy

namespace {

// The texts are matched to the fields by position. The first ends in a blank because the library
// name is appended directly to it.
constexpr fxproxy::CLoadTexts kVideoFxTexts{
    "CMMEVideoFxProxy - Failed to Load library ",
    "CMMEVideoFxProxy - Failed to Get Proc Address (\"CreateVideoFx\")",
    "CMMEVideoFxProxy - Call to CreateVideoFx failed"};
constexpr fxproxy::CLoadTexts kTransitionTexts{
    "CMMEVideoTransitionFxProxy - Failed to Load library ",
    "CMMEVideoTransitionFxProxy - Failed to Get Proc Address (\"CreateVideoTransitionFx\")",
    "CMMEVideoTransitionFxProxy - Call to CreateVideoTransitionFx failed"};
constexpr fxproxy::CLoadTexts kAudioFxTexts{
    "CMMEAudioFxProxy - Failed to Load library ",
    "CMMEAudioFxProxy - Failed to Get Proc Address (\"CreateAudioFx\")",
    "CMMEAudioFxProxy - Call to CreateAudioFx failed"};
constexpr fxproxy::CLoadTexts kInterpolatorTexts{
    "CMMEVideoInterpolatorProxy - Failed to Load library ",
    "CMMEVideoInterpolatorProxy - Failed to Get Proc Address (\"CreateVideoInterpolator\")",
    "CMMEVideoInterpolatorProxy - Failed to create interpolator"};

}  // namespace

void CMMEVideoFxProxy::Config(double fxDurationMs, const char* configXml, int width, int height,
                              VrkTbx::VideoSystem videoSystem) {
  if (m_pInstance != nullptr) m_pInstance->Config(fxDurationMs, configXml, width, height, videoSystem);
}

void CMMEVideoFxProxy::Process(CVideoTarget* target, double positionMs) {
  if (m_pInstance != nullptr) m_pInstance->Process(target, positionMs);
}

// The previous effect is released first, so a failed Load leaves the proxy empty rather than with
// the old effect.
void CMMEVideoFxProxy::Load(const char* dllName, const std::vector<std::filesystem::path>& folders) {
  LoadInstance<CreateVideoFxFn>(dllName, kCreateVideoFxExport, kVideoFxTexts, nullptr, folders);
}

void CMMEVideoTransitionFxProxy::Config(double fxDurationMs, const char* configXml, int width, int height,
                                        VrkTbx::VideoSystem videoSystem) {
  if (m_pInstance != nullptr) m_pInstance->Config(fxDurationMs, configXml, width, height, videoSystem);
}

// Without an instance both targets stay untouched and the caller gets no sign of it.
void CMMEVideoTransitionFxProxy::Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) {
  if (m_pInstance != nullptr) m_pInstance->Process(aAndOut, b, positionMs);
}

void CMMEVideoTransitionFxProxy::Load(const char* dllName, const std::vector<std::filesystem::path>& folders) {
  LoadInstance<CreateVideoTransitionFxFn>(dllName, kCreateVideoTransitionFxExport, kTransitionTexts, nullptr, folders);
}

// The address of a reference is never null, so this overload cannot fall back to the plug-in
// folders.
void CMMEVideoTransitionFxProxy::Load(const char* dllName, const std::filesystem::path& folder) {
  LoadInstance<CreateVideoTransitionFxFn>(dllName, kCreateVideoTransitionFxExport, kTransitionTexts, &folder, {});
}

void CMMEAudioFxProxy::Config(double fxDurationMs, const char* configXml) {
  if (m_pInstance != nullptr) m_pInstance->Config(fxDurationMs, configXml);
}

void CMMEAudioFxProxy::Process(CAudioTarget* target, double positionMs) {
  if (m_pInstance != nullptr) m_pInstance->Process(target, positionMs);
}

void CMMEAudioFxProxy::Load(const char* dllName, const std::vector<std::filesystem::path>& folders) {
  LoadInstance<CreateAudioFxFn>(dllName, kCreateAudioFxExport, kAudioFxTexts, nullptr, folders);
}

void CMMEVideoInterpolatorProxy::Process(CVideoTarget* target, int pictureStructure, int wantedField) {
  if (m_pInstance != nullptr) m_pInstance->Process(target, pictureStructure, wantedField);
}

// The proxy still owns the returned instance: callers must not SelfDelete it, and it is gone after
// the next Load or Unload or the proxy's destruction. It is never null, as failures throw.
IMMEVideoInterpolator* CMMEVideoInterpolatorProxy::Load(const char* dllName,
                                                        const std::vector<std::filesystem::path>& folders) {
  return LoadInstance<CreateVideoInterpolatorFn>(dllName, kCreateVideoInterpolatorExport, kInterpolatorTexts, nullptr,
                                                 folders);
}
