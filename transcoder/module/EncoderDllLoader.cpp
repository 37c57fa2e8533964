#include "transcoder/module/EncoderDllLoader.h"

#include "platform/plugin/Plugin.h"

CEncoderDllLoader& CEncoderDllLoader::Instance() {
  static CEncoderDllLoader instance;
  return instance;
}

CEncoderDllLoader::~CEncoderDllLoader() {
  for (auto& [name, module] : m_modules) qvn::platform::plugin::ClosePlugin(module);
}

void* CEncoderDllLoader::Get(const std::string& name, std::string& error) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (auto it = m_modules.find(name); it != m_modules.end()) return it->second;
  void* module = qvn::platform::plugin::OpenPlugin(name, error);
  if (module) {
    m_modules.emplace(name, module);
    ++m_loads;
  }
  return module;
}

long CEncoderDllLoader::LoadCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_loads;
}
