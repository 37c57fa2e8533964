/*
 * Reads an MPEG transport stream packet by packet and hands out the payload of one selected PID,
 * with PES headers removed. Probe finds the packet grid, follows the PAT to the PMTs to learn the
 * video and audio PIDs, and estimates the bit rate from the clock references. NextChunk then steps
 * from m_next by m_stride and yields at most one packet's payload per call. A PES header longer
 * than its first packet is carried over in m_skipHeader, so chunks must be taken in order unless
 * Reposition resets that state. FindSync restores the grid when a sync byte is missing.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "vrkdatareader/extractors/MpegContainers.h"
#include "vrkdatareader/extractors/MpegExtractor.h"

namespace {

// The part of a packet that is read with either stride; at a stride of 204 the 16 bytes after it
// are stepped over.
constexpr size_t kTsPacket = 188;
// How far opening looks for the program tables and the PCR rate.
constexpr uint64_t kProbeBytes = 8u << 20;

// The stream types a PMT gives for MPEG-1 and MPEG-2 video.
bool IsVideoType(uint8_t t) { return t == 0x01 || t == 0x02; }
// MPEG-1/2 audio, ADTS AAC, AC-3.
bool IsAudioType(uint8_t t) { return t == 0x03 || t == 0x04 || t == 0x0F || t == 0x81; }

class CTransportExtractor : public CExtractor {
 public:
  CTransportExtractor(int kind, bool audio, bool syncPts)
      : CExtractor(kind, audio, syncPts), m_stride(kind == kMpegKindTs204 ? 204 : 188) {}

 protected:
  bool Probe() override {
    const uint64_t size = FileSize();
    if (!FindSync(0, m_sync)) return false;
    std::vector<int> pmtPids;
    bool tables = false;
    std::vector<int> pesVideo, pesAudio;
    int64_t firstPcr = -1, lastPcr = -1;
    uint64_t firstPcrAt = 0, lastPcrAt = 0;
    const uint64_t end = std::min<uint64_t>(size, m_sync + kProbeBytes);
    uint8_t packet[kTsPacket];
    for (uint64_t at = m_sync; at + kTsPacket <= end; at += m_stride) {
      if (Loader().Read(at, packet, kTsPacket) != int64_t(kTsPacket)) break;
      if (packet[0] != 0x47) {
        uint64_t again = 0;
        if (!FindSync(at + 1, again)) break;
        // The loop's own step adds m_stride back, so the next pass starts exactly at AGAIN. The
        // arithmetic is unsigned, so this also holds when AGAIN is smaller than the stride.
        at = again - m_stride;
        continue;
      }
      const int pid = (packet[1] & 0x1F) << 8 | packet[2];
      const bool start = packet[1] & 0x40;
      size_t payload = 0;
      if (!PayloadOffset(packet, payload)) continue;
      int64_t pcr = 0;
      if (Pcr(packet, pcr)) {
        if (firstPcr < 0) {
          firstPcr = pcr;
          // A later clock counts only when it is above the first, so a value that wrapped round to
          // a smaller one does not spoil the difference.
          firstPcrAt = at;
        } else if (pcr > firstPcr) {
          lastPcr = pcr;
          lastPcrAt = at;
        }
      }
      // An adaptation field can fill the packet or claim more than it holds; without this test the
      // subtraction below would wrap.
      if (payload >= kTsPacket) continue;
      const uint8_t* p = packet + payload;
      const size_t n = kTsPacket - payload;
      if (start && pid == 0) {
        ParsePat(p, n, pmtPids);
      } else if (start && std::find(pmtPids.begin(), pmtPids.end(), pid) != pmtPids.end()) {
        // A PMT is recognised only once a PAT has named its PID. One that parses sets TABLES even
        // if it lists no known stream type, and the PES ids gathered below are then not used.
        tables |= ParsePmt(p, n);
      } else if (start && n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
        if (p[3] >= 0xE0 && p[3] <= 0xEF && std::find(pesVideo.begin(), pesVideo.end(), pid) == pesVideo.end())
          pesVideo.push_back(pid);
        if (p[3] >= 0xC0 && p[3] <= 0xDF && std::find(pesAudio.begin(), pesAudio.end(), pid) == pesAudio.end())
          pesAudio.push_back(pid);
      }
    }
    // Streams without program tables are known by their PES stream ids.
    if (!tables) {
      m_video = pesVideo;
      m_audio = pesAudio;
    }
    // Bytes between the two clocks over their distance in 27 MHz ticks: 1000000 bytes across
    // 27000000 ticks (one second) give 8000000 bit/s. Without two rising clocks the rate stays
    // unknown.
    if (lastPcr > firstPcr && firstPcr >= 0 && lastPcrAt > firstPcrAt)
      m_bitRate = static_cast<int64_t>(double(lastPcrAt - firstPcrAt) * 8.0 * 27000000.0 / double(lastPcr - firstPcr));
    const std::vector<int>& mine = m_bAudio ? m_audio : m_video;
    if (mine.empty()) return false;
    m_pid = mine.front();
    return true;
  }

  void Reposition(uint64_t pos) override {
    // Rounds down to the packet grid: with m_sync 10 and a stride of 188, position 1000 gives 10 +
    // 5 * 188 = 950. The pending header skip belongs to the packets before the move and is
    // dropped.
    m_next = pos <= m_sync ? m_sync : m_sync + (pos - m_sync) / m_stride * m_stride;
    m_skipHeader = 0;
  }

  // CHUNK.data points into the loader's bytes or into m_packet, not at a copy of its own, so it
  // has to be used before the next call. The answer 0 covers both the end of the data and a
  // used-up scan budget.
  int NextChunk(MpegPayloadChunk& chunk) override {
    while (true) {
      if (!ScanBudgetLeft()) return 0;
      const uint8_t* packet = nullptr;
      size_t available = 0;
      packet = Loader().Peek(m_next, available);
      // A packet that does not lie whole in the peeked bytes is copied together in m_packet.
      if (packet == nullptr || available < kTsPacket) {
        if (Loader().Read(m_next, m_packet, kTsPacket) != int64_t(kTsPacket)) return 0;  // a cut last packet ends the data
        packet = m_packet;
      }
      const uint64_t at = m_next;
      CountScanned(m_stride);
      if (packet[0] != 0x47) {
        uint64_t again = 0;
        if (!FindSync(at + 1, again)) return 0;
        m_next = again;
        continue;
      }
      m_next += m_stride;
      const int pid = (packet[1] & 0x1F) << 8 | packet[2];
      // Bit 80 is the transport error indicator; packets flagged as damaged are left out.
      if (pid != m_pid || (packet[1] & 0x80)) continue;
      size_t payload = 0;
      if (!PayloadOffset(packet, payload) || payload >= kTsPacket) continue;
      chunk = {};
      chunk.position = at;
      const uint8_t* p = packet + payload;
      size_t n = kTsPacket - payload;
      if (packet[1] & 0x40) {
        // A PES header; what does not fit this packet is skipped in the next ones.
        if (n < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1) {
          m_skipHeader = 0;
          chunk.pesStart = true;
        } else {
          const size_t header = 9 + size_t(p[8]);
          chunk.pesStart = true;
          if ((p[7] & 0x80) && n >= 14) chunk.pts = MpegPesTimestamp(p + 9);
          const size_t skip = std::min(header, n);
          // With p[8] = 10 the header takes 19 bytes; if only 15 are in this packet, 4 remain to
          // be skipped in the next one of this PID. The chunk is then empty but still carries
          // pesStart and the PTS.
          m_skipHeader = header - skip;
          p += skip;
          n -= skip;
        }
      } else if (m_skipHeader) {
        const size_t skip = std::min(m_skipHeader, n);
        m_skipHeader -= skip;
        p += skip;
        n -= skip;
      }
      chunk.data = p;
      chunk.size = n;
      return 1;
    }
  }

  int64_t ContainerPosition() const override { return static_cast<int64_t>(m_next); }
  std::vector<int> StreamIds() const override { return m_bAudio ? m_audio : m_video; }
  std::vector<int> AudioStreamIds() const override { return m_audio; }
  int CurrentStreamId() const override { return m_pid; }
  bool SelectStreamId(int id) override {
    const std::vector<int>& mine = m_bAudio ? m_audio : m_video;
    if (std::find(mine.begin(), mine.end(), id) == mine.end()) return false;
    m_pid = id;
    return true;
  }

 private:
  // The first offset at or after FROM where packets follow each other.
  bool FindSync(uint64_t from, uint64_t& found) {
    const uint64_t size = FileSize();
    uint8_t probe[1];
    const uint64_t limit = std::min<uint64_t>(size, from + 4 * m_stride + 65536);
    uint64_t at = from;
    while (at + kTsPacket <= limit) {
      // Only a sync byte can start a packet: the next one in the cached block,
      // found without a read per byte.
      size_t available = 0;
      const uint8_t* bytes = Loader().Peek(at, available);
      if (bytes == nullptr || available == 0) return false;
      // Limits the search to offsets where a whole packet still fits before LIMIT; the loop
      // condition keeps this at 1 or more.
      const size_t span = static_cast<size_t>(std::min<uint64_t>(available, limit - kTsPacket + 1 - at));
      const auto* sync = static_cast<const uint8_t*>(std::memchr(bytes, 0x47, span));
      if (sync == nullptr) {
        at += span;
        continue;
      }
      at += static_cast<uint64_t>(sync - bytes);
      bool ok = true;
      for (int k = 1; k < 3 && ok; ++k) {
        const uint64_t p = at + uint64_t(k) * m_stride;
        // Sync bytes that would lie past the end of the file are not asked for, so the last one or
        // two packets can still be found.
        if (p >= size) break;
        ok = Loader().Read(p, probe, 1) == 1 && probe[0] == 0x47;
      }
      if (ok) {
        found = at;
        return true;
      }
      ++at;
    }
    return false;
  }

  // Control 1 is payload only, 3 an adaptation field first, whose length byte of 7 gives offset 4
  // + 1 + 7 = 12. The result can exceed the packet, so callers compare it with kTsPacket.
  static bool PayloadOffset(const uint8_t* packet, size_t& offset) {
    const int control = (packet[3] >> 4) & 3;
    if (control == 0 || control == 2) return false;
    offset = 4;
    if (control == 3) offset += 1 + size_t(packet[4]);
    return true;
  }

  // The clock is a 33-bit base at 90 kHz times 300 plus a 9-bit extension, in 27 MHz ticks: base
  // 90000 is one second. The field needs at least 7 bytes, one of flags and six of clock.
  static bool Pcr(const uint8_t* packet, int64_t& pcr) {
    const int control = (packet[3] >> 4) & 3;
    if ((control & 2) == 0 || packet[4] < 7 || (packet[5] & 0x10) == 0) return false;
    const uint8_t* p = packet + 6;
    const int64_t base = int64_t(p[0]) << 25 | int64_t(p[1]) << 17 | int64_t(p[2]) << 9 | int64_t(p[3]) << 1 | (p[4] >> 7);
    const int64_t ext = int64_t(p[4] & 1) << 8 | p[5];
    pcr = base * 300 + ext;
    return true;
  }

  static void ParsePat(const uint8_t* p, size_t n, std::vector<int>& pmtPids) {
    if (n < 1) return;
    const size_t pointer = p[0];
    if (1 + pointer + 8 > n) return;
    const uint8_t* s = p + 1 + pointer;
    if (s[0] != 0x00) return;
    const size_t length = size_t(s[1] & 0x0F) << 8 | s[2];
    const size_t end = std::min(n - 1 - pointer, 3 + length);
    if (end < 12) return;
    // Entries of four bytes follow the 8-byte section header and stop before the 4-byte CRC:
    // length 13 makes END 16, which leaves one entry at 8. Program 0 names the network PID, not a
    // PMT.
    for (size_t at = 8; at + 4 <= end - 4; at += 4) {
      const int program = s[at] << 8 | s[at + 1];
      const int pid = (s[at + 2] & 0x1F) << 8 | s[at + 3];
      if (program != 0 && std::find(pmtPids.begin(), pmtPids.end(), pid) == pmtPids.end()) pmtPids.push_back(pid);
    }
  }

  bool ParsePmt(const uint8_t* p, size_t n) {
    if (n < 1) return false;
    const size_t pointer = p[0];
    if (1 + pointer + 12 > n) return false;
    const uint8_t* s = p + 1 + pointer;
    if (s[0] != 0x02) return false;
    const size_t length = size_t(s[1] & 0x0F) << 8 | s[2];
    const size_t end = std::min(n - 1 - pointer, 3 + length);
    if (end < 16) return false;
    // Steps over the program descriptors to the first stream entry. With none of them and a
    // section length of 23, END is 26 and entries at 12 and 17 are read before the CRC at 22.
    size_t at = 12 + (size_t(s[10] & 0x0F) << 8 | s[11]);
    while (at + 5 <= end - 4) {
      const uint8_t type = s[at];
      const int pid = (s[at + 1] & 0x1F) << 8 | s[at + 2];
      const size_t info = size_t(s[at + 3] & 0x0F) << 8 | s[at + 4];
      std::vector<int>& list = IsVideoType(type) ? m_video : m_audio;
      if ((IsVideoType(type) || IsAudioType(type)) && std::find(list.begin(), list.end(), pid) == list.end())
        list.push_back(pid);
      // An entry is five bytes plus its own descriptors, which are not looked at.
      at += 5 + info;
    }
    return true;
  }

  const uint64_t m_stride;
  uint64_t m_sync = 0;
  uint64_t m_next = 0;
  size_t m_skipHeader = 0;
  int m_pid = -1;
  std::vector<int> m_video;
  std::vector<int> m_audio;
  uint8_t m_packet[kTsPacket] = {};
};

}  // namespace

// The extractor comes back unopened and belongs to the caller.
CExtractor* NewTransportExtractor(int kind, bool audio, bool syncPts) {
  return new CTransportExtractor(kind, audio, syncPts);
}
