#include "transcoder/splicerloader/SplicerLoader.h"

#include <mutex>
#include <string>

CSplicerLoader::CSplicerLoader(const std::vector<std::filesystem::path>& folders) {
  qvn::platform::plugin::LoadError error;
  m_library = qvn::platform::plugin::LoadedModule::Open(
      {"Splicer.dll", "smart rendering", {}, {"CreateSmartTranscoder", "DeleteSmartTranscoder"}, {}}, folders,
      error);
  if (!m_library) return;
  m_create = m_library->EntryAs<CreateFn>("CreateSmartTranscoder");
  m_delete = m_library->EntryAs<DeleteFn>("DeleteSmartTranscoder");
}

CSplicerLoader::~CSplicerLoader() = default;

int CSplicerLoader::DeleteSmartTranscoder(void* transcoder) const {
  return m_delete ? m_delete(transcoder) : 0;
}

std::shared_ptr<CSplicerLoader> GetSplicerLoader() {
  static std::mutex lock;
  static std::shared_ptr<CSplicerLoader> instance;
  std::lock_guard<std::mutex> guard(lock);
  if (!instance) instance = std::make_shared<CSplicerLoader>();
  return instance;
}

std::shared_ptr<void> CreateSmartTranscoder(const std::shared_ptr<CSplicerLoader>& loader, void* first, void* second) {
  if (!loader) return nullptr;
  const auto create = loader->GetCreateFunction();
  if (!create) return nullptr;
  void* transcoder = create(first, second);
  if (!transcoder) return nullptr;
  return std::shared_ptr<void>(transcoder, [loader](void* t) { loader->DeleteSmartTranscoder(t); });
}
