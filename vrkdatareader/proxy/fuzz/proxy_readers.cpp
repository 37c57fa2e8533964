// The XDCAM EX, P2 proxy audio, MXF MPEG audio and MPEG-4 OP1a readers over arbitrary bytes:
// forwards, backwards and positioned; the "esds" walk on its own.

#include <cstdint>
#include <vector>

#include "vrkdatareader/proxy/MPEG4Op1aReaders.h"
#include "vrkdatareader/proxy/MXFMPAudioReader.h"
#include "vrkdatareader/proxy/QTProxyReaders.h"

namespace {

void Exercise(CVrkDataReader& reader, const uint8_t* data, size_t size) {
  auto* file = new CMemoryFileReader(data, size, "fuzz.mp4");
  file->OpenFile(nullptr, 0);
  if (reader.Open(file, 0) != 0) return;
  std::vector<uint8_t> buf(1 << 16);
  for (int i = 0; i < 6; ++i) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    if (reader.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
  }
  for (int i = 0; i < 6; ++i) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    if (reader.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
  }
  double t = 0.3;
  reader.GoToTimeOffset(&t);
  int32_t reached = 0;
  reader.GoToFieldOffset(3, &reached);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  reader.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    CXDCamEXVideoReader r;
    Exercise(r, data, size);
  }
  {
    CP2ProxyAudioReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CMXFMPAudioReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CMPEG4Op1aVideoReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CMPEG4Op1aAudioReader r("fuzz");
    Exercise(r, data, size);
  }
  uint32_t max = 0;
  CP2ProxyAudioReader::EsdsMaxBitrate(data, static_cast<uint32_t>(size), &max);
  return 0;
}
