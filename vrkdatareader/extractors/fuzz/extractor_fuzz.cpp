// Outside bytes through detection and each extractor kind: forward units in
// both modes, then backward searches from the end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vrkdatareader/extractors/MpegExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DetectMpegStreamKind(data, size);
  static std::vector<uint8_t> buffer(1 << 20);
  for (int kind : {-1, 2, 3, 4, 16, 17, 18}) {
    for (int mask : {kMpegExtractVideo, kMpegExtractAudio}) {
      // Detected audio is put on the video's timecode base, as a transcode reads it.
      const int syncPts = kind == -1 && mask == kMpegExtractAudio ? 1 : 0;
      std::unique_ptr<CExtractor> e(CreateExtractorOverMemory(data, size, mask, kind, syncPts));
      if (!e) continue;
      e->SetScanLimit(1 << 20);
      e->SetSearchLimit(1 << 18);
      uint32_t length = 0;
      uint64_t position = 0;
      double pts = 0;
      for (int sequence : {0, 1}) {
        e->Seek(0);
        for (int i = 0; i < 256; ++i)
          if (e->GetNextData(buffer.data(), static_cast<uint32_t>(buffer.size()), &length, &position, &pts, nullptr,
                             sequence, !sequence) != 0)
            break;
      }
      uint64_t end = 0;
      e->GetSize(&end);
      e->Seek(end);
      for (int i = 0; i < 16 && e->FindPrevData(&position, &pts) == 0; ++i)
        e->GetNextData(nullptr, 0, &length, &position, &pts, nullptr, 1, 0);
      e->GetPidCount();
      e->SelectNextStream();
    }
  }
  return 0;
}
