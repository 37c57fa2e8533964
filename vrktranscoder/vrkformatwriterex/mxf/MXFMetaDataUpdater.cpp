/*
 * Walks the KLV units that follow a partition pack and overwrites the values of listed local tags
 * in the caller's own buffer. SetTag fills the table first; Update then checks the pack, steps
 * over one fill, and offers a structural set to OnSet before patching its items. Because the hook
 * runs first, a listed tag replaces what the hook wrote to the same item. The walk sizes units
 * through ReadKeyLength, so one that does not fit ends it.
 */
#include "vrktranscoder/vrkformatwriterex/mxf/MXFMetaDataUpdater.h"

#include <algorithm>
#include <cstring>

#include "platform/mxf/MxfDictionary.h"

namespace {
namespace dict = Vrk_Mxf::Dictionary;
// Partition packs share their first 13 bytes (kind and status follow), sets
// their first 14 (the set's kind follows); fills differ only in byte 7.
constexpr dict::UL kAnyPartition = dict::PartitionKey(0, 0);
constexpr std::size_t kPartitionPrefix = 13;
constexpr dict::UL kAnySet = dict::SetKey(0);
constexpr std::size_t kSetPrefix = 14;
const std::uint8_t* const kFill = dict::kFillKeyV1.data();
}  // namespace

bool CMXFMetaDataUpdater::SetTag(std::uint16_t tag, const std::uint8_t* value, std::uint16_t length) {
  // A null pointer is accepted only with length zero; the tag is then listed with an empty value
  // and Update copies nothing for it.
  if (length > kMaxValue || (length && !value) || m_tags.count(tag)) return false;
  m_tags.emplace(tag, std::vector<std::uint8_t>(value, value + length));
  return true;
}

void CMXFMetaDataUpdater::OnSet(const std::uint8_t*, std::uint8_t*, std::size_t) {}

bool CMXFMetaDataUpdater::IsPartitionPack(const std::uint8_t* key) {
  return std::memcmp(key, kAnyPartition.data(), kPartitionPrefix) == 0;
}

bool CMXFMetaDataUpdater::IsFill(const std::uint8_t* key) {
  if (std::memcmp(key, kFill, 7) != 0 || std::memcmp(key + 8, kFill + 8, 8) != 0) return false;
  return key[7] == 0x01 || key[7] == 0x02;
}

bool CMXFMetaDataUpdater::IsStructuralSet(const std::uint8_t* key) {
  return std::memcmp(key, kAnySet.data(), kSetPrefix) == 0 && key[15] == 0x00;
}

std::size_t CMXFMetaDataUpdater::ReadKeyLength(const std::uint8_t* p, std::size_t n, std::uint64_t* length) {
  if (n < 17 || p[0] != 0x06 || p[1] != 0x0E || p[2] != 0x2B || p[3] != 0x34) return 0;
  const std::uint8_t first = p[16];
  if (first < 0x80) {
    *length = first;
    return 17;
  }
  const std::size_t count = first & 0x7F;
  // Long form: the low seven bits count the length bytes, at most 8 so that v cannot overflow. For
  // example 83 00 01 00 gives count 3, length 256 and a result of 20. Count zero, the indefinite
  // form, is refused.
  if (count == 0 || count > 8 || 17 + count > n) return 0;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < count; ++i) v = (v << 8) | p[17 + i];
  *length = v;
  return 17 + count;
}

std::uint8_t* CMXFMetaDataUpdater::FindItem(std::uint8_t* set, std::size_t length, std::uint16_t tag,
                                            std::size_t* itemLength) {
  std::size_t pos = 0;
  while (pos + 4 <= length) {
    const std::uint16_t t = static_cast<std::uint16_t>(set[pos] << 8 | set[pos + 1]);
    const std::size_t n = static_cast<std::size_t>(set[pos + 2] << 8 | set[pos + 3]);
    // The loop condition guarantees four header bytes, so this subtraction cannot wrap; an item
    // running past the set ends the search.
    if (n > length - pos - 4) return nullptr;
    if (t == tag) {
      if (itemLength) *itemLength = n;
      return set + pos + 4;
    }
    pos += 4 + n;
  }
  return nullptr;
}

std::size_t CMXFMetaDataUpdater::Update(std::uint8_t*& cursor, std::size_t available) {
  if (!cursor || available < 16 || !IsPartitionPack(cursor)) return 0;
  std::uint8_t* const start = cursor;
  std::uint8_t* p = cursor;
  std::size_t left = available;
  std::uint64_t length = 0;
  std::size_t head = ReadKeyLength(p, left, &length);
  // The pack needs at least 40 bytes because bytes 36 to 39 are read below.
  if (!head || length > left - head || length < 40) return 0;
  const std::uint8_t* pack = p + head;
  std::uint64_t remaining = static_cast<std::uint32_t>(pack[36] << 24 | pack[37] << 16 | pack[38] << 8 | pack[39]);
  p += head + length;
  left -= head + static_cast<std::size_t>(length);
  // This fill is stepped over without being charged to remaining, which bounds the sets that
  // follow.
  if (left >= 16 && IsFill(p)) {
    head = ReadKeyLength(p, left, &length);
    if (head && length <= left - head) {
      p += head + length;
      left -= head + static_cast<std::size_t>(length);
    }
  }
  while (remaining > 16) {
    head = ReadKeyLength(p, left, &length);
    if (!head || length > left - head) break;
    const std::uint64_t whole = head + length;
    // A unit that crosses the end of the counted metadata is left untouched, and the cursor stays
    // in front of it.
    if (whole > remaining) break;
    if (IsStructuralSet(p)) {
      std::uint8_t* value = p + head;
      const std::size_t n = static_cast<std::size_t>(length);
      OnSet(p, value, n);
      std::size_t pos = 0;
      while (pos + 4 <= n) {
        const std::uint16_t tag = static_cast<std::uint16_t>(value[pos] << 8 | value[pos + 1]);
        const std::size_t itemLength = static_cast<std::size_t>(value[pos + 2] << 8 | value[pos + 3]);
        if (itemLength > n - pos - 4) break;
        const auto it = m_tags.find(tag);
        // Item lengths are fixed: a longer value is skipped, and a shorter one replaces the item's
        // first bytes and leaves the others as they were.
        if (it != m_tags.end() && it->second.size() <= itemLength)
          std::copy(it->second.begin(), it->second.end(), value + pos + 4);
        pos += 4 + itemLength;
      }
    }
    p += whole;
    left -= static_cast<std::size_t>(whole);
    remaining -= whole;
  }
  cursor = p;
  return static_cast<std::size_t>(p - start);
}
