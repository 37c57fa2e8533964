// The P2 essence readers (video with its read-ahead thread, and sound) over a
// whole OP-Atom file held in memory: parse, reads both ways, skips, seeks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrkdatareader/p2/P2Readers.h"

namespace {

// Runs one open reader through its calls in a fixed order. Results after the read loops are
// ignored, so each call meets whatever state the one before it left.
void Walk(CP2DataReader& r) {
  std::vector<uint8_t> buf(1 << 16);
  double time = 0;
  uint32_t size = 0;
  for (int i = 0; i < 8; ++i) {
    // Odd passes give a null pointer, which asks for data in the reader's own buffer. Even passes
    // offer 64 KiB, so a 101 (buffer too small) there does not end the loop.
    uint8_t* p = (i & 1) ? nullptr : buf.data();
    const int32_t rc = r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &size, &time);
    if (rc != 0 && rc != 101) break;
  }
  r.SkipNextData();
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = buf.data();
    if (r.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &size, &time) != 0) break;
  }
  r.SkipPrevData();
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  r.GetInOut(&in, &out, &system);
  r.GoToFieldOffset(3, nullptr);
  double t = 0.5;
  r.GoToTimeOffset(&t);
  r.GoToDataEnd();
  r.GoToDataStart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    // The inner scope destroys the video reader before the audio reader opens the same bytes.
    CP2VideoReader r("fuzz");
    if (r.Open(new CMemoryFileReader(data, size, "fuzz.mxf"), 1) == 0) {
      VrkDataReader::VideoInfo info;
      r.GetVideoInfo(&info);
      Walk(r);
    }
  }
  {
    CP2AudioReader r("fuzz");
    if (r.Open(new CMemoryFileReader(data, size, "fuzz.mxf"), 1) == 0) {
      std::vector<VrkDataReader::AudioFormat> formats;
      r.GetAudioFormats(formats);
      Walk(r);
    }
  }
  return 0;
}
