#pragma once
// A copy of the first BYTES of FROM as NAME in DIR: its footer (and index) gone.

#include <cstdint>
#include <fstream>
#include <string>

#include "mxfmeta/native/tests/NativeTestSupport.h"

namespace tarrotest {

inline std::string Cut(nativetest::TempDir& dir, const std::string& from, uint64_t bytes, const std::string& name) {
  const std::string path = dir.File(name);
  std::ifstream in(from, std::ios::binary);
  std::string data(bytes, '\0');
  in.read(data.data(), static_cast<std::streamsize>(bytes));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(bytes));
  return path;
}

}  // namespace tarrotest
