/*
 * Parses the header and footer of an MXF file into a clip info: the header gives ids, clips and
 * the footer position, the footer gives the block index and thumbnail positions. Both passes share
 * one buffer, of which only the first m_nHeaderBytes bytes are valid, and each read replaces what
 * it held. Each Analyse step passes on the end of its KLV as the offset of the next key. The
 * metadata walk hands its items to the Handle methods, with WalkState carrying the current clip
 * and block number. Open must come before the Get calls, and PostProcess completes a header read
 * that succeeded.
 */
#include "mxfmeta/archive/MXF_Tarro_FileReader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <variant>

#include "mxfmeta/archive/MXF_Tarro_ArchiveLoaders.h"
#include "mxfmeta/archive/MXF_Tarro_Items.h"
#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/settings/FileIoSettings.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/TimeCode.h"

using namespace mxfmeta;
using namespace mxfmeta::tarro;

namespace {

constexpr const char* kLocation = "MXF_Tarro_FileReader";
constexpr const char* kDefaultReaderName = "VrkTbx::CFileReader";
constexpr const char* kNoUmId = "no UmID found in file";
constexpr int64_t kMaxTime64 = 32535244799LL;  // the platform's largest 64-bit time
// Analyse_Footer ignores a footer read that returns fewer bytes than this.
constexpr uint32_t kMinFooterBytes = 672;
// Once fewer than this many bytes lie ahead in the footer window, the walk reads a new window,
// provided more than this many remain of the set.
constexpr uint32_t kLookAhead = 4096;
// Beyond the end of any file: a read there returns nothing.

const char* PartitionTypeName(uint8_t nStatus, char* pszOther, size_t nSize) {
  // The result may point into pszOther, so that buffer must live as long as the name is used. The
  // longest text, "unknown type 0xFF", takes 18 bytes with its terminator.
  if (nStatus == kPartitionOpen) return "open";
  if (nStatus == kPartitionClosed) return "closed";
  std::snprintf(pszOther, nSize, "unknown type 0x%X", nStatus);
  return pszOther;
}

// Bytes 06 0E become "0x 06 0E ": the prefix is three characters long, which the primer pack log
// relies on to skip it, and each byte leaves a trailing space.
std::string HexBytes(const uint8_t* p, size_t n) {
  std::string s = "0x ";
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X ", p[i]);
    s += b;
  }
  return s;
}

// Copies at most nMax bytes into a fixed buffer of nCapacity bytes, clearing
// what the item does not cover so no earlier value shows through.
void CopyFixed(uint8_t* pDest, size_t nCapacity, size_t nMax, const uint8_t* pValue, size_t nLength) {
  std::memset(pDest, 0, nCapacity);
  // The smallest of the three limits wins: a 20-byte item with nMax 12 and a 26-byte field copies
  // 12 bytes and leaves 14 zero.
  std::memcpy(pDest, pValue, std::min({nLength, nMax, nCapacity}));
}

// Steps through an item whose value is itself a list. The bytes 00 03 41 42 43 00 01 44 give "ABC"
// (at moves from 0 to 5), then "D" (at becomes 8), then false. The data is not copied: the
// pointers handed out lead into the buffer and last until its next read.
struct PackReader {
  const uint8_t* p;
  uint32_t n;
  uint32_t at = 0;
  // The next {u16 length, bytes} sub-item; false at the pack's end or when a
  // sub-item would reach beyond it.
  bool Next(const uint8_t** ppData, uint32_t* pnLength) {
    // at never passes n, so the unsigned subtractions here cannot wrap. On false, neither at nor
    // the outputs change.
    if (n - at < 2) return false;
    uint32_t len = GetBE16(p + at);
    if (n - at - 2 < len) return false;
    *ppData = p + at + 2;
    *pnLength = len;
    at += 2 + len;
    return true;
  }
};

// A clip info read from a file can load the rest of that file later (its
// index on the first seek, its thumbnails); one given other loaders keeps them.
void GiveLoaders(CMXF_Tarro_ClipInfo* pClipInfo) {
  // One loader already set is enough to keep the pair as it is, even if the other is null.
  const CMXF_Tarro_ArchiveLoaders& current = pClipInfo->GetArchiveLoaders();
  if (current.pfnLoadIndex == nullptr && current.pfnLoadThumbnails == nullptr)
    pClipInfo->SetArchiveLoaders(TarroArchiveLoaders());
}

}  // namespace

// Progress of one metadata walk. Each header or footer set gets a new one, so the clip, item and
// block counts start again from 0.
struct CMXF_Tarro_FileReader::WalkState {
  uint32_t nUmIdCount = 0;
  // The clip that receives the header items now being read. It moves on with each further UmID and
  // may be null, so the handlers test it before use.
  CMXF_Tarro_ClipInfo_Louth* pClip = nullptr;
  // Set by a matching signature item. Items ahead of that signature are skipped.
  bool bValid = false;
  uint32_t nIndexItems = 0;
  // Runs on across index items, so the blocks of a second item are numbered after those of the
  // first.
  uint32_t nBlock = 0;
  // True for a count of 0 too: items ahead of the first UmID belong to the main clip.
  bool FirstClip() const { return nUmIdCount <= 1; }
};

// A provided file reader is borrowed: it is never deleted here and must outlive this object. The
// default reader is constructed in either case. It takes its name from m_sChannel, so the class
// must declare m_sChannel ahead of m_defaultReader, as members are initialized in declaration
// order.
CMXF_Tarro_FileReader::CMXF_Tarro_FileReader(const char* pszChannel, log4cxx::LoggerPtr logger,
                                             CFileReader* pFileReader, const char* pszFileReaderName)
    : m_logger(logger ? logger : GetMxfMetaLogger()),
      m_sChannel(pszChannel ? pszChannel : ""),
      m_defaultReader(m_sChannel.c_str(), qvn::settings::FileReaderSettings()) {
  const char* F = "CMXF_Tarro_FileReader::CMXF_Tarro_FileReader";
  // Not cleared: every look into the buffer is bounded by m_nHeaderBytes,
  // the bytes the last read put at its start (0 until then).
  if (m_buffer.Allocate(kBufferSize, 4096)) m_pBuffer = m_buffer.Data();
  Log(log4cxx::Level::getInfo(), F, "CMXF_Tarro_FileReader: log_all_metadata=%d", log_all_metadata);
  if (pFileReader) {
    m_pFileReader = pFileReader;
    m_sFileReaderName = pszFileReaderName ? pszFileReaderName : "";
    Log(log4cxx::Level::getInfo(), F, "CMXF_Tarro_FileReader: FileReader provided %s", m_sFileReaderName.c_str());
  } else {
    m_pFileReader = &m_defaultReader;
    m_sFileReaderName = kDefaultReaderName;
    Log(log4cxx::Level::getInfo(), F, "CMXF_Tarro_FileReader: no FileReader provided ---> using default %s",
        kDefaultReaderName);
  }
  // Applies to a provided reader as well, replacing whatever limits its owner had set.
  m_pFileReader->SetMinMaxRd(0x200000, 0x800000);
}

CMXF_Tarro_FileReader::~CMXF_Tarro_FileReader() = default;

bool CMXF_Tarro_FileReader::LogOn(const log4cxx::LevelPtr& level) const { return MxfMetaLogEnabled(m_logger, level); }

// Tests the level before formatting, so a disabled level builds no string. The caller still
// evaluates the arguments, which is why costly ones sit behind log_all_metadata.
void CMXF_Tarro_FileReader::Log(const log4cxx::LevelPtr& level, const char* pszFunction, const char* pszFormat, ...) {
  if (!LogOn(level)) return;
  va_list args;
  va_start(args, pszFormat);
  std::string s = MxfMetaFormatV(pszFormat, args);
  va_end(args);
  MxfMetaLog(m_logger, level, kLocation, pszFunction, s);
}

int CMXF_Tarro_FileReader::Open(const char* pszPath) {
  const char* F = "CMXF_Tarro_FileReader::Open";
  Log(log4cxx::Level::getInfo(), F, "trying to Open file [%s]", pszPath ? pszPath : "");
  int r = m_pFileReader ? m_pFileReader->Open(pszPath) : -1;
  // Reset whatever the result, so that bytes of a file opened earlier can no longer be taken for
  // this one's header.
  m_qwPos = 0;
  m_nHeaderBytes = 0;
  Log(log4cxx::Level::getInfo(), F, "Open ---> %d", r);
  return r;
}

int CMXF_Tarro_FileReader::Close() {
  const char* F = "CMXF_Tarro_FileReader::Close";
  Log(log4cxx::Level::getInfo(), F, "trying to Close file");
  int r = m_pFileReader ? m_pFileReader->Close() : -1;
  Log(log4cxx::Level::getInfo(), F, "Close ---> %d", r);
  return r;
}

int CMXF_Tarro_FileReader::SetFilePos(uint64_t qwPos) {
  if (!m_pFileReader) return -1;
  int r = m_pFileReader->SetFilePos(qwPos);
  // m_qwPos follows the file reader only when the seek worked. Read_Header and GetFileInfo return
  // to this value after their own reads.
  if (r == 0) m_qwPos = qwPos;
  return r;
}

int CMXF_Tarro_FileReader::ReadData(void* pBuffer, uint32_t nSize, uint32_t* pnRead) {
  if (!m_pFileReader) return -1;
  uint32_t n = 0;
  int r = m_pFileReader->ReadData(pBuffer, nSize, &n);
  // Bytes delivered count even when the read reports an error, since they have moved the position
  // too.
  m_qwPos += n;
  if (pnRead) *pnRead = n;
  return r;
}

int CMXF_Tarro_FileReader::SetMinMaxRd(uint32_t nMin, uint32_t nMax) {
  return m_pFileReader ? m_pFileReader->SetMinMaxRd(nMin, nMax) : -1;
}

bool CMXF_Tarro_FileReader::IsOpen() const { return m_pFileReader && m_pFileReader->IsOpen(); }

uint64_t CMXF_Tarro_FileReader::GetFilePos() const { return m_pFileReader ? m_qwPos : 0; }

void CMXF_Tarro_FileReader::DropReadAhead() {
  if (m_pFileReader) m_pFileReader->InvalidateBuffer();
}

// Loads the first nSize bytes of the file into the shared buffer and puts the file position back
// afterwards. Returns 1 when fewer bytes arrive than asked for, which includes a file smaller than
// nSize, and otherwise what the read returned. Even after a 1, the first m_nHeaderBytes bytes can
// be used.
int CMXF_Tarro_FileReader::Read_Header(uint32_t nSize) {
  const char* F = "CMXF_Tarro_FileReader::Read_Header";
  if (!m_pBuffer || !m_pFileReader) return -1;
  // m_pBuffer holds kBufferSize bytes, so a larger request is cut down to that.
  nSize = std::min(nSize, kBufferSize);
  uint64_t qwSaved = m_qwPos;
  SetFilePos(0);
  DropReadAhead();
  SetFilePos(0);
  Log(log4cxx::Level::getInfo(), F, "Read_Header: before ReadData(...,0x%X,...) header", nSize);
  uint32_t nRead = 0;
  int r = ReadData(m_pBuffer, nSize, &nRead);
  // Only what was read counts: the rest of the buffer holds an older window.
  m_nHeaderBytes = nRead;
  Log(log4cxx::Level::getInfo(), F, "Read_Header: after  ReadData(...,0x%X,...) header (0x%X bytes read)", nSize,
      nRead);
  if (nRead < nSize) {
    Log(log4cxx::Level::getInfo(), F, "read 0x%X bytes return 0x%X bytes read ?!", nSize, nRead);
    r = 1;
  }
  SetFilePos(qwSaved);
  return r;
}

// Takes the footer position from the header partition without needing a clip info. Either output
// may be null, and both are left untouched when no usable header partition is found, so callers
// should preset them. The read replaces the window in the shared buffer, which ends the use of any
// offset into the earlier one.
int CMXF_Tarro_FileReader::GetFileInfo(uint64_t* pqwMainDataSize, uint64_t* pqwFooterPos) {
  const char* F = "CMXF_Tarro_FileReader::GetFileInfo";
  if (!m_pBuffer || !m_pFileReader) return -1;
  uint64_t qwSaved = m_qwPos;
  SetFilePos(0);
  DropReadAhead();
  SetFilePos(0);
  Log(log4cxx::Level::getInfo(), F, "Read_Header: before ReadData(...,0x%X,...) header", 0x1000);
  uint32_t nRead = 0;
  int r = ReadData(m_pBuffer, 0x1000, &nRead);
  m_nHeaderBytes = nRead;
  Log(log4cxx::Level::getInfo(), F, "Read_Header: after  ReadData(...,0x%X,...) header (0x%X bytes read)", 0x1000,
      nRead);
  if (nRead < 0x1000) {
    Log(log4cxx::Level::getError(), F, "read 0x%X bytes return 0x%X bytes read ?!", 0x1000, nRead);
    r = 1;
  }
  SetFilePos(qwSaved);
  if (IsHeaderPartitionKey(m_pBuffer, m_nHeaderBytes, 0)) {
    uint64_t len = 0;
    size_t at = 0;
    // The pack must declare a long enough value and the buffer must really hold it. Either test
    // alone would let GetBE64 read beyond the valid bytes.
    if (ReadBerLength(m_pBuffer, m_nHeaderBytes, kKeySize, &len, &at) && len >= kPartitionValueSize &&
        at + kPartitionValueSize <= m_nHeaderBytes) {
      uint64_t qwFooter = GetBE64(m_pBuffer + at + kPpFooterPartition);
      if (pqwFooterPos) *pqwFooterPos = qwFooter;
      if (pqwMainDataSize) *pqwMainDataSize = qwFooter - kHeaderBlockSize;
    }
  }
  return r;
}

// Reads the partition pack whose key starts at nKeyOffset, a key the caller has already matched.
// *pnEnd becomes the offset just after the value: with the key at 0 and the length bytes 83 00 00
// 78, the value starts at 20, is 120 bytes long and ends at 140. If the length cannot be read,
// *pnEnd is UINT32_MAX, beyond any window, so that no further key is looked for inside it.
void CMXF_Tarro_FileReader::AnalysePartition(uint32_t nKeyOffset, uint32_t* pnEnd, CMXF_Tarro_ClipInfo* pClipInfo,
                                             bool bFooter) {
  const char* F = bFooter ? "CMXF_Tarro_FileReader::Analyse_FooterPartition"
                          : "CMXF_Tarro_FileReader::Analyse_HeaderPartition";
  uint64_t len = 0;
  size_t at = 0;
  bool bLen = ReadBerLength(m_pBuffer, m_nHeaderBytes, nKeyOffset + size_t{kKeySize}, &len, &at);
  *pnEnd = bLen ? static_cast<uint32_t>(std::min<uint64_t>(at + len, UINT32_MAX)) : UINT32_MAX;
  char szOther[32];
  // Byte 14 of a partition key, counted from 0, holds the open or closed status.
  const char* pszType = PartitionTypeName(m_pBuffer[nKeyOffset + 14], szOther, sizeof szOther);
  if (bFooter)
    Log(log4cxx::Level::getInfo(), F,
        "valid MXF footer found at offset 0x%X (filepos= 0x%" PRIX64 "), footer partition type: %s", nKeyOffset,
        pClipInfo->footer_position + nKeyOffset, pszType);
  else
    Log(log4cxx::Level::getInfo(), F, "valid MXF header found at offset 0x%X, header partition type: %s", nKeyOffset,
        pszType);
  if (log_all_metadata)
    Log(log4cxx::Level::getInfo(), F, "length: %d bytes starting at offset 0x%X", static_cast<int>(len),
        static_cast<unsigned>(bLen ? at : 0));
  // Leaves footer_position as it was. After a header this short it can still be 0, which callers
  // take as no known footer.
  if (!bLen || len < kPartitionValueSize || at + kPartitionValueSize > m_nHeaderBytes) {
    Log(log4cxx::Level::getInfo(), F, "insufficient length: %d bytes, sizeof(MXF_Header_value)=%d",
        static_cast<int>(len), static_cast<int>(kPartitionValueSize));
    return;
  }
  const uint8_t* v = m_pBuffer + at;
  // For a footer this replaces the position the header gave. The log above needs the old value,
  // and Analyse_Footer has already saved it in m_qwFooterPos for the reads that follow.
  pClipInfo->footer_position = GetBE64(v + kPpFooterPartition);
  if (!log_all_metadata) return;
  const char* P = bFooter ? "p_footer_value->" : "p_header_value->";
  auto I = log4cxx::Level::getInfo();
  Log(I, F, "%smajor_version= %d", P, GetBE16(v + kPpMajorVersion));
  Log(I, F, "%sminor_version= %d", P, GetBE16(v + kPpMinorVersion));
  Log(I, F, "%sklv_alignment_grid_size= %u", P, GetBE32(v + kPpKagSize));
  Log(I, F, "%sthis_partition_offset= 0x%" PRIX64, P, GetBE64(v + kPpThisPartition));
  Log(I, F, "%sprevious_partition_offset= 0x%" PRIX64, P, GetBE64(v + kPpPreviousPartition));
  Log(I, F, "%sfooter_partition_offset= 0x%" PRIX64, P, GetBE64(v + kPpFooterPartition));
  Log(I, F, "%sheader_byte_count= 0x%" PRIX64 " (%" PRIu64 ")", P, GetBE64(v + kPpHeaderByteCount),
      GetBE64(v + kPpHeaderByteCount));
  Log(I, F, "%sindex_byte_count= 0x%" PRIX64 " (%" PRIu64 ")", P, GetBE64(v + kPpIndexByteCount),
      GetBE64(v + kPpIndexByteCount));
  Log(I, F, "%sindex_SID=%u", P, GetBE32(v + kPpIndexSid));
  Log(I, F, "%sbody_offset= 0x%" PRIX64, P, GetBE64(v + kPpBodyOffset));
  Log(I, F, "%sbody_SID=%u", P, GetBE32(v + kPpBodySid));
}

void CMXF_Tarro_FileReader::Analyse_HeaderPartition(uint32_t nKeyOffset, uint32_t* pnEnd,
                                                    CMXF_Tarro_ClipInfo* pClipInfo) {
  AnalysePartition(nKeyOffset, pnEnd, pClipInfo, false);
}

void CMXF_Tarro_FileReader::Analyse_FooterPartition(uint32_t nKeyOffset, uint32_t* pnEnd,
                                                    CMXF_Tarro_ClipInfo* pClipInfo) {
  AnalysePartition(nKeyOffset, pnEnd, pClipInfo, true);
}

// Filler carries no data, so only its end matters: it moves the caller on to the next key.
void CMXF_Tarro_FileReader::Analyse_KLV_Stuffing(uint32_t nKeyOffset, uint32_t* pnEnd) {
  uint64_t len = 0;
  size_t at = 0;
  bool bLen = ReadBerLength(m_pBuffer, m_nHeaderBytes, nKeyOffset + size_t{kKeySize}, &len, &at);
  *pnEnd = bLen ? static_cast<uint32_t>(std::min<uint64_t>(at + len, UINT32_MAX)) : UINT32_MAX;
  Log(log4cxx::Level::getInfo(), "CMXF_Tarro_FileReader::Analyse_KLV_Stuffing",
      "KLV stuffing found at offset 0x%X : length 0x%X (%d) bytes starting at offset 0x%X", nKeyOffset,
      static_cast<unsigned>(len), static_cast<int>(len), static_cast<unsigned>(bLen ? at : 0));
}

// The items of the primer pack are only logged. The metadata walk uses its fixed tag constants and
// does not look tags up here, so a damaged primer pack costs log lines but no values, as long as
// its length can be read.
void CMXF_Tarro_FileReader::Analyse_HeaderMetaData_PrimerPack(uint32_t nKeyOffset, uint32_t* pnEnd) {
  const char* F = "CMXF_Tarro_FileReader::Analyse_HeaderMetaData_PrimerPack";
  uint64_t len = 0;
  size_t at = 0;
  bool bLen = ReadBerLength(m_pBuffer, m_nHeaderBytes, nKeyOffset + size_t{kKeySize}, &len, &at);
  *pnEnd = bLen ? static_cast<uint32_t>(std::min<uint64_t>(at + len, UINT32_MAX)) : UINT32_MAX;
  if (!log_all_metadata || !bLen) return;
  auto I = log4cxx::Level::getInfo();
  Log(I, F, "HeaderMetaData_PrimerPack found at offset 0x%X : length 0x%X (%d) bytes starting at offset 0x%X",
      nKeyOffset, static_cast<unsigned>(len), static_cast<int>(len), static_cast<unsigned>(at));
  // The value opens with two 32-bit numbers, the item count and the item size.
  if (len < 8 || at + 8 > m_nHeaderBytes) return;
  uint64_t nCount = GetBE32(m_pBuffer + at);
  uint64_t nItem = GetBE32(m_pBuffer + at + 4);
  Log(I, F, "PrimerPack: %d items of %d bytes ---> 4 + 4 + %d = %d bytes", static_cast<int>(nCount),
      static_cast<int>(nItem), static_cast<int>(nCount * nItem), static_cast<int>(8 + nCount * nItem));
  // An item is a 2-byte tag and a 16-byte UL, hence 18. Ten such items need 8 + 180 = 188 bytes,
  // which must fit both the declared length and the buffer. The product is formed in 64 bits, so a
  // huge count cannot wrap around and pass.
  if (nItem < 18 || nCount * nItem + 8 > len || at + 8 + nCount * nItem > m_nHeaderBytes) return;
  for (uint64_t i = 0; i < nCount; ++i) {
    const uint8_t* p = m_pBuffer + at + 8 + i * nItem;
    Log(I, F, "PrimerPack item %d: tag %02X %02X  UL %s", static_cast<int>(i), p[0], p[1],
        HexBytes(p + 2, 16).c_str() + 3);
  }
}

// Refills the buffer so that its offset 0 is file position m_qwFooterPos. Callers first add their
// offset to m_qwFooterPos and set the offset to 0; skipping either step would break every file
// position worked out later. A failed or short read shows only in m_nHeaderBytes, which callers
// must test again.
void CMXF_Tarro_FileReader::ReadFooterWindow(const char* pszFunction) {
  uint32_t nRead = 0;
  SetFilePos(m_qwFooterPos);
  ReadData(m_pBuffer, kBufferSize, &nRead);
  m_nHeaderBytes = nRead;
  Log(log4cxx::Level::getInfo(), pszFunction, "HeaderMetaData_Vrk_MetaData: reading footer at filepos 0x%" PRIX64,
      m_qwFooterPos);
}

// Walks a set of items, each a 16-bit tag, a 16-bit length and the value, so a 9-byte value takes
// 13 bytes. A header set has to fit in the buffer, and what lies beyond it is not read. A footer
// set may be larger, because the window slides along with the walk. Returns 0 if a matching
// signature was seen and -1 otherwise. *pnEnd is relative to the window that was in the buffer on
// entry.
int CMXF_Tarro_FileReader::Analyse_HeaderMetaData_Vrk_MetaData(uint32_t nKeyOffset, uint32_t* pnEnd,
                                                               CMXF_Tarro_ClipInfo* pClipInfo, bool bFooter) {
  const char* F = "CMXF_Tarro_FileReader::Analyse_HeaderMetaData_Vrk_MetaData";
  auto I = log4cxx::Level::getInfo();
  uint64_t qwSetLength = 0;
  size_t nValue = 0;
  bool bLen = ReadBerLength(m_pBuffer, m_nHeaderBytes, nKeyOffset + size_t{kKeySize}, &qwSetLength, &nValue);
  if (!bLen) {
    *pnEnd = UINT32_MAX;
    return -1;
  }
  *pnEnd = static_cast<uint32_t>(std::min<uint64_t>(nValue + qwSetLength, UINT32_MAX));
  Log(I, F, "HeaderMetaData_Vrk_MetaData found at offset 0x%X : length 0x%X (%d) bytes starting at offset 0x%X",
      nKeyOffset, static_cast<unsigned>(qwSetLength), static_cast<int>(qwSetLength), static_cast<unsigned>(nValue));

  // Read_Header starts at file position 0 again, so nKeyOffset and nValue stay correct in the
  // larger window. Its result is not needed: m_nHeaderBytes bounds the walk if less arrives.
  if (!bFooter && nValue + qwSetLength > m_nHeaderBytes) {
    uint32_t nWant = static_cast<uint32_t>(std::min<uint64_t>(nValue + qwSetLength, kBufferSize));
    Log(I, F, "HeaderMetaData_Vrk_MetaData: NOT enough data read ---> reading all header = 0x%X bytes", nWant);
    Read_Header(nWant);
  }

  WalkState s;
  s.pClip = pClipInfo->GetMainClipInfo();
  // The header pass starts from a placeholder id, so an id from an earlier load cannot survive in
  // a file without one. The footer pass must leave the ids alone, as its handler never sets them.
  if (!bFooter) {
    pClipInfo->Id_Louth = kNoUmId;
    if (s.pClip) s.pClip->m_szUmId = kNoUmId;
  }

  // qwRemaining counts down the set and nOffset counts up the window. They are kept apart because
  // sliding the window resets nOffset only.
  uint64_t qwRemaining = qwSetLength;
  uint32_t nOffset = static_cast<uint32_t>(std::min<size_t>(nValue, kBufferSize));
  while (qwRemaining > 4) {
    if (uint64_t{nOffset} + 4 > m_nHeaderBytes) {
      // With nOffset at 0 the window already starts at this item, so reading again would bring
      // nothing new and could loop forever.
      if (!bFooter || nOffset == 0) break;
      m_qwFooterPos += nOffset;
      nOffset = 0;
      ReadFooterWindow(F);
      if (m_nHeaderBytes < 4) break;
    }
    uint16_t nTag = GetBE16(m_pBuffer + nOffset);
    uint32_t nLength = GetBE16(m_pBuffer + nOffset + 2);
    // The value runs past the window, so the window is moved to start at this item. nTag and
    // nLength stay valid, being read from the same item. An item longer than the rest of the set
    // is not worth a read, and the test below ends the walk there.
    if (bFooter && uint64_t{nOffset} + 4 + nLength > m_nHeaderBytes && qwRemaining >= nLength && nOffset > 0) {
      Log(I, F,
          "HeaderMetaData_Vrk_MetaData: not enough data in buffer, cur_tag_offset=0x%X  header_bytes=0x%X  "
          "tag_length=0x%X",
          nOffset, m_nHeaderBytes, nLength);
      m_qwFooterPos += nOffset;
      nOffset = 0;
      ReadFooterWindow(F);
    }
    if (log_all_metadata)
      Log(I, F, "Vrk_MetaData tag 0x%X: length 0x%X (%d) bytes   (remaining %d bytes)", nTag, nLength,
          static_cast<int>(nLength), static_cast<int>(qwRemaining));
    // A length that reaches beyond the set ends the walk. It also keeps the subtraction from
    // qwRemaining below from wrapping to a huge number.
    if (nLength + uint64_t{4} > qwRemaining) break;
    // Never past the bytes the buffer holds.
    if (uint64_t{nOffset} + 4 + nLength > m_nHeaderBytes) break;
    const uint8_t* pValue = m_pBuffer + nOffset + 4;

    // The signature opens the gate for the items after it. A wrong one met later is logged but
    // does not close the gate again.
    if (nTag == Vrk_Signature) {
      if (nLength == kSignatureLength && std::memcmp(pValue, kSignature, kSignatureLength) == 0) {
        s.bValid = true;
        if (log_all_metadata)
          Log(I, F, "                         valid Vrk signature found: %s", kSignature);
      } else if (nLength == kSignatureLength) {
        Log(I, F, "                         invalid Vrk signature: found %s", ItemText(pValue, nLength).c_str());
      } else {
        Log(I, F, "                         invalid length for Vrk signature, must be 9 bytes");
      }
    } else if (s.bValid) {
      // The footer handler also gets the value's offset in the window, because it stores file
      // positions where the header handler stores values.
      if (bFooter)
        HandleFooterItem(s, nTag, pValue, nLength, nOffset + 4, pClipInfo);
      else
        HandleHeaderItem(s, nTag, pValue, nLength, pClipInfo);
    }

    qwRemaining -= nLength + 4;
    nOffset += nLength + 4;
    // Slides the window early, while the next items are still whole. With 0x200000 valid bytes and
    // nOffset at 0x1FF800, less than 0x1000 is left, so m_qwFooterPos grows by 0x1FF800 and
    // nOffset returns to 0. This has to follow the handlers, since pValue points into the buffer
    // being refilled.
    if (bFooter && m_nHeaderBytes < uint64_t{nOffset} + kLookAhead && qwRemaining > kLookAhead) {
      Log(I, F, "HeaderMetaData_Vrk_MetaData: not enough data in buffer, cur_tag_offset=0x%X  header_bytes=0x%X",
          nOffset, m_nHeaderBytes);
      m_qwFooterPos += nOffset;
      nOffset = 0;
      ReadFooterWindow(F);
    }
  }
  return s.bValid ? 0 : -1;
}

// Stores an item that belongs to the file as a whole. The table entry holds a pointer to the
// member, and the member's type picks the conversion at compile time, so a member of a new type
// falls into the last branch and is read as a 32-bit number unless it gets a branch of its own.
void CMXF_Tarro_FileReader::HandleFileItem(const FileItemDesc& d, const uint8_t* v, uint32_t n,
                                           CMXF_Tarro_ClipInfo* ci) {
  const char* F = "CMXF_Tarro_FileReader::Analyse_HeaderMetaData_Vrk_MetaData";
  auto I = log4cxx::Level::getInfo();
  const bool bLog = log_all_metadata != 0;
  uint32_t u32 = 0;
  // Number items shorter than their type are skipped.
  std::visit(
      [&](auto member) {
        auto& target = ci->*member;
        using Target = std::remove_reference_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, CString>) {
          target = ItemText(v, n);
          if (bLog) Log(I, F, "                         %s: %s", d.pszLogName, target.GetString());
        } else if constexpr (std::is_same_v<Target, int64_t>) {
          if (!ItemU32(v, n, &u32)) return;
          // Widened from an unsigned number: 0xFFFFFFFF becomes 4294967295, not -1.
          target = static_cast<int64_t>(u32);
          if (bLog) Log(I, F, "                         %s: %u", d.pszLogName, u32);
        } else if constexpr (std::is_array_v<Target>) {
          // A longer item is cut to the array, and a shorter one leaves the array's remaining
          // bytes as they were.
          const size_t k = std::min<size_t>(n, sizeof target);
          std::memcpy(target, v, k);
          if (bLog) Log(I, F, "                         %s: %s", d.pszLogName, HexBytes(v, k).c_str());
        } else if constexpr (std::is_same_v<Target, qvn::media::ClipCodec>) {
          if (!ItemU32(v, n, &u32)) return;
          target = qvn::media::ClipCodecOf(static_cast<int32_t>(u32));
          if (bLog) Log(I, F, "                         %s: %d", d.pszLogName, static_cast<int>(u32));
        } else {
          if (!ItemU32(v, n, &u32)) return;
          target = static_cast<Target>(u32);
          if (bLog) Log(I, F, "                         %s: %d", d.pszLogName, static_cast<int>(u32));
        }
      },
      d.field);
}

namespace {

// The main clip's values that the clip info shows as its own.
void MirrorMainClipItem(uint16_t nTag, const CMXF_Tarro_ClipInfo_Louth& c, CMXF_Tarro_ClipInfo& ci) {
  // Copies from the clip, so the clip's member must already hold the new value when this runs.
  // Tags not listed here change nothing; number, points, status and keywords are mirrored where
  // HandleHeaderItem reads them.
  switch (nTag) {
    case Qzl_Clip_Name: ci.clip_name = c.m_szClipName; break;
    case Qzl_Server_Name: ci.server_name = c.m_szServerName; break;
    case Qzl_camera: ci.camera = c.m_cCamera; break;
    case Qzl_camera_pref: ci.camera_pref = c.m_nCameraPref; break;
    case Qzl_numMachine: ci.user_nb = c.m_nUserNb; break;
    case Qzl_offset_TC: ci.offset_tc = c.m_nOffsetTc; break;
    default: break;
  }
}

}  // namespace

// Stores an item that belongs to one clip, converted by the member's type and, for numbers, by the
// table's form. False means that the item was too short or of the wrong width and the clip is
// unchanged, so the caller must not mirror it. c must not be null.
bool CMXF_Tarro_FileReader::HandleClipItem(const ClipItemDesc& d, const uint8_t* v, uint32_t n,
                                           CMXF_Tarro_ClipInfo_Louth* c) {
  const char* F = "CMXF_Tarro_FileReader::Analyse_HeaderMetaData_Vrk_MetaData";
  auto I = log4cxx::Level::getInfo();
  const bool bLog = log_all_metadata != 0;
  return std::visit(
      [&](auto member) {
        auto& target = c->*member;
        using Target = std::remove_reference_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, CString>) {
          target = ItemText(v, n);
          if (bLog) Log(I, F, "                         %s: %s", d.pszLogName, target.GetString());
        } else if constexpr (std::is_array_v<Target>) {
          if (d.bExactWidth && n != d.nWidth) return false;
          CopyFixed(target, sizeof target, d.nWidth, v, n);
          // A table entry may name a flag that goes with its array; storing the array sets it to
          // 1.
          if (d.pUnicodeFlag != nullptr) c->*d.pUnicodeFlag = 1;
          if (bLog)
            Log(I, F, "                         %s: %s", d.pszLogName, HexBytes(v, std::min<size_t>(n, d.nWidth)).c_str());
        } else {
          // Number items shorter than their width are skipped.
          uint32_t value = 0;
          // The form gives the width in the file, which may differ from the member's own: a 16-bit
          // item can fill a 32-bit member.
          if (d.form == ClipItemForm::U32) {
            if (!ItemU32(v, n, &value)) return false;
          } else if (d.form == ClipItemForm::U16) {
            uint16_t u16 = 0;
            if (!ItemU16(v, n, &u16)) return false;
            value = u16;
          } else {
            uint8_t u8 = 0;
            if (!ItemU8(v, n, &u8)) return false;
            value = u8;
          }
          target = static_cast<Target>(value);
          if (bLog) Log(I, F, "                         %s: %d", d.pszLogName, static_cast<int>(value));
        }
        return true;
      },
      d.field);
}

// Tries the file table, then the clip table, then the cases that need more than a plain store.
// Values of the first clip are also copied to the clip info, while later clips keep theirs to
// themselves.
void CMXF_Tarro_FileReader::HandleHeaderItem(WalkState& s, uint16_t nTag, const uint8_t* v, uint32_t n,
                                             CMXF_Tarro_ClipInfo* ci) {
  const char* F = "CMXF_Tarro_FileReader::Analyse_HeaderMetaData_Vrk_MetaData";
  auto I = log4cxx::Level::getInfo();
  const bool bLog = log_all_metadata != 0;
  CMXF_Tarro_ClipInfo_Louth* c = s.pClip;
  uint32_t u32 = 0;
  uint16_t u16 = 0;

  // Stores one of the three points. For the first clip it also supplies the field of the matching
  // thumbnail if that is still 0; a field item in the footer, which is read later, overrides it.
  auto Point = [&](const char* pszName, uint32_t CMXF_Tarro_ClipInfo_Louth::*member, uint32_t& mirror, int nThumb) {
    if (!ItemU32(v, n, &u32) || !c) return;
    c->*member = u32;
    if (s.FirstClip()) {
      mirror = u32;
      if (ci->thumbnails[nThumb].field == 0) ci->thumbnails[nThumb].field = static_cast<int32_t>(u32);
    }
    if (bLog) Log(I, F, "                         %s: %d", pszName, static_cast<int>(u32));
  };
  if (const FileItemDesc* d = FindFileItem(nTag)) {
    HandleFileItem(*d, v, n, ci);
    return;
  }
  // An entry not marked bReadByTable falls through to the switch below.
  if (const ClipItemDesc* d = FindClipItem(nTag); d != nullptr && d->bReadByTable) {
    if (!c || !HandleClipItem(*d, v, n, c)) return;
    if (s.FirstClip()) MirrorMainClipItem(nTag, *c, *ci);
    // The value just read is kept a second time as the original, so a later change to the type can
    // be told from the file's value.
    if (nTag == Qzl_TypeTCUser) c->m_nUserTcTypeOriginal = c->m_nUserTcType;
    return;
  }
  switch (nTag) {
    case Tarro_Metadata_Version:
      if (ItemU32(v, n, &u32)) Log(I, F, "                         Vrk Tarro Metadata version 0x%X", u32);
      break;
    // Decides which clip the following items belong to, so it has to come ahead of them. For the
    // order UmID A, name X, UmID B, name Y, the main clip gets A and X, and a new clip gets B and
    // Y. If no new clip can be had, later items go on to the previous one, though they are no
    // longer mirrored.
    case Qzl_Clip_UmID: {
      ++s.nUmIdCount;
      CString sUmId = ItemText(v, n);
      if (s.nUmIdCount == 1) {
        if (c) c->m_szUmId = sUmId;
        ci->Id_Louth = sUmId;
      } else {
        CMXF_Tarro_ClipInfo_Louth* p = ci->CreateClipInfo(sUmId, true);
        if (p) s.pClip = p;
      }
      if (bLog) Log(I, F, "                         Qzl clip_ID: %s", sUmId.GetString());
      break;
    }
    case Qzl_NumClip:
      if (!c || !ItemU32(v, n, &u32)) break;
      c->m_nNumClip = static_cast<uint16_t>(u32);
      if (s.FirstClip()) ci->num_clip = c->m_nNumClip;
      if (bLog) Log(I, F, "                         Qzl num_clip: %d", c->m_nNumClip);
      break;
    case Qzl_Short_in:
      Point("Qzl short_in", &CMXF_Tarro_ClipInfo_Louth::m_nShortIn, ci->short_in, CMXF_Tarro_ClipInfo::eThumbShortIn);
      break;
    case Qzl_Short_Ref:
      Point("Qzl short_ref", &CMXF_Tarro_ClipInfo_Louth::m_nShortRef, ci->short_ref,
            CMXF_Tarro_ClipInfo::eThumbShortRef);
      break;
    case Qzl_Short_out:
      Point("Qzl short_out", &CMXF_Tarro_ClipInfo_Louth::m_nShortOut, ci->short_out,
            CMXF_Tarro_ClipInfo::eThumbShortOut);
      break;
    case Qzl_status:
      if (!c || !ItemU32(v, n, &u32)) break;
      c->m_nStatus = static_cast<uint16_t>(u32);
      // Rating sits in bits 12 and 13, audio type in bits 10 and 11: status 0x2400 gives rating 2
      // and audio type 1. An audio type that is already set is kept.
      c->m_nRating = static_cast<uint16_t>((u32 >> 12) & 3);
      if (s.FirstClip()) {
        ci->status = c->m_nStatus;
        ci->rating = c->m_nRating;
        if (ci->audio_type == 0) ci->audio_type = static_cast<int32_t>((u32 >> 10) & 3);
      }
      if (bLog) Log(I, F, "                         Qzl status: 0x%X", u32);
      break;
    case Qzl_status_Tarro:
      if (!c || !ItemU32(v, n, &u32)) break;
      c->m_nStatusTarro = static_cast<uint16_t>(u32);
      if (bLog) Log(I, F, "                         Qzl status_Tarro: 0x%X", u32);
      break;
    case Qzl_SerTC_version:
      if (!c || !ItemU16(v, n, &u16)) break;
      c->m_nTcVersion = u16;
      if (bLog) Log(I, F, "                         Qzl SerTC_version: 0x%X", u16);
      break;
    case Qzl_MchSerialNb:
      if (!c || !ItemU32(v, n, &u32)) break;
      // Only the low 16 bits count: 0x12345 is stored as 0x2345. A result of 0 lets PostProcess
      // derive the number from the material id.
      c->m_nSerialNumber = u32 & 0xFFFF;
      if (bLog) Log(I, F, "                         Qzl MchSerialNb: %u", c->m_nSerialNumber);
      break;
    case Qzl_Keywords: {
      if (!c) break;
      PackReader pack{v, n};
      const uint8_t* p = nullptr;
      uint32_t len = 0;
      for (int k = 0; k < 5 && pack.Next(&p, &len); ++k) {
        // An empty sub-item still uses up its slot, so the keywords after it keep their numbers
        // and the old text in that slot stays.
        if (len == 0) continue;
        c->m_szKeyword[k] = ItemText(p, len);
        // The text form clears the flag and the Unicode form sets it, so the item that comes last
        // in the file decides which form is marked as current.
        c->m_bKeywordUnicode[k] = 0;
        if (s.FirstClip()) ci->keywords[k] = c->m_szKeyword[k];
        if (bLog) Log(I, F, "                         Qzl keyword %d: %s", k + 1, c->m_szKeyword[k].GetString());
      }
      break;
    }
    case Qzl_Unicode_Keywords: {
      if (!c) break;
      PackReader pack{v, n};
      const uint8_t* p = nullptr;
      uint32_t len = 0;
      for (int k = 0; k < 5 && pack.Next(&p, &len); ++k) {
        if (len == 0) continue;
        // At most 12 bytes of each keyword are kept, and the rest of its field is cleared.
        CopyFixed(c->m_wszKeyword[k], sizeof c->m_wszKeyword[k], 12, p, len);
        c->m_bKeywordUnicode[k] = 1;
        if (bLog) Log(I, F, "                         Qzl unicode keyword %d: %s", k + 1, HexBytes(p, std::min(len, 12u)).c_str());
      }
      break;
    }
    case Tarro_Session_Keywords: {
      PackReader pack{v, n};
      const uint8_t* p = nullptr;
      uint32_t len = 0;
      int k = 0;
      // These belong to the file, not to a clip. Unlike the clip keywords, empty ones are stored
      // and counted too, so the count is the number of sub-items read, up to 4.
      for (; k < 4 && pack.Next(&p, &len); ++k) {
        ci->session_keywords[k] = ItemText(p, len);
        if (bLog)
          Log(I, F, "                         Tarro session keyword %d: %s", k, ci->session_keywords[k].GetString());
      }
      ci->session_keyword_count = k;
      break;
    }
    default:
      break;
  }
}

// Takes the index and the thumbnail descriptions from the footer. The upper 12 bits of a thumbnail
// tag choose the picture and the low 4 bits the property: 0x8612 is the position of the short_ref
// picture.
void CMXF_Tarro_FileReader::HandleFooterItem(WalkState& s, uint16_t nTag, const uint8_t* v, uint32_t n,
                                             uint32_t nValueOffset, CMXF_Tarro_ClipInfo* ci) {
  const char* F = "CMXF_Tarro_FileReader::Analyse_HeaderMetaData_Vrk_MetaData";
  auto I = log4cxx::Level::getInfo();
  uint8_t u8 = 0;
  uint32_t u32 = 0;
  int nThumb = -1;
  switch (nTag & 0xFFF0) {
    case 0x8600: nThumb = CMXF_Tarro_ClipInfo::eThumbShortIn; break;
    case 0x8610: nThumb = CMXF_Tarro_ClipInfo::eThumbShortRef; break;
    case 0x8620: nThumb = CMXF_Tarro_ClipInfo::eThumbShortOut; break;
    default: break;
  }
  if (nTag == Tarro_index_Big_Block) {
    // The item starts 4 bytes ahead of its value, at its tag; the offset serves the log only.
    HandleIndexItem(s, v, n, nValueOffset - 4, ci);
    return;
  }
  if (nThumb < 0 || (nTag & 0xF) > 3) return;
  CMXF_Tarro_ClipInfo::Thumbnail& t = ci->thumbnails[nThumb];
  switch (nTag & 0xF) {
    case 0:
      // One byte each for width and height, so a picture read from here measures at most 255 x
      // 255.
      if (ItemU8(v, n, &u8)) t.width = u8;
      break;
    case 1:
      if (ItemU8(v, n, &u8)) t.height = u8;
      break;
    case 2:
      // The pixels are not copied, only their place in the file is noted for a later load. The sum
      // is right because m_qwFooterPos is the file position of the window's first byte.
      t.filepos = m_qwFooterPos + nValueOffset;
      break;
    case 3:
      if (ItemU32(v, n, &u32)) t.field = static_cast<int32_t>(u32);
      break;
  }
  if (log_all_metadata)
    Log(I, F, "                         Thumbnail 0x%X: %d bytes at filepos 0x%" PRIX64, nTag, static_cast<int>(n),
        m_qwFooterPos + nValueOffset);
}

// Turns one index item into blocks. Its head holds the first field, the excluded last field, the
// descriptor count and the descriptor size; each descriptor then gives a block's first field and
// its file position. A block's end is not stored but taken from the start of the next one.
void CMXF_Tarro_FileReader::HandleIndexItem(WalkState& s, const uint8_t* v, uint32_t n, uint32_t nItemOffset,
                                            CMXF_Tarro_ClipInfo* ci) {
  const char* F = "CMXF_Tarro_FileReader::Analyse_HeaderMetaData_Vrk_MetaData";
  auto I = log4cxx::Level::getInfo();
  const bool bLog = log_all_metadata != 0;
  if (n < kIndexItemHead) return;  // shorter than its fixed part
  uint32_t nFieldIn = GetBE32(v);
  uint32_t nFieldOut = GetBE32(v + 4);
  uint32_t nCount = GetBE16(v + 8);
  uint32_t nStride = GetBE16(v + 10);
  if (bLog) {
    Log(I, F, "                         Tarro index_Big_Block found at offset 0x%X contains %d bytes", nItemOffset,
        static_cast<int>(n));
    Log(I, F, "                         Tarro index_Big_Block: field_in=%d  field_out_excluded=%d",
        static_cast<int>(nFieldIn), static_cast<int>(nFieldOut));
    Log(I, F, "                         Tarro index_Big_Block: nb_block_descriptors=%d   descriptor_length=%d",
        static_cast<int>(nCount), static_cast<int>(nStride));
  }
  // With several index items, the first one gives the file's first field and the last one its end.
  if (s.nIndexItems++ == 0) ci->file_field_in = static_cast<int32_t>(nFieldIn);
  ci->file_field_out = static_cast<int32_t>(nFieldOut);
  // A larger stride is accepted: the loop steps by it and passes over the extra bytes of each
  // descriptor.
  if (nStride < kIndexDescriptorSize) return;  // a descriptor cannot be read from it
  uint32_t nPrevField = 0;
  uint64_t qwPrevPos = 0;
  uint64_t qwLastPos = 0;
  for (uint32_t i = 0; i < nCount; ++i) {
    uint64_t qwAt = kIndexItemHead + uint64_t{i} * nStride;
    // The count comes from the file, so each descriptor is checked against the item's real length.
    // The offset is formed in 64 bits and cannot wrap.
    if (qwAt + kIndexDescriptorSize > n) break;
    uint32_t nField = GetBE32(v + qwAt);
    uint64_t qwPos = GetBE64(v + qwAt + 4);
    // A block is added one step late, once its end is known. Descriptors starting at fields 0, 100
    // and 200 with field_out 250 give block 0 for 0 to 100 and block 1 for 100 to 200, and the
    // line below adds block 2 for 200 to 250. nBlock already counts the current descriptor's
    // number, hence the minus 1.
    if (i > 0) ci->Index_Add_Block(s.nBlock - 1, nPrevField, nField, qwPrevPos);
    if (i + 1 == nCount) ci->Index_Add_Block(s.nBlock, nField, nFieldOut, qwPos);
    nPrevField = nField;
    qwPrevPos = qwLastPos = qwPos;
    ++s.nBlock;
  }
  if (bLog) Log(I, F, "                         Tarro index_Big_Block: last_block filepos=0x%" PRIX64, qwLastPos);
}

// Reads the footer at footer_position, which the caller must have found to be other than 0, and
// follows the chain partition, optional filler, primer pack, metadata. A missing link ends it
// quietly. The file position is not put back.
void CMXF_Tarro_FileReader::Analyse_Footer(CMXF_Tarro_ClipInfo* pClipInfo, int* pnFooterFound) {
  const char* F = "CMXF_Tarro_FileReader::Analyse_Footer";
  auto I = log4cxx::Level::getInfo();
  // Saved first, because reading the footer partition overwrites footer_position.
  m_qwFooterPos = pClipInfo->footer_position;
  DropReadAhead();
  SetFilePos(m_qwFooterPos);
  Log(I, F, "before ReadData(...,0x200000,...) footer start");
  uint32_t nRead = 0;
  ReadData(m_pBuffer, kBufferSize, &nRead);
  m_nHeaderBytes = nRead;
  Log(I, F, "after  ReadData(...,0x200000,...) footer start");
  if (nRead < kMinFooterBytes) {
    Log(I, F, "read 0x200000 bytes return 0x%X bytes read ?!", nRead);
    return;
  }
  if (!IsFooterPartitionKey(m_pBuffer, m_nHeaderBytes, 0)) return;
  uint32_t nEnd = 0;
  Analyse_FooterPartition(0, &nEnd, pClipInfo);
  if (IsKlvFillKey(m_pBuffer, m_nHeaderBytes, nEnd)) Analyse_KLV_Stuffing(nEnd, &nEnd);
  if (IsPrimerPackKey(m_pBuffer, m_nHeaderBytes, nEnd)) {
    Analyse_HeaderMetaData_PrimerPack(nEnd, &nEnd);
    if (IsVrkMetaDataKey(m_pBuffer, m_nHeaderBytes, nEnd))
      Analyse_HeaderMetaData_Vrk_MetaData(nEnd, &nEnd, pClipInfo, true);
  }
  // Reports a matching footer partition key, even if no metadata set followed it. On the early
  // returns above the flag is not touched.
  if (pnFooterFound) *pnFooterFound = 1;
}

// Reads the header and, if asked, the footer. Returns 0 for success, -1 without a clip info or
// buffer, 1 for a failed or short header read, 2 without a header partition, 3 without a metadata
// set after the primer pack, 4 without a valid signature and 5 for an empty Id_Louth. A header
// without a primer pack sets no code itself and goes on to PostProcess. Footer trouble does not
// change the result.
int CMXF_Tarro_FileReader::GetHeaderData(CMXF_Tarro_ClipInfo* pClipInfo, bool bReadFooter, int* pnFooterFound,
                                         int nLogAllMetadata) {
  const char* F = "CMXF_Tarro_FileReader::GetHeaderData";
  auto I = log4cxx::Level::getInfo();
  log_all_metadata = nLogAllMetadata;
  int nFooterFound = 0;
  if (!pClipInfo) return -1;
  GiveLoaders(pClipInfo);
  int nResult = 0;
  if (!m_pBuffer) {
    nResult = -1;
  } else {
    // Units of 64 KB, held between one unit and the buffer size: 4 gives 0x40000 and 0 gives
    // 0x10000. The product is formed in 64 bits so that a large setting cannot overflow before it
    // is limited.
    uint32_t nReadSize = static_cast<uint32_t>(
        std::clamp<int64_t>(int64_t{header_read_units} * 0x10000, 0x10000, kBufferSize));
    Log(I, F, "before read %d x 64KB = 0x%X bytes", header_read_units, nReadSize);
    Log(I, F, "log_all_metadata=%d", log_all_metadata);
    if (Read_Header(nReadSize) != 0) {
      nResult = 1;
    } else {
      if (!IsHeaderPartitionKey(m_pBuffer, m_nHeaderBytes, 0)) {
        nResult = 2;
      } else {
        uint32_t nEnd = 0;
        Analyse_HeaderPartition(0, &nEnd, pClipInfo);
        if (IsKlvFillKey(m_pBuffer, m_nHeaderBytes, nEnd)) Analyse_KLV_Stuffing(nEnd, &nEnd);
        if (IsPrimerPackKey(m_pBuffer, m_nHeaderBytes, nEnd)) {
          Analyse_HeaderMetaData_PrimerPack(nEnd, &nEnd);
          if (IsVrkMetaDataKey(m_pBuffer, m_nHeaderBytes, nEnd)) {
            if (Analyse_HeaderMetaData_Vrk_MetaData(nEnd, &nEnd, pClipInfo, false) != 0) nResult = 4;
            CMXF_Tarro_ClipInfo_Louth* pMain = pClipInfo->GetFirstClipInfo();
            // Without a reference point the middle is used: in 100 and out 200 give 150. This
            // concerns the first clip only.
            if (pMain && pMain->m_nShortRef == 0 && pMain->m_nShortIn != 0 && pMain->m_nShortOut != 0)
              pMain->m_nShortRef = pMain->m_nShortIn + (pMain->m_nShortOut - pMain->m_nShortIn) / 2;
          } else {
            nResult = 3;
          }
        }
      }
      // Runs after codes 2 to 4 as well, so an index can still be loaded when the header metadata
      // is unusable. It has to wait until the header is parsed, because it reuses the buffer and
      // needs the footer position found there.
      if (pClipInfo->footer_position != 0 && bReadFooter) {
        Analyse_Footer(pClipInfo, &nFooterFound);
        if (pClipInfo->indexed_block_count == 0) pClipInfo->indexed_block_count = pClipInfo->GetIndexedBlockCount();
      }
      if (nResult == 0) PostProcess(pClipInfo, &nResult);
    }
  }
  if (pnFooterFound) *pnFooterFound = nFooterFound;
  return nResult;
}

// Loads the footer alone. Returns -1 without a clip info or buffer and 5 if no footer position is
// known. A 0 means only that the footer was tried, not that an index was found.
int CMXF_Tarro_FileReader::GetFooterData(CMXF_Tarro_ClipInfo* pClipInfo) {
  const char* F = "CMXF_Tarro_FileReader::GetFooterData";
  if (!pClipInfo || !m_pBuffer) return -1;
  GiveLoaders(pClipInfo);
  // A clip info that already knows its footer position saves the header read. Otherwise the first
  // 64 KB are read just to get that position.
  if (pClipInfo->footer_position == 0 && Read_Header(0x10000) == 0 &&
      IsHeaderPartitionKey(m_pBuffer, m_nHeaderBytes, 0)) {
    uint32_t nEnd = 0;
    Analyse_HeaderPartition(0, &nEnd, pClipInfo);
  }
  Log(log4cxx::Level::getInfo(), F, "footer_offset=0x%" PRIX64, pClipInfo->footer_position);
  if (pClipInfo->footer_position == 0) return 5;
  Analyse_Footer(pClipInfo, nullptr);
  if (pClipInfo->indexed_block_count == 0) pClipInfo->indexed_block_count = pClipInfo->GetIndexedBlockCount();
  return 0;
}

// Repairs and completes the values once all header items are in. The steps build on each other:
// ids come first because serial numbers may be derived from them, and time checks come ahead of
// the sum that uses the times.
void CMXF_Tarro_FileReader::PostProcess(CMXF_Tarro_ClipInfo* ci, int* pnResult) {
  const char* F = "CMXF_Tarro_FileReader::GetHeaderData";
  auto I = log4cxx::Level::getInfo();
  auto E = log4cxx::Level::getError();
  if (ci->Id_Material.IsEmpty() && !ci->Id_Louth.IsEmpty()) {
    Log(I, F, "CMXF_Tarro_FileReader::GetHeaderData: ---> Id_Material=[]  Id_Louth=[%s] ---> set Id_Material to Id_Louth",
        ci->Id_Louth.GetString());
    ci->Id_Material = ci->Id_Louth;
  }
  // Sets the result but does not stop, so the remaining steps still run on a file reported as
  // invalid.
  if (ci->Id_Louth.IsEmpty()) {
    Log(I, F, "CMXF_Tarro_FileReader::GetHeaderData: ---> Id_Material=[%s]  Id_Louth=[%s] ---> Invalid File",
        ci->Id_Material.GetString(), ci->Id_Louth.GetString());
    *pnResult = 5;
  }
  if (ci->Qzl_creation_time > kMaxTime64) {
    Log(E, F, "invalid Qzl_creation_time (%" PRId64 ") > _MAX__TIME64_T ---> ignored", ci->Qzl_creation_time);
    ci->Qzl_creation_time = 0;
  }
  if (ci->Qzl_creation_time_GMT > kMaxTime64) {
    Log(E, F, "invalid Qzl_creation_time_GMT (%" PRId64 ") > _MAX__TIME64_T ---> ignored", ci->Qzl_creation_time_GMT);
    ci->Qzl_creation_time_GMT = 0;
  }
  if (ci->Qzl_creation_time_TimeZone > 24) {
    Log(E, F, "invalid Qzl_creation_time_TimeZone (%d) > 24 ---> ignored", ci->Qzl_creation_time_TimeZone);
    ci->Qzl_creation_time_TimeZone = 0;
  }
  // A missing local time is worked out from GMT and a zone in hours: zone 2 adds 7200 seconds. The
  // checks above have already set out-of-range parts to 0, so they cannot spoil the sum.
  if (ci->Qzl_creation_time == 0)
    ci->Qzl_creation_time = ci->Qzl_creation_time_GMT + int64_t{ci->Qzl_creation_time_TimeZone} * 3600;
  ci->ApplyDefaults();
  for (CMXF_Tarro_ClipInfo_Louth* p = ci->GetFirstClipInfo(); p; p = p->m_pNext) {
    // Must come ahead of ApplyKeywordDate, which builds its time code with the clip's system.
    if (p->m_nTcSystem == 0) p->m_nTcSystem = ci->video_system;
    // Used only if the file gave no serial number. Id_Material may be the copy of Id_Louth made
    // above.
    if (p->m_nSerialNumber == 0 && ci->Id_Material.GetLength() == 8) {
      p->m_nSerialNumber = TarroSerialNumberFromMaterialId(ci->Id_Material.str());
      Log(I, F, "CMXF_Tarro_FileReader::GetHeaderData: MaterialID [%s] ---> SerialNb = %u",
          ci->Id_Material.GetString(), p->m_nSerialNumber);
    }
    ApplyKeywordDate(ci, p);
  }
  // Comes last, so that it sees what the loop has just changed in the main clip.
  ci->SyncFromMainClip();
}

// Rebuilds a clip's date and time code from its fifth keyword. This applies only if the time code
// version is 0xFFFF and the keyword is exactly 12 digits; any other clip is left as it is.
void CMXF_Tarro_FileReader::ApplyKeywordDate(CMXF_Tarro_ClipInfo* ci, CMXF_Tarro_ClipInfo_Louth* c) {
  const char* F = "CMXF_Tarro_FileReader::GetHeaderData";
  auto I = log4cxx::Level::getInfo();
  const std::string& k = c->m_szKeyword[4].str();
  if (c->m_nTcVersion != 0xFFFF || k.size() != 12 ||
      !std::all_of(k.begin(), k.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return;
  // The keyword starts with day, month and year: "150324000000" gives 15, 3 and 2024. The last six
  // digits must be digits but are otherwise not used, since the time of day comes from the IN
  // point and the clip's offset.
  auto Two = [&](size_t i) { return (k[i] - '0') * 10 + (k[i + 1] - '0'); };
  int nDay = Two(0), nMonth = Two(2), nYear = 2000 + Two(4);
  const char* pszUmId = c->m_szUmId.GetString();
  Log(I, F, "UmID [%s] : keyword 5 = [%s]", pszUmId, k.c_str());
  Log(I, F, "UmID [%s] : keyword 5 = [%s] ---> Date IN = %04d/%02d/%02d", pszUmId, k.c_str(), nYear, nMonth, nDay);
  // Both come from the file: add them as the unsigned field counts they are.
  CTimeCode tc(static_cast<uint32_t>(ci->IN) + static_cast<uint32_t>(c->m_nOffsetTc),
               VrkTbx::ClampVideoSystem(c->m_nTcSystem));
  int h = 0, m = 0, sec = 0, f = 0;
  tc.GetHMSF(h, m, sec, f);
  Log(I, F, "UmID [%s] : keyword 5 = [%s]      TC IN = %02dh%02dm%02ds%02df", pszUmId, k.c_str(), h, m, sec, f);
  int nStandard = (c->m_nTcSystem == 4 || c->m_nTcSystem == 7) ? 2 : (c->m_nTcSystem == 5 || c->m_nTcSystem == 8) ? 1 : 0;
  TcDate date;
  date.Set(nStandard, static_cast<uint16_t>(nYear), static_cast<uint8_t>(nMonth), static_cast<uint8_t>(nDay),
           static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(sec), static_cast<uint8_t>(f),
           tc.IsSecondField() ? 1 : 0);
  // No longer 0xFFFF, so running this again on the same clip changes nothing.
  c->m_nTcVersion = 0;
  // The current and the original fields get the same date, so the clip does not look edited.
  date.Encode8(false, c->m_abLtc);
  date.Encode8(false, c->m_abLtcOriginal);
  date.Encode8(false, c->m_abUserTc);
  date.Encode8(false, c->m_abUserTcOriginal);
  c->m_nPrimaryTc = 0;
  c->m_nPrimaryTcOriginal = 0;
  c->m_nUserTcType = 2;
  c->m_nUserTcTypeOriginal = 2;
  Log(I, F, "UmID [%s] : keyword 5 = [%s] ---> DTC IN = %s %s", pszUmId, k.c_str(),
      c->FormatDateAsDay(nullptr, -1).GetString(), c->FormatDateAsTc(nullptr, -1, false, false).GetString());
}

// Derives a serial number from an eight-character material id. The first character decides between
// base 64 and base 84, and in either case upper bits of the number, times 10, are the result.
// Returns 0 for any other length or if the first character is in neither alphabet.
uint32_t TarroSerialNumberFromMaterialId(const std::string& sId) {
  static constexpr char kA64[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+";
  static constexpr char kA84[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+ !#$@&'(),;=[]^_`{}~";
  if (sId.size() != 8) return 0;
  // The search length leaves out the terminator, so a zero byte inside the id gives -1 and not a
  // position.
  auto Pos = [](const char* pszAlphabet, size_t nLen, char c) -> int64_t {
    const void* p = std::memchr(pszAlphabet, c, nLen);
    return p ? static_cast<const char*>(p) - pszAlphabet : -1;
  };
  if (Pos(kA64, 64, sId[0]) >= 0) {
    uint64_t v = 0;
    // Eight digits of 6 bits make 48 bits, of which the upper 14 are used. "10000000" is 2 to the
    // power 42; shifted right by 34 it is 256, giving 2560. Unknown characters count as 0.
    for (char c : sId) v = v * 64 + static_cast<uint64_t>(std::max<int64_t>(Pos(kA64, 64, c), 0));
    return static_cast<uint32_t>((v >> 34) & 0x3FFF) * 10;
  }
  int64_t p0 = Pos(kA84, 84, sId[0]);
  if (p0 < 0) return 0;
  uint64_t nPow = 1;
  for (int i = 0; i < 7; ++i) nPow *= 84;
  // The first 64 characters of both alphabets are the same, so p0 is at least 64 here and the
  // difference runs from 0 to 19. "!0000000" has p0 65 and so equals 84 to the power 7; shifted
  // right by 33 that is 3435, giving 34350.
  uint64_t v = static_cast<uint64_t>(p0 - 64) * nPow;
  for (int i = 1; i < 8; ++i) {
    // Divided before use, so character i has the weight 84 to the power 7 - i and the last one has
    // weight 1. Unknown characters add nothing.
    nPow /= 84;
    int64_t p = Pos(kA84, 84, sId[static_cast<size_t>(i)]);
    if (p >= 0) v += static_cast<uint64_t>(p) * nPow;
  }
  return static_cast<uint32_t>((v >> 33) & 0xFFFF) * 10;
}
