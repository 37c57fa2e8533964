// Movie walk, sample tables and fragments of arbitrary bytes, then every unit
// forwards and backwards and a few seeks.

#include <cstdint>
#include <vector>

#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input is opened as video (1) and as sound (3), with a fresh reader; a failed open still
  // leaves the other kind its turn.
  for (int32_t kind : {1, 3}) {
    CQTDataReader reader(kind, "fuzz");
    auto* file = new CMemoryFileReader(data, size, "fuzz.mov");
    file->OpenFile(nullptr, 0);
    if (reader.Open(file, 0) != 0) continue;
    std::vector<uint8_t> buf(1 << 16);
    // The fixed limit keeps a small input that claims huge tables from running for long.
    for (int i = 0; i < 64; ++i) {
      uint8_t* p = buf.data();
      uint32_t n = 0;
      double t = 0;
      const int32_t rc = reader.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, &t);
      // Code 101 does not stop the walk; other non-zero codes do.
      if (rc != 0 && rc != 101) break;
    }
    // Goes back from wherever the forward walk stopped.
    for (int i = 0; i < 8; ++i) {
      uint8_t* p = buf.data();
      uint32_t n = 0;
      if (reader.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
    }
    double t = 0.5;
    reader.GoToTimeOffset(&t);
    int32_t reached = 0;
    reader.GoToFieldOffset(3, &reached);
    uint32_t in = 0, out = 0;
    int32_t vs = 0;
    reader.GetInOut(&in, &out, &vs);
    VrkDataReader::VideoInfo info;
    reader.GetVideoInfo(&info);
    std::vector<VrkDataReader::AudioFormat> formats;
    reader.GetAudioFormats(formats);
    reader.RefreshAllFragments();
    void* header = nullptr;
    // A positive result hands over an array the caller must free, cast back to bytes because
    // delete[] needs the element type.
    if (reader.GetEssenceHeader(&header) > 0) delete[] static_cast<uint8_t*>(header);
  }
  return 0;
}
