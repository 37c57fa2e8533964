/*
 * Walks the packs and PES packets of an MPEG program stream and hands out the payload of one
 * selected stream, one PES packet per chunk. Probe reads headers from the start of the file, lists
 * the video and audio stream ids and selects the first of the wanted kind. NextChunk then steps on
 * from m_next, passing over packs and other streams. Both turn to Resync when no start code stands
 * where one is expected. Probe has to succeed first, since until then m_id matches no packet.
 */
#include <algorithm>
#include <vector>

#include "vrkdatareader/extractors/MpegContainers.h"
#include "vrkdatareader/extractors/MpegExtractor.h"

namespace {

// Bytes from the start of the file that opening examines; a stream whose first packet lies beyond
// them is not listed and cannot be selected.
constexpr uint64_t kProbeBytes = 8u << 20;
// How far a lost parse looks for the next pack or packet start.
constexpr uint64_t kResyncBytes = 1u << 20;

class CProgramExtractor : public CExtractor {
 public:
  CProgramExtractor(int kind, bool audio, bool syncPts) : CExtractor(kind, audio, syncPts) {}

 protected:
  bool Probe() override {
    const uint64_t size = std::min<uint64_t>(FileSize(), kProbeBytes);
    uint64_t at = 0;
    uint8_t h[16];
    while (at + 6 <= size) {
      if (Loader().Read(at, h, 6) != 6) break;
      if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] < 0xB9) {
        if (!Resync(at + 1, at)) break;
        continue;
      }
      const uint8_t id = h[3];
      uint64_t length = 0;
      if (id == 0xBA) {
        if (Loader().Read(at, h, 14) != 14) break;
        int64_t rate = 0;
        // Top bits 01 mark an MPEG-2 pack header: 14 bytes plus up to 7 stuffing bytes, counted in
        // the low three bits of the last one. The MPEG-1 form has a fixed 12 bytes.
        if ((h[4] & 0xC0) == 0x40) {
          length = 14 + (h[13] & 7);
          rate = int64_t(h[10]) << 14 | int64_t(h[11]) << 6 | h[12] >> 2;
        } else {
          length = 12;
          rate = int64_t(h[9] & 0x7F) << 15 | int64_t(h[10]) << 7 | h[11] >> 1;
        }
        // The mux rate counts units of 50 bytes per second: 25200 gives 25200 * 50 * 8 = 10080000
        // bit/s. The first rate other than zero is kept.
        if (m_bitRate == 0) m_bitRate = rate * 50 * 8;
      } else if (id == 0xB9) {
        length = 4;
      } else {
        length = 6 + (uint64_t(h[4]) << 8 | h[5]);
        std::vector<int>& list = (id >= 0xE0 && id <= 0xEF) ? m_video : m_audio;
        // Ids outside C0-DF and E0-EF, such as padding and private streams, are stepped over by
        // their length but not listed.
        if (((id >= 0xE0 && id <= 0xEF) || (id >= 0xC0 && id <= 0xDF)) &&
            std::find(list.begin(), list.end(), id) == list.end())
          list.push_back(id);
      }
      at += length;
    }
    const std::vector<int>& mine = m_bAudio ? m_audio : m_video;
    if (mine.empty()) return false;
    m_id = mine.front();
    return true;
  }

  // POS is taken as it stands; when it falls inside a packet, NextChunk searches forward from
  // there for a start code.
  void Reposition(uint64_t pos) override { m_next = pos; }

  // CHUNK.data points into m_packet, so it holds only until the next call. The answer 0 also
  // covers a used-up scan budget; m_next then still marks where a later call goes on.
  int NextChunk(MpegPayloadChunk& chunk) override {
    const uint64_t size = FileSize();
    uint8_t h[14];
    while (true) {
      if (!ScanBudgetLeft()) return 0;
      if (m_next + 6 > size) return 0;
      if (Loader().Read(m_next, h, 6) != 6) return 0;
      if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] < 0xB9) {
        uint64_t again = 0;
        if (!Resync(m_next + 1, again)) return 0;
        CountScanned(again - m_next);
        m_next = again;
        continue;
      }
      const uint64_t at = m_next;
      const uint8_t id = h[3];
      if (id == 0xBA) {
        if (Loader().Read(at, h, 14) != 14) return 0;
        m_next += (h[4] & 0xC0) == 0x40 ? 14 + (h[13] & 7) : 12;
        CountScanned(14);
        continue;
      }
      if (id == 0xB9) {
        m_next += 4;
        continue;
      }
      const uint64_t total = 6 + (uint64_t(h[4]) << 8 | h[5]);
      // Packets of other streams count as well, so a long stretch without the selected one still
      // ends at the budget.
      CountScanned(total);
      if (id != m_id) {
        m_next += total;
        continue;
      }
      if (at + total > size) return 0;  // a cut last packet ends the data
      m_packet.resize(total);
      if (Loader().Read(at, m_packet.data(), total) != int64_t(total)) return 0;
      m_next += total;
      size_t payload = 0;
      double pts = -1.0;
      // m_next is already past this packet, so one with an unreadable header is dropped and the
      // loop moves on.
      if (!PesPayload(m_packet.data(), total, payload, pts)) continue;
      chunk = {};
      chunk.data = m_packet.data() + payload;
      chunk.size = total - payload;
      chunk.position = at;
      chunk.pesStart = true;
      chunk.pts = pts;
      return 1;
    }
  }

  int64_t ContainerPosition() const override { return static_cast<int64_t>(m_next); }
  std::vector<int> StreamIds() const override { return m_bAudio ? m_audio : m_video; }
  std::vector<int> AudioStreamIds() const override { return m_audio; }
  int CurrentStreamId() const override { return m_id; }
  bool SelectStreamId(int id) override {
    const std::vector<int>& mine = m_bAudio ? m_audio : m_video;
    if (std::find(mine.begin(), mine.end(), id) == mine.end()) return false;
    m_id = id;
    return true;
  }

 private:
  // The next 00 00 01 with a system stream id (B9 and above) at or after FROM.
  bool Resync(uint64_t from, uint64_t& found) {
    const uint64_t size = FileSize();
    const uint64_t limit = std::min<uint64_t>(size, from + kResyncBytes);
    uint64_t at = from;
    while (at + 4 <= limit) {
      size_t available = 0;
      const uint8_t* p = Loader().Peek(at, available);
      if (p == nullptr) return false;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(available, limit - at));
      for (size_t i = 0; i + 4 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] >= 0xB9) {
          found = at + i;
          return true;
        }
      // The last three bytes may begin a start code across the block end.
      if (n < 4) break;
      at += n - 3;
    }
    return false;
  }

  // The payload offset and PTS of the PES packet P (MPEG-1 or MPEG-2 header).
  static bool PesPayload(const uint8_t* p, size_t n, size_t& payload, double& pts) {
    pts = -1.0;
    if (n < 9) return false;
    // MPEG-2 header: p[8] counts the bytes after the ninth, so 5 (a lone PTS) puts the payload at
    // offset 14.
    if ((p[6] & 0xC0) == 0x80) {
      payload = 9 + size_t(p[8]);
      if ((p[7] & 0x80) && n >= 14) pts = MpegPesTimestamp(p + 9);
      return payload <= n;
    }
    // MPEG-1 header: up to 16 stuffing bytes FF, an optional two-byte buffer field marked 01, then
    // 0010 for a PTS (5 bytes), 0011 for PTS and DTS (10 bytes) or 0F for neither.
    size_t at = 6;
    while (at < n && p[at] == 0xFF && at < 6 + 16) ++at;
    if (at < n && (p[at] & 0xC0) == 0x40) at += 2;
    if (at >= n) return false;
    if ((p[at] & 0xF0) == 0x20) {
      if (at + 5 > n) return false;
      pts = MpegPesTimestamp(p + at);
      at += 5;
    } else if ((p[at] & 0xF0) == 0x30) {
      if (at + 10 > n) return false;
      pts = MpegPesTimestamp(p + at);
      at += 10;
    } else if (p[at] == 0x0F) {
      at += 1;
    } else {
      return false;
    }
    payload = at;
    return true;
  }

  uint64_t m_next = 0;
  int m_id = -1;
  std::vector<int> m_video;
  std::vector<int> m_audio;
  std::vector<uint8_t> m_packet;
};

}  // namespace

// The extractor comes back unopened and belongs to the caller.
CExtractor* NewProgramExtractor(int kind, bool audio, bool syncPts) {
  return new CProgramExtractor(kind, audio, syncPts);
}
