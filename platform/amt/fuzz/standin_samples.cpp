// The toolkit stand-in's sample writing over arbitrary bytes: a proxy clip
// with a picture and an MPEG-1 Layer II sound track, samples cut from the
// input by two-byte lengths, written in turn to either track, the clip
// closed (its files removed after).

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/amt/amt.h"
#include "testsupport/fuzz_scratch.h"

namespace {

// The clip's files go to the run's scratch folder (in memory where the runner
// allows it).
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const std::string& base = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-amt");
    setenv("QUORVANE_ROOT", base.c_str(), 1);
    return std::filesystem::path(base);
  }();
  return folder;
}

const char* const kCompressions[] = {"H.264 800Kbps Proxy 1080i 25", "H.264 800Kbps Proxy 720p 50",
                                     "H.264 800Kbps Proxy 625", "H.264 800Kbps Proxy 1080p"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::filesystem::path& folder = Folder();
  const std::string media = std::string("<AmtMediaAttributes><format><compressionType>") +
                            kCompressions[data[0] % 4] +
                            "</compressionType><audioCompressionType>Avid::MPEG1::Layer2Audio"
                            "</audioCompressionType></format><framesPerSecond>25</framesPerSecond>"
                            "</AmtMediaAttributes>";
  const char* master = nullptr;
  const char* source = nullptr;
  if (amt::CreateMobIDs(&master, &source) != 0) std::abort();
  const std::string m = master, s = source;
  amt::amtSession_t session{nullptr};
  if (amt::CreateAmtInterplayClip(&session, "/tmp/FUZZ.mxf", media.c_str(), nullptr, m.c_str(), s.c_str(), nullptr,
                                  nullptr, nullptr, nullptr, folder.c_str(), nullptr) != 0)
    std::abort();
  if (amt::CreateAmtTrack(&session, 0, 0) != 0 || amt::CreateAmtTrack(&session, 1, 1) != 0) std::abort();
  size_t at = 1;
  int track = 0;
  while (at + 2 <= size) {
    const size_t n = std::min<size_t>(size - at - 2, size_t{data[at]} << 8 | data[at + 1]);
    amt::WriteAmtTrackSample(&session, track, data + at + 2, static_cast<uint32_t>(n));
    at += 2 + n;
    track ^= 1;
  }
  amt::CloseAmtFile(&session);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".mxf") std::filesystem::remove(e.path(), ec);
  return 0;
}
