// The toolkit readers over arbitrary bytes written to a private file: open,
// then video units both ways, seeks, audio samples of every pair and the
// file's descriptions.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vrkdatareader/toolkit/MXFReaderTrimlock.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz-trimlock") + "/in.mxf";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // One buffer for the process: a fresh zeroed megabyte per input cost more
  // than the readers.
  static std::vector<uint8_t> buf(1 << 20);
  uint8_t* p = buf.data();
  uint32_t got = 0;
  double time = 0;
  {
    CMXFVideoReaderTrimlock video;
    if (video.InitializePath(path) == 0) {
      VrkDataReader::VideoInfo info;
      video.GetVideoInfo(&info);
      int32_t rate = 0, unit = 0;
      uint8_t aspect = 0;
      video.GetPictureFormat(&rate, &unit, &aspect);
      uint32_t in = 0, out = 0;
      int32_t system = 0;
      video.GetInOut(&in, &out, &system);
      for (int i = 0; i < 64 && video.GetNextData(&p, static_cast<uint32_t>(buf.size()), &got, &time) == 0; ++i) {
      }
      video.GoToFieldOffset(7, nullptr);
      video.GoToDataEnd();
      for (int i = 0; i < 8 && video.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &got, &time) == 0; ++i) {
      }
    }
  }
  CMXFAudioReaderTrimlock audio;
  if (audio.InitializePath(path) == 0) {
    std::vector<VrkDataReader::AudioFormat> formats;
    audio.GetAudioFormats(formats);
    for (int pair : {-1, 0, 1}) {
      audio.SelectDataStream(pair);
      audio.GoToDataStart();
      for (int i = 0; i < 16 && audio.GetNextData(&p, static_cast<uint32_t>(buf.size()), &got, &time) == 0; ++i) {
      }
    }
  }
  return 0;
}
