// AVI header lists, indexes and chunks of arbitrary bytes, read as video and
// as audio, forwards, backwards, by time and by stream.

#include <cstdint>
#include <vector>

#include "vrkdatareader/riff/AVIDataReader.h"

namespace {

// Opens the bytes as an in-memory AVI for one data kind and drives the reader in a fixed order.
// Input that Open refuses ends the run at once. Return values past that point only stop a loop,
// since arbitrary bytes have no expected result.
void Exercise(int32_t kind, const uint8_t* data, size_t size) {
  CAVIDataReader reader(kind, "fuzz");
  auto* file = new CMemoryFileReader(data, size, "fuzz.avi");
  file->OpenFile(nullptr, 0);
  if (reader.Open(file, 0) != 0) return;
  std::vector<uint8_t> buf(1 << 16);
  VrkDataReader::VideoInfo info;
  reader.GetVideoInfo(&info);
  void* header = nullptr;
  if (reader.GetEssenceHeader(&header) > 0) delete[] static_cast<uint8_t*>(header);
  // The second pass starts where the first one's time seek, skip and stream selection left the
  // reader, so the same calls run from another state.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 8; ++i) {
      uint8_t* p = buf.data();
      uint32_t n = 0;
      if (reader.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
    }
    for (int i = 0; i < 8; ++i) {
      uint8_t* p = buf.data();
      uint32_t n = 0;
      if (reader.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
    }
    double t = 0.1;
    reader.GoToTimeOffset(&t);
    reader.SkipNextData();
    reader.SelectDataStream(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Exercise(VrkDataReader::kDataKindVideo, data, size);
  Exercise(VrkDataReader::kDataKindAudio, data, size);
  return 0;
}
