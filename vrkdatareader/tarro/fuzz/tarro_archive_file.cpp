// Arbitrary bytes as an archive file: opened by the video and the audio
// reader and by the DNxHD and ProRes readers, read forward and backward a
// little and searched. "QVNRUN", a byte and a 32-bit big-endian count in the
// input stand for COUNT copies of the byte (an archive file is mostly padding;
// testsupport/fuzz/run_expansion.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "testsupport/fuzz/run_expansion.h"
#include "testsupport/fuzz_scratch.h"
#include "vrkdatareader/tarro/TarroAudioReader.h"
#include "vrkdatareader/tarro/TarroCodecReaders.h"
#include "vrkdatareader/tarro/TarroVideoReader.h"

namespace {

void ReadSome(CTarroVideoReader& video) {
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    if (video.GetNextData(&p, 0, &n, nullptr) != 0) break;
  }
  std::string small(5000, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(small.data());
  uint32_t n = 0;
  video.GetNextData(&p, static_cast<uint32_t>(small.size()), &n, nullptr);
  video.GoToDataEnd();
  p = nullptr;
  video.GetPrevData(&p, 0, &n, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x1000000) return 0;
  // One scratch file for the process, in $TMPDIR (the runner puts it in memory).
  static const std::string file = qvn::testsupport::FuzzScratchFolder("fuzz-tarro-archive") + "/in.mxf";
  if (!qvnfuzz::WriteExpanded(file, data, size, 16u << 20)) return 0;
  const char* path = file.c_str();
  {
    CTarroVideoReader video(path);
    if (video.Initialize(0) == 0) {
      VrkDataReader::VideoInfo info;
      video.GetVideoInfo(&info);
      void* text = nullptr;
      if (video.GetDataDescriptor(&text, nullptr)) delete[] static_cast<char*>(text);
      for (int i = 0; i < 8; ++i) {
        uint8_t* p = nullptr;
        uint32_t n = 0;
        if (video.GetNextData(&p, 0, &n, nullptr) != 0) break;
      }
      video.GoToFieldOffset(5, nullptr);
      video.GoToDataEnd();
      uint8_t* p = nullptr;
      uint32_t n = 0;
      video.GetPrevData(&p, 0, &n, nullptr);
    }
    CTarroDNxHDVideoReader dnxhd(0, path);
    if (dnxhd.Initialize(0) == 0) ReadSome(dnxhd);
    CTarroProResVideoReader prores(0, path);
    if (prores.Initialize(0) == 0) ReadSome(prores);
    CTarroAudioReader audio(path);
    if (audio.Initialize(0) == 0) {
      std::string buffer(16 * 3 * 1000, '\0');
      uint8_t* p = reinterpret_cast<uint8_t*>(buffer.data());
      for (int i = 0; i < 4; ++i) {
        uint32_t n = 0;
        if (audio.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &n, nullptr) != 0) break;
      }
    }
  }
  return 0;
}
