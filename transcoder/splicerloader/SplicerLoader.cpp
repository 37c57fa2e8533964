#include "transcoder/splicerloader/SplicerLoader.h"

#include <mutex>
#include <string>

#include "platform/plugin/Plugin.h"

CSplicerLoader::CSplicerLoader() {
  std::string error;
  m_library = qvn::platform::plugin::OpenPlugin("Splicer.dll", error);
  if (!m_library) return;
  m_create = reinterpret_cast<CreateFn>(qvn::platform::plugin::FindSymbol(m_library, "CreateSmartTranscoder"));
  m_delete = reinterpret_cast<DeleteFn>(qvn::platform::plugin::FindSymbol(m_library, "DeleteSmartTranscoder"));
}

CSplicerLoader::~CSplicerLoader() {
  if (m_library) qvn::platform::plugin::ClosePlugin(m_library);
}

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

std::shared_ptr<void> CreateSmartTranscoder(void* first, void* second) {
  auto loader = GetSplicerLoader();
  const auto create = loader->GetCreateFunction();
  if (!create) return nullptr;
  void* transcoder = create(first, second);
  if (!transcoder) return nullptr;
  return std::shared_ptr<void>(transcoder, [loader](void* t) { loader->DeleteSmartTranscoder(t); });
}
