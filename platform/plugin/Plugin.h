#pragma once

// Plug-in libraries loaded by bare name from the plug-in folder: a name is
// never a path; "<name>" or "<name>.so" must be a MODULE library installed
// there. Modules are opened with RTLD_NOW | RTLD_LOCAL and stay loaded until
// released.

#include <filesystem>
#include <string>

namespace qvn::platform::plugin {

// The installed plug-ins' folder: set by the program (and tests), else
// <data root>/plugins.
std::filesystem::path PluginFolder();
void SetPluginFolder(const std::filesystem::path& folder);

// True for a bare file name: not empty, no '/' or '\\', not "." or "..".
bool IsBareName(const std::string& name);
// The installed file for a bare name ("x", "x.so" or, for a Windows name,
// "x.dll" as "x.so"); empty when none.
std::filesystem::path ResolvePlugin(const std::string& name);

// An opened module; null with the failure text in `error`.
void* OpenPlugin(const std::string& name, std::string& error);
void* FindSymbol(void* module, const char* symbol);
void ClosePlugin(void* module);

}  // namespace qvn::platform::plugin
