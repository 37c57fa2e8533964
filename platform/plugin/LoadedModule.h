#pragma once

// The one way the program loads a plug-in module: opened by bare name with
// the entry points it must have and those it may have, in one call. Each open
// module keeps a record (resolved path, entry points asked and found, what it
// handles as its caller names it); LoadedModules() lists the records.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plugin/Plugin.h"

namespace qvn::platform::plugin {

struct ModuleRequest {
  std::string name;                 // a bare name ("x", "x.so", "x.dll")
  std::string handles;              // what the caller loads it for ("codec", "effect", ...)
  std::vector<std::string> required;  // missing one: the module is not opened
  std::vector<std::string> optional;  // missing one: its address is null
  std::filesystem::path folder;     // empty: the plug-in folders; else this folder only
};

struct EntryPoint {
  std::string name;
  bool required = false;
  void* address = nullptr;
};

struct ModuleRecord {
  std::string name;
  std::filesystem::path path;
  std::string handles;
  std::vector<EntryPoint> entries;
};

enum class LoadFailure {
  kNone,
  kNotInstalled,   // no installed file for the name (or not a bare name)
  kNotLoadable,    // a file is installed but the system loader refuses it
  kEntryMissing,   // a required entry point is absent
};

struct LoadError {
  LoadFailure failure = LoadFailure::kNone;
  std::string entry;  // the missing entry point (kEntryMissing)
  std::string text;   // the loader's one text for the failure
};

// The texts of a failure, naming the module (and the entry point).
// MissingModuleText(name) (Plugin.h) for a module not installed.
std::string UnloadableModuleText(const std::string& name, const std::string& why);
std::string MissingEntryText(const std::string& name, const std::string& entry);

class LoadedModule {
 public:
  // The open module, or null with `error` filled.
  static std::unique_ptr<LoadedModule> Open(const ModuleRequest& request, LoadError& error);
  // The same with the plug-in folders of the caller's program, in order
  // (ProgramPluginFolders; empty: the process's PluginFolders()) for a
  // request without a folder of its own.
  static std::unique_ptr<LoadedModule> Open(const ModuleRequest& request,
                                            const std::vector<std::filesystem::path>& folders, LoadError& error);

  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // A copy: Lookup may add to the record meanwhile.
  ModuleRecord Record() const;
  const std::string& Name() const { return m_record.name; }
  const std::filesystem::path& Path() const { return m_record.path; }
  // The address of an entry point asked at opening; null for an optional one
  // absent or one never asked.
  void* Entry(std::string_view name) const;
  template <typename Fn>
  Fn EntryAs(std::string_view name) const {
    return reinterpret_cast<Fn>(Entry(name));
  }
  bool Has(std::string_view name) const { return Entry(name) != nullptr; }
  // An entry point not asked at opening, looked up now and added to the
  // record as an optional one (a test helper binding a module's exports one
  // by one); null when absent.
  void* Lookup(const std::string& name);
  // The system's handle (for a test that looks up a stub's own helpers).
  void* Handle() const { return m_handle; }

 private:
  LoadedModule(void* handle, ModuleRecord record);
  friend std::vector<ModuleRecord> LoadedModules();
  void* m_handle;
  ModuleRecord m_record;
};

// The records of the modules open now, in opening order.
std::vector<ModuleRecord> LoadedModules();

}  // namespace qvn::platform::plugin
