#pragma once

// The MXF structures the readers build while parsing a file, and the parsers
// that fill them from bytes in memory. Every count and length read from the
// bytes is checked against what is present before it sizes a loop.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vrk_Mxf {

using Key = std::array<uint8_t, 16>;
using Umid = std::array<uint8_t, 32>;

// Length returned for a BER length that cannot be read.
inline constexpr uint64_t kBadLength = ~uint64_t(0);

namespace Keys {
extern const Key HeaderPartitionPack;       // status byte 14 free
extern const Key BodyPartitionClosedComplete;
extern const Key FooterPartitionClosedComplete;
extern const Key RandomIndexPack;
extern const Key PrimerPack;
extern const Key IndexTableSegment;
extern const Key MaterialPackage;
extern const Key SourcePackage;
extern const Key TimelineTrack;
extern const Key Sequence;
extern const Key TimecodeComponent;
extern const Key SourceClip;
extern const Key EssenceContainerData;
extern const Key CDCIDescriptor;
extern const Key Mpeg2VideoDescriptor;
extern const Key GenericSoundDescriptor;
extern const Key AES3Descriptor;
extern const Key WaveDescriptor;
extern const Key SpecialSet;
}  // namespace Keys

// Key tests on 16 bytes.
bool IsHeaderPartitionKey(const uint8_t* k);   // 14 bytes and byte 15 == 0
bool IsPartitionPackKey(const uint8_t* k);     // 13 bytes
bool IsFooterPartitionKey(const uint8_t* k);   // 14 bytes, any status
bool IsClosedCompleteFooterKey(const uint8_t* k);  // 15 bytes
bool IsFillKey(const uint8_t* k);              // registry version 01 or 02
bool IsEssenceElementKey(const uint8_t* k);    // 11 bytes of the generic container
bool KeyEquals(const uint8_t* k, const Key& key);

// A BER length at CURSOR; advances CURSOR and REMAINING by every byte
// consumed. kBadLength when REMAINING is 0, the length bytes exceed it, or
// the length needs more than 8 bytes.
uint64_t ReadBerLengthAt(const uint8_t*& cursor, uint64_t& remaining);
// Calls FN(key, value, length) for each whole KLV item of DATA in order;
// stops at the first item whose length is bad or runs past the end.
void ForEachKlvItem(const uint8_t* data, uint64_t size,
                    const std::function<void(const uint8_t* key, const uint8_t* value, uint64_t length)>& fn);
// Walks KLV items to the one with KEY; leaves CURSOR after its key.
bool FindSetByKey(const uint8_t* key, const uint8_t*& cursor, uint64_t& remaining);

// Property codes of the local-tag map.
enum PropertyCode : int {
  kPropAspectRatio = 1,
  kPropStoredWidth = 2,
  kPropStoredHeight = 3,
  kPropDisplayWidth = 4,
  kPropDisplayHeight = 5,
  kPropPictureEssenceCoding = 6,
  kPropInstanceUID = 7,
  kPropTracks = 8,
  kPropPackageUID = 9,
  kPropPackageName = 10,
  kPropLinkedPackageUID = 11,
  kPropBodySID = 12,
  kPropSequence = 13,
  kPropEditRate = 14,
  kPropOrigin = 15,
  kPropStructuralComponents = 16,
  kPropDataDefinition = 17,
  kPropDuration = 18,
  kPropStartTimecode = 19,
  kPropRoundedTimecodeBase = 20,
  kPropDropFrame = 21,
  kPropSourcePackageID = 22,
  kPropStartPosition = 23,
};

// Property code to local tag; reset to the static tags for every partition.
class LocalTags {
 public:
  LocalTags() { Reset(); }
  void Reset();
  void Set(int code, uint16_t tag);
  // 0 when the tag is not in the map.
  int CodeOf(uint16_t tag) const;
  uint16_t TagOf(int code) const;

 private:
  // Ordered by code. The codes are those of the labels the reader knows, a
  // few dozen at most: a flat table costs a partition one allocation where
  // a tree cost one per entry.
  std::vector<std::pair<int, uint16_t>> m_tags;
};

struct IndexEntry {
  int8_t temporalOffset = 0;
  int8_t keyFrameOffset = 0;
  uint8_t flags = 0;
  uint64_t streamOffset = 0;
  std::vector<uint32_t> sliceOffsets;
};

struct DeltaEntry {
  uint8_t slice = 0;
  uint32_t elementDelta = 0;
};

struct IndexSegment {
  uint64_t indexStartPosition = 0;
  uint32_t bodySID = 0;
  uint32_t editUnitByteCount = 0;
  uint8_t sliceCount = 0;
  std::vector<DeltaEntry> deltaEntries;
  std::vector<IndexEntry> indexEntries;
  // IndexDuration as stored; a constant-size segment covers this many units.
  uint64_t indexDuration = 0;
};

// At most this many index entries are kept from one segment.
inline constexpr uint32_t kMaxIndexEntries = 1u << 24;

class CMXFPartition {
 public:
  CMXFPartition() = default;
  CMXFPartition(const CMXFPartition&) = default;
  CMXFPartition& operator=(const CMXFPartition&) = default;
  virtual ~CMXFPartition() = default;

  // Decodes a partition pack value; offsets are shifted by RUNIN. False when
  // the value is shorter than the fixed fields.
  bool ReadPackValues(const uint8_t* value, uint64_t length, uint32_t runIn);
  void ResetLocalTags() { localTags.Reset(); }
  void ReadPrimerPack(const uint8_t* value, uint64_t length);
  int CodeOfTag(uint16_t tag) const { return localTags.CodeOf(tag); }
  void ReadIndexSegment(const uint8_t* value, uint64_t length);
  void ReadKeyedIndexSegment(const uint8_t* value, uint64_t length);

  Key packKey{};
  uint32_t packLength = 0;
  uint32_t kagSize = 0;
  uint64_t packOffset = 0;
  uint64_t thisPartition = 0;
  uint64_t previousPartition = 0;
  uint64_t endOffset = 0;
  uint64_t footerPartition = 0;
  uint64_t headerByteCount = 0;
  uint64_t indexByteCount = 0;
  uint64_t metadataStart = 0;
  // The generic segment.
  uint64_t indexStartPosition = 0;
  uint64_t indexDuration = 0;
  uint32_t editUnitByteCount = 0;
  std::vector<DeltaEntry> deltaEntries;
  std::vector<IndexEntry> indexEntries;
  bool hasGenericSegment = false;
  std::map<uint64_t, IndexSegment> keyedSegments;
  std::array<uint8_t, 4> operationalPattern{};
  uint32_t bodySID = 0;
  std::vector<Key> essenceContainers;  // last first
  LocalTags localTags;
};

class CMXFSequence;
class CMXFPackage;

class CMXFSourceClip {
 public:
  Key instanceUID{};
  uint8_t kind = 255;  // 1 timecode, 2 picture, 3 sound, 4 data
  int64_t start = 0;
  int64_t duration = 0;
  uint32_t videoSystem = 0;
  bool dropFrame = false;
  Umid sourcePackageID{};
  uint32_t bodySID = ~0u;
  CMXFSequence* sequence = nullptr;
};

class CMXFSequence {
 public:
  Key instanceUID{};
  std::vector<std::unique_ptr<CMXFSourceClip>> components;
  class CMXFTrack* track = nullptr;
};

class CMXFTrack {
 public:
  Key instanceUID{};
  std::unique_ptr<CMXFSequence> sequence;
  double editRate = -1;
  int64_t origin = 0;
};

class CMXFPackage {
 public:
  CMXFPackage() = default;
  CMXFPackage(CMXFPackage&&) = default;
  CMXFPackage& operator=(CMXFPackage&&) = default;
  virtual ~CMXFPackage() = default;

  // Reads a package set's value: instance UID, package UID, name and the
  // tracks of its Tracks batch (in batch order).
  void ReadPackageSet(const uint8_t* value, uint64_t length, const LocalTags& tags);
  // Fills tracks, sequences and components from the whole header metadata:
  // 0, or -1 for a source clip without start position (see the source).
  int ResolveTracks(const uint8_t* metadata, uint64_t length, const LocalTags& tags);

  Key instanceUID{};
  Umid packageUID{};
  std::u16string name;
  std::vector<std::unique_ptr<CMXFTrack>> tracks;
  std::vector<CMXFSequence*> sequences;
  std::vector<CMXFSourceClip*> components;
};

struct CDCIVideoInfo {
  int32_t videoDataType = 0;
  uint32_t sizeClass = 0;  // 1 below 576 lines, 2 below 720, 3 below 1080, 4 otherwise
  uint8_t aspect = 0;      // 2 4:3, 3 otherwise
  uint8_t singleField = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Reads a picture descriptor's value into INFO for a file of VIDEOSYSTEM:
// false when no picture coding was recognised.
bool ReadPictureDescriptor(const uint8_t* value, uint64_t length, int videoSystem, CDCIVideoInfo& info);

// Calls FN(tag, value, length) for each local set item that fits in the bytes.
template <class Fn>
void ForEachItem(const uint8_t* value, uint64_t length, Fn&& fn) {
  uint64_t at = 0;
  while (length - at >= 4) {
    const uint16_t tag = static_cast<uint16_t>((value[at] << 8) | value[at + 1]);
    const uint16_t len = static_cast<uint16_t>((value[at + 2] << 8) | value[at + 3]);
    at += 4;
    if (len > length - at) return;
    if (!fn(tag, value + at, static_cast<uint64_t>(len))) return;
    at += len;
  }
}

// ------------------------------------------------------------ index lookups

inline constexpr uint64_t kNoIndexOffset = ~uint64_t{0};

using PartitionQueue = std::deque<std::shared_ptr<CMXFPartition>>;

// Edit units a keyed segment covers: its entries, or for a constant-size
// segment without entries its duration (0: every unit).
uint64_t IndexSegmentUnits(const IndexSegment& segment);

// The first partition, in order, whose keyed segment starting last at or
// before EDITUNIT belongs to BODYSID and covers EDITUNIT; null without one.
const IndexSegment* FindIndexSegment(const PartitionQueue& partitions, uint64_t editUnit, uint32_t bodySID);

// Byte offset of EDITUNIT in the file, or kNoIndexOffset.
uint64_t IndexEditUnitOffset(const IndexSegment* segment, uint64_t editUnit, uint64_t essenceStart);

// Byte offset of the element DELTAINDEX of EDITUNIT, or kNoIndexOffset.
uint64_t IndexElementOffset(const IndexSegment* segment, uint64_t editUnit, uint32_t deltaIndex, uint64_t essenceStart);

}  // namespace Vrk_Mxf
