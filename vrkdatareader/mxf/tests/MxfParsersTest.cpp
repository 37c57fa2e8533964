// The MXF parsers on built bytes and on ffmpeg-made files.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/testsupport.h"
#include "vrkdatareader/mxf/tests/MxfBuilder.h"
#include "platform/mxf/MxfModel.h"

namespace {

using namespace mxftest;
using namespace Vrk_Mxf;

// The reader advances the cursor and reduces the remaining count together. In the bad cases it
// takes at most the first byte: 0x83 with two bytes behind it consumes 1, and 0x89 asks for nine
// bytes, more than a 64-bit length can hold. With nothing remaining it consumes nothing. A lone
// 0x80 reads as length 0.
TEST(MxfBer, ShortAndLongFormsAndBadLengths) {
  struct Case {
    Bytes bytes;
    uint64_t remaining;
    uint64_t length;
    uint64_t consumed;
  } cases[] = {
      {{0x05}, 1, 5, 1},
      {{0x7F, 0xAA}, 2, 0x7F, 1},
      {{0x83, 0x01, 0x02, 0x03}, 4, 0x010203, 4},
      {{0x84, 0x00, 0x10, 0x00, 0x01}, 5, 0x100001, 5},
      {{0x80}, 1, 0, 1},
      {{0x88, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 0x0102030405060708ull, 9},
      {{0x83, 0x01, 0x02}, 3, kBadLength, 1},  // length bytes missing
      {{0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 10, kBadLength, 1},
      {{0x05}, 0, kBadLength, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const uint8_t* cursor = cases[i].bytes.data();
    uint64_t remaining = cases[i].remaining;
    EXPECT_EQ(ReadBerLengthAt(cursor, remaining), cases[i].length);
    EXPECT_EQ(static_cast<uint64_t>(cursor - cases[i].bytes.data()), cases[i].consumed);
    EXPECT_EQ(remaining, cases[i].remaining - cases[i].consumed);
  }
}

TEST(MxfKeys, MatchRules) {
  Key header = Keys::HeaderPartitionPack;
  EXPECT_TRUE(IsHeaderPartitionKey(header.data()));
  header[14] = 0x01;  // open incomplete: the status is free
  EXPECT_TRUE(IsHeaderPartitionKey(header.data()));
  header[15] = 0x01;
  EXPECT_FALSE(IsHeaderPartitionKey(header.data()));
  EXPECT_TRUE(IsPartitionPackKey(Keys::BodyPartitionClosedComplete.data()));
  Key footer = Keys::FooterPartitionClosedComplete;
  EXPECT_TRUE(IsFooterPartitionKey(footer.data()));
  EXPECT_TRUE(IsClosedCompleteFooterKey(footer.data()));
  // Any status still makes a footer key, but the closed and complete test asks for 0x04 in this
  // byte.
  footer[14] = 0x02;
  EXPECT_TRUE(IsFooterPartitionKey(footer.data()));
  EXPECT_FALSE(IsClosedCompleteFooterKey(footer.data()));
  EXPECT_FALSE(IsFooterPartitionKey(Keys::HeaderPartitionPack.data()));
  // Byte 7 is the version of the label. Fill items are written with version 1 or 2, and both have
  // to match; 3 does not.
  uint8_t fill[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
  EXPECT_TRUE(IsFillKey(fill));
  fill[7] = 2;
  EXPECT_TRUE(IsFillKey(fill));
  fill[7] = 3;
  EXPECT_FALSE(IsFillKey(fill));
}

TEST(MxfFindSet, SkipsOtherItemsAndStopsOnOverlongValues) {
  Bytes fillKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
  Bytes data(fillKey);
  // The length is written as 0x83 and three bytes, so the fill item is 16 + 4 + 3 = 23 bytes long.
  Append(data, Ber(3, 3));
  Append(data, Bytes{1, 2, 3});
  Append(data, Klv(Keys::SourceClip, {9, 9}));
  const uint8_t* cursor = data.data();
  uint64_t remaining = data.size();
  ASSERT_TRUE(FindSetByKey(Keys::SourceClip.data(), cursor, remaining));
  // The search stops behind the key of the set it found, at the length field, so the caller reads
  // the length next with the same cursor.
  EXPECT_EQ(cursor, data.data() + 20 + 3 + 16);
  EXPECT_EQ(ReadBerLengthAt(cursor, remaining), 2u);

  cursor = data.data();
  remaining = data.size();
  EXPECT_FALSE(FindSetByKey(Keys::Sequence.data(), cursor, remaining));

  Bytes bad = Klv(Keys::TimelineTrack, {1, 2, 3});
  // Byte 19 is the third of the four length bytes, so the item claims 0x4003 = 16387 bytes where 3
  // are present. Stepping over it would leave the buffer, so the search gives up and clears both
  // the cursor and the remaining count.
  bad[19] = 0x40;  // claims more than present
  cursor = bad.data();
  remaining = bad.size();
  EXPECT_FALSE(FindSetByKey(Keys::Sequence.data(), cursor, remaining));
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(remaining, 0u);
}

TEST(MxfPartition, PackValuesWithRunIn) {
  Pack p;
  p.kag = 512;
  p.thisPartition = 1000;
  p.previous = 10;
  p.footer = 0;
  p.headerBytes = 4096;
  p.indexBytes = 77;
  p.bodySID = 1;
  p.op12 = 0x10;
  p.op13 = 0x02;
  p.containers = {Uid(1), Uid(2)};
  CMXFPartition part;
  const Bytes v = PackValue(p);
  // A run-in of 8 is added to the partition offsets: 1000 becomes 1008 and 10 becomes 18. The byte
  // counts are sizes, not positions, and stay as written.
  ASSERT_TRUE(part.ReadPackValues(v.data(), v.size(), 8));
  EXPECT_EQ(part.kagSize, 512u);
  EXPECT_EQ(part.thisPartition, 1008u);
  EXPECT_EQ(part.previousPartition, 18u);
  EXPECT_EQ(part.footerPartition, 0u);  // absent stays absent
  EXPECT_EQ(part.headerByteCount, 4096u);
  EXPECT_EQ(part.indexByteCount, 77u);
  EXPECT_EQ(part.bodySID, 1u);
  EXPECT_EQ(part.operationalPattern[0], 0x10);
  EXPECT_EQ(part.operationalPattern[1], 0x02);
  ASSERT_EQ(part.essenceContainers.size(), 2u);
  EXPECT_EQ(part.essenceContainers[0], Uid(2));  // last first

  p.footer = 5000;
  const Bytes w = PackValue(p);
  ASSERT_TRUE(part.ReadPackValues(w.data(), w.size(), 8));
  EXPECT_EQ(part.footerPartition, 5008u);
  // The fixed fields need 88 bytes, so 87 are refused.
  EXPECT_FALSE(part.ReadPackValues(w.data(), 87, 0));

  // A batch count beyond the bytes present reads what is there.
  Bytes big = PackValue(p);
  // Byte 80 is the top byte of the container count, which now claims 0x7F000002 labels. The
  // partition has been filled before, so the size of 2 also shows that each read replaces the list
  // instead of adding to it.
  big[80] = 0x7F;
  ASSERT_TRUE(part.ReadPackValues(big.data(), big.size(), 0));
  EXPECT_EQ(part.essenceContainers.size(), 2u);
}

const Key kInstanceUidLabel = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                               0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00};

// Tags from 0x8000 up are assigned by the primer of a file. Once a dynamic tag is bound to a known
// property, the static tag of that property gives 0, as does a dynamic tag whose label is not
// known.
TEST(MxfPartition, PrimerDynamicTagsReplaceStaticOnes) {
  CMXFPartition part;
  EXPECT_EQ(part.CodeOfTag(0x3C0A), kPropInstanceUID);
  const Bytes primer = PrimerValue({{0x3C0A, kInstanceUidLabel},  // static entries are ignored
                                    {0x8001, kInstanceUidLabel},
                                    {0x8002, Uid(7)}});
  part.ReadPrimerPack(primer.data(), primer.size());
  EXPECT_EQ(part.CodeOfTag(0x8001), kPropInstanceUID);
  EXPECT_EQ(part.CodeOfTag(0x3C0A), 0);
  EXPECT_EQ(part.CodeOfTag(0x8002), 0);
  Bytes lying = primer;
  // Byte 3 is the low byte of the entry count, so 200 entries are claimed and three are present.
  lying[3] = 200;  // count beyond the entries present
  // The reset drops the mapping of the first read. Without it, the check on 0x8001 would pass even
  // if the second primer were ignored.
  part.ResetLocalTags();
  part.ReadPrimerPack(lying.data(), lying.size());
  EXPECT_EQ(part.CodeOfTag(0x8001), kPropInstanceUID);
  part.ResetLocalTags();
  EXPECT_EQ(part.CodeOfTag(0x3C0A), kPropInstanceUID);
}

// The registered labels, spelled out: a primer that moves one of these
// properties to a dynamic tag is followed.
TEST(MxfPartition, PrimerFollowsTheRegisteredLabelOfEachProperty) {
  const struct {
    int code;
    Key label;
  } cases[] = {
      {kPropAspectRatio, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00}},
      {kPropStoredWidth, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x04, 0x01, 0x05, 0x02, 0x02, 0x00, 0x00, 0x00}},
      {kPropPackageName, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x03, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}},
      {kPropStartTimecode, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00, 0x00}},
      {kPropBodySID, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x04, 0x01, 0x03, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    // A new partition for each row keeps the tag 0x8010 from carrying over the property of the row
    // before.
    CMXFPartition part;
    const Bytes primer = PrimerValue({{0x8010, c.label}});
    part.ReadPrimerPack(primer.data(), primer.size());
    EXPECT_EQ(part.CodeOfTag(0x8010), c.code) << "property " << c.code;
  }
}

// The segment has one delta entry of 6 bytes: position byte, slice byte and 32-bit delta. Its
// duration is fixed at 3 and its BodySID at 1, whatever entries are passed in.
Bytes Segment(uint64_t start, const Bytes& entries, uint8_t slices = 0, uint32_t eubc = 0) {
  Bytes deltas;
  Put32(deltas, 1);
  Put32(deltas, 6);
  deltas.push_back(0);
  deltas.push_back(0);
  Put32(deltas, 0);
  return LocalSet({{0x3F0C, Be64(start)},
                   {0x3F0D, Be64(3)},
                   {0x3F05, Be32(eubc)},
                   {0x3F07, Be32(1)},
                   {0x3F08, Bytes{slices}},
                   {0x3F09, deltas},
                   {0x3F0A, entries}});
}

TEST(MxfIndex, FieldPairsFoldIntoOneEntryPerFrame) {
  CMXFPartition part;
  // Each frame is entered twice, once per field, with offsets counted in fields. Folding keeps one
  // entry per pair and halves the offsets into frames: 4 becomes 2, -2 becomes -1 and -4 becomes
  // -2.
  const Bytes seg = Segment(0, IndexEntries({{4, -2, 0x80, 0}, {4, -2, 0x80, 0}, {2, -4, 0, 900}, {2, -4, 0, 900}}));
  part.ReadIndexSegment(seg.data(), seg.size());
  ASSERT_EQ(part.indexEntries.size(), 2u);
  EXPECT_EQ(part.indexEntries[0].temporalOffset, 2);
  EXPECT_EQ(part.indexEntries[0].keyFrameOffset, -1);
  EXPECT_EQ(part.indexEntries[1].streamOffset, 900u);
  EXPECT_EQ(part.indexEntries[1].keyFrameOffset, -2);
  // The duration is taken as the segment states it, not from the two entries that remain.
  EXPECT_EQ(part.indexDuration, 3u);
  ASSERT_EQ(part.deltaEntries.size(), 1u);
}

TEST(MxfIndex, RepeatedSegmentReplacesAndNewOneAppends) {
  CMXFPartition part;
  const Bytes a = Segment(0, IndexEntries({{0, 0, 0x80, 0}, {0, 0, 0, 100}}));
  part.ReadIndexSegment(a.data(), a.size());
  part.ReadIndexSegment(a.data(), a.size());  // same start: replaces
  EXPECT_EQ(part.indexEntries.size(), 2u);
  EXPECT_EQ(part.deltaEntries.size(), 1u);
  // This segment starts at unit 2, right after the two entries already held, so its entry becomes
  // number 2. It also has one slice, in both the entry length and the slice count.
  const Bytes b = Segment(2, IndexEntries({{0, 0, 0x80, 200}}, 1), 1);
  part.ReadIndexSegment(b.data(), b.size());
  ASSERT_EQ(part.indexEntries.size(), 3u);
  EXPECT_EQ(part.indexStartPosition, 2u);
  // The slice count of the segment gives each entry its slice offsets.
  ASSERT_EQ(part.indexEntries[2].sliceOffsets.size(), 1u);
  // `IndexEntries` writes 100 as the offset of the first slice.
  EXPECT_EQ(part.indexEntries[2].sliceOffsets[0], 100u);

  part.ReadKeyedIndexSegment(a.data(), a.size());
  part.ReadKeyedIndexSegment(b.data(), b.size());
  const Bytes c = Segment(2, IndexEntries({{0, 0, 0x80, 300}, {0, 0, 0, 400}, {0, 0, 0, 500}}), 0, 1234);
  // Keyed segments are held by start position. The third one starts at 2 like the second and
  // replaces it, so two segments remain, and the subscript 2 below is a start position, not a
  // place in a list.
  part.ReadKeyedIndexSegment(c.data(), c.size());
  ASSERT_EQ(part.keyedSegments.size(), 2u);
  EXPECT_EQ(part.keyedSegments[2].indexEntries.size(), 3u);
  EXPECT_EQ(part.keyedSegments[2].editUnitByteCount, 1234u);
  EXPECT_EQ(part.keyedSegments[2].bodySID, 1u);
}

TEST(MxfIndex, CountsBeyondTheBytesAreCut) {
  CMXFPartition part;
  Bytes entries = IndexEntries({{0, 0, 0, 1}, {0, 0, 0, 2}});
  entries[0] = 0x10;  // 0x10000002 entries claimed
  Bytes seg = Segment(0, entries);
  part.ReadIndexSegment(seg.data(), seg.size());
  EXPECT_EQ(part.indexEntries.size(), 2u);
  // An entry length too small for the slices reads nothing.
  Bytes small = IndexEntries({{0, 0, 0, 1}});
  // Byte 7 is the low byte of the entry length. An entry needs at least 11 bytes even without
  // slices, so with 5 the fields of one entry would run into the next.
  small[7] = 5;
  seg = Segment(0, small);
  CMXFPartition other;
  other.ReadIndexSegment(seg.data(), seg.size());
  EXPECT_TRUE(other.indexEntries.empty());
}

// A keyed segment with explicit deltas (slice, element delta) and BodySID.
Bytes LookupSegment(uint64_t start, uint64_t duration, const Bytes& entries, uint8_t slices, uint32_t eubc,
                    uint32_t bodySID, std::initializer_list<std::pair<uint8_t, uint32_t>> deltas) {
  // Each pair is written as a zero position byte, the slice number and the 32-bit delta, 6 bytes
  // in all. The order of the pairs is the delta index that the lookups use.
  Bytes d;
  Put32(d, uint32_t(deltas.size()));
  Put32(d, 6);
  for (const auto& [slice, delta] : deltas) {
    d.push_back(0);
    d.push_back(slice);
    Put32(d, delta);
  }
  return LocalSet({{0x3F0C, Be64(start)},
                   {0x3F0D, Be64(duration)},
                   {0x3F05, Be32(eubc)},
                   {0x3F07, Be32(bodySID)},
                   {0x3F08, Bytes{slices}},
                   {0x3F09, d},
                   {0x3F0A, entries}});
}

TEST(MxfIndexLookup, SegmentsOffsetsAndElementsAsATable) {
  auto keyed = [](CMXFPartition& p, const Bytes& seg) { p.ReadKeyedIndexSegment(seg.data(), seg.size()); };
  // Three partitions are used because the lookup works on the whole queue: the segment that covers
  // a unit may lie in any of them.
  auto header = std::make_shared<CMXFPartition>();
  auto body = std::make_shared<CMXFPartition>();
  auto footer = std::make_shared<CMXFPartition>();
  // Header: units 0..1 of body 1, each written once per field (paired
  // entries fold to one per frame), with one slice.
  keyed(*header, LookupSegment(0, 2, IndexEntries({{0, 0, 0x80, 0}, {0, 0, 0x80, 0}, {0, 0, 0, 5000},
                                                   {0, 0, 0, 5000}}, 1),
                               1, 0, 1, {{0, 0}, {0, 300}, {1, 20}}));
  // Body: a first copy of units 2..3, then the same start again (repeated:
  // the later one holds), and body 2's own segment.
  keyed(*body, LookupSegment(2, 2, IndexEntries({{0, 0, 0, 1}, {0, 0, 0, 2}}), 0, 0, 1, {{0, 0}}));
  // The duration grows from 2 to 3 units and the offsets change with it, so units 2 and 4 below
  // tell which copy was kept.
  keyed(*body, LookupSegment(2, 3, IndexEntries({{0, 0, 0, 9000}, {0, 0, 0, 12000}, {0, 0, 0, 15000}}), 0, 0, 1,
                             {{0, 0}, {0, 700}}));
  keyed(*body, LookupSegment(0, 4, IndexEntries({{0, 0, 0, 50}, {0, 0, 0, 60}, {0, 0, 0, 70}, {0, 0, 0, 80}}), 0, 0,
                             2, {{0, 0}}));
  // Footer: constant-size units of body 3, no entries.
  keyed(*footer, LookupSegment(0, 10, Bytes{0, 0, 0, 0, 0, 0, 0, 11}, 0, 4000, 3, {{0, 0}, {0, 3900}}));
  // Another constant-size body whose duration 0 stands for every unit.
  keyed(*footer, LookupSegment(1000, 0, Bytes{0, 0, 0, 0, 0, 0, 0, 11}, 0, 10, 4, {{0, 0}}));
  const PartitionQueue queue{header, body, footer};

  const uint64_t none = kNoIndexOffset;
  struct Case {
    uint64_t unit;
    uint32_t bodySID;
    uint32_t delta;
    uint64_t unitOffset, elementOffset;  // essence start 1000
  };
  const Case cases[] = {
      {0, 1, 1, 1000, 1300},            // header, plain delta
      {1, 1, 2, 6000, 6000 + 100 + 20},  // slice 1's offset (100) + delta
      {1, 1, 3, 6000, none},            // delta index beyond the deltas
      {2, 1, 1, 10000, 10700},          // the repeated segment replaced the first
      {4, 1, 0, 16000, 16000},          // covered only by the longer copy
      {5, 1, 0, none, none},            // past every segment of body 1
      {1, 2, 0, 1060, 1060},            // body 2 beside body 1 in one partition
      {9, 3, 1, 37000, 40900},          // constant size: unit x count + start
      {10, 3, 0, none, none},           // past the constant-size duration
      {0, 5, 0, none, none},            // unknown body
      {999, 4, 0, none, none},          // before that body's segment
      {5000000, 4, 0, 50001000, 50001000},  // duration 0: no end
  };
  // Unit offsets are the entry's stream offset plus the essence start: unit 4 is entry 4 - 2 = 2
  // of its segment, 15000 + 1000. With a constant size it is unit 9 x 4000 + 1000 = 37000, and the
  // element adds 3900. The unit is multiplied as it is, without taking off the segment's start, so
  // unit 5000000 of body 4 gives 50000000 + 1000.
  for (const Case& c : cases) {
    const IndexSegment* seg = FindIndexSegment(queue, c.unit, c.bodySID);
    EXPECT_EQ(seg != nullptr, c.unitOffset != none) << c.unit << "/" << c.bodySID;
    if (seg) {
      EXPECT_EQ(seg->bodySID, c.bodySID);
    }
    // The segment may be null here. Both offset functions then give `kNoIndexOffset`, so a caller
    // can pass on a failed lookup without testing it first.
    EXPECT_EQ(IndexEditUnitOffset(seg, c.unit, 1000), c.unitOffset) << c.unit << "/" << c.bodySID;
    EXPECT_EQ(IndexElementOffset(seg, c.unit, c.delta, 1000), c.elementOffset) << c.unit << "/" << c.bodySID;
  }
  // Body 2's segment lies in the body partition, after body 1's: asked for
  // body 2 at unit 2, the body partition's latest start (2) is body 1's, so
  // the footer, which has no body 2 segment, is tried next.
  EXPECT_EQ(FindIndexSegment(queue, 2, 2), nullptr);
  // A slice number beyond the entry's slices and an offset sum that would
  // wrap are refused.
  auto wide = std::make_shared<CMXFPartition>();
  // Delta 0 names slice 2 although the entry has no slices. The entry's offset is 10 below the
  // largest 64-bit value, so adding an essence start of 100 would wrap to a small offset that
  // looks valid.
  keyed(*wide, LookupSegment(0, 1, IndexEntries({{0, 0, 0, ~uint64_t{0} - 10}}), 0, 0, 1, {{2, 0}, {0, 5}}));
  const IndexSegment* seg = FindIndexSegment({wide}, 0, 1);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(IndexElementOffset(seg, 0, 0, 0), none);
  EXPECT_EQ(IndexEditUnitOffset(seg, 0, 100), none);
  EXPECT_EQ(IndexEditUnitOffset(nullptr, 0, 0), none);
}

// The name is written as 16-bit big-endian characters, and the reference batch points to the track
// sets by the instance UIDs 2 and 3.
Bytes PackageSet() {
  Bytes name;
  for (char c : std::string("clip")) Put16(name, uint16_t(c));
  Bytes umid(32, 0x11);
  return LocalSet({{0x3C0A, KeyBytes(Uid(1))}, {0x4401, umid}, {0x4402, name}, {0x4403, RefBatch({Uid(2), Uid(3)})}});
}

// The edit rate is a rational, numerator first. `seq` is the instance UID of the sequence the
// track refers to, which is how the resolver gets from one set to the next.
Bytes TrackSet(uint8_t track, uint8_t seq, uint32_t num, uint32_t den) {
  Bytes rate = Be32(num);
  Append(rate, Be32(den));
  return LocalSet({{0x3C0A, KeyBytes(Uid(track))}, {0x4803, KeyBytes(Uid(seq))}, {0x4B01, rate}, {0x4B02, Be64(0)}});
}

// The sets form a chain by instance UID: the package refers to tracks 2 and 3, these to sequences
// 4 and 5, and these to components 6 and 7. A wrong UID in any set would break the chain from
// there on.
TEST(MxfPackage, ResolvesTracksSequencesAndComponents) {
  Bytes md;
  Append(md, Klv(Keys::SourcePackage, PackageSet()));
  Append(md, Klv(Keys::TimelineTrack, TrackSet(2, 4, 25, 1)));
  Append(md, Klv(Keys::TimelineTrack, TrackSet(3, 5, 30000, 1001)));
  Append(md, Klv(Keys::Sequence, LocalSet({{0x3C0A, KeyBytes(Uid(4))}, {0x1001, RefBatch({Uid(6)})}})));
  Append(md, Klv(Keys::Sequence, LocalSet({{0x3C0A, KeyBytes(Uid(5))}, {0x1001, RefBatch({Uid(7)})}})));
  Append(md, Klv(Keys::TimecodeComponent, LocalSet({{0x3C0A, KeyBytes(Uid(6))},
                                                    {0x0201, DataDef(0x01, 0x01)},
                                                    {0x0202, Be64(100)},
                                                    {0x1501, Be64(90000)},
                                                    {0x1502, Be16(25)},
                                                    {0x1503, Bytes{1}}})));
  Bytes source(32, 0x22);
  Append(md, Klv(Keys::SourceClip, LocalSet({{0x3C0A, KeyBytes(Uid(7))},
                                             {0x0201, DataDef(0x02, 0x01)},
                                             {0x0202, Be64(100)},
                                             {0x1101, source},
                                             {0x1201, Be64(0)}})));
  LocalTags tags;
  CMXFPackage pkg;
  const uint8_t* cursor = md.data();
  uint64_t remaining = md.size();
  // The order matters: the search leaves the cursor at the length, reading the length moves it to
  // the value, and the package reader then gets the value alone.
  ASSERT_TRUE(FindSetByKey(Keys::SourcePackage.data(), cursor, remaining));
  const uint64_t len = ReadBerLengthAt(cursor, remaining);
  pkg.ReadPackageSet(cursor, len, tags);
  EXPECT_EQ(pkg.instanceUID, Uid(1));
  EXPECT_EQ(pkg.name, u"clip");
  EXPECT_EQ(pkg.packageUID[31], 0x11);
  ASSERT_EQ(pkg.tracks.size(), 2u);

  // The package set only names its tracks. Resolving gets the whole metadata, not the rest behind
  // the cursor, because the sets it refers to are looked up there.
  ASSERT_EQ(pkg.ResolveTracks(md.data(), md.size(), tags), 0);
  ASSERT_EQ(pkg.sequences.size(), 2u);
  EXPECT_DOUBLE_EQ(pkg.tracks[0]->editRate, 25.0);
  // 30000/1001 is about 29.97003, so the tolerance accepts both the exact quotient and a rate cut
  // to 29.97.
  EXPECT_NEAR(pkg.tracks[1]->editRate, 29.97, 0.001);
  ASSERT_EQ(pkg.components.size(), 2u);
  const CMXFSourceClip& tc = *pkg.components[0];
  // The kind follows the data definition label: bytes 01 01 give 1, timecode, and 02 01 give 2,
  // picture.
  EXPECT_EQ(tc.kind, 1);
  EXPECT_EQ(tc.start, 90000);
  EXPECT_EQ(tc.duration, 100);
  // The timecode base of 25 gives system 3. The drop-frame flag is reported as stored, even with
  // this base.
  EXPECT_EQ(tc.videoSystem, 3u);
  EXPECT_TRUE(tc.dropFrame);
  const CMXFSourceClip& pic = *pkg.components[1];
  EXPECT_EQ(pic.kind, 2);
  EXPECT_EQ(pic.duration, 100);
  EXPECT_EQ(pic.sourcePackageID[0], 0x22);
  EXPECT_EQ(pic.sequence, pkg.sequences[1]);
  // No set in this metadata ties the clip to a BodySID, so the value stays at all ones.
  EXPECT_EQ(pic.bodySID, ~0u);
}

TEST(MxfPackage, ForeignSourceClipStartPositions) {
  Bytes base;
  Append(base, Klv(Keys::TimelineTrack, TrackSet(2, 4, 25, 1)));
  Append(base, Klv(Keys::Sequence, LocalSet({{0x3C0A, KeyBytes(Uid(4))}, {0x1001, RefBatch({Uid(6)})}})));
  // Resolves one track, one sequence and the given clip, starting from a track that has nothing
  // but its instance UID. The sequence refers to component 6, while the clips passed in carry UID
  // 9.
  auto run = [&](const Bytes& foreign, int64_t* firstStart) {
    Bytes md = base;
    Append(md, Klv(Keys::SourceClip, foreign));
    CMXFPackage pkg;
    pkg.tracks.push_back(std::make_unique<CMXFTrack>());
    pkg.tracks[0]->instanceUID = Uid(2);
    LocalTags tags;
    const int r = pkg.ResolveTracks(md.data(), md.size(), tags);
    *firstStart = pkg.components.empty() ? -99 : pkg.components[0]->start;
    return r;
  };
  int64_t start = 0;
  // The clip is not the one the sequence names, yet its start position of 50 still reaches the
  // component.
  EXPECT_EQ(run(LocalSet({{0x3C0A, KeyBytes(Uid(9))}, {0x1201, Be64(50)}}), &start), 0);
  EXPECT_EQ(start, 50);
  // Without a start position in the clip, the component reports -1. The call itself still
  // succeeds.
  EXPECT_EQ(run(LocalSet({{0x3C0A, KeyBytes(Uid(9))}}), &start), -1);
  // Truncated metadata keeps what was found.
  CMXFPackage pkg;
  LocalTags tags;
  // Ten bytes cannot hold even one key, and this package has no tracks, so there is nothing to
  // resolve and the result is 0.
  EXPECT_EQ(pkg.ResolveTracks(base.data(), 10, tags), 0);
}

// The result is a 16-byte label only if `tail` has 8 bytes. The version goes into byte 7, so the
// table can use labels of different versions.
Bytes Coding(uint8_t version, std::initializer_list<uint8_t> tail) {
  Bytes b = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, version};
  b.insert(b.end(), tail);
  return b;
}

TEST(MxfPictureDescriptor, CodingsSizesAndFields) {
  struct Case {
    Bytes coding;
    uint32_t width, height, bitRate;
    int system;
    bool ok;
    int32_t type;
    uint32_t outHeight, sizeClass;
  } cases[] = {
      {Coding(0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01}), 720, 288, 0, 3, true, 8, 576, 2},
      {Coding(0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01}), 720, 288, 0, 6, true, 8, 288, 1},
      {Coding(0x05, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x04}), 720, 256, 0, 5, true, 7, 512, 1},
      {Coding(0x03, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x06}), 720, 304, 0, 3, true, 6, 608, 2},
      {Coding(0x03, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x02, 0x07}), 720, 304, 50000000, 3, true, 8, 608, 2},
      {Coding(0x03, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x02, 0x07}), 720, 304, 45000000, 3, true, 18, 608, 2},
      {Coding(0x0A, {0x04, 0x01, 0x02, 0x02, 0x71, 0x01, 0x02, 0x03}), 1920, 540, 0, 3, true, 14, 1080, 4},
      {Coding(0x0A, {0x04, 0x01, 0x02, 0x02, 0x71, 0x01, 0x02, 0x03}), 1280, 720, 0, 6, true, 14, 720, 3},
      {Coding(0x01, {0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x05, 0x06}), 720, 288, 0, 3, true, 3, 576, 2},
      {Coding(0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x09}), 1920, 540, 0, 3, true, 23, 1080, 4},
      {Coding(0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x7F, 0x31, 0x09}), 1920, 540, 0, 3, false, 0, 1080, 4},
  };
  // Systems 3 and 5 are interlaced and store the lines of one field, so the height doubles: 288
  // becomes 576 and 256 becomes 512. System 6 keeps 288 and 720. The size class follows the
  // resulting height: 288 and 512 give 1, 576 and 608 give 2, 720 gives 3 and 1080 gives 4.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    Bytes aspect = Be32(16);
    Append(aspect, Be32(9));
    // The descriptor reader gets no primer tags, so 0x8002 has to be understood as the bit rate
    // directly. It decides between two rows with the same coding: 50000000 gives type 8 and
    // 45000000 gives type 18.
    const Bytes v = LocalSet({{0x3201, c.coding},
                              {0x3203, Be32(c.width)},
                              {0x3202, Be32(c.height)},
                              {0x8002, Be32(c.bitRate)},
                              {0x320E, aspect}});
    CDCIVideoInfo info;
    // An unknown coding, as in the last row, returns false with type 0. The sizes, the class and
    // the aspect are filled in all the same, so they are checked in every row.
    EXPECT_EQ(ReadPictureDescriptor(v.data(), v.size(), c.system, info), c.ok);
    EXPECT_EQ(info.videoDataType, c.type);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.outHeight);
    EXPECT_EQ(info.sizeClass, c.sizeClass);
    EXPECT_EQ(info.aspect, 3);
  }
  // Display sizes stand in for absent stored sizes; 4:3 gives code 2.
  Bytes aspect = Be32(4);
  Append(aspect, Be32(3));
  const Bytes v = LocalSet({{0x3201, Coding(1, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01})},
                            {0x3209, Be32(720)},
                            {0x3208, Be32(304)},
                            {0x320E, aspect}});
  CDCIVideoInfo info;
  ASSERT_TRUE(ReadPictureDescriptor(v.data(), v.size(), 3, info));
  EXPECT_EQ(info.width, 720u);
  EXPECT_EQ(info.height, 608u);
  EXPECT_EQ(info.aspect, 2);
  // Any ratio is judged by the nearer of 4:3 and 16:9, as writers give them
  // unreduced or from their pixel aspect (59:54 and 118:81 at 720 x 576).
  const struct {
    uint32_t num, den;
    uint8_t code;
  } ratios[] = {{295, 216, 2}, {400, 300, 2}, {295, 162, 3}, {160, 90, 3}};
  // 295:216 is about 1.366, nearer to 1.333 than to 1.778, so it gives code 2. 295:162 is about
  // 1.821 and gives code 3. 400:300 and 160:90 are the plain ratios, unreduced.
  for (const auto& r : ratios) {
    Bytes ar = Be32(r.num);
    Append(ar, Be32(r.den));
    const Bytes d = LocalSet({{0x3201, Coding(1, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01})},
                              {0x3209, Be32(720)},
                              {0x3208, Be32(304)},
                              {0x320E, ar}});
    CDCIVideoInfo read;
    ASSERT_TRUE(ReadPictureDescriptor(d.data(), d.size(), 3, read));
    EXPECT_EQ(read.aspect, r.code) << r.num << ":" << r.den;
  }
}

// A minimal walk of a real file's header: partition pack, primer, metadata.
struct HeaderParse {
  CMXFPartition partition;
  CMXFPackage material, file;
  CDCIVideoInfo video;
  bool haveVideo = false;
};

// The header pack is expected at byte 0, without a run-in. `videoSystem` is supplied by the caller
// because the descriptor reader needs it to turn field heights into frame heights.
HeaderParse ParseHeader(const std::string& file, int videoSystem) {
  HeaderParse h;
  const auto* data = reinterpret_cast<const uint8_t*>(file.data());
  const uint8_t* cursor = data;
  uint64_t remaining = file.size();
  EXPECT_TRUE(remaining > 16 && IsHeaderPartitionKey(cursor));
  cursor += 16;
  remaining -= 16;
  uint64_t len = ReadBerLengthAt(cursor, remaining);
  EXPECT_TRUE(h.partition.ReadPackValues(cursor, len, 0));
  cursor += len;
  remaining -= len;
  // Fill, then the header metadata of HeaderByteCount bytes from the primer on.
  if (IsFillKey(cursor)) {
    // Steps over one fill item: key, length and value. The count of header metadata bytes starts
    // after it, so leaving it in would cut the same number of bytes off the end.
    cursor += 16;
    remaining -= 16;
    len = ReadBerLengthAt(cursor, remaining);
    cursor += len;
    remaining -= len;
  }
  const uint8_t* md = cursor;
  // The claimed size is limited to the bytes that are there, so the searches below stay inside the
  // file.
  const uint64_t mdLen = std::min<uint64_t>(h.partition.headerByteCount, remaining);
  const uint8_t* c = md;
  uint64_t r = mdLen;
  // The primer comes before the packages, because their sets may use dynamic tags that can be read
  // only with its mapping.
  if (FindSetByKey(Keys::PrimerPack.data(), c, r)) {
    len = ReadBerLengthAt(c, r);
    h.partition.ReadPrimerPack(c, len);
  }
  for (auto [key, pkg] : {std::pair{&Keys::MaterialPackage, &h.material}, std::pair{&Keys::SourcePackage, &h.file}}) {
    // A search moves its cursor and count, or clears them on a broken item, so each one starts
    // again from the beginning of the metadata. The sets may then come in any order.
    c = md;
    r = mdLen;
    if (FindSetByKey(key->data(), c, r)) {
      len = ReadBerLengthAt(c, r);
      pkg->ReadPackageSet(c, len, h.partition.localTags);
      EXPECT_EQ(pkg->ResolveTracks(md, mdLen, h.partition.localTags), 0);
    }
  }
  for (const Key* key : {&Keys::CDCIDescriptor, &Keys::Mpeg2VideoDescriptor}) {
    c = md;
    r = mdLen;
    // The MPEG-2 descriptor is tried only if the CDCI one is missing or was not understood. Once a
    // descriptor has been read, it is not overwritten.
    if (!h.haveVideo && FindSetByKey(key->data(), c, r)) {
      len = ReadBerLengthAt(c, r);
      h.haveVideo = ReadPictureDescriptor(c, len, videoSystem, h.video);
    }
  }
  return h;
}

// The output path is added behind `args`, so these must end with the output format. A failed run
// is reported here without ending the test, which is why the callers also assert that the bytes
// are not empty.
std::string MakeFile(const qvn::testsupport::TempDir& dir, const std::string& name, const std::string& args) {
  const std::string path = dir.FileString(name);
  auto r = qvn::testsupport::RunShell("ffmpeg -v error -y " + args + " '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  return qvn::testsupport::ReadFile(path);
}

TEST(MxfFfmpegFiles, D10HeaderMetadata) {
  qvn::testsupport::TempDir dir;
  const std::string file = MakeFile(dir, "d10.mxf",
                                    "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 0.4 " +
                                    qvn::testsupport::Mpeg2CbrVideo() +
                                    "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M "
                                    "-bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 "
                                    "-q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme "
                                    "-ac 4 -c:a pcm_s16le -f mxf_d10");
  ASSERT_FALSE(file.empty());
  HeaderParse h = ParseHeader(file, 3);
  EXPECT_EQ(h.partition.operationalPattern[0], 0x01);
  EXPECT_EQ(h.partition.operationalPattern[1], 0x01);
  ASSERT_TRUE(h.haveVideo);
  EXPECT_EQ(h.video.videoDataType, 8);  // IMX 50
  EXPECT_EQ(h.video.width, 720u);
  EXPECT_EQ(h.video.height, 608u);
  EXPECT_EQ(h.video.sizeClass, 2u);
  ASSERT_FALSE(h.material.tracks.empty());
  ASSERT_FALSE(h.material.components.empty());
  bool sawTimecode = false, sawPicture = false;
  // The components are told apart by kind, since their order in the package is not part of the
  // test. The flags make sure that both kinds occur; without them, an empty match would pass. The
  // duration of 10 is 0.4 s at 25 frames/s.
  for (const CMXFSourceClip* c : h.material.components) {
    if (c->kind == 1) {
      sawTimecode = true;
      EXPECT_EQ(c->videoSystem, 3u);
      EXPECT_EQ(c->duration, 10);
    }
    if (c->kind == 2) {
      sawPicture = true;
      EXPECT_EQ(c->duration, 10);
    }
  }
  EXPECT_TRUE(sawTimecode);
  EXPECT_TRUE(sawPicture);
  EXPECT_DOUBLE_EQ(h.material.tracks[0]->editRate, 25.0);
}

TEST(MxfFfmpegFiles, Op1aDnxhdHeaderMetadata) {
  qvn::testsupport::TempDir dir;
  const std::string file = MakeFile(dir, "dnx.mxf",
                                    "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -c:v dnxhd -b:v 120M "
                                    "-pix_fmt yuv422p -flags +ildct -f mxf");
  ASSERT_FALSE(file.empty());
  HeaderParse h = ParseHeader(file, 3);
  ASSERT_TRUE(h.haveVideo);
  EXPECT_EQ(h.video.videoDataType, 14);
  EXPECT_EQ(h.video.width, 1920u);
  // The stored height (two fields of 544 coded lines) comes before the display height.
  EXPECT_EQ(h.video.height, 1088u);
  // Class 4 holds for the coded height of 1088 as it does for 1080.
  EXPECT_EQ(h.video.sizeClass, 4u);
  EXPECT_FALSE(h.file.tracks.empty());
  bool sawPicture = false;
  // 0.2 s at 25 frames/s is 5 frames. One picture component with that duration is enough, and
  // components of other kinds do not disturb the result.
  for (const CMXFSourceClip* c : h.file.components) sawPicture |= c->kind == 2 && c->duration == 5;
  EXPECT_TRUE(sawPicture);
}

}  // namespace
