// The OP-Atom video reader and a single-file audio reader over a whole file
// held in memory: parse, reads both ways, skips and seeks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrkdatareader/opatom/OPAtomReaders.h"

namespace {

template <class R>
void Walk(R& r) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  double time = 0;
  for (int i = 0; i < 8 && r.GetNextData(&data, 0, &size, &time) == 0; ++i) data = nullptr;
  r.SkipNextData();
  for (int i = 0; i < 4; ++i) {
    data = nullptr;
    if (r.GetPrevData(&data, 0x2000000, &size, &time) != 0) break;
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
  if (size == 0) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) {
    COPAtomVideoReader r;
    if (r.Open(new CMemoryFileReader(bytes), 1) == 0) {
      VrkDataReader::VideoInfo info;
      r.GetVideoInfo(&info);
      Walk(r);
    }
  } else {
    // A member-type file named without a token is read as a clip of itself.
    COPAtomAudioReader r(qvn::media::MediaFile::kOpAtomAudio, true);
    if (r.Open(new CMemoryFileReader(bytes), 1) == 0) Walk(r);
  }
  return 0;
}
