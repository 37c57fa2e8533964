/*
 * Builds the constant keys, labels and primer table of the archive MXF layout and decodes keys,
 * BER lengths and item values from raw byte buffers. One table of tag ranges feeds both the tag
 * list and the labelled primer entries, so the two cannot disagree in content or order. The key
 * tests share one bounds check, and a length decode yields the offset where the value starts.
 * Nothing here keeps mutable state; the number and text helpers rely on the caller for a valid
 * pointer.
 */
#include "mxfmeta/archive/MXF_Tarro_Layout.h"

#include <array>
#include <cstring>

#include "platform/mxf/MxfDictionary.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"

namespace mxfmeta::tarro {

namespace {

using namespace Vrk_Mxf::Dictionary;

constexpr UL kHeaderPartition = PartitionKey(0x02, 0x01);  // open incomplete
constexpr UL kFooterPartition = PartitionKey(0x04, 0x02);  // closed incomplete
constexpr UL kVrkMetaData = Label({0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x01, 0x01, 0x02, 0x00});
// The essence triplet's key, which the partition pack also names as its
// essence container.
constexpr UL kMainData = Label({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02, 0x01});
// The operational pattern as the server writes it (in the form of a pack key).
constexpr UL kPattern = Label({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00});

}  // namespace

const uint8_t* const kHeaderPartitionKey = kHeaderPartition.data();
const uint8_t* const kFooterPartitionKey = kFooterPartition.data();
const uint8_t* const kPrimerPackKey = kPrimerKey.data();
const uint8_t* const kKlvFillKey = kFillKeyV1.data();
const uint8_t* const kVrkMetaDataKey = kVrkMetaData.data();
const uint8_t* const kMainDataKey = kMainData.data();
const uint8_t* const kOperationalPattern = kPattern.data();
const uint8_t* const kEssenceContainer = kMainData.data();

namespace {

// Both ends are inclusive, and the counts 2+62+2+9+1+1+1+4+4+4 must add up to kPrimerItemCount,
// 90. The order here is the primer's order.
constexpr uint16_t kTagRanges[][2] = {
    {0x8001, 0x8002}, {0x8101, 0x813E}, {0x8201, 0x8202}, {0x8301, 0x8309}, {0x8310, 0x8310}, {0x8401, 0x8401},
    {0x8501, 0x8501}, {0x8600, 0x8603}, {0x8610, 0x8613}, {0x8620, 0x8623},
};

// The primer's label of a dynamic tag: the maker's dictionary, numbered by
// the tag's two bytes.
constexpr UL PrimerLabel(uint16_t nTag) {
  // Tag 0x8102 ends its label with 0x02, 0x02, and tag 0x8623 with 0x07, 0x23.
  return Label({0x01, 0x01, 0x01, 0x01, 0x0F, 0x01, 0x01, 0x01, 0x01, 0x01, static_cast<uint8_t>((nTag >> 8) - 0x7F),
                static_cast<uint8_t>(nTag & 0xFF)});
}

constexpr std::array<uint16_t, kPrimerItemCount> MakePrimerTags() {
  std::array<uint16_t, kPrimerItemCount> a{};
  size_t n = 0;
  for (const auto& r : kTagRanges)
    for (uint32_t t = r[0]; t <= r[1]; ++t) a[n++] = static_cast<uint16_t>(t);
  return a;
}
// Too few tags would leave zeros at the end and fail here; too many would index past the array,
// which constant evaluation rejects.
static_assert(MakePrimerTags()[kPrimerItemCount - 1] == 0x8623, "the primer lists 90 tags");

bool KeyAt(const uint8_t* pBuf, size_t nSize, size_t nOffset, const uint8_t* pKey, size_t nCompared) {
  // The offset is tested first so that the subtraction cannot wrap. All 16 key bytes must be
  // present even when fewer are compared.
  if (!pBuf || nOffset > nSize || nSize - nOffset < kKeySize) return false;
  return std::memcmp(pBuf + nOffset, pKey, nCompared) == 0;
}

}  // namespace

const std::array<uint16_t, kPrimerItemCount> kPrimerTags = MakePrimerTags();

namespace {
constexpr std::array<TagLabel, kPrimerItemCount> MakePrimerEntries() {
  std::array<TagLabel, kPrimerItemCount> a{};
  const std::array<uint16_t, kPrimerItemCount> tags = MakePrimerTags();
  for (size_t i = 0; i < kPrimerItemCount; ++i) a[i] = {tags[i], PrimerLabel(tags[i])};
  return a;
}
}  // namespace

const std::array<TagLabel, kPrimerItemCount> kPrimerEntries = MakePrimerEntries();

void PrimerUl(uint16_t nTag, uint8_t aUl[kKeySize]) {
  const UL ul = PrimerLabel(nTag);
  std::memcpy(aUl, ul.data(), kKeySize);
}

bool IsHeaderPartitionKey(const uint8_t* pBuf, size_t nSize, size_t nOffset) {
  // Comparing 14 bytes stops before the status byte, so a header partition matches whether it is
  // marked open or closed.
  return KeyAt(pBuf, nSize, nOffset, kHeaderPartitionKey, 14);
}
bool IsFooterPartitionKey(const uint8_t* pBuf, size_t nSize, size_t nOffset) {
  return KeyAt(pBuf, nSize, nOffset, kFooterPartitionKey, 14);
}
bool IsKlvFillKey(const uint8_t* pBuf, size_t nSize, size_t nOffset) {
  return KeyAt(pBuf, nSize, nOffset, kKlvFillKey, 16);
}
bool IsPrimerPackKey(const uint8_t* pBuf, size_t nSize, size_t nOffset) {
  return KeyAt(pBuf, nSize, nOffset, kPrimerPackKey, 15);
}
bool IsVrkMetaDataKey(const uint8_t* pBuf, size_t nSize, size_t nOffset) {
  // The last key byte is left out of the comparison, so any value there matches.
  return KeyAt(pBuf, nSize, nOffset, kVrkMetaDataKey, 15);
}

bool ReadBerLength(const uint8_t* pBuf, size_t nSize, size_t nOffset, uint64_t* pqwLength, size_t* pnValueOffset) {
  *pqwLength = 0;
  *pnValueOffset = SIZE_MAX;
  if (!pBuf || nOffset >= nSize) return false;
  uint8_t b = pBuf[nOffset];
  if (b < 0x80) {
    *pqwLength = b;
    *pnValueOffset = nOffset + 1;
    return true;
  }
  size_t n = b & 0x7F;
  // Refuses 0x80, which gives no length, and forms above 0x84, including the 0x88 form of the
  // maindata triplet.
  if (n < 1 || n > 4 || nSize - nOffset - 1 < n) return false;
  uint64_t v = 0;
  // Bytes 83 00 06 5C give 0x65C = 1628, with the value 4 bytes after nOffset. Whether the value
  // itself fits the buffer is left to the caller.
  for (size_t i = 0; i < n; ++i) v = (v << 8) | pBuf[nOffset + 1 + i];
  *pqwLength = v;
  *pnValueOffset = nOffset + 1 + n;
  return true;
}

std::string ItemText(const uint8_t* pValue, size_t nLength) {
  size_t n = 0;
  while (n < nLength && pValue[n] != 0) ++n;
  // Only trailing blanks go; leading ones stay, and a value of blanks alone becomes an empty text.
  while (n > 0 && (pValue[n - 1] == ' ' || pValue[n - 1] == '\t' || pValue[n - 1] == '\r' || pValue[n - 1] == '\n'))
    --n;
  return std::string(reinterpret_cast<const char*>(pValue), n);
}

bool ItemU8(const uint8_t* pValue, size_t nLength, uint8_t* pOut) {
  if (nLength < 1) return false;
  *pOut = pValue[0];
  return true;
}
bool ItemU16(const uint8_t* pValue, size_t nLength, uint16_t* pOut) {
  // On failure *pOut keeps its previous content. A longer value is read from its first two bytes,
  // so 00 00 01 02 gives 0, not 0x0102.
  if (nLength < 2) return false;
  *pOut = GetBE16(pValue);
  return true;
}
bool ItemU32(const uint8_t* pValue, size_t nLength, uint32_t* pOut) {
  if (nLength < 4) return false;
  *pOut = GetBE32(pValue);
  return true;
}

uint64_t GetBE64(const uint8_t* p) { return (uint64_t{GetBE32(p)} << 32) | GetBE32(p + 4); }
void PutBE64(uint8_t* p, uint64_t v) {
  PutBE32(p, static_cast<uint32_t>(v >> 32));
  PutBE32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace mxfmeta::tarro
