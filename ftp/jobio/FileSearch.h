#pragma once

#include <filesystem>
#include <functional>
#include <string>

// The file-system side of the job file services: Windows paths of jobs are
// mapped below the data root, system errors are errno values (ENOENT, 2,
// stands for "file not found").
namespace qvn::jobio {

// The local path of a job path; throws qvn::platform::PathError when it
// cannot be mapped.
std::filesystem::path MapJobPath(const std::string& sPath);

// Calls `visit` with the name of every entry of the folder (files and
// folders; "." and ".." left out) until it returns false. 0, or the errno of
// a folder that cannot be opened or read. An empty folder text is the
// current folder.
int ScanFolder(const std::string& sFolder, const std::function<bool(const std::string&)>& visit);

// Whether the name begins with the prefix, ignoring ASCII case as the
// Windows file search does.
bool StartsWithNoCase(const std::string& sName, const std::string& sPrefix);

// Windows wildcard match ("*" any run, "?" one character), ASCII case
// ignored.
bool MatchesWildcard(const std::string& sName, const std::string& sPattern);

}  // namespace qvn::jobio
