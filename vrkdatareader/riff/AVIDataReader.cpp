/*
 * Opens an AVI file, turns its index into lists of chunk positions by stream, and hands out one
 * chunk per call, forwards or backwards. Initialize must succeed first: it parses the header list,
 * reads the standard indexes or idx1, picks a stream by data kind and lets SelectByIndex settle
 * the window, base offset and fields per entry. From then on m_nEntryIndex is the play position,
 * which the Get, Skip and GoTo calls change while SeekEntry moves the file along. Time is counted
 * in fields. m_selected points into m_streams, so the stream list must not change while a
 * selection stands.
 */
#include "vrkdatareader/riff/AVIDataReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <log4cxx/logger.h>

#include "platform/walk/FileWalk.h"
#include "vrkdatareader/base/ReaderLog.h"

using qvn::media::VideoDataType;

namespace {

constexpr uint32_t kInitialBuffer = 0x10000;
// No single read (a header list, an index or a chunk) takes a larger window.
constexpr uint64_t kMaxWindow = 256u << 20;

// Values are put together byte by byte, so neither the host's byte order nor the pointer's
// alignment matters.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }
bool Is(const uint8_t* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }
uint32_t Fourcc(const char* s) { return Le32(reinterpret_cast<const uint8_t*>(s)); }

}  // namespace

bool CAVIDataReader::StreamRecord::Is(const char* fourcc) const { return type == Fourcc(fourcc); }
// bitmapInfo holds a BITMAPINFOHEADER: width at byte 4, height at 8, compression at 16.
int32_t CAVIDataReader::StreamRecord::Width() const { return static_cast<int32_t>(Le32(bitmapInfo.data() + 4)); }
int32_t CAVIDataReader::StreamRecord::Height() const {
  const int32_t h = static_cast<int32_t>(Le32(bitmapInfo.data() + 8));
  return h < 0 ? -h : h;  // negative for top-down pictures
}
uint32_t CAVIDataReader::StreamRecord::Compression() const { return Le32(bitmapInfo.data() + 16); }

CAVIDataReader::CAVIDataReader(int32_t nDataKind, std::string sName)
    : CVrkDataReader(nDataKind, kInitialBuffer, std::move(sName)) {}

// Brings a range of the file into the window and leaves the read pointer at its start. The last
// size test subtracts instead of adding, so a huge offset cannot wrap past it; the test before it
// keeps that subtraction from going below zero. The window may move or grow, so a pointer taken
// from ReadPointer() earlier must be fetched again afterwards.
bool CAVIDataReader::ReadRange(uint64_t nOffset, uint32_t nSize) {
  if (nSize > kMaxWindow || nOffset > m_nFileSize || nSize > m_nFileSize - nOffset) return false;
  if (nSize > m_nBufferCapacity && ResizeBuffer(nSize) != 0) return false;
  if (Seek(nOffset) != 0) return false;
  return EnsureBuffered(nSize);
}

// DV shuffles its audio: neighbouring samples lie in different DIF sequences of 6000 words, the
// first channel in the first a sequences and the second in the a after them. Word 244 is byte 488,
// the first sample of a sequence's first audio block; 640 words lead to the next audio block. For
// 59.94 fields, sample 1 has d = 2 and e = 1920, so its words are 12000 + 1920 + 244 = 14164 and,
// for the second channel, 44164.
std::vector<int32_t> CAVIDataReader::BuildDVAudioTable(bool b50Fields) {
  const int32_t a = b50Fields ? 6 : 5;
  const int32_t n = b50Fields ? 1920 : 1602;
  const int32_t b = b50Fields ? 18 : 15;
  const int32_t c = b50Fields ? 54 : 45;
  std::vector<int32_t> table(size_t(n) * 2);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = (i / 3 + 2 * (i % 3)) % a;
    const int32_t e = (i % 3) * 1920 + ((i % c) / b) * 640;
    // i / c is the word within an audio block: it rises by one after c samples and runs from 0 to
    // 35 for both field rates.
    table[size_t(i) * 2] = i / c + d * 6000 + e + 244;
    table[size_t(i) * 2 + 1] = (a + d) * 6000 + i / c + e + 244;
  }
  return table;
}

// The caller must have at least 4325 bytes of the frame at hand. A code other than 20 or 22 counts
// as 1920, which Needed and ReadEntry cut to what the table covers.
uint32_t CAVIDataReader::DVAudioSamples(const uint8_t* pFrame) {
  switch (pFrame[4324] & 0x3F) {
    case 20: return 1600;
    case 22: return 1602;
    default: return 1920;
  }
}

// Walks the chunks of one stream list and appends one record, even if it recognised nothing in the
// list. The strh chunk has to come before strf, since the type it sets decides where the format
// bytes go.
void CAVIDataReader::ParseStreamList(const uint8_t* p, uint32_t nSize, uint16_t nOrdinal) {
  StreamRecord rec;
  rec.ordinal = nOrdinal;
  uint64_t q = 0;
  while (q + 8 <= nSize) {
    const uint8_t* id = p + q;
    const uint32_t size = Le32(p + q + 4);
    const uint64_t body = q + 8;
    // A chunk may claim more than the list holds: avail is what can be read, while the full size
    // still sets the step to the next chunk.
    const uint32_t avail = static_cast<uint32_t>(std::min<uint64_t>(size, nSize - body));
    const uint8_t* b = p + body;
    if (Is(id, "strh") && avail >= 4) {
      rec.type = Le32(b);
      if (rec.Is("vids")) rec.bitmapInfo.fill(0);
      if (rec.Is("auds")) rec.waveFormat.fill(0);
    } else if (Is(id, "strf")) {
      // A format shorter than 40 bytes leaves the rest of the array zero; a longer one is cut.
      if (rec.Is("vids")) std::memcpy(rec.bitmapInfo.data(), b, std::min<uint32_t>(avail, 40));
      if (rec.Is("auds")) std::memcpy(rec.waveFormat.data(), b, std::min<uint32_t>(avail, 40));
    } else if (Is(id, "indx") && avail >= 24) {
      // The entry size is stored in 32-bit units, so 4 means 16 bytes. The entries follow a
      // 24-byte index header.
      const uint32_t entrySize = uint32_t(Le16(b)) * 4;
      const uint8_t indexType = b[3];
      const uint32_t inUse = Le32(b + 4);
      // Type 0 is an index of indexes. Its entries are just noted here and followed later by
      // ReadStandardIndexes, because p points into the window, which another read would replace.
      if (indexType == 0) {
        m_nIndexKind = 3;
        if (rec.chunkId == kUnknownChunkId) rec.chunkId = Le32(b + 8);
        if (entrySize >= 12) {
          // The entry count comes from the file, so the bytes at hand bound the loop as well.
          for (uint64_t i = 0; i < inUse && 24 + (i + 1) * entrySize <= avail; ++i) {
            const uint8_t* e = b + 24 + i * entrySize;
            rec.superIndex.push_back({Le64(e), Le32(e + 8)});
          }
        }
      } else if (indexType == 1) {
        m_nIndexKind = 4;
      }
    }
    // RIFF chunks are word aligned: an odd size is followed by a pad byte.
    q = body + size + (size & 1);
  }
  m_streams.push_back(std::move(rec));
}

// An index that cannot be read or has an impossible size is skipped by itself; running out of
// budget ends the whole pass, keeping the entries gathered so far.
void CAVIDataReader::ReadStandardIndexes() {
  // A stream's standard indexes follow each other in the file: one named
  // again, or before the last, is no further index. All those read take no
  // more bytes than the file holds.
  uint64_t budget = m_nFileSize;
  for (auto& s : m_streams) {
    bool any = false;
    uint64_t last = 0;
    for (const auto& super : s.superIndex) {
      if (any && super.offset <= last) continue;
      any = true;
      last = super.offset;
      // The 8-byte chunk header and 24-byte index header are read first, to learn the full size
      // before the whole index is brought in.
      if (!ReadRange(super.offset, 32)) continue;
      const uint64_t total = 8 + uint64_t(Le32(ReadPointer() + 4));
      if (total < 32 || total > kMaxWindow) continue;
      if (total > budget) return;
      budget -= total;
      if (!ReadRange(super.offset, static_cast<uint32_t>(total))) continue;
      const uint8_t* p = ReadPointer();
      const uint32_t inUse = Le32(p + 12);
      const uint64_t base = Le64(p + 20);
      for (uint64_t i = 0; i < inUse && 32 + (i + 1) * 8 <= total; ++i) {
        const uint8_t* e = p + 32 + i * 8;
        // The entry names the chunk's data, its header 8 bytes before: an
        // entry whose sum wraps round is no chunk of the file.
        uint64_t data = 0;
        if (!qvn::platform::AddOffset(base, Le32(e), data) || data < 8) continue;
        // Entries are kept by the position of the chunk header, as idx1 gives them, so ChunkPos
        // serves both kinds of index. With base 0x1000 and entry offset 0x20 the data is at 0x1020
        // and the chunk at 0x1018.
        const uint64_t offset = data - 8;
        // The top bit is a flag for frames that are not key frames, not part of the length.
        const uint32_t length = Le32(e + 4) & 0x7FFFFFFFu;
        s.entries.push_back({offset, length});
        s.largest = std::max(s.largest, length);
      }
    }
  }
}

// Steps over the chunks after the header list, noting where "movi" lies on the way, and stops at
// the first idx1. The position of "movi" is needed later to tell what the index offsets count
// from.
void CAVIDataReader::ReadIdx1(uint64_t nFrom) {
  uint64_t pos = nFrom;
  qvn::platform::WalkBudget budget(m_nFileSize, 8);
  while (budget.Step() && ReadRange(pos, 16)) {
    const uint8_t* p = ReadPointer();
    const uint32_t size = Le32(p + 4);
    if (Is(p, "LIST") && Is(p + 8, "movi")) m_nMoviPosition = pos + 8;
    if (Is(p, "idx1")) {
      // The subtraction cannot go below zero, since 16 bytes at pos have just been read. An idx1
      // cut off by the end of the file still yields the entries that are there.
      const uint64_t have = std::min<uint64_t>(size, std::min<uint64_t>(m_nFileSize - pos - 8, kMaxWindow - 8));
      if (!ReadRange(pos, static_cast<uint32_t>(8 + have))) return;
      const uint8_t* q = ReadPointer() + 8;
      uint32_t known = 0;
      for (const auto& s : m_streams) known += s.chunkId != kUnknownChunkId;
      for (uint64_t i = 0; (i + 1) * 16 <= have; ++i) {
        const uint8_t* e = q + i * 16;
        const uint32_t ckid = Le32(e);
        // A stream without a chunk id takes the first one whose two leading digits match its
        // ordinal: "01wb" goes to stream 1. Later entries with the same digits but another id do
        // not join that stream. Once as many ids are known as the header has streams, the search
        // is skipped.
        if (known < m_nStreamCount && e[0] >= '0' && e[0] <= '9' && e[1] >= '0' && e[1] <= '9') {
          const uint16_t ordinal = static_cast<uint16_t>((e[0] - '0') * 10 + (e[1] - '0'));
          for (auto& s : m_streams) {
            if (s.ordinal == ordinal && s.chunkId == kUnknownChunkId) {
              s.chunkId = ckid;
              ++known;
            }
          }
        }
        for (auto& s : m_streams) {
          if (s.chunkId != ckid) continue;
          const uint32_t length = Le32(e + 12);
          // The offset is stored as found; SelectByIndex works out its base.
          s.entries.push_back({Le32(e + 8), length});
          s.largest = std::max(s.largest, length);
          break;
        }
      }
      return;
    }
    if (!qvn::platform::AdvanceWithin(pos, 8 + uint64_t(size) + (size & 1), m_nFileSize)) return;
  }
}

// Returns 0 when a stream is ready, -1 when the file cannot be read or is no AVI, 4 when the
// header lists no streams, and 5 when the first stream has no index entries or no stream of the
// wanted kind can be selected.
int32_t CAVIDataReader::Initialize(int32_t) {
  if (!m_pFileReader) return -1;
  const int64_t fileSize = m_pFileReader->GetFileSize();
  m_nFileSize = fileSize > 0 ? uint64_t(fileSize) : 0;
  m_streams.clear();
  m_selected.clear();
  m_dvAudioTable.clear();
  m_bDVAudio = false;
  m_nIndexKind = 0;
  m_bHasIdx1 = 0;
  m_nMoviPosition = 0;
  m_nBaseOffset = 0;
  m_nStreamCount = 0;
  m_nEntryIndex = 0;
  m_nFieldsPerEntry = 2;
  m_nTotalFields = 0;
  if (m_nBufferCapacity < kInitialBuffer && ResizeBuffer(kInitialBuffer) != 0) return -1;
  if (Seek(0) != 0) return -1;
  FillBuffer();
  // A file shorter than the first read is read whole; it must hold at least
  // the RIFF form and the size of the header list after it.
  if (BytesLeft() < std::min<uint64_t>(kInitialBuffer, m_nFileSize) || BytesLeft() < 20) return -1;
  if (!Is(ReadPointer(), "RIFF") || !Is(ReadPointer() + 8, "AVI ")) return -1;

  // The header list starts at byte 12, so its size is at 16 and its contents run from 20.
  const uint32_t listSize = Le32(ReadPointer() + 16);
  const uint64_t listEnd = 20 + uint64_t(listSize);
  const uint64_t have = std::min<uint64_t>(listEnd, m_nFileSize);
  if (!ReadRange(0, static_cast<uint32_t>(std::min<uint64_t>(have, kMaxWindow)))) return -1;
  // This pointer stays good for the whole walk because ParseStreamList works on the bytes in the
  // window and reads nothing from the file.
  const uint8_t* base = ReadPointer();
  const uint64_t end = std::min<uint64_t>(have, kMaxWindow);
  uint16_t ordinal = 0;
  uint64_t pos = 20;
  while (pos + 4 <= end) {
    const uint8_t* p = base + pos;
    // The list's identifier has no size after it, hence the step of 4 to the first chunk inside.
    if (Is(p, "hdrl")) {
      pos += 4;
      continue;
    }
    if (pos + 8 > end) break;
    const uint32_t size = Le32(p + 4);
    const uint64_t body = pos + 8;
    const uint64_t avail = std::min<uint64_t>(size, end - body);
    if (Is(p, "avih") && avail >= 28) {
      const uint8_t* b = p + 8;
      const uint32_t usPerFrame = Le32(b);
      const uint32_t frames = Le32(b + 16);
      m_bHasIdx1 = (Le32(b + 12) & 0x10) ? 1 : 0;
      m_nStreamCount = Le32(b + 24);
      // The frame duration in microseconds picks the system: 40000 is 25 frames of two fields,
      // 20000 is 50 frames of one. Other values count as 59.94 fields: at 33367 a frame has two
      // fields, so 300 frames make 600, while at 16683 it has one.
      if (usPerFrame == 40000) {
        m_dFieldRate = 50.0, m_nVideoSystem = 3, m_nTotalFields = 2 * frames;
      } else if (usPerFrame == 20000) {
        m_dFieldRate = 50.0, m_nVideoSystem = 6, m_nTotalFields = frames;
      } else if (usPerFrame > 20000) {
        m_dFieldRate = 60000.0 / 1001.0, m_nVideoSystem = 4, m_nTotalFields = 2 * frames;
      } else {
        m_dFieldRate = 60000.0 / 1001.0, m_nVideoSystem = 7, m_nTotalFields = frames;
      }
    } else if (Is(p, "LIST") && avail >= 4 && Is(p + 8, "strl")) {
      ParseStreamList(p + 12, static_cast<uint32_t>(avail - 4), ordinal++);
    }
    pos = body + size + (size & 1);
  }
  if (m_streams.empty()) return 4;

  // Standard indexes are preferred to idx1 when a file has both. The walk for idx1 starts behind
  // the pad byte of an odd-sized header list.
  if (m_nIndexKind == 3) {
    ReadStandardIndexes();
  } else if (m_bHasIdx1) {
    ReadIdx1(listEnd + (listSize & 1));
  }

  m_nEntryIndex = 0;
  if (m_streams.front().entries.empty()) return 5;

  StreamRecord* chosen = nullptr;
  for (auto& s : m_streams) {
    // An "iavs" stream carries picture and sound together, so it serves both kinds of reader. The
    // first match in file order is taken.
    const bool wanted = m_nDataKind == VrkDataReader::kDataKindAudio ? (s.Is("auds") || s.Is("iavs"))
                                                                     : (s.Is("vids") || s.Is("iavs"));
    if (wanted) {
      chosen = &s;
      break;
    }
  }
  if (!chosen) return 5;
  m_selected.assign(1, chosen);
  if (!SelectByIndex(-1)) return 5;
  return 0;
}

// Sets the fields per entry, the DV audio state, the window and the base
// offset for the selected stream (the one chosen already when N is -1).
bool CAVIDataReader::SelectByIndex(int32_t nIndex) {
  if (nIndex >= 0) {
    int32_t n = 0;
    StreamRecord* found = nullptr;
    for (auto& s : m_streams) {
      // The index counts just the streams with sound: with video, audio, audio, index 1 is the
      // third stream.
      if (!s.Is("auds") && !s.Is("iavs")) continue;
      if (n++ == nIndex) {
        found = &s;
        break;
      }
    }
    // Nothing has been changed yet when the index is too high, so the earlier selection is still
    // complete.
    if (!found) return false;
    m_selected.assign(1, found);
  }
  StreamRecord& s = *m_selected.front();
  m_bDVAudio = false;
  m_dvAudioTable.clear();
  m_nFieldsPerEntry = m_nVideoSystem < 6 ? 2 : 1;
  if (m_nDataKind == VrkDataReader::kDataKindAudio) {
    if (s.Is("auds")) {
      const uint32_t frameBytes = uint32_t(s.Channels()) * (s.BitsPerSample() / 8);
      if (frameBytes && !s.entries.empty()) {
        const double samples = double(s.entries.front().length / frameBytes);
        // The first chunk stands for all of them, at 48000 samples a second. 1920 samples at 50
        // fields give 1920 * 50 / 48000 = 2 fields; 1602 at 59.94 give 2.0005, rounded to 2.
        m_nFieldsPerEntry = static_cast<uint32_t>(std::floor(samples * m_dFieldRate / 48000.0 + 0.5));
      }
    } else {
      m_dvAudioTable = BuildDVAudioTable(m_nVideoSystem == 3 || m_nVideoSystem == 6);
      m_bDVAudio = true;
    }
  }
  if (m_nFieldsPerEntry == 0) m_nFieldsPerEntry = 1;  // short first chunk: time still moves on
  // The window holds the largest chunk that can be in the file.
  const uint64_t largest = std::min<uint64_t>(std::min<uint64_t>(s.largest, m_nFileSize), kMaxWindow - 8);
  // The extra 8 bytes are the chunk header, which ReadEntry reads together with the payload.
  if (largest && largest + 8 > m_nBufferCapacity && ResizeBuffer(static_cast<uint32_t>(largest + 8)) != 0) return false;
  if (s.entries.empty()) {
    Seek(0);
    return true;
  }
  // Index offsets are absolute, relative to the "movi" identifier, or 32 bytes before it.
  const uint64_t first = s.entries.front().offset;
  // The base is found by looking for the stream's chunk id at the first entry. With "movi" at 2048
  // and a first offset of 4, the id turns up at 2052, so the base becomes 2048. If no place
  // matches, the base stays 0.
  auto idAt = [&](uint64_t at) { return ReadRange(at, 4) && Le32(ReadPointer()) == s.chunkId; };
  m_nBaseOffset = 0;
  if (!idAt(first) && m_nMoviPosition > 0) {
    if (idAt(m_nMoviPosition + first)) {
      m_nBaseOffset = m_nMoviPosition;
    } else if (m_nMoviPosition + first >= 32 && idAt(m_nMoviPosition + first - 32)) {
      m_nBaseOffset = m_nMoviPosition - 32;
    }
  }
  // The position is carried over to a newly selected stream, cut to that stream's end.
  if (m_nEntryIndex > s.entries.size()) m_nEntryIndex = static_cast<uint32_t>(s.entries.size());
  SeekEntry(m_nEntryIndex);
  return true;
}

// Gives the position of the chunk header; the payload starts 8 bytes on. The entry must be below
// the entry count.
uint64_t CAVIDataReader::ChunkPos(const StreamRecord& s, uint32_t nEntry) const {
  return m_nBaseOffset + s.entries[nEntry].offset;
}

// For a stored length of 0 this moves the window, so callers bring in the chunk after calling it,
// not before.
bool CAVIDataReader::PayloadLength(const StreamRecord& s, uint32_t nEntry, uint32_t* pnLength) {
  uint32_t n = s.entries[nEntry].length;
  const uint64_t at = ChunkPos(s, nEntry);
  if (n == 0) {
    if (!ReadRange(at, 8)) return false;
    n = Le32(ReadPointer() + 4);
  }
  *pnLength = n;
  // The chunk must lie in the file.
  return at <= m_nFileSize && uint64_t(n) + 8 <= m_nFileSize - at;
}

// Tells how many bytes ReadEntry will write, so the capacity can be checked before the copy. For
// DV audio that is the unpacked sound: 1920 samples of two 16-bit channels make 7680 bytes. The
// limit on samples must stay the same as in ReadEntry, or the copy could outgrow the checked size.
int32_t CAVIDataReader::Needed(uint32_t nEntry, uint32_t* pnNeeded) {
  uint64_t total = 0;
  for (const StreamRecord* s : m_selected) {
    if (nEntry >= s->entries.size()) return 100;
    if (m_bDVAudio) {
      if (!ReadRange(ChunkPos(*s, nEntry), 8 + 4326)) return 100;
      *pnNeeded = std::min<uint32_t>(DVAudioSamples(ReadPointer() + 8), uint32_t(m_dvAudioTable.size() / 2)) * 4;
      return 0;
    }
    uint32_t n = 0;
    if (!PayloadLength(*s, nEntry, &n)) return 100;
    total += n;
  }
  if (total > 0xFFFFFFFFu) return 100;
  *pnNeeded = static_cast<uint32_t>(total);
  return 0;
}

// The destination must hold what Needed reported, as no capacity is checked here. The length is
// set only on success.
int32_t CAVIDataReader::ReadEntry(uint32_t nEntry, uint8_t* pDest, uint32_t* pnLength) {
  uint32_t written = 0;
  for (const StreamRecord* s : m_selected) {
    uint32_t n = 0;
    if (!PayloadLength(*s, nEntry, &n)) return 100;
    if (!ReadRange(ChunkPos(*s, nEntry), 8 + n)) return 100;
    const uint8_t* frame = ReadPointer() + 8;
    if (m_bDVAudio) {
      if (n < 4326) return 100;
      const uint32_t samples = std::min<uint32_t>(DVAudioSamples(frame), uint32_t(m_dvAudioTable.size() / 2));
      // Every word read lies inside the chunk.
      for (uint32_t i = 0; i < samples * 2; ++i) {
        // The table counts 16-bit words, hence the doubling. Both bytes are copied in stored
        // order, without a swap, and the channels alternate.
        const uint64_t at = uint64_t(m_dvAudioTable[i]) * 2;
        if (at + 2 > n) {
          LOG4CXX_ERROR(VrkReaderLogger(), "CAVIDataReader DV audio chunk of " << n << " bytes is shorter than a DV frame");
          return -1;
        }
        pDest[i * 2] = frame[at];
        pDest[i * 2 + 1] = frame[at + 1];
      }
      *pnLength = samples * 4;
      return 0;
    }
    std::memcpy(pDest + written, frame, n);
    written += n;
  }
  *pnLength = written;
  return 0;
}

// An entry number equal to the count stands for the end and lands behind the last payload.
// ReadEntry seeks for itself by entry number, so the Get calls can ignore the result of this.
int32_t CAVIDataReader::SeekEntry(uint32_t nEntry) {
  if (m_selected.empty()) return -1;
  const StreamRecord& s = *m_selected.front();
  if (s.entries.empty()) return -1;
  if (nEntry < s.entries.size()) {
    const uint64_t at = ChunkPos(s, nEntry);
    return Seek(std::min(at, m_nFileSize));
  }
  const auto& last = s.entries.back();
  return Seek(std::min(m_nBaseOffset + last.offset + 8 + last.length, m_nFileSize));
}

// Entry 25 with two fields per entry at 50 fields a second lies at 2 * 25 / 50 = 1 second.
double CAVIDataReader::EntryTime(uint32_t nEntry) const { return double(m_nFieldsPerEntry) * nEntry / m_dFieldRate; }

// Returns 100 when there is no further data, 101 when the buffer is too small, with the needed
// size in *pnSize, and 102 without a buffer. The entry index moves on only after a full read, so a
// retry with a larger buffer gets the same chunk.
int32_t CAVIDataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize) return -1;
  if (m_selected.empty() || m_nEntryIndex >= m_selected.front()->entries.size()) return 100;
  uint32_t needed = 0;
  const int32_t rc = Needed(m_nEntryIndex, &needed);
  if (rc != 0) return rc;
  // Capacity is tested before the pointer, so a null buffer with capacity 0 can be used to ask for
  // the size.
  if (nCapacity < needed) {
    *pnSize = needed;
    return 101;
  }
  if (!ppData || !*ppData) return 102;
  *pnSize = 0;
  const int32_t r = ReadEntry(m_nEntryIndex, *ppData, pnSize);
  if (r != 0) return r;
  if (pTime) *pTime = EntryTime(m_nEntryIndex);
  ++m_nEntryIndex;
  SeekEntry(m_nEntryIndex);
  return 0;
}

int32_t CAVIDataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize) return -1;
  if (m_selected.empty() || m_nEntryIndex == 0) return 100;
  // For a stream without entries the subtraction wraps to the largest value, which Needed answers
  // with 100.
  const uint32_t target = std::min<uint32_t>(m_nEntryIndex, uint32_t(m_selected.front()->entries.size())) - 1;
  uint32_t needed = 0;
  const int32_t rc = Needed(target, &needed);
  if (rc != 0) return rc;
  if (!ppData || !*ppData) return 102;
  if (nCapacity < needed) {
    *pnSize = needed;
    return 101;
  }
  *pnSize = 0;
  const int32_t r = ReadEntry(target, *ppData, pnSize);
  if (r != 0) return r;
  // The index now names the chunk just handed out, so a following GetNextData returns that same
  // chunk.
  m_nEntryIndex = target;
  if (pTime) *pTime = EntryTime(target);
  SeekEntry(target);
  return 0;
}

// The index can reach the entry count, which is the end position, but not pass it.
int32_t CAVIDataReader::SkipNextData() {
  if (m_selected.empty() || m_nEntryIndex >= m_selected.front()->entries.size()) return 100;
  return SeekEntry(++m_nEntryIndex);
}

int32_t CAVIDataReader::SkipPrevData() {
  if (m_selected.empty() || m_nEntryIndex == 0) return 100;
  return SeekEntry(--m_nEntryIndex);
}

int32_t CAVIDataReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (m_selected.empty() || nField < 0) return 100;
  // The header's field total means the end of the index, even if the number of entries does not
  // agree with it.
  if (uint32_t(nField) == m_nTotalFields) {
    const int32_t r = GoToDataEnd();
    if (pnReached) *pnReached = static_cast<int32_t>(m_nFieldsPerEntry * m_nEntryIndex);
    return r;
  }
  if (uint32_t(nField) > m_nTotalFields) return 100;
  // Rounds down to the entry that holds the field: with 2 fields per entry, field 5 gives entry 2
  // and field 4 is reported.
  const uint32_t entry = uint32_t(nField) / m_nFieldsPerEntry;
  if (entry > m_selected.front()->entries.size()) return 100;
  m_nEntryIndex = entry;
  if (pnReached) *pnReached = static_cast<int32_t>(entry * m_nFieldsPerEntry);
  return SeekEntry(entry);
}

int32_t CAVIDataReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  // The negated test also turns NaN into 0.
  if (!(*pSeconds >= 0)) *pSeconds = 0;
  const double f = m_dFieldRate * *pSeconds + 0.5;
  // Converting a value outside the range of int32_t is undefined, so the limit is tested before
  // the cast.
  if (f >= 2147483647.0) return 100;
  // Rounds to a field, then down to an even one. At 50 fields, 1.06 s gives 53.5, field 53, then
  // 52, and 1.04 s is written back, even if the jump then fails.
  const int32_t field = static_cast<int32_t>(f) & ~1;
  *pSeconds = field / m_dFieldRate;
  return GoToFieldOffset(field, nullptr);
}

int32_t CAVIDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (pIn) *pIn = 0;
  if (pOut) *pOut = m_nTotalFields;
  if (pVideoSystem) *pVideoSystem = m_nVideoSystem;
  return 0;
}

int32_t CAVIDataReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) {
  if (pRate) *pRate = 48000;
  if (pUnitSize) *pUnitSize = 1920;
  if (pAspect) *pAspect = 0;
  return 0;
}

int32_t CAVIDataReader::GoToDataStart() {
  if (m_selected.empty() || m_selected.front()->entries.empty()) return -1;
  m_nEntryIndex = 0;
  return SeekEntry(0);
}

// Stands one past the last entry: GetNextData then returns 100 and GetPrevData the last chunk.
int32_t CAVIDataReader::GoToDataEnd() {
  if (m_selected.empty() || m_selected.front()->entries.empty()) return -1;
  m_nEntryIndex = static_cast<uint32_t>(m_selected.front()->entries.size());
  return SeekEntry(m_nEntryIndex);
}

// Returns the number of selected streams, even when the array is null or too short. "iavs" is set
// to 2 here because its format bytes are not stored in waveFormat.
int32_t CAVIDataReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  if (m_nDataKind != VrkDataReader::kDataKindAudio) return 1;
  for (size_t i = 0; i < m_selected.size(); ++i) {
    if (!pChannels || int32_t(i) >= nCapacity) break;
    pChannels[i] = m_selected[i]->Is("iavs") ? 2 : m_selected[i]->Channels();
  }
  return static_cast<int32_t>(m_selected.size());
}

// Returns the sum of the channels, where GetAudioChannels returns the number of streams.
int32_t CAVIDataReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  formats.clear();
  if (m_nDataKind != VrkDataReader::kDataKindAudio) return 0;
  int32_t total = 0;
  for (const StreamRecord* s : m_selected) {
    VrkDataReader::AudioFormat f;
    f.sampleRate = 48000;
    f.bitsPerSample = 0;
    f.channels = s->Is("iavs") ? 2 : s->Channels();
    f.formatCode = 0;
    formats.push_back(f);
    total += f.channels;
  }
  return total;
}

// The result is 0 whether or not the index was accepted.
int32_t CAVIDataReader::SelectDataStream(int32_t nIndex) {
  if (m_nDataKind != VrkDataReader::kDataKindAudio || nIndex < 0) return 0;
  auto previous = m_selected;
  if (!SelectByIndex(nIndex)) m_selected = previous;
  return 0;
}

// Hands out the first stream's type in file byte order, whichever stream is selected. The array
// comes from new[] and passes to the caller; no pointer to it is kept here.
int32_t CAVIDataReader::GetEssenceHeader(void** ppHeader) {
  if (!ppHeader || m_streams.empty()) return 0;
  auto* header = new uint8_t[4];
  const uint32_t t = m_streams.front().type;
  for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(t >> (8 * i));
  *ppHeader = header;
  return 4;
}

// What cannot be told is left as the caller set it: the aspect below 720 lines, and the data type
// for a compression not listed. An "iavs" stream has no stored picture format, so its size comes
// out as 0 by 0.
bool CAVIDataReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (m_nDataKind == VrkDataReader::kDataKindAudio || !pInfo || m_selected.empty()) return false;
  const StreamRecord& s = *m_selected.front();
  pInfo->progressive = m_nVideoSystem > 5 ? 1 : 0;
  pInfo->width = static_cast<uint32_t>(std::max(0, s.Width()));
  pInfo->height = static_cast<uint32_t>(s.Height());
  if (pInfo->height >= 1080) {
    pInfo->resolution = qvn::media::ResolutionCode::kHd1080;
    pInfo->aspect = 3;
  } else if (pInfo->height >= 720) {
    pInfo->resolution = qvn::media::ResolutionCode::kHd720;
    pInfo->aspect = 3;
  } else {
    pInfo->resolution = m_nVideoSystem == 3 ? qvn::media::ResolutionCode::kSd576 : qvn::media::ResolutionCode::kSd480;
  }
  const uint32_t c = s.Compression();
  if (c == Fourcc("dvsd")) pInfo->videoDataType = VideoDataType::kDv25;
  else if (c == Fourcc("dv25")) pInfo->videoDataType = VideoDataType::kDvcPro25;
  else if (c == Fourcc("dv50")) pInfo->videoDataType = VideoDataType::kDvcPro50;
  else if (c == Fourcc("dvh1")) pInfo->videoDataType = pInfo->progressive ? VideoDataType::kDvcPro720p : VideoDataType::kDvcPro100;
  else if (c == Fourcc("MMES")) pInfo->videoDataType = VideoDataType::kImx50;
  else if (c == Fourcc("M701")) pInfo->videoDataType = VideoDataType::kMpegFrame;
  return true;
}
