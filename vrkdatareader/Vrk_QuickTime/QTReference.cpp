/*
 * Turns the name in a track's data reference into a path to open, or into an error text. The name
 * is first screened as text, then joined to the movie's folder with links resolved. A file
 * directly in that folder is accepted at once; any other place must pass MapRequestPathText.
 */
#include "vrkdatareader/Vrk_QuickTime/QTReference.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/paths/paths.h"

QTReferencedFile ResolveQTReference(const std::string& moviePath, const std::string& name) {
  namespace fs = std::filesystem;
  QTReferencedFile out;
  const std::string quoted = "reference \"" + name + "\"";
  std::string relative = name;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (relative.empty() || relative[0] == '/' || relative.find(':') != std::string::npos) {
    out.error = quoted + " names no file relative to the movie's folder";
    return out;
  }
  // The separator stays in the folder, so "/a.mov" gives "/" and not an empty string; a bare file
  // name gives ".".
  const size_t sep = moviePath.find_last_of("/\\");
  const std::string folder = sep == std::string::npos ? std::string(".") : moviePath.substr(0, sep + 1);
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) {
    out.error = quoted + ": the movie's folder cannot be resolved (" + ec.message() + ")";
    return out;
  }
  const fs::path real = fs::weakly_canonical(base / relative, ec);
  if (ec) {
    out.error = quoted + " cannot be resolved (" + ec.message() + ")";
    return out;
  }
  if (real.parent_path() == base) {
    out.path = real.string();
    return out;
  }
  try {
    out.path = qvn::platform::MapRequestPathText(real.string());
  } catch (const qvn::platform::PathError& e) {
    out.error = quoted + " leads outside the drive folders and shares (" + e.what() + ")";
  }
  return out;
}
