/*
 * Opens encoder libraries on demand and keeps each in a map under its name. Entries are not
 * removed while the loader lives, so the plain pointers Get returns stay valid until it is
 * destroyed. One mutex guards both the map and the load counter.
 */
#include "transcoder/module/EncoderDllLoader.h"

#include <utility>

#include "mediavocab/vrkcommon/EncoderExports.h"

CEncoderDllLoader::CEncoderDllLoader(std::vector<std::filesystem::path> folders) : m_folders(std::move(folders)) {}

CEncoderDllLoader& CEncoderDllLoader::Instance() {
  static CEncoderDllLoader instance;
  return instance;
}

CEncoderDllLoader::~CEncoderDllLoader() = default;

const qvn::platform::plugin::LoadedModule* CEncoderDllLoader::Get(const std::string& name, std::string& error) {
  namespace ex = VrkEncoderExports;
  // Held during the load as well, so two threads asking for the same new name cannot both open it;
  // the second finds the first one's entry.
  std::lock_guard<std::mutex> guard(m_lock);
  if (auto it = m_modules.find(name); it != m_modules.end()) return it->second.get();
  // Every entry point is looked up here; the transcoder module checks those it
  // needs in its own order (the version first).
  qvn::platform::plugin::ModuleRequest request{
      name,
      "encoder",
      {},
      {ex::kGetVersion, ex::kCreateEncoder, ex::kFreeEncoder, ex::kSetReportHandler, ex::kConfig,
       ex::kConfigWithMetadata, ex::kAppendTarget, ex::kInit, ex::kPushFrame, ex::kClose, ex::kGetLastErrorMsg},
      {}};
  qvn::platform::plugin::LoadError failure;
  auto module = qvn::platform::plugin::LoadedModule::Open(request, m_folders, failure);
  if (!module) {
    error = failure.text;
    return nullptr;
  }
  ++m_loads;
  return m_modules.emplace(name, std::move(module)).first->second.get();
}

long CEncoderDllLoader::LoadCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_loads;
}
