#include "platform/plugin/Plugin.h"

#include <dlfcn.h>

#include <mutex>
#include <system_error>

#include "platform/paths/paths.h"

namespace qvn::platform::plugin {
namespace {
std::mutex& FolderLock() {
  static std::mutex m;
  return m;
}
std::filesystem::path& Folder() {
  static std::filesystem::path folder;
  return folder;
}
}  // namespace

std::filesystem::path PluginFolder() {
  std::lock_guard<std::mutex> lock(FolderLock());
  return Folder().empty() ? DataRoot() / "plugins" : Folder();
}

void SetPluginFolder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(FolderLock());
  Folder() = folder;
}

bool IsBareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::filesystem::path ResolvePlugin(const std::string& name) {
  if (!IsBareName(name)) return {};
  const std::filesystem::path folder = PluginFolder();
  std::string stem = name;
  if (stem.size() > 4 && (stem.ends_with(".dll") || stem.ends_with(".DLL"))) stem.resize(stem.size() - 4);
  for (const std::string& candidate : {name, stem + ".so", "lib" + stem + ".so"}) {
    std::error_code ec;
    const std::filesystem::path p = folder / candidate;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

void* OpenPlugin(const std::string& name, std::string& error) {
  const std::filesystem::path path = ResolvePlugin(name);
  if (path.empty()) {
    error = "no installed plug-in named [" + name + "]";
    return nullptr;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* e = dlerror();
    error = e != nullptr ? e : "dlopen failed";
  }
  return module;
}

void* FindSymbol(void* module, const char* symbol) { return module != nullptr ? dlsym(module, symbol) : nullptr; }

void ClosePlugin(void* module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace qvn::platform::plugin
