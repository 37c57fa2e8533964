/*
 * Runs VrkMXFBlockWriter::AddGOP on generated picture groups and reads the blocks back through
 * Bavd, then checks the copying rules of the buffer descriptors. ConfigureGop prepares a writer,
 * Group builds one group with its audio and field records, and Part fetches the bytes a descriptor
 * element points to. The writer fills the block at index 0 and may run over into index 1, so tests
 * hand over both buffers and shift them when the first is full. Offsets in the descriptor count
 * from the data start at 0x8000, not from the start of the block.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockBufferDesc.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mxfmeta/tests/BlockWriterFixture.h"

namespace {

using namespace blocktest;

constexpr uint32_t kDataStart = 0x8000;
constexpr uint32_t kAudioSlot = 3072 * 4;  // one field of one group, PAL

// A long-GOP writer: 8 MB blocks, layout 1, groups of pictures.
void ConfigureGop(VrkMXFBlockWriter& w) {
  // Type, mode and layout are all needed: Refusals shows that layout 2, the default, turns groups
  // down. ASSERT in a helper ends the helper only, so a failure here doesn't stop the calling
  // test.
  ASSERT_EQ(w.SetBlockType(3), 0u);
  ASSERT_EQ(w.SetBlockMode(3), 0u);
  ASSERT_EQ(w.SetBlockLayout(1), 0u);
  Configure(w, 4, 3, 31, 1);
}

// Owns the bytes that its descriptors refer to. The audio descriptors are views and the field
// descriptors raw pointers into audio and fieldRecords, so a Group must outlive its use and
// neither buffer may be replaced without setting the descriptor again.
struct Group {
  Bytes header, data;
  std::vector<Bytes> audio;        // one per field
  std::vector<Bytes> fieldRecords; // one per field
  GOPBufferDesc desc{true};
  std::vector<AudioBufferDesc> audioDesc;
  std::vector<GOPFieldDataDesc> fieldDesc;

  Group(uint32_t id, int pictures, size_t headerLen, size_t dataLen) {
    header = Pattern(headerLen, 100 + id);
    data = Pattern(dataLen, 200 + id);
    desc.SetHeader(header.data(), header.size());
    desc.SetData(data.data(), data.size());
    desc.SetPictureCount(pictures);
    desc.SetTimecode(0x10203040 + id);
    desc.SetGroupByte(static_cast<uint8_t>(id));
    desc.SetFlagA(0xA0);
    desc.SetFlagB(0xB0);
    for (int k = 0; k < pictures; ++k) desc.SetPictureType(k, k == 0 ? 1 : (k % 3 == 0 ? 2 : 3));
    // Two fields for each picture. Field numbers start at 50000 and step by 1000 for each group,
    // far from the writer's own count from 1000, so the two can't be confused in the checks.
    for (int f = 0; f < 2 * pictures; ++f) {
      audio.push_back(Pattern(7680, 1000 * id + f));
      FieldRecord r;
      r.fieldNumber = 50000 + 1000 * id + f;
      r.tc[0] = 100 * id + f;
      r.flagB[0] = 0;
      fieldRecords.push_back(r.Build());
    }
    for (int k = 0; k < pictures; ++k) {
      // Picture flag k comes from the 32-bit value at 52 of its first field.
      fieldRecords[2 * k][52] = k % 2 == 1 ? 1 : 0;
      AudioBufferDesc a(false);
      a.SetFields(audio[2 * k].data(), audio[2 * k].size(), audio[2 * k + 1].data(), audio[2 * k + 1].size());
      audioDesc.push_back(a);
      GOPFieldDataDesc fd;
      fd.pFirst = fieldRecords[2 * k].data();
      fd.nFirst = 144;
      fd.pSecond = fieldRecords[2 * k + 1].data();
      fd.nSecond = 144;
      fieldDesc.push_back(fd);
    }
  }
  uint32_t Add(VrkMXFBlockWriter& w) {
    return w.AddGOP(&desc, audioDesc.data(), audioDesc.size(), fieldDesc.data(), fieldDesc.size());
  }
  // Header right-aligned in its 512-byte slot, then the data.
  Bytes Stream() const {
    // A 700-byte header needs a slot of 1024, so 1024 - 700 = 324 zero bytes come first; the test
    // expects the same two numbers in the record. An empty header gets no slot.
    Bytes s((header.size() + 511) / 512 * 512 - header.size(), 0);
    s.insert(s.end(), header.begin(), header.end());
    s.insert(s.end(), data.begin(), data.end());
    return s;
  }
};

Bytes Part(const std::vector<Bytes*>& blocks, uint8_t index, uint32_t offset, uint32_t size) {
  const Bytes& b = *blocks[index];
  return Bytes(b.begin() + kDataStart + offset, b.begin() + kDataStart + offset + size);
}

TEST(BlockWriterGop, GroupsFillABlockAndTheLastOneSplitsIntoTheNext) {
  VrkMXFBlockWriter w;
  ConfigureGop(w);
  std::vector<Bytes> store(3, Bytes(0x800000, 0xEE));
  std::vector<Bytes*> blocks = {&store[0], &store[1]};
  ASSERT_EQ(w.SetBlockBuffer(store[0].data(), 0x800000, 0), 0u);
  ASSERT_EQ(w.SetBlockBuffer(store[1].data(), 0x800000, 1), 0u);

  std::vector<std::unique_ptr<Group>> groups;
  uint32_t rc = 0;
  for (uint32_t id = 0; id < 10; ++id) {
    // One group takes 1024 + 1500000 bytes of stream and 24 * 7680 of audio, 1685344 in all. Four
    // fit into the 8355840 bytes of the data area; five would need 8426720, so the fifth runs over
    // into block 1 and the sixth is refused.
    groups.push_back(std::make_unique<Group>(id, 12, 700, 1500000));
    rc = groups.back()->Add(w);
    if (rc != 0) break;
  }
  ASSERT_EQ(rc, VRKMXFERR_INSUFFICIENT_BUFFER);
  // The refused group was stored before Add ran, so it is the last entry and doesn't count. It is
  // used again after the shift.
  const size_t added = groups.size() - 1;
  ASSERT_EQ(added, 5u);
  EXPECT_EQ(w.GetHighestBlockIndex(), 1u);

  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(store[0].data(), 0x800000), 0);
  EXPECT_EQ(d.GetBlockMode(), 3);
  ASSERT_EQ(d.GetRecordCount(), added);
  ASSERT_EQ(d.GetFieldCount(), 24 * added);
  ASSERT_EQ(d.GetAudioCount(), 24 * added);
  for (size_t g = 0; g < added; ++g) {
    const Group& group = *groups[g];
    const BavdGopRecord& r = *d.GetGopRecord(static_cast<int>(g));
    EXPECT_EQ(r.m_dwFirstField, 1000 + 24 * g);
    // The end field is exclusive, equal to the first field of the next group.
    EXPECT_EQ(r.m_dwEndField, 1024 + 24 * g);
    EXPECT_EQ(r.m_dwHeaderSlot, 1024u);
    EXPECT_EQ(r.m_dwHeaderPadding, 324u);
    EXPECT_EQ(r.m_dwTimecode, 0x10203040u + g);
    EXPECT_EQ(r.m_byGroup, g);
    EXPECT_EQ(r.m_byFlagA, 0xA0);
    EXPECT_EQ(r.m_byFlagB, 0xB0);
    for (int k = 0; k < 12; ++k) {
      EXPECT_EQ(r.GetPictureType(k), group.desc.GetPictureType(k));
      EXPECT_EQ(r.GetPictureFlag(k), k % 2 == 1);
    }
    Bytes stream = Part(blocks, r.m_byPart1Index, r.m_dwPart1Offset, r.m_dwPart1Size);
    if (g + 1 < added) {
      EXPECT_EQ(r.m_dwPart2Size, 0u) << g;
      // A group that isn't split still names block 1 for its second part. The size of 0 is what
      // says there is none.
      EXPECT_EQ(r.m_byPart2Index, 1);
    } else {
      ASSERT_GT(r.m_dwPart2Size, 0u) << "the last group is split";
      EXPECT_EQ(r.m_byPart1Index, 0);
      EXPECT_EQ(r.m_byPart2Index, 1);
      // The cut falls on a 256-byte boundary; joined again, both parts must give the unbroken
      // stream.
      EXPECT_EQ(r.m_dwPart1Size % 256, 0u);
      const Bytes rest = Part(blocks, r.m_byPart2Index, r.m_dwPart2Offset, r.m_dwPart2Size);
      stream.insert(stream.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(stream, group.Stream()) << g;
    for (int f = 0; f < 24; ++f) {
      const int i = static_cast<int>(24 * g) + f;
      const BavdFieldElement& e = *d.GetFieldElement(i);
      EXPECT_EQ(e.m_dwFieldNumber, 50000 + 1000 * g + f);
      EXPECT_EQ(e.m_Tc[0].dwValue, 100 * g + f);
      const BavdAudioElement& a = *d.GetAudioElement(i);
      EXPECT_EQ(a.m_dwSize, 7680u);
      // The index comes from each element, as audio may lie in either block.
      EXPECT_EQ(Part(blocks, a.m_byBlockIndex, a.m_dwOffset, a.m_dwSize), group.audio[f]) << g << " " << f;
    }
  }

  // The next block continues after the second part of the split group.
  const BavdGopRecord split = *d.GetGopRecord(static_cast<int>(added - 1));
  // Block 1 becomes index 0 and a fresh buffer takes index 1. The split record was copied out
  // beforehand and still counts blocks the old way, so its second part is now in block 0, where
  // the next group has to start behind it.
  ASSERT_EQ(w.ShiftBlockBuffers(), 0u);
  ASSERT_EQ(w.SetBlockBuffer(store[2].data(), 0x800000, 1), 0u);
  ASSERT_EQ(groups.back()->Add(w), 0u);
  Bavd next;
  ASSERT_EQ(next.LoadFromBuffer(store[1].data(), 0x800000), 0);
  ASSERT_EQ(next.GetRecordCount(), 1);
  EXPECT_EQ(next.GetFirstField(), 1000 + 24 * added);
  const BavdGopRecord& r = *next.GetGopRecord(0);
  EXPECT_EQ(r.m_byPart1Index, 0);
  EXPECT_EQ(r.m_dwPart1Offset, split.m_dwPart2Offset + split.m_dwPart2Size);
  EXPECT_EQ(r.m_dwPart2Size, 0u);
  std::vector<Bytes*> shifted = {&store[1], &store[2]};
  EXPECT_EQ(Part(shifted, 0, r.m_dwPart1Offset, r.m_dwPart1Size), groups.back()->Stream());
}

TEST(BlockWriterGop, SyntheticTimecodesAndProgressiveFrames) {
  VrkMXFBlockWriter w;
  ConfigureGop(w);
  w.SetProgressive(true);
  Bytes block(0x800000);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
  Group g(1, 6, 0, 5000);
  std::vector<AudioBufferDesc> frames;
  for (int k = 0; k < 6; ++k) {
    AudioBufferDesc a(true);
    a.SetFrame(g.audio[k].data(), g.audio[k].size());
    frames.push_back(a);
  }
  // Without field records the writer makes up its own: field numbers count from 0, and timecode
  // values go in pairs, 0, 0, 2, 2, 4, 4. Progressive audio brings one frame for each picture, so
  // six pictures make six fields, not twelve.
  ASSERT_EQ(w.AddGOP(&g.desc, frames.data(), frames.size(), nullptr, 0), 0u);
  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(block.data(), 0x8000), 0);
  ASSERT_EQ(d.GetFieldCount(), 6);
  ASSERT_EQ(d.GetAudioCount(), 6);
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(d.GetFieldElement(f)->m_dwFieldNumber, static_cast<uint32_t>(f));
    EXPECT_EQ(d.GetFieldElement(f)->m_Tc[1].dwValue, static_cast<uint32_t>(f) & ~1u);
    const BavdAudioElement& a = *d.GetAudioElement(f);
    EXPECT_EQ(Bytes(block.begin() + kDataStart + a.m_dwOffset, block.begin() + kDataStart + a.m_dwOffset + a.m_dwSize),
              g.audio[f]);
  }
  EXPECT_EQ(d.GetGopRecord(0)->m_dwHeaderSlot, 0u);
  EXPECT_EQ(w.GetCurrentField(), 1006u);
}

TEST(BlockWriterGop, Refusals) {
  {
    VrkMXFBlockWriter w;
    ConfigureGop(w);
    Bytes block(0x800000);
    ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
    Group big(0, 12, 100, 0x600001);
    EXPECT_EQ(big.Add(w), VRKMXFERR_MAX_GOP_SIZE);
    // Exactly 6 MB of data passes and one byte more fails. The 100-byte header doesn't count
    // towards the limit.
    Group largest(0, 12, 100, 0x600000);
    EXPECT_EQ(largest.Add(w), 0u);
    EXPECT_EQ(w.AddGOP(nullptr, nullptr, 0, nullptr, 0), VRKMXFERR_INVALID_PARAMETER);
    Group g(1, 2, 100, 100);
    EXPECT_EQ(w.AddGOP(&g.desc, nullptr, 0, nullptr, 0), VRKMXFERR_INVALID_PARAMETER);  // audio groups need audio
    Group loud(2, 1, 100, 100);
    loud.audio[0] = Bytes(kAudioSlot + 1, 1);
    // The assignment above released the buffer the descriptor was viewing, so it has to be set
    // again. One byte beyond the slot of 12288 is enough for a refusal.
    loud.audioDesc[0].SetFields(loud.audio[0].data(), loud.audio[0].size(), loud.audio[1].data(), loud.audio[1].size());
    EXPECT_EQ(loud.Add(w), VRKMXFERR_INSUFFICIENT_BUFFER);
  }
  {
    VrkMXFBlockWriter w;  // layout 2
    ASSERT_EQ(w.SetBlockMode(3), 0u);
    Configure(w, 4, 3, 31, 1);
    Bytes block(0x800000);
    ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
    Group g(0, 2, 100, 100);
    EXPECT_EQ(g.Add(w), VRKMXFERR_NOT_SUPPORTED);
  }
  {
    VrkMXFBlockWriter w;  // a picture format
    ConfigureGop(w);
    w.SetVideoFormat(qvn::media::OvxVideoCodec::kDvcProHdP);
    Bytes block(0x800000);
    ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
    Group g(0, 2, 100, 100);
    EXPECT_EQ(g.Add(w), VRKMXFERR_NOT_SUPPORTED);
  }
  {
    VrkMXFBlockWriter w;  // a group that does not fit and no next block
    ConfigureGop(w);
    Bytes block(0x800000);
    ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
    Group a(0, 12, 100, 0x600000), b(1, 12, 100, 0x600000);
    ASSERT_EQ(a.Add(w), 0u);
    // The second group needs a block at index 1 and none was set. The field count staying at 24
    // shows that the refused group left the descriptor as it was.
    EXPECT_EQ(b.Add(w), VRKMXFERR_EXT_BLOCK_NEEDED);
    EXPECT_EQ(w.GetFieldCount(), 24u);
  }
}

TEST(BlockBufferDesc, CopiesAndViews) {
  Bytes one = Pattern(10, 1), two = Pattern(20, 2);
  AudioBufferDesc owning(true);
  owning.SetChannelFormat(3, 2);
  owning.SetFields(one.data(), one.size(), two.data(), two.size());
  // Built with true, the descriptor keeps its own copy, and a copy of it gets separate memory
  // again. Slots 0 and 1 are the two fields and slot 2 is the frame; setting a frame empties the
  // field slots.
  EXPECT_NE(owning.GetBuffer(0), one.data());
  AudioBufferDesc copy(owning);
  EXPECT_NE(copy.GetBuffer(1), owning.GetBuffer(1));
  EXPECT_EQ(Bytes(copy.GetBuffer(1), copy.GetBuffer(1) + copy.GetLength(1)), two);
  EXPECT_EQ(copy.GetChannelFormat(3), 2);
  EXPECT_EQ(copy.GetChannelFormat(16), 0);
  copy.SetFrame(one.data(), one.size());
  EXPECT_EQ(copy.GetBuffer(0), nullptr);
  EXPECT_EQ(copy.GetLength(1), 0u);
  EXPECT_EQ(copy.GetLength(2), 10u);

  AudioBufferDesc viewing(false);
  viewing.SetFrame(two.data(), two.size());
  EXPECT_EQ(viewing.GetBuffer(2), two.data());
  // Assignment doesn't change the target's kind: a view stays a view and now points into owning's
  // memory, so owning has to live longer.
  viewing = owning;
  EXPECT_EQ(viewing.GetBuffer(0), owning.GetBuffer(0));

  GOPBufferDesc gop(true);
  gop.SetData(one.data(), one.size());
  one[0] ^= 0xFF;
  EXPECT_NE(gop.GetData()[0], one[0]);
  gop.SetPictureCount(2);
  gop.SetPictureType(1, 3);
  gop.SetPictureType(5, 3);
  EXPECT_EQ(gop.GetPictureType(1), 3);
  EXPECT_EQ(gop.GetPictureType(5), 0);  // beyond the picture count
}

}  // namespace
