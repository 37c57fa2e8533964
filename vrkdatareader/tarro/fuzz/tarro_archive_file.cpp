// Arbitrary bytes as an archive file: opened by the video and the audio
// reader and by the DNxHD and ProRes readers, read forward and backward a
// little and searched.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
  char path[] = "/tmp/tarro-fuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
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
  unlink(path);
  return 0;
}
