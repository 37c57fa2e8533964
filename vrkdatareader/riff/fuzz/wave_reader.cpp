// WAV headers of arbitrary bytes, then reading forwards, backwards and by time.

#include <cstdint>
#include <vector>

#include "vrkdatareader/riff/WaveDataReader.h"

// Input that Open refuses ends here with 0. Accepted input is read with a 4096-byte buffer, up to
// 16 units each way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CWaveDataReader reader("fuzz");
  auto* file = new CMemoryFileReader(data, size, "fuzz.wav");
  file->OpenFile(nullptr, 0);
  if (reader.Open(file, 0) != 0) return 0;
  std::vector<uint8_t> buf(4096);
  for (int i = 0; i < 16; ++i) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    if (reader.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
  }
  // Continues from where the forward reads stopped, so the two directions share one position.
  for (int i = 0; i < 16; ++i) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    if (reader.GetPrevData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
  }
  double t = 0.01;
  reader.GoToTimeOffset(&t);
  return 0;
}
