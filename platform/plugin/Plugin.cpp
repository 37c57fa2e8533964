#include "platform/plugin/Plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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
std::filesystem::path& Program() {
  static std::filesystem::path folder;
  return folder;
}

bool IsDirectory(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// FOLDER's file named CANDIDATE: the exact name, else the one file whose name
// differs only in case. Several such files match none.
std::filesystem::path FindIn(const std::filesystem::path& folder, const std::string& candidate) {
  std::error_code ec;
  const std::filesystem::path exact = folder / candidate;
  if (std::filesystem::is_regular_file(exact, ec)) return exact;
  std::filesystem::path found;
  int matches = 0;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || !SameIgnoringCase(it->path().filename().string(), candidate)) continue;
    found = it->path();
    ++matches;
  }
  return matches == 1 ? found : std::filesystem::path();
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

void SetProgramFolder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(FolderLock());
  Program() = folder;
}

namespace {

// The program folder of the library holding ADDRESS: the parent of the folder
// it was loaded from; empty when the library cannot be told.
std::filesystem::path NeighbourProgramFolder(const void* address) {
  Dl_info where{};
  if (dladdr(address, &where) == 0 || where.dli_fname == nullptr) return {};
  std::error_code ec;
  const auto folder = std::filesystem::canonical(where.dli_fname, ec).parent_path();
  if (ec) return {};
  return folder.parent_path();
}

}  // namespace

bool UseNeighbourPlugins(const void* address) {
  const std::filesystem::path program = NeighbourProgramFolder(address);
  if (program.empty()) return false;
  SetProgramFolder(program);
  return true;
}

std::vector<std::filesystem::path> NeighbourPluginFolders(const void* address) {
  return ProgramPluginFolders(NeighbourProgramFolder(address));
}

std::vector<std::filesystem::path> PluginFolders() {
  std::filesystem::path program;
  {
    std::lock_guard<std::mutex> lock(FolderLock());
    program = Program();
  }
  return ProgramPluginFolders(program);
}

std::vector<std::filesystem::path> ProgramPluginFolders(const std::filesystem::path& program) {
  std::vector<std::filesystem::path> folders;
  if (!program.empty()) {
    const std::filesystem::path beside = program / "plugins";
    const std::filesystem::path installed = program / ".." / "lib" / "quorvane" / "plugins";
    if (IsDirectory(beside)) {
      folders.push_back(beside);
    } else if (IsDirectory(installed)) {
      folders.push_back(installed.lexically_normal());
    }
  }
  folders.push_back(PluginFolder());
  return folders;
}

bool IsBareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::filesystem::path ResolvePluginIn(const std::filesystem::path& folder, const std::string& name) {
  if (!IsBareName(name) || folder.empty()) return {};
  std::string stem = name;
  if (stem.size() > 4 && SameIgnoringCase(stem.substr(stem.size() - 4), ".dll")) stem.resize(stem.size() - 4);
  for (const std::string& candidate : {name, stem + ".so", "lib" + stem + ".so"}) {
    const std::filesystem::path p = FindIn(folder, candidate);
    if (!p.empty()) return p;
  }
  return {};
}

std::filesystem::path ResolvePlugin(const std::string& name) { return ResolvePlugin(name, PluginFolders()); }

std::filesystem::path ResolvePlugin(const std::string& name, const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path p = ResolvePluginIn(folder, name);
    if (!p.empty()) return p;
  }
  return {};
}

namespace {

std::atomic<long> g_openHandles{0};

void* OpenResolved(const std::filesystem::path& path, const std::string& name, std::string& error) {
  if (path.empty()) {
    error = MissingModuleText(name);
    return nullptr;
  }
  // Kept mapped once closed: a thread a plug-in could not stop in time is left
  // running (never ended by force) and still runs the module's code, and what
  // the module allocated stays reachable from its data.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module != nullptr) g_openHandles.fetch_add(1);
  if (module == nullptr) {
    const char* e = dlerror();
    error = e != nullptr ? e : "dlopen failed";
  }
  return module;
}

}  // namespace

std::string MissingModuleText(const std::string& name) { return "no installed plug-in named [" + name + "]"; }

void* OpenResolvedPlugin(const std::filesystem::path& path, const std::string& name, std::string& error) {
  return OpenResolved(path, name, error);
}

void* OpenPlugin(const std::string& name, std::string& error) { return OpenResolved(ResolvePlugin(name), name, error); }

void* OpenPluginIn(const std::filesystem::path& folder, const std::string& name, std::string& error) {
  return OpenResolved(ResolvePluginIn(folder, name), name, error);
}

void* FindSymbol(void* module, const char* symbol) { return module != nullptr ? dlsym(module, symbol) : nullptr; }

void ClosePlugin(void* module) {
  if (module == nullptr) return;
  g_openHandles.fetch_sub(1);
  dlclose(module);
}

long OpenPluginHandles() { return g_openHandles.load(); }

}  // namespace qvn::platform::plugin
