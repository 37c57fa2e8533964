/*
 * Builds the header and footer metadata blocks of an MXF file in one memory buffer and writes them
 * through a file writer. SetHeaderData fills the buffer and WriteHeader puts it at the start of
 * the file; Set_And_Write_FooterData builds the footer at the current position, streams the block
 * index after it, then writes its first bytes again with the final lengths. Both blocks share
 * m_pBuffer, so a header must be written before a footer is built. The Insert_ methods append
 * big-endian tag/length/value items, moving a position and a total together; one that does not fit
 * sets m_bOverflow, which callers test after the whole set.
 */
#include "mxfmeta/archive/MXF_Tarro_FileWriter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <variant>

#include "platform/mxf/KlvBytes.h"
#include "mxfmeta/archive/MXF_Tarro_Items.h"
#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/settings/FileIoSettings.h"

using namespace mxfmeta;
using namespace mxfmeta::tarro;

namespace {

constexpr const char* kLocation = "MXF_Tarro_FileWriter";
constexpr const char* kDefaultWriterName = "VrkTbx::CFileWriter";
constexpr uint32_t kScratchSize = 0x10000;
// The length field of an item has two bytes, so this is the longest value an item can carry.
constexpr uint32_t kMaxItemValue = 0xFFFF;

}  // namespace

// A writer handed in is used through a plain pointer and is not deleted here, so it must outlive
// this object. Without one, m_pFileWriter points at the object's own m_defaultWriter.
CMXF_Tarro_FileWriter::CMXF_Tarro_FileWriter(log4cxx::LoggerPtr logger, CFileWriter* pFileWriter,
                                             const char* pszFileWriterName)
    : m_logger(logger ? logger : GetMxfMetaLogger()), m_defaultWriter(qvn::settings::FileWriterSettings()) {
  const char* F = "CMXF_Tarro_FileWriter::CMXF_Tarro_FileWriter";
  // When the allocation fails, m_pBuffer is not set here; the methods that start a header or
  // footer test it and return their failure result.
  if (m_buffer.Allocate(kBufferSize, 4096)) {
    m_pBuffer = m_buffer.Data();
    std::memset(m_pBuffer, 0, kBufferSize);
  }
  if (pFileWriter) {
    m_pFileWriter = pFileWriter;
    m_sFileWriterName = pszFileWriterName ? pszFileWriterName : "";
    Log(log4cxx::Level::getInfo(), F, "FileWriter provided (%s)", m_sFileWriterName.c_str());
  } else {
    m_pFileWriter = &m_defaultWriter;
    m_sFileWriterName = kDefaultWriterName;
    Log(log4cxx::Level::getInfo(), F, "no FileWriter provided ---> using default (%s)", kDefaultWriterName);
  }
  m_pFileWriter->SetMinMaxWr(0x200000, 0x800000);
}

CMXF_Tarro_FileWriter::~CMXF_Tarro_FileWriter() = default;

void CMXF_Tarro_FileWriter::Log(const log4cxx::LevelPtr& level, const char* pszFunction, const char* pszFormat, ...) {
  if (!MxfMetaLogEnabled(m_logger, level)) return;
  va_list args;
  va_start(args, pszFormat);
  std::string s = MxfMetaFormatV(pszFormat, args);
  va_end(args);
  MxfMetaLog(m_logger, level, kLocation, pszFunction, s);
}

// The tracked position goes back to 0 whatever the result, matching the start of a newly opened
// file.
int CMXF_Tarro_FileWriter::Open(const char* pszPath) {
  const char* F = "CMXF_Tarro_FileWriter::Open";
  Log(log4cxx::Level::getInfo(), F, "trying to Open file [%s]", pszPath ? pszPath : "");
  int r = m_pFileWriter ? m_pFileWriter->Open(pszPath) : -1;
  m_qwPos = 0;
  Log(log4cxx::Level::getInfo(), F, "Open ---> %d", r);
  return r;
}

int CMXF_Tarro_FileWriter::Close() {
  const char* F = "CMXF_Tarro_FileWriter::Close";
  Log(log4cxx::Level::getInfo(), F, "trying to Close file");
  int r = m_pFileWriter ? m_pFileWriter->Close(true) : -1;
  Log(log4cxx::Level::getInfo(), F, "Close ---> %d", r);
  return r;
}

// m_qwPos follows only a move that succeeded, so after a failure it still names the previous
// position.
int CMXF_Tarro_FileWriter::SetFilePos(uint64_t qwPos) {
  if (!m_pFileWriter) return -1;
  int r = m_pFileWriter->SetFilePos(qwPos);
  if (r == 0) m_qwPos = qwPos;
  return r;
}

// The position advances by the bytes reported as written, even when the call fails, so that a
// short write leaves m_qwPos behind the bytes that did go out. pnWritten may be null.
int CMXF_Tarro_FileWriter::WriteData(const void* pData, uint32_t nSize, uint32_t* pnWritten) {
  if (!m_pFileWriter) return -1;
  uint32_t n = 0;
  int r = m_pFileWriter->WriteData(pData, nSize, &n);
  m_qwPos += n;
  if (pnWritten) *pnWritten = n;
  return r;
}

int CMXF_Tarro_FileWriter::SetMinMaxWr(uint32_t nMin, uint32_t nMax) {
  return m_pFileWriter ? m_pFileWriter->SetMinMaxWr(nMin, nMax) : -1;
}

int CMXF_Tarro_FileWriter::SetFileSize(uint64_t qwSize) {
  return m_pFileWriter ? m_pFileWriter->SetFileSize(qwSize) : -1;
}

bool CMXF_Tarro_FileWriter::IsOpen() const { return m_pFileWriter && m_pFileWriter->IsOpen(); }

// Gives this object's own count, not the writer's. Moves or writes made directly on a writer that
// was handed in are not seen here, and would put the footer position wrong.
uint64_t CMXF_Tarro_FileWriter::GetFilePos() const { return m_pFileWriter ? m_qwPos : 0; }

// Tests a write of nBytes at nPos against m_nLimit, which is the end of the header set or of the
// buffer. Comparing with the room left avoids a wrapping sum, and the first test keeps that
// subtraction from going below zero. With 4 bytes left, an item with an empty value (4 bytes) fits
// and one with a 1-byte value does not. The flag stays set until the next set is started.
bool CMXF_Tarro_FileWriter::Fits(uint32_t nPos, uint64_t nBytes) {
  if (nPos <= m_nLimit && nBytes <= m_nLimit - nPos) return true;
  m_bOverflow = true;
  return false;
}

// Writes tag, length and value at *pnPos and returns the bytes used, or 0 when nothing was
// written. A 5-byte value at position 100 puts the tag at 100, the length at 102 and the value at
// 104, moves the position to 109 and returns 9. A zero tag or a missing pointer returns 0 without
// setting m_bOverflow; an empty value is valid and gives a 4-byte item.
uint32_t CMXF_Tarro_FileWriter::Insert_Item_Bytes(const char*, const uint8_t* pValue, uint32_t nLength,
                                                  uint16_t nTag, uint32_t* pnPos, uint32_t* pnTotal) {
  if (nTag == 0 || !pnPos || !pnTotal || !m_pBuffer || (!pValue && nLength > 0)) return 0;
  if (nLength > kMaxItemValue || !Fits(*pnPos, uint64_t{nLength} + 4)) {
    m_bOverflow = true;
    return 0;
  }
  uint8_t* p = m_pBuffer + *pnPos;
  PutBE16(p, nTag);
  PutBE16(p + 2, static_cast<uint16_t>(nLength));
  if (nLength > 0) std::memcpy(p + 4, pValue, nLength);
  *pnPos += nLength + 4;
  *pnTotal += nLength + 4;
  return nLength + 4;
}

uint32_t CMXF_Tarro_FileWriter::Insert_Item_Text(const char* pszLabel, const std::string& sValue, uint16_t nTag,
                                                 uint32_t* pnPos, uint32_t* pnTotal) {
  // Tested before the size is narrowed to 32 bits, where a huge text could otherwise pass as a
  // short one.
  if (sValue.size() > kMaxItemValue) {
    m_bOverflow = true;
    return 0;
  }
  return Insert_Item_Bytes(pszLabel, reinterpret_cast<const uint8_t*>(sValue.data()),
                           static_cast<uint32_t>(sValue.size()), nTag, pnPos, pnTotal);
}

uint32_t CMXF_Tarro_FileWriter::Insert_Item_U32(const char* pszLabel, uint32_t nValue, uint16_t nTag, uint32_t* pnPos,
                                                uint32_t* pnTotal) {
  uint8_t v[4];
  PutBE32(v, nValue);
  return Insert_Item_Bytes(pszLabel, v, 4, nTag, pnPos, pnTotal);
}

uint32_t CMXF_Tarro_FileWriter::Insert_Item_U16(const char* pszLabel, uint16_t nValue, uint16_t nTag, uint32_t* pnPos,
                                                uint32_t* pnTotal) {
  uint8_t v[2];
  PutBE16(v, nValue);
  return Insert_Item_Bytes(pszLabel, v, 2, nTag, pnPos, pnTotal);
}

uint32_t CMXF_Tarro_FileWriter::Insert_Item_U8(const char* pszLabel, uint8_t nValue, uint16_t nTag, uint32_t* pnPos,
                                               uint32_t* pnTotal) {
  return Insert_Item_Bytes(pszLabel, &nValue, 1, nTag, pnPos, pnTotal);
}

// Joins several texts into one item value, each preceded by its own 2-byte length. An empty text
// still takes its two zero length bytes, so the order of the entries keeps its meaning: five empty
// texts give a 10-byte value and a 14-byte item. The joined value must itself stay within 0xFFFF
// bytes, which Insert_Item_Text checks.
uint32_t CMXF_Tarro_FileWriter::Insert_Pack(const char* pszLabel, const std::string* pTexts, int nCount, uint16_t nTag,
                                            uint32_t* pnPos, uint32_t* pnTotal) {
  std::string v;
  for (int i = 0; i < nCount; ++i) {
    const std::string& s = pTexts[i];
    if (s.size() > kMaxItemValue) {
      m_bOverflow = true;
      return 0;
    }
    v.push_back(static_cast<char>(s.size() >> 8));
    v.push_back(static_cast<char>(s.size()));
    v += s;
  }
  return Insert_Item_Text(pszLabel, v, nTag, pnPos, pnTotal);
}

// Fills the start of the buffer with a partition pack; the caller has already checked m_pBuffer. A
// footer names no body, so its body offset and body SID are 0. It is also given a header byte
// count of 0 at first, because the size of its set is known only after the index is written.
void CMXF_Tarro_FileWriter::Insert_PartitionPack(bool bFooter, uint64_t qwThis, uint64_t qwFooter,
                                                 uint64_t qwHeaderBytes) {
  uint8_t* p = m_pBuffer;
  std::memcpy(p, bFooter ? kFooterPartitionKey : kHeaderPartitionKey, kKeySize);
  // Long-form BER length: 0x84 announces four length bytes, here holding 0x68 (104). With the
  // 16-byte key this puts the value at offset 21, the offset Set_And_Write_FooterData uses again
  // to patch the header byte count.
  const uint8_t ber[5] = {0x84, 0, 0, 0, 0x68};
  std::memcpy(p + 16, ber, sizeof ber);
  uint8_t* v = p + 21;
  std::memset(v, 0, kPartitionValueSize);
  PutBE16(v + kPpMajorVersion, 1);
  PutBE16(v + kPpMinorVersion, 2);
  PutBE32(v + kPpKagSize, 1);
  PutBE64(v + kPpThisPartition, qwThis);
  PutBE64(v + kPpPreviousPartition, 0);
  PutBE64(v + kPpFooterPartition, qwFooter);
  PutBE64(v + kPpHeaderByteCount, qwHeaderBytes);
  PutBE64(v + kPpIndexByteCount, 0);
  PutBE32(v + kPpIndexSid, 0);
  PutBE64(v + kPpBodyOffset, bFooter ? 0 : kMainDataKeyOffset);
  PutBE32(v + kPpBodySid, bFooter ? 0 : 1);
  std::memcpy(v + kPpOperationalPattern, kOperationalPattern, kKeySize);
  // The essence container list is a batch: an entry count, the size of one entry, then the
  // entries. Here it holds one 16-byte label.
  PutBE32(v + kPpEssenceCount, 1);
  PutBE32(v + kPpEssenceItemSize, 16);
  std::memcpy(v + kPpEssenceContainer, kEssenceContainer, kKeySize);
}

void CMXF_Tarro_FileWriter::Insert_PrimerPack(uint32_t nOffset, uint32_t* pnEnd) {
  // Key, 4-byte BER length, then the batch of entries.
  static_assert(kKeySize + 4 + kPrimerValueSize == kPrimerPackSize);
  Vrk_Mxf::KlvBytes primer;
  primer.v.reserve(kPrimerPackSize);
  Vrk_Mxf::Dictionary::WritePrimer(primer, kPrimerEntries);
  std::memcpy(m_pBuffer + nOffset, primer.v.data(), primer.Size());
  *pnEnd = nOffset + kPrimerPackSize;
}

// Writes the items of one clip from nOffset and returns their total size, leaving the caller to
// advance its own position. The item table decides order and tag; the member's type picks text or
// raw bytes, and for numbers d.form picks the width. Items that ClipItemWritten rejects leave
// nothing in the file.
uint32_t CMXF_Tarro_FileWriter::Insert_Vrk_MetaData_Clip(const CMXF_Tarro_ClipInfo_Louth* c, uint32_t nOffset) {
  uint32_t nPos = nOffset, nTotal = 0;
  uint32_t* P = &nPos;
  uint32_t* T = &nTotal;
  for (const ClipItemDesc& d : kClipItems) {
    if (!ClipItemWritten(d, *c)) continue;
    std::visit(
        [&](auto member) {
          const auto& value = c->*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, CString>) {
            Insert_Item_Text(d.pszLogName, value.str(), d.nTag, P, T);
          } else if constexpr (std::is_array_v<Value>) {
            Insert_Item_Bytes(d.pszLogName, value, d.nWidth, d.nTag, P, T);
          } else if (d.form == ClipItemForm::U32) {
            Insert_Item_U32(d.pszLogName, ClipItemNumber(d.form, value), d.nTag, P, T);
          } else if (d.form == ClipItemForm::U16) {
            Insert_Item_U16(d.pszLogName, static_cast<uint16_t>(ClipItemNumber(d.form, value)), d.nTag, P, T);
          } else {
            Insert_Item_U8(d.pszLogName, static_cast<uint8_t>(ClipItemNumber(d.form, value)), d.nTag, P, T);
          }
        },
        d.field);
  }
  std::string keywords[5];
  for (int k = 0; k < 5; ++k) keywords[k] = c->m_szKeyword[k].str();
  Insert_Pack("Qzl_Keywords", keywords, 5, Qzl_Keywords, P, T);
  // A keyword without its Unicode flag stays empty and is packed as a zero length. For the others
  // the length is given explicitly, so zero bytes inside the 12 bytes do not cut them short.
  std::string unicode[5];
  for (int k = 0; k < 5; ++k)
    if (c->m_bKeywordUnicode[k]) unicode[k].assign(reinterpret_cast<const char*>(c->m_wszKeyword[k]), 12);
  Insert_Pack("Qzl_Unicode_Keywords", unicode, 5, Qzl_Unicode_Keywords, P, T);
  return nTotal;
}

// Writes the content common to the header and footer sets: signature and version first, then file
// items, session keywords and clips, and thumbnails for the footer. The return value counts the
// bytes placed, but it describes a complete set only when m_bOverflow is still false.
uint32_t CMXF_Tarro_FileWriter::Insert_Vrk_MetaData_Items(CMXF_Tarro_ClipInfo* ci, uint32_t nOffset,
                                                          bool bThumbnails) {
  uint32_t nPos = nOffset, nTotal = 0;
  uint32_t* P = &nPos;
  uint32_t* T = &nTotal;
  Insert_Item_Text("Vrk_Signature", kSignature, Vrk_Signature, P, T);
  Insert_Item_U32("Tarro_Metadata_Version", 1, Tarro_Metadata_Version, P, T);
  for (const FileItemDesc& d : kFileItems) {
    std::visit(
        [&](auto member) {
          const auto& value = ci->*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, CString>) {
            Insert_Item_Text(d.pszLogName, value.str(), d.nTag, P, T);
          } else if constexpr (std::is_same_v<Value, int64_t>) {
            // Just the low 32 bits are stored: -1 becomes 0xFFFFFFFF.
            Insert_Item_U32(d.pszLogName, static_cast<uint32_t>(static_cast<uint64_t>(value)), d.nTag, P, T);
          } else if constexpr (std::is_array_v<Value>) {
            Insert_Item_Bytes(d.pszLogName, value, sizeof value, d.nTag, P, T);
          } else if constexpr (std::is_same_v<Value, qvn::media::ClipCodec>) {
            Insert_Item_U32(d.pszLogName, static_cast<uint32_t>(qvn::media::Code(value)), d.nTag, P, T);
          } else {
            Insert_Item_U32(d.pszLogName, static_cast<uint32_t>(value), d.nTag, P, T);
          }
        },
        d.field);
  }
  std::string sessionKeywords[4];
  for (int k = 0; k < 4; ++k) sessionKeywords[k] = ci->session_keywords[k].str();
  Insert_Pack("Tarro_Session_Keywords", sessionKeywords, 4, Tarro_Session_Keywords, P, T);

  CMXF_Tarro_ClipInfo_Louth* pMain = ci->GetFirstClipInfo();
  if (pMain) {
    auto Clip = [&](const CMXF_Tarro_ClipInfo_Louth* c) {
      uint32_t n = Insert_Vrk_MetaData_Clip(c, nPos);
      nPos += n;
      nTotal += n;
    };
    // The first clip is written again after the rest of the chain: clips A, B, C come out as A, B,
    // C, A, and a single clip comes out twice. An overflow ends the loop early; the closing call
    // is then still bounded by Fits.
    Clip(pMain);
    for (const CMXF_Tarro_ClipInfo_Louth* c = pMain->m_pNext; c && !m_bOverflow; c = c->m_pNext) Clip(c);
    Clip(pMain);
  }

  if (bThumbnails) {
    // These are the first tags of three groups; height, pixel data and field number use the next
    // three tags, so the four tags of a group must stay consecutive.
    static constexpr uint16_t kThumbTags[3] = {Thumbnail_short_in_cx, Thumbnail_short_ref_cx, Thumbnail_short_out_cx};
    static constexpr const char* kThumbNames[3][4] = {
        {"Thumbnail_short_in_cx", "Thumbnail_short_in_cy", "Thumbnail_short_in_data", "Thumbnail_short_in"},
        {"Thumbnail_short_ref_cx", "Thumbnail_short_ref_cy", "Thumbnail_short_ref_data", "Thumbnail_short_ref"},
        {"Thumbnail_short_out_cx", "Thumbnail_short_out_cy", "Thumbnail_short_out_data", "Thumbnail_short_out"}};
    for (int i = 0; i < 3; ++i) {
      CMXF_Tarro_ClipInfo::Thumbnail& t = ci->thumbnails[i];
      const uint16_t nBase = kThumbTags[i];
      Insert_Item_U8(kThumbNames[i][0], static_cast<uint8_t>(t.width), nBase, P, T);
      Insert_Item_U8(kThumbNames[i][1], static_cast<uint8_t>(t.height), nBase + 1, P, T);
      if (t.pixels) {
        // Three bytes per pixel. Negative sizes are raised to 0 first, since they would turn into
        // huge unsigned numbers. Limiting each side to 255 is not enough by itself: 148 x 148 x 3
        // is 65712, more than a 16-bit length can hold.
        uint64_t nBytes = uint64_t(std::max(t.width, 0)) * uint64_t(std::max(t.height, 0)) * 3;
        // The widths are single bytes and the item length 16 bits: a larger
        // image cannot be described, and is left out rather than the footer.
        if (t.width < 1 || t.height < 1 || t.width > 255 || t.height > 255 || nBytes > kThumbnailMaxBytes) {
          Log(log4cxx::Level::getError(), "CMXF_Tarro_FileWriter::Insert_Vrk_MetaData_Items",
              "thumbnail %d: %dx%d does not fit an item ---> not written", i, t.width, t.height);
        } else {
          uint32_t nAt = nPos;
          if (Insert_Item_Bytes(kThumbNames[i][2], t.pixels.get(), static_cast<uint32_t>(nBytes), nBase + 2, P, T))
            t.filepos = m_qwFooterPos + nAt + 4;
        }
      }
      Insert_Item_U32(kThumbNames[i][3], static_cast<uint32_t>(t.field), nBase + 3, P, T);
    }
  }
  return nTotal;
}

// Lowers m_nLimit to the room reserved for the header set while the items are inserted, then
// restores it. The length is filled in afterwards, when it is known. On overflow the result is -1
// and the buffer holds an incomplete set that must not be written.
int CMXF_Tarro_FileWriter::Insert_HeaderMetaData_Vrk_MetaData(CMXF_Tarro_ClipInfo* ci, uint32_t nOffset,
                                                              uint32_t* pnEnd) {
  std::memcpy(m_pBuffer + nOffset, kVrkMetaDataKey, kKeySize);
  m_nLimit = nOffset + kHeaderSetPrefix + kMaxHeaderSetValue;
  m_bOverflow = false;
  uint32_t n = Insert_Vrk_MetaData_Items(ci, nOffset + kHeaderSetPrefix, false);
  m_nLimit = kBufferSize;
  uint8_t* p = m_pBuffer + nOffset + 16;
  // 0x83 announces three length bytes: a set of 0x1234 bytes is written as 83 00 12 34.
  p[0] = 0x83;
  p[1] = static_cast<uint8_t>(n >> 16);
  p[2] = static_cast<uint8_t>(n >> 8);
  p[3] = static_cast<uint8_t>(n);
  *pnEnd = nOffset + kHeaderSetPrefix + n;
  return m_bOverflow ? -1 : 0;
}

// Builds the header in the buffer without touching the file; WriteHeader must follow before
// anything else fills the buffer. After a -1 the buffer may hold a partial header.
int CMXF_Tarro_FileWriter::SetHeaderData(CMXF_Tarro_ClipInfo* pClipInfo, uint64_t qwMainDataSize,
                                         uint64_t qwFooterPos) {
  const char* F = "CMXF_Tarro_FileWriter::SetHeaderData";
  Log(log4cxx::Level::getInfo(), F, "footer_filepos=0x%" PRIX64 "   maindata_size=0x%" PRIX64, qwFooterPos,
      qwMainDataSize);
  if (!m_pBuffer || !pClipInfo) return -1;
  Insert_PartitionPack(false, 0, qwFooterPos, kHeaderByteCount);
  uint32_t nEnd = 0;
  Insert_PrimerPack(kPrimerOffset, &nEnd);
  if (Insert_HeaderMetaData_Vrk_MetaData(pClipInfo, nEnd, &nEnd) != 0) {
    Log(log4cxx::Level::getError(), F, "header metadata does not fit the header block (at most %u bytes) ---> FAILED",
        kMaxHeaderSetValue);
    return -1;
  }
  // The fill takes up what the metadata leaves free, so that the main data key lands at
  // kMainDataKeyOffset however long the set is. The subtraction is unsigned and relies on
  // kMaxHeaderSetValue leaving room for at least the fill's key and length.
  uint8_t* p = m_pBuffer + nEnd;
  std::memcpy(p, kKlvFillKey, kKeySize);
  p[16] = 0x84;
  PutBE32(p + 17, kMainDataKeyOffset - (nEnd + kFillPrefix));
  // The fill carries nothing; zeros keep earlier footer bytes out of it.
  std::memset(p + kFillPrefix, 0, kMainDataKeyOffset - (nEnd + kFillPrefix));
  uint8_t* m = m_pBuffer + kMainDataKeyOffset;
  std::memcpy(m, kMainDataKey, kKeySize);
  // 0x88 announces an eight-byte length, so the main data may exceed 4 GB.
  m[16] = 0x88;
  PutBE64(m + 17, qwMainDataSize);
  return 0;
}

// Writes the block at the start of the file and returns to the earlier position, so the header can
// be rewritten while data is being appended. On a new file that position is 0, and the caller has
// to move to the main data itself. Returns 0, 1 for a failed or short write, or -1 without a
// buffer.
int CMXF_Tarro_FileWriter::WriteHeader() {
  const char* F = "CMXF_Tarro_FileWriter::WriteHeader";
  if (!m_pBuffer) return -1;
  uint64_t qwSaved = m_qwPos;
  SetFilePos(0);
  Log(log4cxx::Level::getInfo(), F, "before WriteData: %d bytes to write", static_cast<int>(kHeaderBlockSize));
  uint32_t n = 0;
  int r = WriteData(m_pBuffer, kHeaderBlockSize, &n);
  Log(log4cxx::Level::getInfo(), F, "after  WriteData: %d bytes written", static_cast<int>(n));
  int nResult = 0;
  if (r != 0 || n < kHeaderBlockSize) {
    Log(log4cxx::Level::getError(), F, "write 0x200000 bytes return 0x%X bytes written ?!", n);
    nResult = 1;
  }
  SetFilePos(qwSaved);
  return nResult;
}

// The footer starts at the current position, so the caller must stand at the end of the main data.
// The return value is that position even on failure; success is reported through pnOk, which may
// be null. After the final rewrite the file position is just behind the rewritten start, not at
// the end of the footer.
uint64_t CMXF_Tarro_FileWriter::Set_And_Write_FooterData(CMXF_Tarro_ClipInfo* pClipInfo, bool bSetFileSize,
                                                         int* pnOk) {
  const char* F = "CMXF_Tarro_FileWriter::Set_And_Write_FooterData";
  int nOk = 1;
  // Set before the items are built, because the thumbnail positions are computed from it.
  m_qwFooterPos = GetFilePos();
  if (!m_pBuffer || !pClipInfo) {
    if (pnOk) *pnOk = 0;
    return m_qwFooterPos;
  }
  Insert_PartitionPack(true, m_qwFooterPos, m_qwFooterPos, 0);
  uint32_t nEnd = 0;
  Insert_PrimerPack(kPrimerOffset, &nEnd);
  Log(log4cxx::Level::getInfo(), F, "before Insert_FooterMetaData_Vrk_MetaData");
  int nSetOk = 0;
  uint64_t qwSetSize = Insert_FooterMetaData_Vrk_MetaData(pClipInfo, nEnd, &nEnd, bSetFileSize, &nSetOk);
  Log(log4cxx::Level::getInfo(), F, "after  Insert_FooterMetaData_Vrk_MetaData");
  if (!nSetOk) nOk = 0;
  // A size of 0 means the set was never written, so there is nothing to patch. Otherwise the
  // header byte count covers primer and set, and writing the start again carries it to the file
  // together with the set length already patched in the buffer. kFooterStartSize must therefore
  // reach past that length field.
  if (qwSetSize > 0) {
    PutBE64(m_pBuffer + 21 + kPpHeaderByteCount, kPrimerPackSize + qwSetSize);
    Log(log4cxx::Level::getInfo(), F, "before WriteData: SetFilePos(qw_footer_filepos=0x%" PRIX64 ")", m_qwFooterPos);
    SetFilePos(m_qwFooterPos);
    Log(log4cxx::Level::getInfo(), F, "before WriteData: %d bytes to write", static_cast<int>(kFooterStartSize));
    uint32_t n = 0;
    int r = WriteData(m_pBuffer, kFooterStartSize, &n);
    Log(log4cxx::Level::getInfo(), F, "after  WriteData: %d bytes written", static_cast<int>(n));
    if (r != 0 || n < kFooterStartSize) {
      Log(log4cxx::Level::getError(), F, "write 0x%X bytes return 0x%X bytes written ?!", kFooterStartSize, n);
      nOk = 0;
    }
  }
  if (pnOk) *pnOk = nOk;
  return m_qwFooterPos;
}

// Writes the buffer from its beginning, partition pack and primer included, and lets the index
// follow directly in the file. Returns the size of the set with its key and length, or 0 when
// nothing was written. After a failed write the size is still returned, with *pnOk at 0.
uint64_t CMXF_Tarro_FileWriter::Insert_FooterMetaData_Vrk_MetaData(CMXF_Tarro_ClipInfo* ci, uint32_t nOffset,
                                                                   uint32_t* pnEnd, bool bSetFileSize, int* pnOk) {
  const char* F = "CMXF_Tarro_FileWriter::Insert_FooterMetaData_Vrk_MetaData";
  int nOk = 1;
  if (!m_pBuffer || !ci || nOffset > kBufferSize - kFooterSetPrefix) {
    if (pnOk) *pnOk = 0;
    return 0;
  }
  uint8_t* p = m_pBuffer + nOffset;
  std::memcpy(p, kVrkMetaDataKey, kKeySize);
  p[16] = 0x84;
  // The length is unknown until the index is out. The first write carries this 0 to the file,
  // where it stays until the caller rewrites the footer start.
  PutBE32(p + 17, 0);
  m_nLimit = kBufferSize;
  m_bOverflow = false;
  uint32_t n = Insert_Vrk_MetaData_Items(ci, nOffset + kFooterSetPrefix, true);
  if (m_bOverflow) {
    Log(log4cxx::Level::getError(), F, "footer metadata does not fit the buffer (at most %u bytes) ---> FAILED",
        kBufferSize - nOffset - kFooterSetPrefix);
    if (pnOk) *pnOk = 0;
    if (pnEnd) *pnEnd = nOffset;
    return 0;
  }
  uint32_t nToWrite = nOffset + kFooterSetPrefix + n;
  Log(log4cxx::Level::getInfo(), F, "before WriteData: %d bytes to write", static_cast<int>(nToWrite));
  uint32_t nWritten = 0;
  int r = WriteData(m_pBuffer, nToWrite, &nWritten);
  Log(log4cxx::Level::getInfo(), F, "after  WriteData: %d bytes written", static_cast<int>(nWritten));
  if (r != 0 || nWritten < nToWrite) {
    Log(log4cxx::Level::getError(), F, "write 0x%X bytes return 0x%X bytes written ?!", nToWrite, nWritten);
    nOk = 0;
  }
  int nIndexOk = 0;
  // The index is skipped after a failed write, since its items must directly follow the set's
  // other items. nIndexOk then stays 0 and the result remains a failure.
  uint32_t nIndex = nOk ? Insert_FooterMetaData_Vrk_MetaData_Index(ci, bSetFileSize, &nIndexOk) : 0;
  if (!nIndexOk) nOk = 0;
  uint64_t qwSetLength = uint64_t{n} + nIndex;
  PutBE32(p + 17, static_cast<uint32_t>(qwSetLength));
  // The index is not in the buffer, so this end may lie beyond it and is not usable as a buffer
  // offset; it is capped at the 32-bit maximum.
  if (pnEnd) *pnEnd = static_cast<uint32_t>(std::min<uint64_t>(nOffset + kFooterSetPrefix + qwSetLength, UINT32_MAX));
  if (pnOk) *pnOk = nOk;
  return qwSetLength + kFooterSetPrefix;
}

// Writes one item per big block straight to the file, stopping at the first one missing. Returns
// the bytes of the items written completely; a partly written item is not counted and clears the
// success flag.
uint32_t CMXF_Tarro_FileWriter::Insert_FooterMetaData_Vrk_MetaData_Index(CMXF_Tarro_ClipInfo* ci, bool bSetFileSize,
                                                                         int* pnOk) {
  const char* F = "CMXF_Tarro_FileWriter::Insert_FooterMetaData_Vrk_MetaData_Index";
  auto I = log4cxx::Level::getInfo();
  auto T = log4cxx::Level::getTrace();
  Log(I, F, "Insert_FooterMetaData_Vrk_MetaData_Index");
  // A separate scratch block is needed because m_pBuffer still holds the footer start that is to
  // be written again.
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScratchSize]);
  if (!scratch || !ci) {
    if (pnOk) *pnOk = 0;
    return 0;
  }
  int nOk = 1;
  uint32_t nTotal = 0;
  for (int i = 0; i < NB_BIGBLOCKS_IN_CLIPINFO; ++i) {
    const CMXF_Tarro_Index_BigBlock* b = ci->GetBigBlock(i);
    if (!b) break;
    Log(T, F, "index bigblock %d (0x%p)", i, static_cast<const void*>(b));
    Log(T, F, "index bigblock %d: field_in=%d  field_out=%d  last_block=%d", i, static_cast<int>(b->field_in),
        static_cast<int>(b->field_out_excluded), b->bigblock_last_block_in_use);
    // bigblock_last_block_in_use is an index, not a count: -1 gives 0 descriptors, 0 gives 1 and 9
    // gives 10. The upper bound keeps the loop below within one big block's entries.
    uint32_t nCount = b->bigblock_last_block_in_use < 0
                          ? 0
                          : static_cast<uint32_t>(std::min(b->bigblock_last_block_in_use, NB_BLOCKS_IN_BIGBLOCK - 1)) + 1;
    // The length covers the head and descriptors but not the 4 bytes of tag and length. With the
    // 12-byte head and 12-byte descriptors laid out below, 10 descriptors give 132, and 136 bytes
    // are written. The item must fit the 64 KB scratch block, which allows at most 5460
    // descriptors.
    uint32_t nLength = kIndexItemHead + nCount * kIndexDescriptorSize;
    uint8_t* p = scratch.get();
    PutBE16(p, Tarro_index_Big_Block);
    PutBE16(p + 2, static_cast<uint16_t>(nLength));
    PutBE32(p + 4, b->field_in);
    PutBE32(p + 8, b->field_out_excluded);
    PutBE16(p + 12, static_cast<uint16_t>(nCount));
    PutBE16(p + 14, kIndexDescriptorSize);
    for (uint32_t e = 0; e < nCount; ++e) {
      uint8_t* d = p + 4 + kIndexItemHead + e * kIndexDescriptorSize;
      PutBE32(d, b->first_field[e]);
      PutBE64(d + 4, b->filepos[e]);
    }
    Log(T, F, "index bigblock %d: nb_block_descriptors=%d , total %d bytes to write", i, static_cast<int>(nCount),
        static_cast<int>(nLength + 4));
    uint32_t nWritten = 0;
    int r = WriteData(p, nLength + 4, &nWritten);
    if (r != 0 || nWritten < nLength + 4) {
      Log(log4cxx::Level::getError(), F, "bigblock %d: write 0x%X bytes return 0x%X bytes written ?!", i,
          nLength + 4, nWritten);
      nOk = 0;
      break;
    }
    nTotal += nLength + 4;
  }
  // This has to happen here, while the position is at the end of the index; the caller then moves
  // back to rewrite the footer start.
  if (bSetFileSize) {
    Log(I, F, "setting file_size to 0x%" PRIX64 " (total_index_length=0x%X)", GetFilePos(), nTotal);
    SetFileSize(GetFilePos());
  }
  Log(I, F, "total_index_length=%d", static_cast<int>(nTotal));
  if (pnOk) *pnOk = nOk;
  return nTotal;
}
