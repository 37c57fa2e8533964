/*
 * Opens a plug-in module in one pass: the name is resolved to a path, the file opened, its entry
 * points looked up, and only then is an object built that owns the handle. Building it puts it on
 * a process-wide list, and destroying it takes it off before the handle is closed. One mutex
 * guards both that list and the entry points of each listed module, since these can still grow
 * after opening.
 */
#include "platform/plugin/LoadedModule.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "platform/plugin/Plugin.h"

namespace qvn::platform::plugin {
namespace {

// Never destroyed: modules held by function-local singletons are released at
// exit, possibly after these would have been.
std::mutex& RecordsLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<const LoadedModule*>& Records() {
  static auto* open = new std::vector<const LoadedModule*>;
  return *open;
}

}  // namespace

std::string UnloadableModuleText(const std::string& name, const std::string& why) {
  return "plug-in [" + name + "] does not load: " + why;
}

std::string MissingEntryText(const std::string& name, const std::string& entry) {
  return "plug-in [" + name + "] has no entry point [" + entry + "]";
}

std::unique_ptr<LoadedModule> LoadedModule::Open(const ModuleRequest& request, LoadError& error) {
  return Open(request, {}, error);
}

std::unique_ptr<LoadedModule> LoadedModule::Open(const ModuleRequest& request,
                                                 const std::vector<std::filesystem::path>& folders, LoadError& error) {
  // Clears what an earlier call left, so after a success the failure reads kNone.
  error = LoadError{};
  ModuleRecord record;
  record.name = request.name;
  record.handles = request.handles;
  if (!request.folder.empty()) {
    record.path = ResolvePluginIn(request.folder, request.name);
  } else {
    record.path = folders.empty() ? ResolvePlugin(request.name) : ResolvePlugin(request.name, folders);
  }
  if (record.path.empty()) {
    error.failure = LoadFailure::kNotInstalled;
    error.text = MissingModuleText(request.name);
    return nullptr;
  }
  std::string why;
  void* handle = OpenResolvedPlugin(record.path, request.name, why);
  if (handle == nullptr) {
    error.failure = LoadFailure::kNotLoadable;
    error.text = UnloadableModuleText(request.name, why);
    return nullptr;
  }
  // Required names go first, so a missing one ends the call before an optional one is looked up.
  // With required {a, b} and b absent, error.entry is "b". No object owns the handle yet, so it is
  // closed by hand here.
  for (const auto& [names, required] : {std::pair{&request.required, true}, std::pair{&request.optional, false}}) {
    for (const std::string& entry : *names) {
      void* address = FindSymbol(handle, entry.c_str());
      if (address == nullptr && required) {
        ClosePlugin(handle);
        error.failure = LoadFailure::kEntryMissing;
        error.entry = entry;
        error.text = MissingEntryText(request.name, entry);
        return nullptr;
      }
      record.entries.push_back(EntryPoint{entry, required, address});
    }
  }
  return std::unique_ptr<LoadedModule>(new LoadedModule(handle, std::move(record)));
}

// The members are set before the body runs, so another thread that finds the module on the list
// sees its whole record.
LoadedModule::LoadedModule(void* handle, ModuleRecord record) : m_handle(handle), m_record(std::move(record)) {
  std::lock_guard<std::mutex> lock(RecordsLock());
  Records().push_back(this);
}

LoadedModule::~LoadedModule() {
  {
    std::lock_guard<std::mutex> lock(RecordsLock());
    auto& open = Records();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
  }
  // Closed after the lock is released: the mutex is not recursive, so code run by the unloading
  // could not otherwise call back into these functions.
  ClosePlugin(m_handle);
}

ModuleRecord LoadedModule::Record() const {
  std::lock_guard<std::mutex> lock(RecordsLock());
  return m_record;
}

void* LoadedModule::Entry(std::string_view name) const {
  std::lock_guard<std::mutex> lock(RecordsLock());
  for (const EntryPoint& e : m_record.entries) {
    if (e.name == name) return e.address;
  }
  return nullptr;
}

// A miss is recorded too, with a null address, so asking again gives the same answer without a
// second search or a duplicate entry.
void* LoadedModule::Lookup(const std::string& name) {
  std::lock_guard<std::mutex> lock(RecordsLock());
  for (const EntryPoint& e : m_record.entries) {
    if (e.name == name) return e.address;
  }
  void* address = FindSymbol(m_handle, name.c_str());
  m_record.entries.push_back(EntryPoint{name, false, address});
  return address;
}

std::vector<ModuleRecord> LoadedModules() {
  std::lock_guard<std::mutex> lock(RecordsLock());
  std::vector<ModuleRecord> records;
  // A destructor needs this same lock to leave the list, so each pointer stays valid while its
  // record is copied.
  for (const LoadedModule* m : Records()) records.push_back(m->m_record);
  return records;
}

}  // namespace qvn::platform::plugin
