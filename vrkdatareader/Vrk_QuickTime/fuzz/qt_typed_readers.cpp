// The typed QuickTime video readers over a whole file held in memory: H.264
// as Annex B, P2 proxy MPEG-4 visual and IMX. Each opens the same bytes,
// reads forwards and backwards, seeks, and answers its descriptions.

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "vrkdatareader/Vrk_QuickTime/P2ProxyVideoReader.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/Vrk_QuickTime/QTH264DataReader.h"

namespace {

void Walk(CQTDataReader& reader, const uint8_t* data, size_t size) {
  auto* file = new CMemoryFileReader(data, size, "fuzz.mov");
  file->OpenFile(nullptr, 0);
  if (reader.Open(file, 0) != 0) return;
  std::vector<uint8_t> buf(1 << 16);
  for (int i = 0; i < 32; ++i) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    const int32_t rc = reader.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr);
    if (rc != 0 && rc != 101) break;
    if (rc == 0 && n > buf.size()) __builtin_trap();
  }
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    if (reader.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
  }
  int32_t reached = 0;
  reader.GoToFieldOffset(3, &reached);
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  reader.GetInOut(&in, &out, &vs);
  VrkDataReader::VideoInfo info;
  reader.GetVideoInfo(&info);
  // Its answer is an exception when the OUT point cannot be told.
  try {
    reader.GetTimeLimits();
  } catch (const std::exception&) {
  }
  int32_t unit = 0;
  reader.GetPictureFormat(nullptr, &unit, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    CQTH264DataReader r(1, "fuzz");
    Walk(r, data, size);
  }
  {
    CP2ProxyVideoReader r("fuzz");
    Walk(r, data, size);
  }
  {
    CQTIMXDataReader r("fuzz");
    Walk(r, data, size);
  }
  return 0;
}
