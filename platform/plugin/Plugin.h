#pragma once

// Plug-in libraries loaded by bare name: a name is never a path; "<name>" or
// "<name>.so" must be a MODULE library installed in one of the plug-in
// folders. Modules are opened with RTLD_NOW | RTLD_LOCAL and stay loaded until
// released.

#include <filesystem>
#include <string>
#include <vector>

namespace qvn::platform::plugin {

// The data root's plug-ins' folder: set by the program (and tests), else
// <data root>/plugins.
std::filesystem::path PluginFolder();
void SetPluginFolder(const std::filesystem::path& folder);

// The program's own folder (empty: none). Its plug-ins are "plugins/" beside
// the program, else "../lib/quorvane/plugins/" of an installed tree.
void SetProgramFolder(const std::filesystem::path& folder);
// For a library that keeps its own copy of these folders (a plug-in module):
// its neighbours are the plug-ins, in the folder the library holding
// `address` was loaded from (that folder's parent becomes the program
// folder). False when the library cannot be told.
bool UseNeighbourPlugins(const void* address);
// The same neighbours as a list, the process's folders left as they are:
// ProgramPluginFolders of that program folder (of none when the library
// cannot be told).
std::vector<std::filesystem::path> NeighbourPluginFolders(const void* address);
// The folders a program in PROGRAM searches, in order: its plug-ins
// ("plugins/" beside it, else "../lib/quorvane/plugins/" of an installed
// tree; none for an empty folder), then PluginFolder(). A program builds its
// list once and hands it to its searches.
std::vector<std::filesystem::path> ProgramPluginFolders(const std::filesystem::path& program);
// The process's list: ProgramPluginFolders of the folder SetProgramFolder gave.
std::vector<std::filesystem::path> PluginFolders();

// True for a bare file name: not empty, no '/' or '\\', not "." or "..".
bool IsBareName(const std::string& name);
// The installed file for a bare name ("x", "x.so" or, for a Windows name,
// "x.dll" as "x.so"), the first folder holding it winning; a name differing
// only in case is found when it is the folder's only such file. Empty when
// none (or only an ambiguous one) is found.
std::filesystem::path ResolvePlugin(const std::string& name);
// The same through FOLDERS, in order.
std::filesystem::path ResolvePlugin(const std::string& name, const std::vector<std::filesystem::path>& folders);
// The same within one folder only (a plug-in that loads its partners beside
// itself).
std::filesystem::path ResolvePluginIn(const std::filesystem::path& folder, const std::string& name);

// The text for a name with no installed file.
std::string MissingModuleText(const std::string& name);

// The low-level calls LoadedModule is built on (LoadedModule.h): the program
// opens its modules through LoadedModule.
// An opened module; null with the failure text in `error`.
void* OpenPlugin(const std::string& name, std::string& error);
// A bare name found in that folder only.
void* OpenPluginIn(const std::filesystem::path& folder, const std::string& name, std::string& error);
// PATH, as ResolvePlugin(NAME) found it.
void* OpenResolvedPlugin(const std::filesystem::path& path, const std::string& name, std::string& error);
void* FindSymbol(void* module, const char* symbol);
void ClosePlugin(void* module);
// Handles OpenPlugin gave that ClosePlugin has not taken back (for tests:
// closed modules stay mapped, so the mapping cannot tell).
long OpenPluginHandles();

}  // namespace qvn::platform::plugin
