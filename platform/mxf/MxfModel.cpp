/*
 * Reads MXF partition packs, primers, index segments and metadata sets from memory buffers, and
 * turns edit units into byte offsets through the index. Everything rests on two walks: one over
 * KLV items with 16-byte keys, one over the tagged items inside a set. A partition pack is read
 * first, its primer then adds dynamic tags to the tag table, and the package code looks up
 * properties through such a table. A package starts as track stubs holding only UIDs, which a
 * later call joins to sequences and components by matching those UIDs. Counts and lengths found in
 * the data are limited to what the buffer can hold.
 */
#include "platform/mxf/MxfModel.h"

#include "platform/mxf/MxfDictionary.h"
#include "platform/sizes/PictureAspect.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Vrk_Mxf {

namespace {

using Dictionary::PartitionKey;
using Dictionary::SetKey;

// The readers for big-endian numbers get no buffer end, so each caller checks the length first.
// Bytes 0x32 0x0E give 0x320E.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Each byte is widened to unsigned before the shift, because a byte of 0x80 or more moved up 24
// bits would not fit a signed int.
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint64_t Be64(const uint8_t* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }

Key KeyAt(const uint8_t* p) {
  Key k;
  std::memcpy(k.data(), p, 16);
  return k;
}

// Labels of the SMPTE dictionary that a primer can map to dynamic tags.
struct PrimerLabel {
  int code;
  Key label;
};
// The dictionary label of the property a static tag stands for.
constexpr Key DictLabel(uint16_t staticTag) { return *Dictionary::LabelOf(staticTag); }
// Codes 24, 25, 26 and 28 have no static tag in LocalTags::Reset, so CodeOf can return them only
// after a primer has mapped their labels.
constexpr PrimerLabel kPrimerLabels[] = {
    {kPropAspectRatio, DictLabel(0x320E)},
    {kPropStoredWidth, DictLabel(0x3203)},
    {kPropStoredHeight, DictLabel(0x3202)},
    {kPropInstanceUID, DictLabel(0x3C0A)},
    {kPropTracks, DictLabel(0x4403)},
    {kPropPackageUID, DictLabel(0x4401)},
    {kPropPackageName, DictLabel(0x4402)},
    {kPropLinkedPackageUID, DictLabel(0x2701)},
    {kPropBodySID, DictLabel(0x3F07)},
    {kPropSequence, DictLabel(0x4803)},
    {kPropEditRate, DictLabel(0x4B01)},
    {kPropOrigin, DictLabel(0x4B02)},
    {kPropStructuralComponents, DictLabel(0x1001)},
    {kPropDataDefinition, DictLabel(0x0201)},
    {kPropDuration, DictLabel(0x0202)},
    {kPropStartTimecode, DictLabel(0x1501)},
    {kPropRoundedTimecodeBase, DictLabel(0x1502)},
    {kPropDropFrame, DictLabel(0x1503)},
    {kPropSourcePackageID, DictLabel(0x1101)},
    {kPropStartPosition, DictLabel(0x1201)},
    {24, {0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB, 0xCE, 0x2A, 0xCA, 0x50, 0x51, 0xAB, 0x11, 0xD3}},
    {25, {0xA0, 0x29, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB, 0x9D, 0x15, 0xFC, 0xA3, 0x54, 0xC5, 0x11, 0xD3}},
    {26, Dictionary::Label({0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x01, 0x08, 0x00, 0x00, 0x00})},
    {28, {0x8C, 0x90, 0xCF, 0x63, 0xAA, 0x79, 0x3C, 0x34, 0x29, 0x8E, 0xB2, 0x60, 0x30, 0xB6, 0x4E, 0x30}},
};

// Reads a batch (count, item size, items) of 16-byte references.
std::vector<Key> ReadRefBatch(const uint8_t* v, uint64_t len) {
  std::vector<Key> refs;
  if (len < 8) return refs;
  const uint32_t count = Be32(v);
  const uint32_t size = Be32(v + 4);
  // Items may be longer than 16 bytes: the step is the stated size and the rest of each item is
  // skipped. The test also rules out a division by zero below.
  if (size < 16) return refs;
  // The stated count is not relied on. With a length of 40, a size of 16 and a count of 5, only
  // (40 - 8) / 16 = 2 references are read.
  const uint64_t fits = (len - 8) / size;
  const uint64_t n = std::min<uint64_t>(count, fits);
  refs.reserve(n);
  for (uint64_t i = 0; i < n; ++i) refs.push_back(KeyAt(v + 8 + i * size));
  return refs;
}

// Index entries of one array; pairs of entries per frame are folded.
void ReadIndexEntryArray(const uint8_t* v, uint64_t len, uint8_t sliceCount, std::vector<IndexEntry>& out) {
  if (len < 8) return;
  const uint32_t count = Be32(v);
  const uint32_t stride = Be32(v + 4);
  // One entry takes two offset bytes, a flag byte and an 8-byte stream offset, which makes 11,
  // plus 4 bytes per slice. Two slices need 19. A longer stride is accepted and the extra bytes
  // are skipped.
  const uint32_t need = 11u + 4u * sliceCount;
  if (stride < need) return;
  // The smallest of three limits wins: the stated count, the entries that fit in the value, and
  // kMaxIndexEntries.
  const uint64_t n = std::min<uint64_t>({count, (len - 8) / stride, kMaxIndexEntries});
  auto entryAt = [&](uint64_t i) {
    const uint8_t* p = v + 8 + i * stride;
    IndexEntry e;
    e.temporalOffset = static_cast<int8_t>(p[0]);
    e.keyFrameOffset = static_cast<int8_t>(p[1]);
    e.flags = p[2];
    e.streamOffset = Be64(p + 3);
    for (uint8_t s = 0; s < sliceCount; ++s) e.sliceOffsets.push_back(Be32(p + 11 + 4 * s));
    return e;
  };
  // Two entries with the same key frame offset and the same stream offset describe the same stored
  // frame. The first two entries decide for the whole array.
  bool paired = false;
  if (n >= 2) {
    const IndexEntry a = entryAt(0), b = entryAt(1);
    paired = a.keyFrameOffset == b.keyFrameOffset && a.streamOffset == b.streamOffset;
  }
  const uint64_t step = paired ? 2 : 1;
  out.reserve(out.size() + n / step);
  // When paired, the first entry of each pair is kept with its flags and slice offsets, and the
  // second is dropped. An odd last entry is still kept.
  for (uint64_t i = 0; i < n; i += step) {
    IndexEntry e = entryAt(i);
    if (paired) {
      // The offsets count entries, and folding halves the number of entries, so they are halved
      // too: -12 becomes -6. The division rounds towards zero.
      e.temporalOffset = static_cast<int8_t>(e.temporalOffset / 2);
      e.keyFrameOffset = static_cast<int8_t>(e.keyFrameOffset / 2);
    }
    out.push_back(std::move(e));
  }
}

void ReadDeltaEntryArray(const uint8_t* v, uint64_t len, std::vector<DeltaEntry>& out) {
  if (len < 8) return;
  const uint32_t count = Be32(v);
  const uint32_t stride = Be32(v + 4);
  // An item is 6 bytes: byte 0 is not used, byte 1 is the slice and bytes 2 to 5 are the delta. A
  // larger stride is stepped over.
  if (stride < 6) return;
  const uint64_t n = std::min<uint64_t>(count, (len - 8) / stride);
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* p = v + 8 + i * stride;
    out.push_back({p[1], Be32(p + 2)});
  }
}

// The duration stays outside the segment because the two readers store it in different places:
// ReadIndexSegment in the partition, ReadKeyedIndexSegment in the segment.
struct ParsedSegment {
  IndexSegment segment;
  uint64_t duration = 0;
  bool hasStart = false;
};

// Index segments are matched by their static tags directly, without the partition's tag table. An
// item that is too short is skipped and leaves the default value in place.
ParsedSegment ParseSegment(const uint8_t* value, uint64_t length) {
  ParsedSegment r;
  ForEachItem(value, length, [&](uint16_t tag, const uint8_t* v, uint64_t len) {
    switch (tag) {
      case 0x3F0C:
        if (len >= 8) {
          r.segment.indexStartPosition = Be64(v);
          r.hasStart = true;
        }
        break;
      case 0x3F0D:
        if (len >= 8) r.duration = Be64(v);
        break;
      case 0x3F05:
        if (len >= 4) r.segment.editUnitByteCount = Be32(v);
        break;
      case 0x3F07:
        if (len >= 4) r.segment.bodySID = Be32(v);
        break;
      case 0x3F08:
        if (len >= 1) r.segment.sliceCount = v[0];
        break;
      case 0x3F09:
        ReadDeltaEntryArray(v, len, r.segment.deltaEntries);
        break;
      case 0x3F0A:
        // The entry layout depends on the slice count, so this uses the count read so far: item
        // 0x3F08 has to come before the entry array in the set.
        ReadIndexEntryArray(v, len, r.segment.sliceCount, r.segment.indexEntries);
        break;
      default:
        break;
    }
    return true;
  });
  return r;
}

}  // namespace

namespace Keys {
const Key HeaderPartitionPack = PartitionKey(0x02, 0x04);
const Key BodyPartitionClosedComplete = PartitionKey(0x03, 0x04);
const Key FooterPartitionClosedComplete = PartitionKey(0x04, 0x04);
const Key RandomIndexPack = Dictionary::kRipKey;
const Key PrimerPack = Dictionary::kPrimerKey;
const Key IndexTableSegment = Dictionary::kIndexKey;
const Key MaterialPackage = SetKey(0x36);
const Key SourcePackage = SetKey(0x37);
const Key TimelineTrack = SetKey(0x3B);
const Key Sequence = SetKey(0x0F);
const Key TimecodeComponent = SetKey(0x14);
const Key SourceClip = SetKey(0x11);
const Key EssenceContainerData = SetKey(0x23);
const Key CDCIDescriptor = SetKey(0x28);
const Key Mpeg2VideoDescriptor = SetKey(0x51);
const Key GenericSoundDescriptor = SetKey(0x42);
const Key AES3Descriptor = SetKey(0x47);
const Key WaveDescriptor = SetKey(0x48);
const Key SpecialSet = SetKey(0x4A);
}  // namespace Keys

bool KeyEquals(const uint8_t* k, const Key& key) { return std::memcmp(k, key.data(), 16) == 0; }

// Byte 13 holds the kind of partition and byte 14 its status. The status is left out, so open,
// closed, incomplete and complete headers match alike, while the last byte must be 0.
bool IsHeaderPartitionKey(const uint8_t* k) {
  return std::memcmp(k, Keys::HeaderPartitionPack.data(), 14) == 0 && k[15] == 0;
}
bool IsPartitionPackKey(const uint8_t* k) { return std::memcmp(k, Keys::HeaderPartitionPack.data(), 13) == 0; }
bool IsFooterPartitionKey(const uint8_t* k) { return std::memcmp(k, Keys::FooterPartitionClosedComplete.data(), 14) == 0; }
// Compares one byte more than IsFooterPartitionKey, so the status in byte 14 must be 0x04 as well.
// The last byte is not looked at.
bool IsClosedCompleteFooterKey(const uint8_t* k) {
  return std::memcmp(k, Keys::FooterPartitionClosedComplete.data(), 15) == 0;
}
// Byte 7 is the registry version. Fill items are found with version 1 or 2 there, so both pass,
// and the other 15 bytes must match exactly.
bool IsFillKey(const uint8_t* k) {
  const uint8_t* fill = Dictionary::kFillKeyV1.data();
  return std::memcmp(k, fill, 7) == 0 && (k[7] == 1 || k[7] == 2) && std::memcmp(k + 8, fill + 8, 8) == 0;
}
// The comparison ends after 11 bytes, so the zeros passed as element numbers do not affect the
// result.
bool IsEssenceElementKey(const uint8_t* k) {
  return std::memcmp(k, Dictionary::ElementKey(0, 0, 0, 0).data(), 11) == 0;
}

// Moves the cursor and the remaining count past the length field, so on success the cursor is at
// the value. The result is not compared with what remains; callers must do that before they touch
// the value.
uint64_t ReadBerLengthAt(const uint8_t*& cursor, uint64_t& remaining) {
  if (remaining == 0) return kBadLength;
  const uint8_t first = *cursor;
  ++cursor;
  --remaining;
  if (first < 0x80) return first;
  // In the long form the low 7 bits give the number of length bytes: 0x83 0x00 0x01 0x00 means
  // three bytes and a length of 256. A first byte of 0x80 has none and gives 0.
  const uint32_t n = first & 0x7F;
  if (n > 8 || n > remaining) return kBadLength;
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | cursor[i];
  cursor += n;
  remaining -= n;
  return v;
}

void ForEachKlvItem(const uint8_t* data, uint64_t size,
                    const std::function<void(const uint8_t*, const uint8_t*, uint64_t)>& fn) {
  const uint8_t* c = data;
  uint64_t rem = size;
  // A key must be followed by at least one length byte, so 16 bytes or fewer cannot hold another
  // item.
  while (rem > 16) {
    const uint8_t* key = c;
    c += 16;
    rem -= 16;
    const uint64_t len = ReadBerLengthAt(c, rem);
    // The walk ends without an error at the first length that does not fit. Items before it have
    // already been passed to the callback.
    if (len == kBadLength || len > rem) break;
    fn(key, c, len);
    c += len;
    rem -= len;
  }
}

// On success the cursor is at the length field of the set, not at its value. The caller has to
// read the length and step over the value before it searches again, as ForEachSet does.
bool FindSetByKey(const uint8_t* key, const uint8_t*& cursor, uint64_t& remaining) {
  while (cursor && remaining >= 16) {
    if (std::memcmp(cursor, key, 16) == 0) {
      cursor += 16;
      remaining -= 16;
      return true;
    }
    cursor += 16;
    remaining -= 16;
    if (remaining == 0) return false;
    const uint64_t len = ReadBerLengthAt(cursor, remaining);
    if (len == kBadLength || len > remaining) {
      // A null cursor makes the next call return at once, so a loop over this function cannot go
      // on from a broken position.
      cursor = nullptr;
      remaining = 0;
      return false;
    }
    cursor += len;
    remaining -= len;
  }
  return false;
}

// ------------------------------------------------------------------ tags

void LocalTags::Reset() {
  // The rows must stay in ascending order of code, because Set and TagOf use a binary search on
  // the table built from them.
  static const std::pair<int, uint16_t> kStatic[] = {
      {1, 0x320E},  {2, 0x3203},  {3, 0x3202},  {4, 0x3209},  {5, 0x3208},  {6, 0x3201},
      {7, 0x3C0A},  {8, 0x4403},  {9, 0x4401},  {10, 0x4402}, {11, 0x2701}, {12, 0x3F07},
      {13, 0x4803}, {14, 0x4B01}, {15, 0x4B02}, {16, 0x1001}, {17, 0x0201}, {18, 0x0202},
      {19, 0x1501}, {20, 0x1502}, {21, 0x1503}, {22, 0x1101}, {23, 0x1201},
  };
  m_tags.assign(std::begin(kStatic), std::end(kStatic));  // ordered by code
}

// A code has one tag, so a dynamic tag replaces the static one. If code 1 is set to 0x8005,
// CodeOf(0x8005) returns 1 and CodeOf(0x320E) returns 0.
void LocalTags::Set(int code, uint16_t tag) {
  auto it = std::lower_bound(m_tags.begin(), m_tags.end(), code,
                             [](const std::pair<int, uint16_t>& e, int c) { return e.first < c; });
  if (it != m_tags.end() && it->first == code) {
    it->second = tag;
  } else {
    m_tags.insert(it, {code, tag});
  }
}

int LocalTags::CodeOf(uint16_t tag) const {
  // The table is ordered by code and not by tag, so this search is linear. If two codes share a
  // tag the lower one wins; 0 means no known property and falls to the default case in the
  // callers.
  for (const auto& [code, t] : m_tags)
    if (t == tag) return code;
  return 0;
}

uint16_t LocalTags::TagOf(int code) const {
  auto it = std::lower_bound(m_tags.begin(), m_tags.end(), code,
                             [](const std::pair<int, uint16_t>& e, int c) { return e.first < c; });
  return it != m_tags.end() && it->first == code ? it->second : 0;
}

// ------------------------------------------------------------- partition

bool CMXFPartition::ReadPackValues(const uint8_t* value, uint64_t length, uint32_t runIn) {
  // The fixed fields take 80 bytes and the count and item size of the label batch another 8. On
  // failure no member has been changed.
  if (length < 88) return false;
  kagSize = Be32(value + 4);
  // Positions in the pack count from the start of the header partition. Adding the run-in makes
  // them positions in the file.
  thisPartition = Be64(value + 8) + runIn;
  previousPartition = Be64(value + 16) + runIn;
  footerPartition = Be64(value + 24);
  // A footer position of 0 means that it is not known. It must stay 0, or the run-in would turn it
  // into a seemingly real position.
  if (footerPartition) footerPartition += runIn;
  headerByteCount = Be64(value + 32);
  indexByteCount = Be64(value + 40);
  bodySID = Be32(value + 60);
  // The operational pattern label starts at byte 64; only its last four bytes, which tell the
  // patterns apart, are kept.
  std::memcpy(operationalPattern.data(), value + 76, 4);
  essenceContainers.clear();
  const uint32_t count = Be32(value + 80);
  const uint64_t fits = (length - 88) / 16;
  const uint64_t n = std::min<uint64_t>(count, fits);
  // Last label first, as each is put in front of the ones before it; built
  // from the end so that a long batch costs no moves.
  essenceContainers.reserve(n);
  // The index runs from n down to 1 and is reduced by one inside, because an unsigned counter
  // could not end the loop by going below 0.
  for (uint64_t i = n; i > 0; --i) essenceContainers.push_back(KeyAt(value + 88 + 16 * (i - 1)));
  // The tags belong to one partition, so the primer has to be read after this call.
  ResetLocalTags();
  return true;
}

void CMXFPartition::ReadPrimerPack(const uint8_t* value, uint64_t length) {
  if (length < 8) return;
  const uint32_t count = Be32(value);
  // An entry is a 2-byte tag and a 16-byte label. A length of 44 leaves room for (44 - 8) / 18 = 2
  // entries, whatever the count says.
  const uint64_t n = std::min<uint64_t>(count, (length - 8) / 18);
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* p = value + 8 + 18 * i;
    const uint16_t tag = Be16(p);
    // Tags below 0x8000 are static and already in the table. Only dynamic tags get their meaning
    // from the primer.
    if (tag < 0x8000) continue;
    for (const PrimerLabel& l : kPrimerLabels) {
      if (KeyEquals(p + 2, l.label)) {
        localTags.Set(l.code, tag);
        break;
      }
    }
  }
}

void CMXFPartition::ReadIndexSegment(const uint8_t* value, uint64_t length) {
  ParsedSegment s = ParseSegment(value, length);
  // A segment with the same start as the last one replaces what was collected; otherwise a
  // repeated segment would put its entries in twice. With another start the entries are appended.
  if (hasGenericSegment && s.segment.indexStartPosition == indexStartPosition) {
    deltaEntries.clear();
    indexEntries.clear();
  } else {
    indexStartPosition = s.segment.indexStartPosition;
  }
  hasGenericSegment = true;
  indexDuration = s.duration;
  editUnitByteCount = s.segment.editUnitByteCount;
  deltaEntries.insert(deltaEntries.end(), s.segment.deltaEntries.begin(), s.segment.deltaEntries.end());
  // The limit applies to the total over all appended segments, not just to one array. The
  // comparison keeps the unsigned subtraction from wrapping.
  const size_t room = kMaxIndexEntries > indexEntries.size() ? kMaxIndexEntries - indexEntries.size() : 0;
  const size_t take = std::min(room, s.segment.indexEntries.size());
  indexEntries.insert(indexEntries.end(), std::make_move_iterator(s.segment.indexEntries.begin()),
                      std::make_move_iterator(s.segment.indexEntries.begin() + static_cast<ptrdiff_t>(take)));
}

void CMXFPartition::ReadKeyedIndexSegment(const uint8_t* value, uint64_t length) {
  ParsedSegment s = ParseSegment(value, length);
  // The start is copied first because it is still needed as the key after the segment has been
  // moved from.
  const uint64_t start = s.segment.indexStartPosition;
  s.segment.indexDuration = s.duration;
  // Emplace leaves an existing key alone, so the old segment is erased first and the last one read
  // for a start position wins.
  keyedSegments.erase(start);
  keyedSegments.emplace(start, std::move(s.segment));
}

// --------------------------------------------------------------- package

namespace {

// Walks every set with KEY in the metadata.
template <class Fn>
void ForEachSet(const Key& key, const uint8_t* metadata, uint64_t length, Fn&& fn) {
  const uint8_t* cursor = metadata;
  uint64_t remaining = length;
  while (FindSetByKey(key.data(), cursor, remaining)) {
    const uint64_t len = ReadBerLengthAt(cursor, remaining);
    if (len == kBadLength || len > remaining) return;
    // A negative result from the callback ends the walk. Otherwise the value is skipped as a
    // whole, so bytes inside it are not taken for a key.
    if (fn(cursor, len) < 0) return;
    cursor += len;
    remaining -= len;
  }
}

// Orders keys by their bytes. The map that uses it is only searched for exact keys, so the order
// itself has no meaning.
struct KeyLess {
  bool operator()(const Key& a, const Key& b) const { return std::memcmp(a.data(), b.data(), 16) < 0; }
};

}  // namespace

void CMXFPackage::ReadPackageSet(const uint8_t* value, uint64_t length, const LocalTags& tags) {
  ForEachItem(value, length, [&](uint16_t tag, const uint8_t* v, uint64_t len) {
    switch (tags.CodeOf(tag)) {
      case kPropInstanceUID:
        if (len >= 16) instanceUID = KeyAt(v);
        break;
      case kPropPackageUID:
        if (len >= 32) std::memcpy(packageUID.data(), v, 32);
        break;
      case kPropPackageName: {
        name.clear();
        // The name is big-endian UTF-16. An odd last byte is dropped, so 5 bytes give two units.
        for (uint64_t i = 0; i + 1 < len; i += 2) name.push_back(static_cast<char16_t>(Be16(v + i)));
        break;
      }
      case kPropTracks:
        // This makes stubs that know only their UID; ResolveTracks fills in the rest. It must come
        // before that call, because the sequence and component lists built there point into these
        // tracks without owning them.
        tracks.clear();
        for (const Key& ref : ReadRefBatch(v, len)) {
          auto t = std::make_unique<CMXFTrack>();
          t->instanceUID = ref;
          tracks.push_back(std::move(t));
        }
        break;
      default:
        break;
    }
    return true;
  });
}

// Each pass goes through the whole metadata again, so sets may be stored in any order. The passes
// themselves must keep theirs: tracks supply the UIDs of sequences, sequences those of components,
// and the last two passes fill in components by UID.
int CMXFPackage::ResolveTracks(const uint8_t* metadata, uint64_t length, const LocalTags& tags) {
  if (!metadata || length < 16) return 0;

  // 1. Tracks: sequence reference, edit rate, origin.
  ForEachSet(Keys::TimelineTrack, metadata, length, [&](const uint8_t* value, uint64_t len) {
    Key uid{}, seq{};
    bool hasUid = false, hasSeq = false;
    double rate = -1;
    int64_t origin = 0;
    ForEachItem(value, len, [&](uint16_t tag, const uint8_t* v, uint64_t n) {
      switch (tags.CodeOf(tag)) {
        case kPropInstanceUID:
          if (n >= 16) uid = KeyAt(v), hasUid = true;
          break;
        case kPropSequence:
          if (n >= 16) seq = KeyAt(v), hasSeq = true;
          break;
        case kPropEditRate:
          if (n >= 8) {
            // The rate is a fraction, so 30000 over 1001 gives about 29.97. A denominator of 0
            // leaves -1, the same value as for a missing rate.
            const uint32_t num = Be32(v), den = Be32(v + 4);
            rate = den ? static_cast<double>(num) / den : -1;
          }
          break;
        case kPropOrigin:
          if (n >= 8) origin = static_cast<int64_t>(Be64(v));
          break;
        default:
          break;
      }
      return true;
    });
    if (!hasUid || !hasSeq) return 0;
    for (auto& t : tracks) {
      // A track that already has its sequence is passed over, so the first set with a given UID
      // counts and a repeated one changes nothing.
      if (t->instanceUID != uid || t->sequence) continue;
      t->sequence = std::make_unique<CMXFSequence>();
      t->sequence->instanceUID = seq;
      t->sequence->track = t.get();
      t->editRate = rate;
      t->origin = origin;
      // The track owns the sequence. This list holds a plain pointer, for the next pass to search.
      sequences.push_back(t->sequence.get());
      break;
    }
    return 0;
  });

  // 2. Sequences: one component per reference.
  std::map<Key, CMXFSourceClip*, KeyLess> byRef;
  ForEachSet(Keys::Sequence, metadata, length, [&](const uint8_t* value, uint64_t len) {
    Key uid{};
    bool hasUid = false;
    std::vector<Key> refs;
    ForEachItem(value, len, [&](uint16_t tag, const uint8_t* v, uint64_t n) {
      const int code = tags.CodeOf(tag);
      if (code == kPropInstanceUID && n >= 16) uid = KeyAt(v), hasUid = true;
      if (code == kPropStructuralComponents) refs = ReadRefBatch(v, n);
      return true;
    });
    if (!hasUid) return 0;
    for (CMXFSequence* s : sequences) {
      // A sequence that already has components is skipped, so a repeated set does not add them
      // twice.
      if (s->instanceUID != uid || !s->components.empty()) continue;
      for (const Key& ref : refs) {
        if (byRef.count(ref)) continue;  // a component belongs to one sequence
        auto c = std::make_unique<CMXFSourceClip>();
        c->instanceUID = ref;
        c->sequence = s;
        byRef[ref] = c.get();
        components.push_back(c.get());
        s->components.push_back(std::move(c));
      }
      break;
    }
    return 0;
  });

  // 3. Timecode components.
  ForEachSet(Keys::TimecodeComponent, metadata, length, [&](const uint8_t* value, uint64_t len) {
    Key uid{};
    bool hasUid = false, hasDef = false, drop = false;
    uint8_t kind = 0;
    int64_t duration = 0, start = 0;
    uint16_t base = 0;
    ForEachItem(value, len, [&](uint16_t tag, const uint8_t* v, uint64_t n) {
      switch (tags.CodeOf(tag)) {
        case kPropInstanceUID:
          if (n >= 16) uid = KeyAt(v), hasUid = true;
          break;
        case kPropDataDefinition:
          if (n >= 16) kind = v[11], hasDef = true;
          break;
        case kPropDuration:
          if (n >= 8) duration = static_cast<int64_t>(Be64(v));
          break;
        case kPropStartTimecode:
          if (n >= 8) start = static_cast<int64_t>(Be64(v));
          break;
        case kPropRoundedTimecodeBase:
          if (n >= 2) base = Be16(v);
          break;
        case kPropDropFrame:
          if (n >= 1) drop = v[0] != 0;
          break;
        default:
          break;
      }
      return true;
    });
    if (!hasUid || !hasDef) return 0;
    auto it = byRef.find(uid);
    // The UID may belong to a component of another package in the same metadata, so an unknown one
    // is simply passed over.
    if (it == byRef.end()) return 0;
    CMXFSourceClip* c = it->second;
    c->kind = kind;
    c->duration = duration;
    c->start = start;
    // Maps the rounded timecode base to a system code: 25 gives 3 and 60 gives 8. Other bases,
    // such as 24, give 0.
    c->videoSystem = base == 25 ? 3 : base == 30 ? 5 : base == 50 ? 6 : base == 60 ? 8 : 0;
    c->dropFrame = drop;
    return 0;
  });

  // 4. Source clips.
  int result = 0;
  ForEachSet(Keys::SourceClip, metadata, length, [&](const uint8_t* value, uint64_t len) {
    Key uid{};
    bool hasUid = false, hasDef = false, hasStart = false;
    uint8_t kind = 0;
    int64_t duration = 0, startPos = 0;
    Umid source{};
    ForEachItem(value, len, [&](uint16_t tag, const uint8_t* v, uint64_t n) {
      switch (tags.CodeOf(tag)) {
        case kPropInstanceUID:
          if (n >= 16) uid = KeyAt(v), hasUid = true;
          break;
        case kPropDataDefinition:
          if (n >= 16) {
            // Byte 11 is 1 for timecode and 2 for essence, where byte 12 tells the type. Adding 1
            // keeps the two apart: picture (2, 1) becomes 2 and sound (2, 2) becomes 3, while
            // timecode stays 1.
            kind = v[11] == 2 ? static_cast<uint8_t>(v[12] + 1) : v[11];
            hasDef = true;
          }
          break;
        case kPropDuration:
          if (n >= 8) duration = static_cast<int64_t>(Be64(v));
          break;
        case kPropSourcePackageID:
          if (n >= 32) std::memcpy(source.data(), v, 32);
          break;
        case kPropStartPosition:
          if (n >= 8) startPos = static_cast<int64_t>(Be64(v)), hasStart = true;
          break;
        default:
          break;
      }
      return true;
    });
    auto it = hasUid ? byRef.find(uid) : byRef.end();
    if (it != byRef.end()) {
      // Without a data definition the matched component keeps its earlier values, even if the set
      // had a duration or a source package.
      if (hasDef) {
        it->second->kind = kind;
        it->second->duration = duration;
        it->second->sourcePackageID = source;
      }
      return 0;
    }
    // This clip is not a component of the package. Its start position serves as the start of the
    // first component while that has no positive one, so the first positive value found is kept.
    if (!components.empty() && components.front()->start <= 0) {
      if (!hasStart) {
        // A clip without a start position here ends the walk and makes the whole call return -1.
        // What the passes have filled in so far stays.
        result = -1;
        return -1;
      }
      if (startPos > 0) components.front()->start = startPos;
    }
    return 0;
  });
  return result;
}

// ------------------------------------------------------ picture descriptor

namespace {

struct CodingRow {
  uint8_t tail[8];   // bytes 8-15
  uint16_t ignore;   // bits (0x8000 >> i) of bytes not compared
  int32_t type;
};

// Builds the mask from byte numbers 0 to 15, with byte 0 as the highest bit. Ig({7, 15}) is 0x0100
// | 0x0001 = 0x0101.
constexpr uint16_t Ig(std::initializer_list<int> bytes) {
  uint16_t m = 0;
  for (int b : bytes) m |= static_cast<uint16_t>(0x8000 >> b);
  return m;
}

// A 0 in a tail byte that the mask leaves out is only a filler. The first matching row wins, so a
// row with exact bytes has to stand before a wider one that also covers it.
const CodingRow kCodings[] = {
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01}, Ig({7}), 8},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x02}, Ig({7}), 8},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x03}, Ig({7}), 7},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x04}, Ig({7}), 7},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x05}, Ig({7}), 6},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x06}, Ig({7}), 6},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x02, 0x00}, Ig({7, 15}), 18},
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x00, 0x00}, Ig({7, 14, 15}), 3},
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x01, 0x00}, Ig({7, 15}), 4},
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00}, Ig({7, 15}), 4},
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x03, 0x00}, Ig({7, 15}), 5},
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x04, 0x00}, Ig({7, 15}), 5},
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x05, 0x00}, Ig({7, 15}), 10},
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x06, 0x00}, Ig({7, 15}), 10},
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x07, 0x00}, Ig({7, 15}), 11},
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x08, 0x00}, Ig({7, 15}), 11},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x03, 0x00}, Ig({7, 15}), 3},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x04, 0x00}, Ig({7, 15}), 3},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x40, 0x00}, Ig({7, 15}), 4},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x41, 0x00}, Ig({7, 15}), 4},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x50, 0x00}, Ig({7, 15}), 5},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x51, 0x00}, Ig({7, 15}), 5},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x60, 0x00}, Ig({7, 15}), 10},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x61, 0x00}, Ig({7, 15}), 10},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x62, 0x00}, Ig({7, 15}), 11},
    {{0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x63, 0x00}, Ig({7, 15}), 11},
    {{0x0E, 0x04, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00}, Ig({7}), 14},
    {{0x04, 0x01, 0x02, 0x02, 0x71, 0x00, 0x00, 0x00}, Ig({7, 13, 14, 15}), 14},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x00}, Ig({7, 15}), 23},
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21, 0x00}, Ig({7, 15}), 31},
};

// Returns 0 when no row fits. A label ending in 01 02 01 04 after 04 01 02 02 fails the first
// three rows at byte 15 and gets type 7 from the fourth.
int32_t MatchCoding(const uint8_t* label) {
  static constexpr auto head = Dictionary::Prefixed({0x04, 0x01, 0x01, 0x00});  // byte 7 not compared
  for (const CodingRow& row : kCodings) {
    bool ok = true;
    for (int i = 0; i < 16 && ok; ++i) {
      if (row.ignore & (0x8000 >> i)) continue;
      const uint8_t want = i < 8 ? head[i] : row.tail[i - 8];
      ok = label[i] == want;
    }
    if (ok) return row.type;
  }
  return 0;
}

}  // namespace

// Returns whether the coding was recognised. The size fields are filled in either way, but the
// aspect is written only if the descriptor has one, so the caller's value stays otherwise.
bool ReadPictureDescriptor(const uint8_t* value, uint64_t length, int videoSystem, CDCIVideoInfo& info) {
  uint32_t storedW = 0, storedH = 0, displayW = 0, displayH = 0, bitRate = 0;
  bool haveAspect = false, haveRate = false;
  int32_t type = 0;
  ForEachItem(value, length, [&](uint16_t tag, const uint8_t* v, uint64_t n) {
    switch (tag) {
      case 0x3201:
        if (n >= 16) type = MatchCoding(v);
        break;
      case 0x3202:
        if (n >= 4) storedH = Be32(v);
        break;
      case 0x3203:
        if (n >= 4) storedW = Be32(v);
        break;
      case 0x3208:
        if (n >= 4) displayH = Be32(v);
        break;
      case 0x3209:
        if (n >= 4) displayW = Be32(v);
        break;
      case 0x8002:
        if (n >= 4) bitRate = Be32(v), haveRate = true;
        break;
      case 0x320E:
        if (n >= 8) {
          // The nearer of 4:3 and 16:9 (a writer may give 4:3 as 295:216).
          info.aspect = qvn::platform::AspectCodeOfDisplayRatio(Be32(v), Be32(v + 4)) == qvn::platform::kAspect4x3 ? 2 : 3;
          haveAspect = true;
        }
        break;
      default:
        break;
    }
    // Stops the walk once everything needed is known. A display size is enough for this, so a
    // stored size that comes later in the set may not be read.
    const bool all = haveAspect && (storedW || displayW) && (storedH || displayH) && type && haveRate;
    return !all;
  });
  info.height = storedH ? storedH : displayH;
  info.width = storedW ? storedW : displayW;
  // Codes above 5 are the ones ResolveTracks gives for bases 50 and 60. Those pictures are whole
  // frames.
  info.singleField = videoSystem > 5 ? 1 : 0;
  // For the other systems the descriptor height is that of one field, so 540 becomes 1080. The
  // size classes below need the full height.
  if (!info.singleField) info.height *= 2;
  if (type == 10 || type == 11 || type == 14) {
    // These three types get class 3 or 4 only, even for a small height.
    info.sizeClass = info.height < 1080 ? 3 : 4;
  } else {
    // With the full height, 512 gives class 1, 608 gives 2, 720 gives 3 and 1080 gives 4.
    info.sizeClass = info.height < 576 ? 1 : info.height < 720 ? 2 : info.height < 1080 ? 3 : 4;
  }
  // Type 18 comes from a row that ignores the last label byte, so the bit rate has to tell the
  // variants apart. A rate of 50000000 gives 8; a rate not listed leaves 18.
  if (type == 18) {
    if (bitRate == 30000000) type = 6;
    else if (bitRate == 40000000) type = 7;
    else if (bitRate == 50000000) type = 8;
  }
  info.videoDataType = type;
  return type != 0;
}

// --------------------------------------------------------- index lookups

uint64_t IndexSegmentUnits(const IndexSegment& segment) {
  // A constant-size segment with duration 0 stands for the whole container.
  if (segment.indexEntries.empty() && segment.editUnitByteCount != 0)
    return segment.indexDuration ? segment.indexDuration : ~uint64_t{0};
  // With entries present their number counts, not the stated duration. A segment with neither
  // entries nor a unit size covers 0 units and so matches nothing.
  return segment.indexEntries.size();
}

// Partitions are tried in queue order and the first match wins. The result points into the
// partition's own map, so it is valid only until that segment is read again or the partition goes
// away.
const IndexSegment* FindIndexSegment(const PartitionQueue& partitions, uint64_t editUnit, uint32_t bodySID) {
  for (const auto& p : partitions) {
    if (!p || p->keyedSegments.empty()) continue;
    // The segment before the first later start is the only candidate. With starts 0 and 250, unit
    // 300 leads to the one at 250 and is its unit 50.
    auto it = p->keyedSegments.upper_bound(editUnit);
    if (it == p->keyedSegments.begin()) continue;
    const IndexSegment& seg = std::prev(it)->second;
    const uint64_t start = seg.indexStartPosition;
    // The start is not after the unit, so the subtraction cannot wrap. Adding the start to the
    // unit count could, as that count may be the largest 64-bit value.
    if (seg.bodySID == bodySID && editUnit - start < IndexSegmentUnits(seg)) return &seg;
  }
  return nullptr;
}

namespace {

// A + B, or false when it does not fit.
bool AddTo(uint64_t& a, uint64_t b) {
  // Checked by subtraction, since the sum itself could wrap. The limit keeps the sum below
  // kNoIndexOffset, which callers return for failure; A is unchanged when it does not fit.
  if (a > kNoIndexOffset - 1 - b) return false;
  a += b;
  return true;
}

// Offset of EDITUNIT's first byte relative to the essence start.
bool UnitBase(const IndexSegment& seg, uint64_t editUnit, uint64_t& out) {
  if (seg.editUnitByteCount != 0) {
    // Tests by division that the product will fit. The product uses the absolute edit unit, so
    // with 1000 bytes per unit, unit 5 is at 5000 whatever the segment's start.
    if (editUnit > (kNoIndexOffset - 1) / seg.editUnitByteCount) return false;
    out = editUnit * seg.editUnitByteCount;
    return true;
  }
  const uint64_t at = editUnit - seg.indexStartPosition;
  // The difference above may have wrapped for a unit before the segment. The first test catches
  // that before the value is used as an index.
  if (editUnit < seg.indexStartPosition || at >= seg.indexEntries.size()) return false;
  out = seg.indexEntries[at].streamOffset;
  return true;
}

}  // namespace

// Gives the position of a whole edit unit, with ESSENCESTART added to the index's relative offset.
// A null segment, as FindIndexSegment returns when nothing matches, gives kNoIndexOffset.
uint64_t IndexEditUnitOffset(const IndexSegment* segment, uint64_t editUnit, uint64_t essenceStart) {
  uint64_t off = 0;
  if (!segment || !UnitBase(*segment, editUnit, off) || !AddTo(off, essenceStart)) return kNoIndexOffset;
  return off;
}

// Finds one element inside an edit unit by adding up unit offset, essence start, slice offset and
// element delta. With 1000, 500, 200 and 30 the result is 1730.
uint64_t IndexElementOffset(const IndexSegment* segment, uint64_t editUnit, uint32_t deltaIndex, uint64_t essenceStart) {
  if (!segment || deltaIndex >= segment->deltaEntries.size()) return kNoIndexOffset;
  const DeltaEntry& delta = segment->deltaEntries[deltaIndex];
  uint64_t off = 0;
  if (!UnitBase(*segment, editUnit, off) || !AddTo(off, essenceStart)) return kNoIndexOffset;
  // Slice 0 starts with the edit unit and has no stored offset, so slice 1 uses sliceOffsets[0].
  // With a constant unit size there are no entries to consult and the delta alone is added.
  if (segment->editUnitByteCount == 0 && delta.slice != 0) {
    // UnitBase has succeeded for this unit, so the index is known to lie inside the entries.
    const IndexEntry& e = segment->indexEntries[editUnit - segment->indexStartPosition];
    if (delta.slice > e.sliceOffsets.size() || !AddTo(off, e.sliceOffsets[delta.slice - 1u])) return kNoIndexOffset;
  }
  if (!AddTo(off, delta.elementDelta)) return kNoIndexOffset;
  return off;
}

}  // namespace Vrk_Mxf
