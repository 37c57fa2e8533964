/*
 * Lists folders and compares names for the search for free file names. ScanFolder maps the job
 * path, hands each entry to the caller's function and reports failures as errno values instead of
 * throwing on a path that cannot be mapped. The comparisons fold ASCII letters only.
 */
#include "ftp/jobio/FileSearch.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/paths/paths.h"

namespace qvn::jobio {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::filesystem::path MapJobPath(const std::string& sPath) { return qvn::platform::MapWindowsPath(sPath); }

int ScanFolder(const std::string& sFolder, const std::function<bool(const std::string&)>& visit) {
  std::filesystem::path folder;
  try {
    folder = sFolder.empty() ? std::filesystem::path(".") : MapJobPath(sFolder);
  } catch (const std::exception&) {
    return EINVAL;  // an unmapped share or a path that escapes its root
  }
  if (folder.empty()) folder = ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return errno;
  int nError = 0;
  while (true) {
    // readdir returns null both at the end and on an error; only a cleared errno tells them apart.
    errno = 0;
    const dirent* e = readdir(dir);
    if (e == nullptr) {
      nError = errno;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // A stop asked for by the visitor is no error: the result stays 0.
    if (!visit(e->d_name)) break;
  }
  closedir(dir);
  return nError;
}

bool StartsWithNoCase(const std::string& sName, const std::string& sPrefix) {
  if (sName.size() < sPrefix.size()) return false;
  for (size_t i = 0; i < sPrefix.size(); ++i)
    if (Lower(sName[i]) != Lower(sPrefix[i])) return false;
  return true;
}

bool MatchesWildcard(const std::string& sName, const std::string& sPattern) {
  // Iterative match with one back-track point per "*": linear in practice
  // and never recursive, whatever the pattern.
  size_t n = 0, p = 0, star = std::string::npos, mark = 0;
  while (n < sName.size()) {
    if (p < sPattern.size() && (sPattern[p] == '?' || Lower(sPattern[p]) == Lower(sName[n]))) {
      ++n;
      ++p;
    } else if (p < sPattern.size() && sPattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      // On a mismatch the last "*" takes one more character and matching resumes behind it: for
      // "a.b.mxf" against "*.mxf" it grows until it holds "a.b".
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < sPattern.size() && sPattern[p] == '*') ++p;
  return p == sPattern.size();
}

}  // namespace qvn::jobio
