// Raw DV, raw IMX and recorded SDI readers, and the timecode line decoder,
// over arbitrary bytes: forwards, backwards and positioned.

#include <cstdint>
#include <vector>

#include "vrkdatareader/dif/DVDataReader.h"
#include "vrkdatareader/dif/RawIMXDataReader.h"
#include "vrkdatareader/dif/SDIDataReader.h"

namespace {

// Each call works on a reader that has not been opened before. A refused input ends the run at
// once, and an accepted one is read four times forwards, four times backwards, then from a time
// offset and from the end.
void Exercise(CVrkDataReader& reader, const uint8_t* data, size_t size) {
  auto* file = new CMemoryFileReader(data, size, "fuzz.bin");
  file->OpenFile(nullptr, 0);
  if (reader.Open(file, 0) != 0) return;
  std::vector<uint8_t> buf(1 << 16);
  for (int i = 0; i < 4; ++i) {
    // Odd rounds offer no buffer, so a reader must either hand out its own memory or refuse.
    uint8_t* p = (i & 1) ? nullptr : buf.data();
    uint32_t n = 0;
    // Only codes above 100 stop the loop. The end code 100 does not, so reads past the end are
    // repeated too.
    if (reader.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) > 100) break;
  }
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = (i & 1) ? nullptr : buf.data();
    uint32_t n = 0;
    if (reader.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) > 100) break;
  }
  double t = 0.04;
  reader.GoToTimeOffset(&t);
  uint8_t* p = nullptr;
  uint32_t n = 0;
  reader.GetNextData(&p, 0, &n, nullptr);
  reader.GoToDataEnd();
  reader.GetPrevData(&p, 0, &n, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    CDVVideoReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CDVAudioReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CRawIMXVideoReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CRawIMXAudioReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CSDIAudioReader r("fuzz");
    Exercise(r, data, size);
  }
  {
    CSDIVideoReader r("fuzz");
    Exercise(r, data, size);
  }
  // The decoder also gets the input directly, because through a reader it would see only bytes
  // from offset 17536 on.
  CSDIDataReader::CVitcExtractor().Extract(data, static_cast<uint32_t>(size));
  return 0;
}
