// Describes the input as a media file: its first byte picks the file's
// extension (stills without a signature are known by it), the rest is the
// file. The description must come back as well-formed text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <log4cxx/logger.h>

#include "testsupport/fuzz_scratch.h"
#include "tools/fluxbench/describer/MediaDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  static const char* const kExtensions[] = {".dv", ".mov", ".wav", ".png", ".tga", ".mxf", ".bmp", ".tif", ".jpg", ""};
  const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
  const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz-describe") + "/input_0001" + extension;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  qvn::fluxbench::MediaDescription d;
  if (qvn::fluxbench::Describe(path, d) == qvn::fluxbench::kDescribed) {
    const std::string xml = qvn::fluxbench::DescriptionXml(d);
    if (xml.find("</infos>") == std::string::npos) __builtin_trap();
  }
  std::remove(path.c_str());
  return 0;
}
