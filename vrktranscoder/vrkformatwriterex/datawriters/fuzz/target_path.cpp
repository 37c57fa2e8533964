// Alias expansion and target splitting of data-writer paths, then the mapping
// of every drive target: none may land outside its drive's folder.

#include "platform/paths/paths.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "testsupport/fuzz_scratch.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& root = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-target-path");
  setenv("QUORVANE_ROOT", root.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // prefix \0 replacement \0 path
  const std::string in(reinterpret_cast<const char*>(data), size);
  const auto a = in.find('\0');
  const auto b = a == std::string::npos ? std::string::npos : in.find('\0', a + 1);
  CWriterAlias alias;
  std::string path = in;
  if (b != std::string::npos) {
    alias.Add(in.substr(0, a), in.substr(a + 1, b - a - 1));
    path = in.substr(b + 1);
  }
  const std::string resolved = alias.Resolve(path);
  const auto targets = SplitTargets(resolved);
  if (targets.empty()) std::abort();
  const fs::path root = qvn::platform::DataRoot();
  for (const auto& t : targets) {
    if (t.size() < 3 || !std::isalpha(static_cast<unsigned char>(t[0])) || t[1] != ':' ||
        (t[2] != '\\' && t[2] != '/'))
      continue;
    if (t.find('\0') != std::string::npos) continue;
    try {
      const fs::path mapped = qvn::platform::MapWindowsPath(t).lexically_normal();
      const fs::path drive = (root / std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(t[0]))))).lexically_normal();
      const auto rel = mapped.lexically_relative(drive);
      if (rel.empty() || *rel.begin() == "..") std::abort();
    } catch (const qvn::platform::PathError&) {
    }
  }
  return 0;
}
