// The MXF file walk over a byte window of its own (as the toolkit has one),
// not the reader's, and the index area's fill items.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/mxf/MXFDataReader.h"
#include "vrkdatareader/mxf/tests/MemoryWindow.h"
#include "vrkdatareader/mxf/tests/MxfBuilder.h"
#include "platform/mxf/MxfWalk.h"

namespace {

using namespace mxftest;
using namespace Vrk_Mxf;
using mxftest::VectorWindow;

class Reader : public CMXFDataReader {
 public:
  explicit Reader(uint32_t capacity) : CMXFDataReader(1, capacity, "walk") {}
  bool UsesKeyedIndex() override { return true; }
};

TEST(MxfWalk, WalksAFileThroughAWindowOfItsOwn) {
  // An open header (non-seekable output): the footer is found from the end,
  // the partitions through the random index pack.
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("pipe.mxf");
  auto run = qvn::testsupport::RunShell(
      "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 8 -c:v mpeg2video -g 1 -f mxf pipe:1 > '" +
      path + "'");
  ASSERT_TRUE(run.Ok()) << run.err;
  const std::string s = qvn::testsupport::ReadFile(path);
  Bytes file(s.size() + 7, 0x55);  // after a run-in of 7 bytes
  std::copy(s.begin(), s.end(), file.begin() + 7);

  Reader reader(4096);
  ASSERT_EQ(reader.Open(new CMemoryFileReader(file), 1), 0);

  VectorWindow window(file, 1024);
  CMXFFileWalk walk(window);
  walk.keyedIndex = true;
  ASSERT_EQ(walk.FindHeaderPartition(), 0);
  EXPECT_EQ(walk.RunIn(), 7u);
  CMXFPartition header;
  ASSERT_EQ(walk.ReadHeaderPartition(header), 0);
  EXPECT_EQ(header.packOffset, 7u);
  EXPECT_EQ(header.footerPartition, 0u);
  std::vector<uint64_t> rip;
  ASSERT_EQ(walk.FindFooterBack(header, rip), 1);
  EXPECT_EQ(header.footerPartition, reader.HeaderPartition()->footerPartition);
  EXPECT_EQ(rip, reader.RandomIndexOffsets());
  ASSERT_EQ(rip.size(), 3u);
  EXPECT_EQ(rip[0], 7u);

  PartitionQueue partitions;
  ASSERT_EQ(walk.FindPartitions(header, rip, partitions), 0);
  ASSERT_EQ(partitions.size(), 2u);
  EXPECT_EQ(header.endOffset, rip[1]);
  EXPECT_EQ(partitions[0]->packOffset, rip[1]);
  EXPECT_EQ(partitions[0]->endOffset, rip[2]);
  EXPECT_EQ(partitions[1]->packOffset, header.footerPartition);
  EXPECT_EQ(partitions[1]->endOffset, file.size());
  for (size_t i = 0; i < partitions.size(); ++i) {
    const CMXFPartition& mine = *partitions[i];
    const CMXFPartition& theirs = *reader.Partitions()[i + 1];
    EXPECT_EQ(mine.metadataStart, theirs.metadataStart) << i;
    EXPECT_EQ(mine.headerByteCount, theirs.headerByteCount) << i;
    EXPECT_EQ(mine.keyedSegments.size(), theirs.keyedSegments.size()) << i;
  }

  // Packages and descriptors from the header metadata, larger than the window.
  ASSERT_GT(header.headerByteCount, window.WindowCapacity());
  CMXFPackage material;
  ASSERT_EQ(walk.ReadPackage(header, material, Keys::MaterialPackage, false), 0);
  EXPECT_GT(window.resizes, 0);  // the metadata is buffered whole
  EXPECT_EQ(material.tracks.size(), reader.MaterialPackage().tracks.size());
  EXPECT_EQ(material.packageUID, reader.MaterialPackage().packageUID);
  CMXFPackage second;
  EXPECT_EQ(walk.ReadPackage(header, second, Keys::MaterialPackage, true), -16);
  int pictures = 0;
  ASSERT_TRUE(walk.ForEachMetadataItem(header, [&](const uint8_t* key, const uint8_t*, uint64_t) {
    pictures += KeyEquals(key, Keys::Mpeg2VideoDescriptor) || KeyEquals(key, Keys::CDCIDescriptor);
  }));
  EXPECT_EQ(pictures, 1);
}

TEST(MxfWalk, FooterFoundFromTheBackAmongLookAlikeBytes) {
  // The footer key and the random index pack after it, among bytes that open
  // every key (0x06) and cut keys; windows small enough for a key to cross
  // two of them. The footer found is the last one, at its offset.
  const Key& footerKey = Keys::FooterPartitionClosedComplete;
  Bytes rip;
  Put32(rip, 0);
  Put64(rip, 0);
  Put32(rip, 1);
  Put64(rip, 400);
  Put32(rip, 0);  // the pack's length
  const Bytes leads(50, 0x06);
  const Bytes cutFooter(footerKey.begin(), footerKey.begin() + 13);
  const Bytes cutRip(Keys::RandomIndexPack.begin(), Keys::RandomIndexPack.begin() + 15);
  struct Case {
    const char* name;
    Bytes before, after;
    bool withRip;
    bool keyLast = false;
  } cases[] = {
      {"the key alone at the end", {}, {}, false},
      {"0x06 bytes all around", leads, leads, true},
      {"a cut footer key last", leads, cutFooter, true},
      {"a cut pack key last", {}, cutRip, false},
      {"an earlier footer key", KeyBytes(footerKey), leads, true},
      {"the file ends in the key's compared bytes", leads, {}, false, true},
  };
  for (const Case& c : cases) {
    for (uint32_t capacity : {32u, 40u, 4096u}) {
      Bytes file(100, 0x06);
      Append(file, Klv(Keys::HeaderPartitionPack, Bytes(88, 0)));
      Append(file, c.before);
      file.resize(std::max<size_t>(file.size(), 400), 0x06);
      const uint64_t footerAt = file.size();
      Append(file, footerKey);
      if (c.keyLast) {
        file.resize(file.size() - 2);  // its 14 compared bytes only
      } else {
        Append(file, Bytes(80, 0x06));
      }
      if (c.withRip) Append(file, Klv(Keys::RandomIndexPack, rip, 1));
      Append(file, c.after);
      VectorWindow window(file, capacity);
      CMXFFileWalk walk(window);
      CMXFPartition header;
      header.packOffset = 100;
      std::vector<uint64_t> offsets;
      ASSERT_EQ(walk.FindFooterBack(header, offsets), 1) << c.name << " " << capacity;
      EXPECT_EQ(header.footerPartition, footerAt) << c.name << " " << capacity;
      // The pack's entries are read from the window it is found in: whole
      // only in the large one.
      if (!c.withRip) {
        EXPECT_TRUE(offsets.empty()) << c.name << " " << capacity;
      } else if (capacity == 4096) {
        EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 400})) << c.name;
      }
    }
  }
  // No footer key: none found, whatever the bytes that open keys.
  Bytes none(100, 0x06);
  Append(none, Klv(Keys::HeaderPartitionPack, Bytes(88, 0)));
  Append(none, Bytes(500, 0x06));
  Append(none, cutFooter);
  VectorWindow window(none, 64);
  CMXFFileWalk walk(window);
  CMXFPartition header;
  header.packOffset = 100;
  std::vector<uint64_t> offsets;
  EXPECT_EQ(walk.FindFooterBack(header, offsets), 0);
  EXPECT_EQ(header.footerPartition, 0u);
}

Bytes Fill(size_t n) { return Klv({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0, 0, 0}, Bytes(n, 0)); }

Bytes Segment(uint64_t start, uint32_t eubc) {
  return Klv(Keys::IndexTableSegment,
             LocalSet({{0x3F0C, Be64(start)}, {0x3F0D, Be64(0)}, {0x3F05, Be32(eubc)}, {0x3F07, Be32(1)}}));
}

TEST(MxfWalk, HeaderPartitionFoundAfterTheRunIn) {
  // Run-ins holding the key's first bytes, a key that ends the buffered bytes,
  // no key at all (the whole window passed over) and a file shorter than a
  // key.
  const std::vector<uint8_t> key(Keys::HeaderPartitionPack.begin(), Keys::HeaderPartitionPack.begin() + 14);
  const std::vector<uint8_t> lead(key.begin(), key.begin() + 13);  // one byte short of a key
  struct Case {
    std::vector<uint8_t> runIn;
    bool withKey;
    int result;
    uint32_t at;
  };
  const Case cases[] = {
      {{}, true, 0, 0},
      {std::vector<uint8_t>(7, 0x55), true, 0, 7},
      {{0x06, 0x06, 0x0E, 0x06}, true, 0, 4},
      {lead, true, 0, 13},
      {std::vector<uint8_t>(100, 0x06), true, 0, 100},
      {std::vector<uint8_t>(40, 0x55), false, -2, 27},
      {lead, false, -1, 0},  // shorter than a key
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = c.runIn;
    if (c.withKey) file.insert(file.end(), key.begin(), key.end());
    VectorWindow window(file, 4096);
    CMXFFileWalk walk(window);
    EXPECT_EQ(walk.FindHeaderPartition(), c.result) << c.runIn.size();
    EXPECT_EQ(walk.RunIn(), c.at) << c.runIn.size();
    if (c.result == 0) {
      EXPECT_EQ(window.WindowPosition(), c.at);
    }
  }
}

TEST(MxfWalk, FillItemsInTheIndexAreaAreNoSegments) {
  struct Case {
    const char* name;
    std::vector<Bytes> items;
    std::vector<std::pair<uint64_t, uint32_t>> segments;  // start, byte count
  } cases[] = {
      {"one fill after the segment", {Segment(0, 5000), Fill(40)}, {{0, 5000}}},
      {"two fills after the segment", {Segment(0, 5000), Fill(40), Fill(8)}, {{0, 5000}}},
      {"fill first", {Fill(40), Segment(10, 6000)}, {{10, 6000}}},
      {"fills around two segments",
       {Fill(3), Segment(0, 5000), Fill(40), Fill(1), Fill(2), Segment(25, 7000), Fill(9), Fill(9)},
       {{0, 5000}, {25, 7000}}},
  };
  for (const Case& c : cases) {
    for (bool keyed : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keyed ? ", keyed" : ", generic"));
      Bytes area;
      for (const Bytes& item : c.items) Append(area, item);
      Bytes file = area;
      Append(file, Bytes(32, 0xEE));  // what follows the index area
      VectorWindow window(file, 64);
      CMXFFileWalk walk(window);
      walk.keyedIndex = keyed;
      CMXFPartition p;
      p.indexByteCount = area.size();
      ASSERT_EQ(walk.ScanKlvRange(p), 0);
      EXPECT_EQ(window.WindowPosition(), area.size());
      if (keyed) {
        ASSERT_EQ(p.keyedSegments.size(), c.segments.size());
        for (const auto& [start, eubc] : c.segments) {
          ASSERT_EQ(p.keyedSegments.count(start), 1u) << start;
          EXPECT_EQ(p.keyedSegments.at(start).editUnitByteCount, eubc);
        }
      } else {
        EXPECT_EQ(p.editUnitByteCount, c.segments.back().second);
        EXPECT_EQ(p.indexStartPosition, c.segments.back().first);
      }
    }
  }
}

TEST(MxfWalk, ItemsOfOneByteInTheIndexAreaReadAsOneEach) {
  // Runs of items of one byte throughout (a zero key of zero length, or
  // 0x05s: a key, a length of 5 and a value; 0x81s, whose length takes two
  // bytes) before, between and after
  // segments, cut by the area's end, by the file's end and by a fill; each is
  // read as a segment, as when read one by one. Where the scan stops: the
  // first item at or past the area's end.
  const Bytes zeros17(17, 0);
  const auto zeroItems = [&](int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) Append(b, zeros17);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<Bytes> items;
    uint64_t cut;  // bytes of the area left out at its end
    Bytes after;   // what follows the area
    uint64_t stop;  // bytes past the area's end where the scan stops
    size_t keyed;  // keyed segments read
    uint32_t eubc;  // the last one's edit unit byte count
  } cases[] = {
      {"zeros after a segment", {Segment(10, 5000), zeroItems(3000)}, 0, Bytes(32, 0xEE), 0, 2, 0},
      {"a segment after zeros", {zeroItems(3000), Segment(10, 5000)}, 0, Bytes(32, 0xEE), 0, 2, 5000},
      {"zeros between segments", {Segment(10, 5000), zeroItems(500), Segment(20, 6000)}, 0, Bytes(32, 0xEE), 0, 3, 6000},
      {"a fill among zeros", {zeroItems(100), Fill(40), zeroItems(100)}, 0, Bytes(32, 0xEE), 0, 1, 0},
      {"the area ends inside an item", {zeroItems(1000)}, 5, zeros17, 5, 1, 0},
      {"zeros run on past the area", {zeroItems(1000)}, 0, zeroItems(1000), 0, 1, 0},
      {"zeros to the file's end", {zeroItems(1000)}, 0, {}, 0, 1, 0},
      {"items of 0x05 after a segment", {Segment(10, 5000), Bytes(22 * 400, 0x05)}, 0, Bytes(32, 0xEE), 0, 2, 0},
      {"items of 0x05, the area cut", {Bytes(22 * 400, 0x05)}, 30, Bytes(40, 0x05), 8, 1, 0},
      {"items of 0x81 (a length in two bytes)", {Bytes(147 * 300, 0x81)}, 0, Bytes(32, 0xEE), 0, 1, 0},
      {"items of 0x05 then zeros", {Bytes(22 * 200, 0x05), zeroItems(300), Segment(0, 7000)}, 0, {}, 0, 1, 7000},
  };
  for (const Case& c : cases) {
    for (bool keyed : {true, false}) {
      for (uint32_t capacity : {64u, 1000u, 1u << 20}) {
        SCOPED_TRACE(std::string(c.name) + (keyed ? ", keyed, " : ", generic, ") + std::to_string(capacity));
        Bytes area;
        for (const Bytes& item : c.items) Append(area, item);
        Bytes file = area;
        Append(file, c.after);
        VectorWindow window(file, capacity);
        CMXFFileWalk walk(window);
        walk.keyedIndex = keyed;
        CMXFPartition p;
        p.indexByteCount = area.size() - c.cut;
        ASSERT_EQ(walk.ScanKlvRange(p), 0);
        EXPECT_EQ(window.WindowPosition(), p.indexByteCount + c.stop);
        if (keyed) {
          ASSERT_EQ(p.keyedSegments.size(), c.keyed);
        } else {
          EXPECT_TRUE(p.hasGenericSegment);
          EXPECT_EQ(p.editUnitByteCount, c.eubc);
        }
      }
    }
  }
}

TEST(MxfWalk, LengthsAndOffsetsThatWrapOrGoBackAreNotWalked) {
  // An index byte count taking the area's end round past the end of the
  // offsets, to before its start.
  Bytes file(10, 0);
  Append(file, Segment(0, 5000));
  {
    VectorWindow window(file, 64);
    CMXFFileWalk walk(window);
    ASSERT_TRUE(window.WindowSeek(10));
    CMXFPartition p;
    p.indexByteCount = ~uint64_t{0} - 4;
    EXPECT_EQ(walk.ScanKlvRange(p), 2);
  }
  // A random index pack naming one body partition three times, and one
  // before it: each partition is read once, in file order, up to the next.
  Pack pack;
  Bytes header = Klv(Keys::HeaderPartitionPack, PackValue(pack));
  const uint64_t bodyAt = header.size() + 100;
  Bytes body = Klv(Keys::BodyPartitionClosedComplete, PackValue(pack));
  Bytes walked = header;
  Append(walked, Bytes(100, 0));
  Append(walked, body);
  Append(walked, Bytes(100, 0));
  VectorWindow window(walked, 4096);
  CMXFFileWalk walk(window);
  ASSERT_EQ(walk.FindHeaderPartition(), 0);
  CMXFPartition head;
  ASSERT_EQ(walk.ReadHeaderPartition(head), 0);
  PartitionQueue partitions;
  ASSERT_EQ(walk.FindPartitions(head, {0, bodyAt, bodyAt, 20, bodyAt}, partitions), 0);
  ASSERT_EQ(partitions.size(), 1u);
  EXPECT_EQ(head.endOffset, bodyAt);
  EXPECT_EQ(partitions[0]->packOffset, bodyAt);
  EXPECT_EQ(partitions[0]->endOffset, walked.size());
}

TEST(MxfWalk, AFillTooLargeForTheFileIsNoSegmentEither) {
  // A fill claiming more than the item cap used to be buffered as a segment
  // and failed the open; it is stepped over like any fill.
  Bytes area = Segment(0, 5000);
  Append(area, Klv({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0, 0, 0}, Bytes(20, 0)));
  Bytes big = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0, 0, 0};
  Append(big, Ber(CMXFFileWalk::kMaxItemBytes + 1, 8));
  Append(area, big);
  const uint64_t indexBytes = area.size() + CMXFFileWalk::kMaxItemBytes + 1;
  VectorWindow window(area, 4096);
  CMXFFileWalk walk(window);
  walk.keyedIndex = true;
  CMXFPartition p;
  p.indexByteCount = indexBytes;
  ASSERT_EQ(walk.ScanKlvRange(p), 0);
  EXPECT_EQ(window.WindowPosition(), indexBytes);
  ASSERT_EQ(p.keyedSegments.size(), 1u);
  EXPECT_EQ(p.keyedSegments.at(0).editUnitByteCount, 5000u);
}

}  // namespace
