#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mxf/MxfDictionary.h"

// Byte layout of the server-native (archive) MXF file shared by its reader and
// writer: the KLV keys, the header block geometry, the local tags of the
// maker's metadata set and the BER length forms. Every number is big-endian.
namespace mxfmeta::tarro {

constexpr size_t kKeySize = 16;

// Header block: partition pack, primer, metadata set, fill, then the key and
// 8-byte length of the essence ("maindata") triplet, 2 MB in all.
constexpr uint32_t kHeaderBlockSize = 0x200000;
constexpr uint32_t kPartitionPackSize = 125;  // key 16, BER 5, value 104
constexpr uint32_t kPartitionValueSize = 104;
constexpr uint32_t kPrimerOffset = 125;
constexpr uint32_t kPrimerPackSize = 1648;  // key 16, BER 4, value 1628
constexpr uint32_t kPrimerItemCount = 90;
constexpr uint32_t kPrimerItemSize = 18;
constexpr uint32_t kPrimerValueSize = 8 + kPrimerItemCount * kPrimerItemSize;
constexpr uint32_t kMetaDataOffset = kPrimerOffset + kPrimerPackSize;  // 1773
constexpr uint32_t kHeaderSetPrefix = 20;  // key 16 + BER 0x83 and 3 bytes
constexpr uint32_t kFooterSetPrefix = 21;  // key 16 + BER 0x84 and 4 bytes
constexpr uint32_t kFillPrefix = 21;
constexpr uint32_t kMainDataKeyOffset = 0x1FFFE7;
constexpr uint32_t kMainDataPrefix = 25;  // key 16 + BER 0x88 and 8 bytes
constexpr uint32_t kHeaderByteCount = kMainDataKeyOffset - kPartitionPackSize;  // 0x1FFF6A
// The fill must keep its key and length before the maindata key.
constexpr uint32_t kMaxHeaderSetValue = kMainDataKeyOffset - kFillPrefix - kMetaDataOffset - kHeaderSetPrefix;
// Pack, primer and footer set key and length: what the footer rewrite covers.
constexpr uint32_t kFooterStartSize = kMetaDataOffset + kFooterSetPrefix;  // 1794
constexpr uint32_t kMaxFooterSetItems = kHeaderBlockSize - kFooterStartSize;

constexpr uint32_t kBlockSize2MB = 0x200000;
constexpr uint32_t kBlockSize8MB = 0x800000;

// Big-block index.
constexpr uint32_t kIndexTables = 2048;
constexpr uint32_t kBlocksPerTable = 256;
constexpr uint32_t kIndexItemHead = 12;
constexpr uint32_t kIndexDescriptorSize = 12;
constexpr uint32_t kMaxIndexItemValue = kIndexItemHead + kBlocksPerTable * kIndexDescriptorSize;  // 3084

constexpr uint32_t kThumbnailMaxBytes = 0xFFFF;
constexpr uint32_t kAudioSignalTypes = 32;

inline constexpr char kSignature[] = "Vrk Tarro";
constexpr uint32_t kSignatureLength = 9;

enum : uint8_t { kPartitionOpen = 1, kPartitionClosed = 2 };

// The keys and labels (kKeySize bytes each), from the MXF dictionary.
extern const uint8_t* const kHeaderPartitionKey;  // status byte 14 = open
extern const uint8_t* const kFooterPartitionKey;  // status byte 14 = closed
extern const uint8_t* const kPrimerPackKey;
extern const uint8_t* const kKlvFillKey;
extern const uint8_t* const kVrkMetaDataKey;
extern const uint8_t* const kMainDataKey;
extern const uint8_t* const kOperationalPattern;
extern const uint8_t* const kEssenceContainer;

// Partition pack value offsets.
enum PartitionField : uint32_t {
  kPpMajorVersion = 0,
  kPpMinorVersion = 2,
  kPpKagSize = 4,
  kPpThisPartition = 8,
  kPpPreviousPartition = 16,
  kPpFooterPartition = 24,
  kPpHeaderByteCount = 32,
  kPpIndexByteCount = 40,
  kPpIndexSid = 48,
  kPpBodyOffset = 52,
  kPpBodySid = 60,
  kPpOperationalPattern = 64,
  kPpEssenceCount = 80,
  kPpEssenceItemSize = 84,
  kPpEssenceContainer = 88,
};

// Local tags of the metadata set.
enum Tag : uint16_t {
  Vrk_Signature = 0x8001,
  Tarro_Metadata_Version = 0x8002,
  Qzl_Clip_UmID = 0x8101,
  Qzl_Clip_Name = 0x8102,
  Qzl_NumClip = 0x8103,
  Qzl_camera = 0x8104,
  Qzl_numMachine = 0x8105,
  Qzl_in = 0x8106,
  Qzl_out = 0x8107,
  Qzl_Short_in = 0x8108,
  Qzl_Short_out = 0x8109,
  Qzl_offset_TC = 0x810A,
  Qzl_nb_audios = 0x810B,
  Qzl_VideoFormat = 0x810C,
  Qzl_system = 0x810D,
  Qzl_2K_TableVersion = 0x810E,
  Qzl_camera_pref = 0x810F,
  Qzl_VideoRate = 0x8110,
  Qzl_Server_Name = 0x8111,
  Qzl_Short_Ref = 0x8112,
  Qzl_Clip_ID_Material = 0x8113,
  Qzl_status = 0x8114,
  Qzl_status_Tarro = 0x8115,
  Qzl_nb_videos = 0x8116,
  Qzl_audio_type = 0x8117,
  Qzl_creation_time_GMT = 0x8118,
  Qzl_creation_TimeZone = 0x8119,
  Qzl_block_size = 0x811A,
  Qzl_block_type = 0x811B,
  Qzl_TC_System = 0x811C,
  Qzl_Session = 0x811D,
  Qzl_UnicodeFlag = 0x811E,
  Qzl_FillAndKeyType = 0x811F,
  cs_Qzl_FillAndKey = 0x8120,
  cs_Qzl_ClipIdSrc = 0x8121,
  cs_Qzl_ClipNameSrc = 0x8122,
  Qzl_UserBits = 0x8123,
  Qzl_VideoCodec = 0x8124,
  unicode_Qzl_ClipName = 0x8125,
  unicode_Qzl_ClipNameSrc = 0x8126,
  cs_Qzl_VarId = 0x8127,
  Qzl_SerTC_version = 0x8128,
  Qzl_SerTCTod = 0x8129,
  Qzl_SerTCUsr = 0x812A,
  Qzl_SerTC_PrimaryTC = 0x812B,
  Qzl_TypeTCUser = 0x812C,
  Qzl_SerTCTodSrc = 0x812D,
  Qzl_SerTCUsrSrc = 0x812E,
  Qzl_SerTC_PrimaryTCSrc = 0x812F,
  unicode_Qzl_VarId = 0x8130,
  unicode_Qzl_VarId_Size = 0x8131,
  Qzl_quality = 0x8132,
  Qzl_MchSerialNb = 0x8133,
  Qzl_videos_dual_link = 0x8134,
  Qzl_videos_simultaneous = 0x8135,
  Qzl_VideoEncodingDepth = 0x8136,
  Qzl_VideoAspectRatio = 0x8137,
  Qzl_VideoAFD = 0x8138,
  Qzl_VideoCompType = 0x8139,
  Qzl_VideoCompInfo = 0x813A,
  Qzl_VideoStoredWidth = 0x813B,
  Qzl_VideoStoredHeight = 0x813C,
  Qzl_QuadLinkMode = 0x813D,
  Qzl_AudioSignalType = 0x813E,
  Qzl_Keywords = 0x8201,
  Qzl_Unicode_Keywords = 0x8202,
  Tarro_session_date = 0x8301,
  Tarro_session_date_text = 0x8302,
  Tarro_session_sport = 0x8303,
  Tarro_session_compet = 0x8304,
  Tarro_session_compet_level = 0x8305,
  Tarro_session_location = 0x8306,
  Tarro_session_player_A = 0x8307,
  Tarro_session_player_B = 0x8308,
  Tarro_session_name = 0x8309,
  Tarro_backup_completion_time = 0x8310,
  Tarro_Session_Keywords = 0x8401,
  Tarro_index_Big_Block = 0x8501,
  Thumbnail_short_in_cx = 0x8600,
  Thumbnail_short_in_cy = 0x8601,
  Thumbnail_short_in_data = 0x8602,
  Thumbnail_short_in = 0x8603,
  Thumbnail_short_ref_cx = 0x8610,
  Thumbnail_short_ref_cy = 0x8611,
  Thumbnail_short_ref_data = 0x8612,
  Thumbnail_short_ref = 0x8613,
  Thumbnail_short_out_cx = 0x8620,
  Thumbnail_short_out_cy = 0x8621,
  Thumbnail_short_out_data = 0x8622,
  Thumbnail_short_out = 0x8623,
};

// The primer's tags, in the order the primer lists them.
extern const std::array<uint16_t, kPrimerItemCount> kPrimerTags;
// The primer's entries: its tags, in order, with their ULs.
extern const std::array<Vrk_Mxf::Dictionary::TagLabel, kPrimerItemCount> kPrimerEntries;
// The UL that the primer gives a local tag.
void PrimerUl(uint16_t nTag, uint8_t aUl[kKeySize]);

// Key tests at an offset of a buffer of nSize bytes: false when the key does
// not lie inside it.
bool IsHeaderPartitionKey(const uint8_t* pBuf, size_t nSize, size_t nOffset);
bool IsFooterPartitionKey(const uint8_t* pBuf, size_t nSize, size_t nOffset);
bool IsKlvFillKey(const uint8_t* pBuf, size_t nSize, size_t nOffset);
bool IsPrimerPackKey(const uint8_t* pBuf, size_t nSize, size_t nOffset);
bool IsVrkMetaDataKey(const uint8_t* pBuf, size_t nSize, size_t nOffset);

// Decodes the BER length at nOffset: the short form and 0x81..0x84 with 1 to 4
// bytes. False for any other form or a length that runs off the buffer; then
// the length is 0 and the value offset lies past the buffer, so no key test
// or value read succeeds there.
bool ReadBerLength(const uint8_t* pBuf, size_t nSize, size_t nOffset, uint64_t* pqwLength, size_t* pnValueOffset);

// The text of a text item: ends at the first zero byte, trailing blanks
// removed.
std::string ItemText(const uint8_t* pValue, size_t nLength);

// Big-endian numbers of a value that may be shorter than the type: an item
// shorter than its type reads as absent (false).
bool ItemU8(const uint8_t* pValue, size_t nLength, uint8_t* pOut);
bool ItemU16(const uint8_t* pValue, size_t nLength, uint16_t* pOut);
bool ItemU32(const uint8_t* pValue, size_t nLength, uint32_t* pOut);

uint64_t GetBE64(const uint8_t* p);
void PutBE64(uint8_t* p, uint64_t v);

}  // namespace mxfmeta::tarro
