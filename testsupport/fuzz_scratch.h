// Scratch space for fuzz targets that must hand their input over as a file.
#pragma once

#include <string>

#include "testsupport/testsupport.h"

namespace qvn::testsupport {

// A private folder below $TMPDIR (a TempDir named PREFIX-XXXXXX), made on the
// first call and removed with all it holds when the process exits normally (a
// fuzzer's run ends with exit()); a crash leaves it for inspection. One folder
// per process: PREFIX names it on the first call only.
inline const std::string& FuzzScratchFolder(const char* prefix) {
  static const TempDir folder(std::string(prefix) + "-");
  static const std::string path = folder.Path().string();
  return path;
}

}  // namespace qvn::testsupport
