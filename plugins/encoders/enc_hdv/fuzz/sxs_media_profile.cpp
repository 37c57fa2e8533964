// The MEDIAPRO.XML update over arbitrary XML, on a card of the fuzzer's own
// (a folder below $TMPDIR with a clip that has a UMID, removed at exit).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/encoders/enc_hdv/SxsStructUpdator.h"
#include "testsupport/fuzz_scratch.h"

namespace {
std::filesystem::path Card() {
  static const std::filesystem::path root = [] {
    const std::filesystem::path p = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-sxs");
    std::filesystem::create_directories(p / "Clip");
    std::string clip(512, '\0');
    const char label[] = "\x06\x0A\x2B\x34\x01\x01\x01\x05\x01\x01";
    clip.replace(16, 10, label, 10);
    std::ofstream(p / "Clip" / "C0001.MXF", std::ios::binary) << clip;
    return p;
  }();
  return root;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path root = Card();
  std::ofstream(root / "MEDIAPRO.XML", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  CSxsStructUpdator u((root / "Clip" / "C0001.MXF").string(), 0x10115, 3, 3, 8, true, CTimeCode(0u, VrkTbx::VideoSystem(3)), 3,
                      1920, 1080);
  u.sleep = [](std::chrono::milliseconds) {};
  try {
    if (u.IsSxsStructure()) u.UpdateMediaProfile();
  } catch (const std::exception&) {
  }
  return 0;
}
