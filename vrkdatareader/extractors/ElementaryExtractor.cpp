/*
 * Feeds a bare audio or video elementary stream to the CExtractor base, which splits it into
 * units. Probe accepts or rejects the stream from its first 64 KiB and sets m_bitRate there. After
 * that Reposition sets m_next, and NextChunk hands on raw bytes from that point and advances it.
 * With no container around the data, positions are plain byte offsets in the source.
 */
#include <algorithm>
#include <vector>

#include "vrkdatareader/extractors/MpegContainers.h"
#include "vrkdatareader/extractors/MpegExtractor.h"

namespace {

// Bit/s of the first sequence header in P (0 when none or variable).
int64_t SequenceBitRate(const uint8_t* p, size_t n) {
  // The rate is an 18-bit field in units of 400 bit/s: bytes 0E A6 00 give 15000, so 6,000,000
  // bit/s.
  for (size_t at = 0; at + 12 <= n; ++at) {
    if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1 || p[at + 3] != 0xB3) continue;
    const uint32_t value = uint32_t(p[at + 8]) << 10 | uint32_t(p[at + 9]) << 2 | uint32_t(p[at + 10]) >> 6;
    return value == 0x3FFFF ? 0 : int64_t(value) * 400;
  }
  return 0;
}

class CElementaryExtractor : public CExtractor {
 public:
  CElementaryExtractor(int kind, bool audio) : CExtractor(kind, audio, false) {}

 protected:
  bool Probe() override {
    std::vector<uint8_t> head(65536);
    const int64_t n = Loader().Read(0, head.data(), head.size());
    if (n <= 0) return false;
    const size_t size = static_cast<size_t>(n);
    if (m_bAudio) {
      const size_t length = MpegAudioFrameLength(head.data(), size, m_kind);
      if (length == 0) return false;
      // Frame bytes per frame time: MPEG audio gives its rate in the header.
      if (m_kind == kMpegKindAc3Es) {
        static constexpr uint32_t kRates[3] = {48000, 44100, 32000};
        // Rate code 3 cannot get here, because the frame length is 0 for it. A frame holds 1536
        // samples, so 768 bytes at 48 kHz give 192000 bit/s.
        m_bitRate = int64_t(length) * 8 * kRates[head[4] >> 6] / 1536;
      } else {
        m_bitRate = MpegAudioBitRate(head.data(), size);
      }
      return true;
    }
    for (size_t at = 0; at + 4 <= size; ++at)
      if (head[at] == 0 && head[at + 1] == 0 && head[at + 2] == 1 && (head[at + 3] == 0xB3 || head[at + 3] == 0xB8)) {
        m_bitRate = SequenceBitRate(head.data(), size);
        return true;
      }
    return false;
  }
  void Reposition(uint64_t pos) override { m_next = pos; }
  int NextChunk(MpegPayloadChunk& chunk) override {
    size_t available = 0;
    const uint8_t* p = Loader().Peek(m_next, available);
    if (p == nullptr || available == 0) return 0;
    available = std::min<size_t>(available, 65536);
    chunk = {};
    // Borrowed from the loader until its next call; the base's Pull copies the bytes at once.
    chunk.data = p;
    chunk.size = available;
    chunk.position = m_next;
    chunk.exact = true;
    m_next += available;
    CountScanned(available);
    return 1;
  }
  int64_t ContainerPosition() const override { return static_cast<int64_t>(m_next); }

 private:
  uint64_t m_next = 0;
};

}  // namespace

CExtractor* NewElementaryExtractor(int kind, bool audio) { return new CElementaryExtractor(kind, audio); }
