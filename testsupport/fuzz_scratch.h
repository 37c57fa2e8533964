// Scratch space for fuzz targets that must hand their input over as a file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace qvn::testsupport {

// A private folder below $TMPDIR (or /tmp), made on the first call and removed
// with all it holds when the process exits normally (a fuzzer's run ends with
// exit()); a crash leaves it for inspection. One folder per process: PREFIX
// names it on the first call only.
inline const std::string& FuzzScratchFolder(const char* prefix) {
  static const std::string folder = [prefix] {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(t.data()) == nullptr) std::abort();
    return t;
  }();
  static const bool removal = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }) == 0;
  (void)removal;
  return folder;
}

}  // namespace qvn::testsupport
