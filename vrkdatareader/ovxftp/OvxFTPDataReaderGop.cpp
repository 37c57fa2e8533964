// Long-GOP server clips over FTP: a block's records are groups of pictures,
// each a header slot (private data blocks, the GOP map among them) followed
// by its KLV-wrapped pictures in coded order. The last record of a block may
// go on in the next block.
#include <algorithm>
#include <cstring>

#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

namespace {

// The mark that opens each private block of the header slot; the first position without it is
// where the pictures begin.
constexpr uint8_t kPrivateMark[4] = {0xFF, 0xFE, 0xFD, 0xFC};
constexpr uint32_t kGopMapKind = 0x01000300;
constexpr uint32_t kPrivateHeaderBytes = 16;
// Entries follow from here, four bytes apart; their first two bytes, big endian, give a picture's
// end in units of 512 bytes.
constexpr uint32_t kGopMapFirstEntry = 24;

uint32_t BE16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t LE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Coding type and temporal reference of the first picture header of an
// MPEG-2 picture; false when it has none.
bool PictureHeaderOf(const uint8_t* p, size_t n, int& type, int& temporalReference) {
  // Six bytes are needed: the start code 00 00 01 00, then ten bits of temporal reference and
  // three of type. With 01 50 after the start code, the reference is 1 << 2 | 1 = 5 and the type
  // is 2, a P picture.
  for (size_t i = 0; i + 6 <= n; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] != 0) continue;
    temporalReference = static_cast<int>(uint32_t{p[i + 4]} << 2 | p[i + 5] >> 6);
    type = (p[i + 5] >> 3) & 7;
    // The first picture header decides: a type outside 1 to 3 fails at once, without looking for a
    // later header.
    return type >= 1 && type <= 3;
  }
  return false;
}

}  // namespace

bool OvxSplitGopRecord(const uint8_t* pStream, size_t nSize, uint32_t nHeaderPadding,
                       std::vector<OvxGopPicture>& pictures) {
  pictures.clear();
  if (pStream == nullptr || nHeaderPadding > nSize) return false;
  // The private data blocks of the header, the GOP map among them.
  size_t at = nHeaderPadding;
  const uint8_t* map = nullptr;
  uint32_t mapSize = 0;
  // The subtraction cannot wrap, because `at` starts at or below nSize and each step is checked
  // against what is left.
  while (nSize - at >= kPrivateHeaderBytes && std::memcmp(pStream + at, kPrivateMark, 4) == 0) {
    // Stored in units of 128 bytes, so 4 means 512. A stored 0 is refused by the next test;
    // otherwise the walk would never advance.
    const uint32_t size = BE16(pStream + at + 6) * 128;
    if (size < kPrivateHeaderBytes || size > nSize - at) return false;
    if (LE32(pStream + at + 8) == kGopMapKind) {
      map = pStream + at;
      mapSize = size;
    }
    at += size;
  }
  if (map == nullptr || mapSize < kGopMapFirstEntry) return false;
  // Picture ends in the map count from here, right after the last private block.
  const uint8_t* data = pStream + at;
  const size_t dataSize = nSize - at;
  const uint32_t count = BE16(map + 20);
  // The entries must fit in the map's own block: 15 pictures need 24 + 4 * 15 = 84 bytes.
  if (count == 0 || kGopMapFirstEntry + 4ull * count > mapSize) return false;
  size_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The map holds running ends, not sizes: entries 100 and 130 put the second picture's slot at
    // bytes 51200 to 66560.
    const size_t end = size_t{BE16(map + kGopMapFirstEntry + 4 * i)} * 512;
    // Ends must strictly rise, which refuses empty slots and keeps the subtractions below from
    // wrapping.
    if (end <= previous || end > dataSize) return false;
    const uint8_t* pos = data + previous;
    uint64_t length = 0;
    if (!ReadKlvHeader(pos, end - previous, length)) return false;
    const size_t head = static_cast<size_t>(pos - (data + previous));
    // Compared by subtraction, so a huge 64-bit KLV length cannot overflow. A payload shorter than
    // its slot is accepted and the rest of the slot ignored.
    if (length > end - previous - head) return false;
    OvxGopPicture picture;
    // Counted from the start of the stream, not of the picture data, so GopDeliver can add it
    // straight to m_gopBytes.
    picture.offset = static_cast<uint32_t>(at + previous + head);
    picture.size = static_cast<uint32_t>(length);
    if (!PictureHeaderOf(pos, picture.size, picture.codingType, picture.temporalReference)) return false;
    pictures.push_back(picture);
    previous = end;
  }
  return true;
}

// Loads nothing itself: with m_bGopLoaded false, LoadNextGop takes m_nGopRecord as it stands. End
// fields are exclusive, so with records [0;24[ and [24;48[ field 24 selects the second. A field in
// a gap before a record still places the reader at that record, but returns false.
bool COvxFTPDataReader::PlaceAtGopOf(uint32_t field) {
  m_bGopLoaded = false;
  m_nGopPos = 0;
  m_nGopRecordBlock = m_bavd.GetFirstField();
  for (int i = 0; i < m_bavd.GetRecordCount(); ++i) {
    const BavdGopRecord* r = m_bavd.GetGopRecord(i);
    if (r != nullptr && field < r->m_dwEndField) {
      m_nGopRecord = i;
      m_nGopFirst = r->m_dwFirstField;
      return field >= r->m_dwFirstField;
    }
  }
  // One past the last record: going forward then moves on to the next block, going backward takes
  // this block's last record.
  m_nGopRecord = m_bavd.GetRecordCount();
  return false;
}

// Gathers the record's one or two parts into m_gopBytes, then splits them into pictures. Returns
// 0, -4 for an unusable record, -1 for a failed read, or -200 passed on for a train. Loading a
// continued record forward leaves the reader on the following block; loading backward ends on the
// record's own block. The caller sets m_nGopPos, as it depends on the direction.
int32_t COvxFTPDataReader::LoadGopRecord(int record, bool bForward) {
  const BavdGopRecord* found = m_bavd.GetGopRecord(record);
  if (found == nullptr) return -4;
  // The descriptor is overwritten when the reader moves on.
  const BavdGopRecord r = *found;
  if (r.m_byFlagC != 0) {
    LOG4CXX_ERROR(m_logger, "Corrupted flag is set in current block fldIn:" << m_bavd.GetFirstField()
                                                                            << ", for record:" << record);
    return -4;
  }
  // Taken now, since a ReadBlock below makes m_bavd describe another block.
  const uint32_t recordBlock = m_bavd.GetFirstField();
  const uint32_t recordBlockEnd = recordBlock + m_bavd.GetFieldCount();
  struct Part {
    uint8_t block;
    uint32_t offset, size;
  };
  std::vector<Part> parts{{r.m_byPart1Index, r.m_dwPart1Offset, r.m_dwPart1Size}};
  if (r.m_dwPart2Size != 0) parts.push_back({r.m_byPart2Index, r.m_dwPart2Offset, r.m_dwPart2Size});
  // Summed in 64 bits so a bad offset or size cannot wrap past the bound, which is the smaller of
  // the bytes received and the block size.
  auto append = [this](const uint8_t* block, uint32_t received, uint32_t dataStart, const Part& part) {
    const uint64_t start = uint64_t{dataStart} + part.offset;
    if (start + part.size > std::min<uint64_t>(received, m_nBlockSizeBytes)) return false;
    m_gopBytes.insert(m_gopBytes.end(), block + start, block + start + part.size);
    return true;
  };
  m_gopBytes.clear();
  bool moved = false;
  for (const Part& part : parts) {
    if (part.block > 1) return -4;
    if (part.block == 0) {
      if (!append(m_pCurrent->buffer->data, m_pCurrent->bytesRead, m_bavd.GetDataStart(), part)) return -4;
      continue;
    }
    // The continuation, at the start of the next block's data.
    if (bForward) {
      if (!moved) {
        // Raised for this one read, since the block with the rest of the GOP may hold no field of
        // its own.
        m_bTakeFieldlessBlock = true;
        const int rb = ReadBlock(kForward, kNoField, false);
        m_bTakeFieldlessBlock = false;
        if (rb != 0) {
          LOG4CXX_INFO(m_logger, "*** ReadBlock failed (ret = " << rb << ")!");
          return rb == -200 && m_bTrain ? -200 : -1;
        }
        moved = true;
      }
      if (!append(m_pCurrent->buffer->data, m_pCurrent->bytesRead, m_bavd.GetDataStart(), part)) return -4;
    } else {
      bool copied = false;
      {
        // Held while copying: the preloader refills cache elements under this lock.
        std::lock_guard<std::recursive_mutex> blocks(m_blockLock);
        OvxBlockElem* next = FindBlock(recordBlockEnd);
        // Decoded into a local descriptor, so m_bavd goes on describing the record's block.
        Bavd nextBavd;
        copied = next != nullptr && DecodeBlockDescriptor(next->buffer->data, next->bytesRead, nextBavd) == 0 &&
                 append(next->buffer->data, next->bytesRead, nextBavd.GetDataStart(), part);
      }
      if (!copied) {
        // Not in the cache (a block of no field of its own never is found
        // there): read forward, then back to the record's block.
        m_bTakeFieldlessBlock = true;
        const int ahead = ReadBlock(kForward, kNoField, true);
        m_bTakeFieldlessBlock = false;
        // The copy has to come before the backward read, which changes m_pCurrent and m_bavd.
        copied = ahead == 0 && append(m_pCurrent->buffer->data, m_pCurrent->bytesRead, m_bavd.GetDataStart(), part);
        if (ahead == 0 && ReadBlock(kBackward, kNoField, true) != 0) return -1;
      }
      if (!copied) {
        LOG4CXX_ERROR(m_logger, "Unable to retrieve straddled frame (GOP) from Ovx stream");
        return -1;
      }
    }
  }
  if (!OvxSplitGopRecord(m_gopBytes.data(), m_gopBytes.size(), r.m_dwHeaderPadding, m_gopPictures)) {
    LOG4CXX_ERROR(m_logger, "OvxFTPDataReader: malformed GOP record " << record << " of the block at field "
                                                                      << recordBlock);
    return -4;
  }
  // A mismatch is logged but does not fail the load: 15 pictures at 2 fields per frame should span
  // 30 fields.
  const uint32_t fields = static_cast<uint32_t>(m_gopPictures.size()) * static_cast<uint32_t>(m_nFieldsPerFrame);
  if (r.m_dwEndField - r.m_dwFirstField != fields)
    LOG4CXX_WARN(m_logger, "OvxFTPDataReader: GOP [" << r.m_dwFirstField << ";" << r.m_dwEndField << "[ maps "
                                                     << m_gopPictures.size() << " pictures");
  m_bGopLoaded = true;
  m_nGopRecord = record;
  m_nGopRecordBlock = recordBlock;
  m_nGopFirst = r.m_dwFirstField;
  m_nGopEnd = r.m_dwEndField;
  return 0;
}

int32_t COvxFTPDataReader::LoadNextGop() {
  int next = m_nGopRecord;
  // If the reader still stands on the loaded GOP's block, the next record follows it; if a
  // continued GOP moved the reader on, the next one is record 0 of the new block.
  if (m_bGopLoaded) next = m_bHaveBlock && m_bavd.GetFirstField() == m_nGopRecordBlock ? m_nGopRecord + 1 : 0;
  for (;;) {
    if (m_bHaveBlock && next < m_bavd.GetRecordCount()) break;
    const uint32_t end = m_bHaveBlock ? m_bavd.GetFirstField() + m_bavd.GetFieldCount() : 0;
    if (m_bHaveBlock && !m_bTrain && m_nTcOut != -1 &&
        static_cast<int64_t>(m_nTcOut) - m_nOffsetTc <= static_cast<int64_t>(end))
      return -2;
    if (int r = ReadBlock(kForward, kNoField, false); r != 0) {
      LOG4CXX_INFO(m_logger, "*** ReadBlock failed (ret = " << r << ")!");
      return r == -200 && m_bTrain ? -200 : -1;
    }
    next = 0;
  }
  const BavdGopRecord* r = m_bavd.GetGopRecord(next);
  if (r == nullptr) return -4;
  if (!m_bTrain && m_nTcOut != -1) {
    // OUT is brought to server fields, and one whole frame of the GOP must lie before it: at 2
    // fields per frame, a GOP starting at field 48 needs an OUT of at least 50.
    const int64_t out = static_cast<int64_t>(m_nTcOut) - m_nOffsetTc;
    if (out < static_cast<int64_t>(r->m_dwFirstField) + m_nFieldsPerFrame) return -2;
    // A GOP going on into a block not yet recorded (a clip still growing)
    // waits for it; a clip's last GOP may go on into a block of no field.
    const bool continued = r->m_byPart1Index == 1 || r->m_dwPart2Size != 0;
    if (continued && (m_bTrain || (m_bRefreshLimits && !m_bGrowthEnded)) &&
        out <= static_cast<int64_t>(m_bavd.GetFirstField()) + m_bavd.GetFieldCount())
      return -2;
  }
  const int32_t loaded = LoadGopRecord(next, true);
  if (loaded == 0) m_nGopPos = 0;
  return loaded;
}

int32_t COvxFTPDataReader::LoadPrevGop() {
  // Back to the block holding the current GOP's record (a forward load of a
  // split GOP leaves the reader on the block after it).
  if (m_bHaveBlock && m_bavd.GetFirstField() != m_nGopRecordBlock && m_bavd.GetFirstField() > m_nGopRecordBlock) {
    if (ReadBlock(kBackward, kNoField, false) != 0) {
      LOG4CXX_INFO(m_logger, "*** ReadBlock failed!");
      return -1;
    }
  }
  // Holds whether m_nGopRecord is the loaded GOP or the one to load next: both want the record
  // before it.
  int previous = m_nGopRecord - 1;
  while (!m_bHaveBlock || previous < 0) {
    // The block starts at or before IN, so no earlier block can hold fields of the clip.
    if (m_bHaveBlock && static_cast<int64_t>(m_bavd.GetFirstField()) <= static_cast<int64_t>(m_nTcIn) - m_nOffsetTc)
      return -3;
    if (ReadBlock(kBackward, kNoField, false) != 0) {
      LOG4CXX_INFO(m_logger, "*** ReadBlock failed!");
      return -1;
    }
    // A block without records gives -1 here, and the loop goes back one more block.
    previous = m_bavd.GetRecordCount() - 1;
  }
  const BavdGopRecord* r = m_bavd.GetGopRecord(previous);
  if (r == nullptr) return -4;
  if (static_cast<int64_t>(r->m_dwEndField) <= static_cast<int64_t>(m_nTcIn) - m_nOffsetTc) return -3;
  const int32_t loaded = LoadGopRecord(previous, false);
  // Placed behind the last picture, as GopPrevData hands out the one before m_nGopPos.
  if (loaded == 0) m_nGopPos = m_gopPictures.size();
  return loaded;
}

int32_t COvxFTPDataReader::GopDeliver(size_t index, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize,
                                      double* pTime) {
  const OvxGopPicture& picture = m_gopPictures[index];
  // Set before the capacity test, so a caller whose buffer is too small learns the size needed.
  if (pnSize != nullptr) *pnSize = picture.size;
  if (ppData != nullptr) {
    const uint8_t* data = m_gopBytes.data() + picture.offset;
    // A null *ppData receives a pointer into m_gopBytes instead of a copy; it holds only until
    // another GOP is loaded.
    if (*ppData != nullptr) {
      if (nCapacity < picture.size) return -3;
      std::memcpy(*ppData, data, picture.size);
    } else {
      *ppData = const_cast<uint8_t*>(data);
    }
  }
  // With offset and IN both 0, a GOP starting at field 24 and reference 5 at 2 fields per frame
  // give field 34. Times can step back between calls, since pictures come in coded order; those
  // before IN are timed at 0.
  if (pTime != nullptr) {
    // Each picture at its display field: the GOP's first field plus its temporal reference.
    const int64_t field = static_cast<int64_t>(m_nOffsetTc) + m_nGopFirst +
                          int64_t{std::max(picture.temporalReference, 0)} * m_nFieldsPerFrame - m_nTcIn;
    *pTime = TcToSeconds(CTimeCode(static_cast<unsigned>(std::max<int64_t>(0, field)), m_eVideoSystem));
  }
  return 0;
}

int32_t COvxFTPDataReader::GopNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_bGopLoaded || m_nGopPos >= m_gopPictures.size()) {
    const int32_t r = LoadNextGop();
    if (r != 0) return r;
  }
  const int32_t r = GopDeliver(m_nGopPos, ppData, nCapacity, pnSize, pTime);
  // Moves on only after a delivery, so a call refused for capacity can be repeated for the same
  // picture.
  if (r == 0) ++m_nGopPos;
  return r;
}

// m_nGopPos stands between two pictures, so turning round repeats one: after GopNextData gave
// picture 4 the position is 5, and this gives picture 4 again.
int32_t COvxFTPDataReader::GopPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_bGopLoaded || m_nGopPos == 0) {
    const int32_t r = LoadPrevGop();
    if (r != 0) return r;
  }
  const int32_t r = GopDeliver(m_nGopPos - 1, ppData, nCapacity, pnSize, pTime);
  if (r == 0) --m_nGopPos;
  return r;
}
