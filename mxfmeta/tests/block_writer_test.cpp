/*
 * Feeds VrkMXFBlockWriter with pictures, audio and field records, then reads the finished memory
 * back through Bavd and compares it with what went in. A test sets the block type first where it
 * needs one, then the configuration, then the mode or layout, and attaches the buffer before a
 * call is expected to succeed. Fill loops run until the writer returns a nonzero code, and a
 * refused call must leave the block as it was, so the descriptor counts equal the number of
 * accepted calls. Blocks of type 2 and the default type 3 have their descriptor at the start,
 * while type 1 has a 2048-byte table at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockFormat.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mxfmeta/tests/BlockWriterFixture.h"
#include "toolbox/datetime/TcBcd.h"

namespace {

using namespace blocktest;

// Elements 4 to 15 are zero through aggregate initialisation, so only the first four audio formats
// are set to 1.
constexpr int kPcm[16] = {1, 1, 1, 1};

// Copies without a bounds check, so from + n must lie inside the block. Offsets in descriptor
// records count from the data start, which callers add; offsets in the type 1 table count from the
// block start and are used directly.
Bytes At(const Bytes& block, uint32_t from, uint32_t n) { return Bytes(block.begin() + from, block.begin() + from + n); }

// --- picture blocks, mode 1 ---------------------------------------------------

TEST(BlockWriterMode1, PicturesAudioAndFieldsRoundTripUntilTheBlockIsFull) {
  VrkMXFBlockWriter w;
  // Type 2 accepts a 0x200000-byte buffer; the default type 3 needs 0x800000.
  ASSERT_EQ(w.SetBlockType(2), 0u);
  // After the writer come video standard, video system, video format and audio group count, which
  // the getters below read back in that order.
  Configure(w, 2, 3, 1, 1);
  // The nonzero fill keeps the read-back from passing merely because the buffer happened to be
  // zeroed.
  Bytes block(0x200000, 0xCC);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);

  std::vector<Bytes> pictures, audio;
  std::vector<FieldRecord> fields;
  uint32_t rc = 0;
  const uint8_t* firstInBlock = nullptr;
  // The limit of 100 only guards against an endless run. Picture sizes grow by 977 bytes per call,
  // so the 2 MB block is full after about 35 calls.
  for (uint32_t i = 0; i < 100; ++i) {
    Call c;
    const Bytes pic = Pattern(30000 + 977 * i, i);
    const Bytes aud = Pattern(0x2E00, 500 + i);
    FieldRecord f;
    f.fieldNumber = 1000 + i;
    f.selector = static_cast<uint8_t>(i % 3);
    f.tc[0] = 180000 + i;
    // Bit 31 is set on purpose, and the whole 32-bit value must come back, flag bit included.
    f.tc[1] = 0x80000000u | (90000 + i);
    f.tc[2] = 7 * i;
    f.byteA[1] = static_cast<uint8_t>(i);
    f.byteB[2] = 0x40;
    f.userBits[0] = 0xDEAD0000u + i;
    f.date = static_cast<uint16_t>(15000 + i);
    f.date2 = 15001;
    // The two flags are always opposite, so a writer or reader that mixed them up would fail on
    // the first record.
    f.flagA[0] = i % 2;
    f.flagB[0] = (i + 1) % 2;
    f.pictureByte[0] = static_cast<uint8_t>(0x40 + i);
    c.AddPicture(1, pic, 720, 288);
    c.AddAudio(kPcm, aud, 4);
    c.AddField(f.Build());
    // Only the first call asks for the stored address; it must point at picture 0 inside the
    // block, which is checked against the descriptor offset later.
    rc = c.Run(w, i == 0 ? &firstInBlock : nullptr);
    // Leaving before the push_back calls keeps the refused input out of the expected lists, whose
    // sizes are compared with the descriptor counts.
    if (rc != 0) break;
    pictures.push_back(pic);
    audio.push_back(aud);
    fields.push_back(f);
  }
  ASSERT_EQ(rc, VRKMXFERR_INSUFFICIENT_BUFFER);
  ASSERT_GT(pictures.size(), 20u);
  EXPECT_EQ(w.GetFieldCount(), pictures.size());

  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(block.data(), static_cast<uint32_t>(block.size())), 0);
  EXPECT_EQ(IdentifyBlockFormat(block.data(), static_cast<uint32_t>(block.size()), nullptr), 2);
  ASSERT_EQ(d.GetRecordCount(), pictures.size());
  ASSERT_EQ(d.GetFieldCount(), pictures.size());
  ASSERT_EQ(d.GetAudioCount(), pictures.size());
  EXPECT_EQ(d.GetFirstField(), 1000u);
  EXPECT_EQ(d.GetVideoStandard(), 2);
  EXPECT_EQ(d.GetVideoSystem(), 3);
  EXPECT_EQ(d.GetVideoFormat(), 1);
  EXPECT_EQ(d.GetAudioGroupCount(), 1);
  EXPECT_EQ(d.GetPicturesPerField(), 1);
  EXPECT_EQ(d.GetBlockMode(), 1);
  const uint32_t ds = d.GetDataStart();
  EXPECT_EQ(firstInBlock, block.data() + ds + d.GetPictureRecord(0)->m_dwOffset);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const BavdPictureRecord& r = *d.GetPictureRecord(static_cast<int>(i));
    EXPECT_EQ(r.m_byBlockIndex, 0);
    // The recorded size is rounded up to a multiple of 8: picture 1 has 30977 bytes and is
    // recorded as 30984. The comparison of contents therefore uses the original length.
    EXPECT_EQ(r.m_dwSize, (pictures[i].size() + 7) / 8 * 8);
    EXPECT_EQ(At(block, ds + r.m_dwOffset, static_cast<uint32_t>(pictures[i].size())), pictures[i]) << i;
    EXPECT_EQ(r.GetWidth(), 720u);
    EXPECT_EQ(r.GetHeight(), 288u);
    EXPECT_EQ(r.m_bFlagA, i % 2 == 1);
    EXPECT_EQ(r.m_bFlagB, i % 2 == 0);
    EXPECT_EQ(r.m_byPicture, 0x40 + i);
    const BavdFieldElement& f = *d.GetFieldElement(static_cast<int>(i));
    EXPECT_EQ(f.m_dwFieldNumber, fields[i].fieldNumber);
    EXPECT_EQ(f.m_bySelector, fields[i].selector);
    for (int t = 0; t < 3; ++t) {
      EXPECT_EQ(f.m_Tc[t].dwValue, fields[i].tc[t]);
      EXPECT_EQ(f.m_Tc[t].byA, fields[i].byteA[t]);
      EXPECT_EQ(f.m_Tc[t].byB, fields[i].byteB[t]);
      EXPECT_EQ(f.m_Tc[t].dwUserBits, fields[i].userBits[t]);
    }
    EXPECT_EQ(f.m_wDate, fields[i].date);
    EXPECT_EQ(f.m_wDateTc2, 15001);
    const BavdAudioElement& a = *d.GetAudioElement(static_cast<int>(i));
    EXPECT_EQ(a.m_dwSize, 0x2E00u);
    EXPECT_EQ(At(block, ds + a.m_dwOffset, 0x2E00), audio[i]) << i;
  }
  // Layout 2: audio grows from the data start, pictures from the block end.
  EXPECT_EQ(d.GetAudioElement(0)->m_dwOffset, 0u);
  // Space for a picture is taken in steps of 256 bytes: picture 0 has 30000 bytes, so it starts
  // 30208 bytes below the block end.
  EXPECT_EQ(ds + d.GetPictureRecord(0)->m_dwOffset + (pictures[0].size() + 255) / 256 * 256, block.size());
}

TEST(BlockWriterMode1, PicturesSpillIntoTheNextBlockAndShiftContinuesThere) {
  VrkMXFBlockWriter w;
  ASSERT_EQ(w.SetBlockType(2), 0u);
  Configure(w, 4, 3, 7, 0);
  w.SetVideoChannelCount(2);  // two pictures per field
  w.SetProgressive(true);
  Bytes block0(0x200000, 0), block1(0x200000, 0);
  ASSERT_EQ(w.SetBlockBuffer(block0.data(), block0.size(), 0), 0u);

  auto call = [](uint32_t i) {
    Call c;
    c.AddPicture(7, Pattern(0x40000, 2 * i), 1920, 1080);
    c.AddPicture(7, Pattern(0x40000, 2 * i + 1), 1920, 1080);
    return c;
  };
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(call(i).Run(w), 0u) << i;
  // The fourth call's second picture needs the next block.
  EXPECT_EQ(call(3).Run(w), VRKMXFERR_EXT_BLOCK_NEEDED);
  ASSERT_EQ(w.SetBlockBuffer(block1.data(), block1.size(), 1), 0u);
  // The same call is repeated in full once block 1 is attached. Had the refused attempt left its
  // first picture behind, the record count below would be 9 instead of 8.
  ASSERT_EQ(call(3).Run(w), 0u);
  EXPECT_EQ(w.GetHighestBlockIndex(), 1u);
  // Only 0x38000 bytes are left in block 0, too little for even the first picture of this call.
  // That gives a different code from the case where the field could begin in block 0 and spill
  // over.
  EXPECT_EQ(call(4).Run(w), VRKMXFERR_INSUFFICIENT_BUFFER);

  Bavd d0, d1;
  ASSERT_EQ(d0.LoadFromBuffer(block0.data(), 0x200000), 0);
  ASSERT_EQ(d1.LoadFromBuffer(block1.data(), 0x200000), 0);
  // Block 0's descriptor lists all eight pictures, including the one whose bytes lie in block 1;
  // m_byBlockIndex tells which block to read.
  ASSERT_EQ(d0.GetRecordCount(), 8);
  EXPECT_EQ(d0.GetFieldCount(), 4);
  EXPECT_EQ(d0.GetPicturesPerField(), 2);
  // Block 1 already has a loadable descriptor before the shift: no records yet, and a first field
  // four after 1000, because four fields went into block 0.
  EXPECT_EQ(d1.GetRecordCount(), 0);
  EXPECT_EQ(d1.GetFirstField(), 1004u);
  for (int k = 0; k < 8; ++k) {
    const BavdPictureRecord& r = *d0.GetPictureRecord(k);
    const Bytes& holder = r.m_byBlockIndex == 0 ? block0 : block1;
    EXPECT_EQ(r.m_byBlockIndex, k == 7 ? 1 : 0) << k;
    EXPECT_EQ(At(holder, 0x8000 + r.m_dwOffset, 0x40000), Pattern(0x40000, k)) << k;
  }

  // Makes block 1 the current block without a new SetBlockBuffer. The field count starts again at
  // zero, but the space of the spilled picture must stay reserved, because block 0's descriptor
  // still refers to it.
  ASSERT_EQ(w.ShiftBlockBuffers(), 0u);
  EXPECT_EQ(w.GetFieldCount(), 0u);
  ASSERT_EQ(call(4).Run(w), 0u);
  ASSERT_EQ(d1.LoadFromBuffer(block1.data(), 0x200000), 0);
  ASSERT_EQ(d1.GetRecordCount(), 2);
  EXPECT_EQ(d1.GetFirstField(), 1004u);
  // New pictures lie below the one that spilled into this block.
  EXPECT_EQ(d1.GetPictureRecord(0)->m_dwOffset, d0.GetPictureRecord(7)->m_dwOffset - 0x40000);
  EXPECT_EQ(At(block1, 0x8000 + d1.GetPictureRecord(1)->m_dwOffset, 0x40000), Pattern(0x40000, 9));
  // Picture 7 must survive the writes made after the shift.
  EXPECT_EQ(At(block1, 0x8000 + d0.GetPictureRecord(7)->m_dwOffset, 0x40000), Pattern(0x40000, 7));
}

TEST(BlockWriterMode1, SyntheticTimecodesFollowTheFieldParity) {
  for (bool lock : {false, true}) {
    VrkMXFBlockWriter w;
    Configure(w, 2, 3, 1, 0);
    w.SetParityLock(lock);
    // An odd first field shows how the counter reacts to parity. Without the lock it goes from 0
    // to 1 before the first field, so the two fields get 1 and 2; with the lock they get 0 and 1.
    ASSERT_EQ(w.SetFirstField(1001), 0u);
    Bytes block(0x800000);
    ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
    for (int i = 0; i < 2; ++i) {
      // No field record is added, so the writer makes up field number and timecodes from its own
      // counter.
      Call c;
      c.AddPicture(1, Pattern(1000, 1), 720, 288);
      ASSERT_EQ(c.Run(w), 0u);
    }
    Bavd d;
    // The first 0x8000 bytes are enough to load the descriptor when no picture or audio bytes are
    // compared.
    ASSERT_EQ(d.LoadFromBuffer(block.data(), 0x8000), 0);
    EXPECT_EQ(d.GetFirstField(), 1001u);
    const BavdFieldElement& f = *d.GetFieldElement(1);
    const uint32_t v = lock ? 1 : 2;  // the counter was raised to 1 for the odd field
    EXPECT_EQ(f.m_dwFieldNumber, v);
    EXPECT_EQ(f.m_Tc[0].dwValue, v);
    // The second and third timecodes drop the lowest bit: a count of 1 gives 0 and a count of 2
    // stays 2.
    EXPECT_EQ(f.m_Tc[1].dwValue, v & ~1u);
    EXPECT_EQ(f.m_Tc[2].dwValue, v & ~1u);
    EXPECT_EQ(w.GetTimecodeCounter(), lock ? 2u : 3u);
  }
  // NTSC non-drop counts with bit 31 set and wraps at a day.
  VrkMXFBlockWriter w;
  Configure(w, 1, 5, 1, 0);
  // 5184000 is 24 x 60 x 60 x 60, so this is the last count of the day. The next field must wrap
  // to 0 and still carry bit 31.
  w.SetTimecodeCounter(5184000 - 1);
  // The lock keeps the preset odd counter from being adjusted to the field's parity, so the first
  // field gets exactly this value.
  w.SetParityLock(true);
  Bytes block(0x800000);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
  for (int i = 0; i < 2; ++i) {
    Call c;
    c.AddPicture(1, Pattern(100, 1), 720, 240);
    ASSERT_EQ(c.Run(w), 0u);
  }
  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(block.data(), 0x8000), 0);
  EXPECT_EQ(d.GetFieldElement(0)->m_Tc[0].dwValue, 0x80000000u | (5184000 - 1));
  EXPECT_EQ(d.GetFieldElement(1)->m_Tc[0].dwValue, 0x80000000u);
}

// --- mode 2: compressed audio frames ---------------------------------------------

// Frame i of the stream: its own length and bytes.
Bytes AudioFrame(uint32_t i) { return Pattern(500 + i % 7, 7000 + i); }

TEST(BlockWriterMode2, AudioFramesFollowTheSampleCountsAndCarryOverBlocks) {
  VrkMXFBlockWriter w;
  ASSERT_EQ(w.SetBlockType(2), 0u);
  Configure(w, 1, 4, 1, 1);
  ASSERT_EQ(w.SetBlockMode(2), 0u);
  // One buffer for the start and one for each of the two restarts at which the loop stops, so
  // current never passes index 2.
  std::vector<Bytes> blocks(3, Bytes(0x200000));
  int current = 0;
  ASSERT_EQ(w.SetBlockBuffer(blocks[0].data(), 0x200000, 0), 0u);

  struct Expected {
    int block;
    uint32_t counter, remainder, samples;
  };
  std::vector<Expected> expected;
  uint64_t total = 0;     // samples before the picture
  int64_t lastGiven = -1; // last frame handed to the writer
  uint32_t field = 1000;
  int restarts = 0;
  for (uint32_t p = 0; p < 40 && restarts < 2; ++p) {
    // The sample counts repeat every five fields as 1602, 1602, 1602, 1601, 1601, which adds up to
    // 8008. Field 1000 starts the cycle because 1000 % 5 is 0.
    const uint32_t s = (field % 5 == 3 || field % 5 == 4) ? 1601 : 1602;
    // A compressed frame covers 1152 samples. Picture 0 takes samples 0 to 1601 and touches frames
    // 0 and 1; picture 1 takes 1602 to 3203 and touches frames 1 and 2.
    const uint32_t first = static_cast<uint32_t>(total / 1152);
    const uint32_t last = static_cast<uint32_t>((total + s - 1) / 1152);
    Call c;
    c.AddPicture(1, Pattern(300000, p), 720, 240);
    // A frame shared by two pictures is handed over only once, with the earlier one: picture 1
    // brings just frame 2. The signed 64-bit type lets lastGiven start at -1, so that frame 0 is
    // included.
    for (int64_t f = std::max<int64_t>(first, lastGiven + 1); f <= last; ++f)
      c.AddAudio(kPcm, AudioFrame(static_cast<uint32_t>(f)), 4);
    uint32_t rc = c.Run(w);
    // A full block is replaced by a fresh buffer at index 0 and the same call is repeated. Its
    // first frame may have been given with the previous picture and is not given again, so the
    // writer itself has to copy it into the new block.
    if (rc == VRKMXFERR_INSUFFICIENT_BUFFER) {
      ++restarts;
      ++current;
      ASSERT_EQ(w.SetBlockBuffer(blocks[current].data(), 0x200000, 0), 0u);
      rc = c.Run(w);
    }
    ASSERT_EQ(rc, 0u) << p;
    expected.push_back({current, first, static_cast<uint32_t>(total % 1152), s});
    lastGiven = last;
    total += s;
    ++field;
  }
  ASSERT_EQ(restarts, 2);
  // After the last picture the counters point at the first sample of the next one, split into
  // whole frames and a remainder.
  EXPECT_EQ(w.GetAudioFrameCounter(), total / 1152);
  EXPECT_EQ(w.GetSampleRemainder(), total % 1152);

  size_t p = 0;
  for (int b = 0; b <= current; ++b) {
    Bavd d;
    ASSERT_EQ(d.LoadFromBuffer(blocks[b].data(), 0x200000), 0);
    EXPECT_EQ(d.GetBlockMode(), 2);
    const uint32_t base = d.GetAudioFrameBase();
    uint32_t lastFrame = 0;
    for (int r = 0; r < d.GetRecordCount(); ++r, ++p) {
      ASSERT_LT(p, expected.size());
      ASSERT_EQ(expected[p].block, b);
      const BavdPictureRecord& rec = *d.GetPictureRecord(r);
      EXPECT_EQ(rec.m_dwAudioFrameCounter, expected[p].counter) << p;
      EXPECT_EQ(rec.m_wAudioSampleRemainder, expected[p].remainder) << p;
      EXPECT_EQ(rec.m_wAudioSamples, expected[p].samples) << p;
      if (r == 0) {
        // Element 0 of a block belongs to this frame number, and element i to base + i; the
        // comparison of frames below relies on that.
        EXPECT_EQ(base, expected[p].counter) << "the block starts with the picture's first frame";
      }
      // Counter x 1152 + remainder restores the picture's first sample, so this is the frame
      // holding its last sample. After the loop the value of the block's last picture remains.
      lastFrame = (expected[p].counter * 1152 + expected[p].remainder + expected[p].samples - 1) / 1152;
    }
    // One element per frame the block's pictures touch, in frame order; a
    // frame shared with the previous block is carried into this one.
    ASSERT_EQ(d.GetAudioCount(), lastFrame - base + 1) << b;
    for (int i = 0; i < d.GetAudioCount(); ++i) {
      const BavdAudioElement& a = *d.GetAudioElement(i);
      const Bytes frame = AudioFrame(base + i);
      // Audio sizes are recorded exactly, without the rounding applied to pictures. Neighbouring
      // frames differ in length, so a frame shifted by one place fails here already.
      ASSERT_EQ(a.m_dwSize, frame.size()) << b << " " << i;
      EXPECT_EQ(At(blocks[b], d.GetDataStart() + a.m_dwOffset, a.m_dwSize), frame) << b << " " << i;
    }
    if (b > 0) {
      // Makes sure the carry-over was really exercised. Six pictures fill the first block and end
      // at sample 9610, which is 394 samples into frame 8, so the second block needs frame 8 as
      // well.
      EXPECT_NE(d.GetPictureRecord(0)->m_wAudioSampleRemainder, 0) << "a frame was carried";
    }
  }
  // The descriptors together hold a record for each accepted picture, with none lost at a block
  // change.
  EXPECT_EQ(p, expected.size());
}

TEST(BlockWriterMode2, SamplesPerPictureByVideoSystem) {
  const struct {
    int system;
    // The field number selects the place in the five-field cycle: 1003 % 5 is 3, so that case
    // begins with the two counts of 1601.
    uint32_t firstField;
    std::vector<uint16_t> samples;
  } cases[] = {
      {3, 1000, {1920, 1920, 1920}},
      {4, 1000, {1602, 1602, 1602, 1601, 1601, 1602}},
      {5, 1003, {1601, 1601, 1602, 1602, 1602}},
  };
  for (const auto& c : cases) {
    VrkMXFBlockWriter w;
    Configure(w, c.system == 3 ? 2 : 1, c.system, 1, 1);
    ASSERT_EQ(w.SetBlockMode(2), 0u);
    ASSERT_EQ(w.SetFirstField(c.firstField), 0u);
    Bytes block(0x800000);
    ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
    // The same bookkeeping as in the carry-over test is needed here, because a call with the wrong
    // number of frames is refused.
    uint64_t total = 0;
    int64_t lastGiven = -1;
    for (uint16_t s : c.samples) {
      Call call;
      call.AddPicture(1, Pattern(100, s), 720, 288);
      const int64_t last = static_cast<int64_t>((total + s - 1) / 1152);
      for (int64_t f = std::max<int64_t>(static_cast<int64_t>(total / 1152), lastGiven + 1); f <= last; ++f)
        call.AddAudio(kPcm, AudioFrame(static_cast<uint32_t>(f)), 4);
      ASSERT_EQ(call.Run(w), 0u) << c.system;
      lastGiven = last;
      total += s;
    }
    Bavd d;
    ASSERT_EQ(d.LoadFromBuffer(block.data(), 0x8000), 0);
    for (size_t i = 0; i < c.samples.size(); ++i)
      EXPECT_EQ(d.GetPictureRecord(static_cast<int>(i))->m_wAudioSamples, c.samples[i]) << c.system << " " << i;
  }
}

TEST(BlockWriterMode2, Layout1KeepsTheFramesInsideTheBlock) {
  VrkMXFBlockWriter w;
  ASSERT_EQ(w.SetBlockType(2), 0u);
  Configure(w, 2, 3, 1, 1);
  ASSERT_EQ(w.SetBlockMode(2), 0u);
  ASSERT_EQ(w.SetBlockLayout(1), 0u);
  Bytes block(0x200000, 0xEE);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
  int64_t lastGiven = -1;
  for (uint32_t p = 0; p < 4; ++p) {
    Call c;
    c.AddPicture(1, Pattern(1000, p), 720, 288);
    // With 1920 samples for each picture the last frame has a closed form: for p = 0 to 3 it is 1,
    // 3, 4 and 6.
    const int64_t last = (int64_t{p} * 1920 + 1919) / 1152;
    for (int64_t f = std::max<int64_t>(p * 1920 / 1152, lastGiven + 1); f <= last; ++f)
      c.AddAudio(kPcm, AudioFrame(static_cast<uint32_t>(f)), 4);
    ASSERT_EQ(c.Run(w), 0u);
    lastGiven = last;
  }
  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(block.data(), 0x8000), 0);
  // Four pictures cover 7680 samples, which touch frames 0 to 6, so seven elements are expected.
  ASSERT_EQ(d.GetAudioCount(), lastGiven + 1);
  for (int i = 0; i < d.GetAudioCount(); ++i) {
    const BavdAudioElement& a = *d.GetAudioElement(i);
    // Stops the test before At would read past the end of the buffer.
    ASSERT_LE(d.GetDataStart() + a.m_dwOffset + a.m_dwSize, block.size());
    EXPECT_EQ(At(block, d.GetDataStart() + a.m_dwOffset, a.m_dwSize), AudioFrame(static_cast<uint32_t>(i)));
  }
  EXPECT_EQ(d.GetPictureRecord(0)->m_dwOffset, 0u);  // pictures grow up from the data start
}

TEST(BlockWriterMode2, WrongFrameCountIsRefused) {
  VrkMXFBlockWriter w;
  Configure(w, 2, 3, 1, 1);
  ASSERT_EQ(w.SetBlockMode(2), 0u);
  Bytes block(0x800000);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
  Call c;
  c.AddPicture(1, Pattern(100, 1), 720, 288);
  c.AddAudio(kPcm, AudioFrame(0), 4);  // 1920 samples touch two frames
  EXPECT_EQ(c.Run(w), VRKMXFERR_INVALID_PARAMETER);
  // The refusal must not commit anything, because the same call is completed with frame 1 and run
  // again.
  EXPECT_EQ(w.GetFieldCount(), 0u);
  c.AddAudio(kPcm, AudioFrame(1), 4);
  EXPECT_EQ(c.Run(w), 0u);
}

// --- TBL2K blocks -------------------------------------------------------------------

TEST(BlockWriterTbl2k, TableRoundTripUntilTheFortySecondEntry) {
  VrkMXFBlockWriter w;
  ASSERT_EQ(w.SetBlockType(1), 0u);
  Configure(w, 2, 3, 1, 1);
  w.Set296LineFlag(true);
  Bytes block(0x200000, 0x5A);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
  const TcBcd pal(false, false);

  std::vector<Bytes> pictures, audio;
  uint32_t rc = 0;
  for (uint32_t i = 0; i < 50; ++i) {
    Call c;
    const Bytes pic = Pattern(5000 + 13 * i, i);
    const Bytes aud = Pattern(0x2E00, 100 + i);
    FieldRecord f;
    f.fieldNumber = 1000 + i;
    f.selector = 1;
    f.tc[0] = 180000 + i;
    f.tc[1] = 90000 + 2 * i;
    f.tc[2] = 200 + 2 * i;
    f.userBits[1] = 0xCAFE0000u + i;
    f.flagA[0] = 1;
    // Only entry 3 carries flag B, which shows that the flag is kept per entry and does not leak
    // into its neighbours.
    f.flagB[0] = i == 3;
    f.pictureByte[0] = static_cast<uint8_t>(i);
    f.area[0] = 0x11;
    f.area[1] = 0x22;
    // One picture of a different width shows that dimensions are stored per entry and not once for
    // the table.
    c.AddPicture(1, pic, i == 0 ? 704 : 720, 296);
    c.AddAudio(kPcm, aud, 4);
    c.AddField(f.Build());
    rc = c.Run(w);
    if (rc != 0) break;
    pictures.push_back(pic);
    audio.push_back(aud);
  }
  EXPECT_EQ(rc, VRKMXFERR_INSUFFICIENT_BUFFER);
  // The table sets the limit here, not the space: 41 pictures with audio take roughly 700 KB of
  // the 2 MB block.
  ASSERT_EQ(pictures.size(), 41u);

  uint32_t size = 0;
  EXPECT_EQ(IdentifyBlockFormat(block.data(), 0x200000, &size), 1);
  EXPECT_EQ(size, 0x200000u);
  // The table occupies the last 2048 bytes: 0x200000 - 0x800.
  const uint8_t* table = block.data() + 0x1FF800;
  EXPECT_EQ(table[11], 7);  // an entry carries flag B
  EXPECT_EQ(table[21], 2);
  // The two area bytes are stored in reverse order, area[1] before area[0].
  EXPECT_EQ(table[844 + 26], 0x22);
  EXPECT_EQ(table[844 + 27], 0x11);

  Bavd d;
  // Bavd gets the table alone, without the data in front of it; the offsets it returns still count
  // from the start of the block.
  ASSERT_EQ(d.LoadFromBuffer(table, 2048), 0);
  ASSERT_EQ(d.GetFieldCount(), 41);
  ASSERT_EQ(d.GetRecordCount(), 41);
  EXPECT_EQ(d.GetFirstField(), 1000u);
  EXPECT_EQ(d.GetVideoStandard(), 2);
  EXPECT_EQ(d.GetVideoFormat(), 1);
  EXPECT_EQ(d.GetAudioFormat(3), 1);
  // The descriptor must hold enough to rebuild the writer's format word exactly.
  EXPECT_EQ(FormatWordFromDescriptor(d), w.GetFormatWord());
  for (uint32_t i = 0; i < 41; ++i) {
    const BavdPictureRecord& r = *d.GetPictureRecord(static_cast<int>(i));
    EXPECT_EQ(r.m_dwSize, (pictures[i].size() + 7) / 8 * 8);
    // Pictures of format 1 are stored byte for byte, unlike the audio.
    EXPECT_EQ(At(block, r.m_dwOffset, static_cast<uint32_t>(pictures[i].size())), pictures[i]) << i;
    EXPECT_EQ(r.GetWidth(), i == 0 ? 704u : 720u);
    EXPECT_EQ(r.GetHeight(), 296u);
    EXPECT_TRUE(r.m_bFlagA);
    EXPECT_EQ(r.m_bFlagB, i == 3);
    EXPECT_EQ(r.m_byPicture, i);
    const BavdFieldElement& f = *d.GetFieldElement(static_cast<int>(i));
    EXPECT_EQ(f.m_dwFieldNumber, 1000 + i);
    EXPECT_EQ(f.m_bySelector, 1);
    EXPECT_EQ(f.m_Tc[0].dwValue, 180000 + i);
    EXPECT_EQ(f.m_Tc[1].dwValue, 90000 + 2 * i);
    EXPECT_EQ(f.m_Tc[1].dwUserBits, 0xCAFE0000u + i);
    EXPECT_EQ(f.m_Tc[2].dwValue, 200 + 2 * i);
    // Audio is stored below the table with its 32-bit words reversed.
    const BavdAudioElement& a = *d.GetAudioElement(static_cast<int>(i));
    Bytes stored = At(block, a.m_dwOffset, a.m_dwSize);
    // Reversing the words a second time restores the input: 1 2 3 4 is stored as 4 3 2 1 and
    // turned back here.
    SwapWords32(stored.data(), stored.size());
    EXPECT_EQ(stored, audio[i]) << i;
  }
}

TEST(BlockWriterTbl2k, SyntheticTimecodesAndLowResolution) {
  VrkMXFBlockWriter w;
  ASSERT_EQ(w.SetBlockType(1), 0u);
  Configure(w, 2, 3, 1, 0);
  w.SetLowResolution(1);  // one picture per two fields, 101 entries
  Bytes block(0x200000);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
  int added = 0;
  while (added < 60) {
    Call c;
    c.AddPicture(1, Pattern(2000, added), 720, 288);
    if (c.Run(w) != 0) break;
    ++added;
  }
  EXPECT_EQ(added, 50);  // 100 entries; a 51st picture would need 102
  const uint8_t* table = block.data() + 0x1FF800;
  EXPECT_EQ(table[21], 1);
  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(table, 2048), 0);
  EXPECT_EQ(d.GetFieldCount(), 100);
  EXPECT_EQ(d.GetRecordCount(), 50);
  EXPECT_EQ(d.GetFieldsPerPicture(), 2);
  // Without field records the numbers come from the writer's counter, which starts at 0 and
  // advances once per field, so each picture takes up two numbers.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(d.GetFieldElement(i)->m_dwFieldNumber, static_cast<uint32_t>(i));
  EXPECT_EQ(At(block, d.GetPictureRecord(49)->m_dwOffset, 2000), Pattern(2000, 49));
}

TEST(BlockWriterTbl2k, Format2KeepsPrivateBlocksAndReversesTheRest) {
  VrkMXFBlockWriter w;
  ASSERT_EQ(w.SetBlockType(1), 0u);
  Configure(w, 4, 3, 2, 0);
  Bytes block(0x200000);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
  // 128 bytes that must stay as they are, followed by 1001 bytes that get reversed. The odd length
  // forces the last word to be padded.
  Bytes pic = Pattern(128 + 1001, 3);
  const uint8_t head[8] = {0xFF, 0xFE, 0xFD, 0xFC, 0, 0, 0x00, 0x01};
  // Overwrites the first eight pattern bytes; the rest of the 128-byte head keeps its pattern and
  // must be stored unchanged too.
  std::memcpy(pic.data(), head, 8);
  Call c;
  c.AddPicture(2, pic, 1920, 1080);
  ASSERT_EQ(c.Run(w), 0u);
  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(block.data() + 0x1FF800, 2048), 0);
  ASSERT_EQ(d.GetVideoFormat(), 2);
  const BavdPictureRecord& r = *d.GetPictureRecord(0);
  EXPECT_EQ(At(block, r.m_dwOffset, 128), Bytes(pic.begin(), pic.begin() + 128));
  Bytes rest = At(block, r.m_dwOffset + 128, 1004);
  SwapWords32(rest.data(), rest.size());
  Bytes want(pic.begin() + 128, pic.end());
  // 1001 bytes are filled up with three zeros to 251 whole words. In the stored last word the
  // zeros therefore come before the final picture byte.
  want.resize(1004, 0);
  EXPECT_EQ(rest, want);
  EXPECT_EQ(r.GetWidth(), 1920u);
}

TEST(BlockWriterTbl2k, ConfigurationChecks) {
  const struct {
    const char* name;
    // Changes a configuration that is otherwise accepted, so the expected code can be traced to
    // this change. The lambdas must not capture anything, or they would not convert to a function
    // pointer.
    void (*tweak)(VrkMXFBlockWriter&);
    uint32_t rc;
  } cases[] = {
      {"format 14", [](VrkMXFBlockWriter& w) { w.SetVideoFormat(qvn::media::OvxVideoCodecOf(14)); }, VRKMXFERR_NOT_SUPPORTED},
      {"audio format 3", [](VrkMXFBlockWriter& w) { w.SetAudioFormat(0, 3); }, VRKMXFERR_NOT_SUPPORTED},
      {"UHD", [](VrkMXFBlockWriter& w) { w.SetVideoStandard(6); }, VRKMXFERR_NOT_SUPPORTED},
      {"dual link in SD", [](VrkMXFBlockWriter& w) { w.SetDualLink(true); }, VRKMXFERR_NOT_SUPPORTED},
      {"simultaneous with 3 channels",
       [](VrkMXFBlockWriter& w) {
         w.SetSimultaneousCount(2);
         w.SetVideoChannelCount(3);
       },
       VRKMXFERR_NOT_SUPPORTED},
      {"video system 2", [](VrkMXFBlockWriter& w) { w.SetVideoSystem(2); }, VRKMXFERR_UNSUCCESSFUL},
  };
  for (const auto& c : cases) {
    VrkMXFBlockWriter w;
    ASSERT_EQ(w.SetBlockType(1), 0u);
    Configure(w, 2, 3, 1, 1);
    c.tweak(w);
    Bytes block(0x200000);
    // Attaching the buffer succeeds even with an unsupported configuration; the error appears only
    // when a picture is added.
    ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
    Call call;
    call.AddPicture(1, Pattern(100, 1), 720, 288);
    EXPECT_EQ(call.Run(w), c.rc) << c.name;
  }
  VrkMXFBlockWriter w;  // every setter but the 296-line flag
  ASSERT_EQ(w.SetBlockType(1), 0u);
  w.SetVideoSystem(3);
  w.SetVideoStandard(2);
  w.SetAspectRatio(2);
  w.SetProgressive(false);
  w.SetVideoFlag(false);
  w.SetDualLink(false);
  w.SetSimultaneousCount(1);
  w.SetVideoFormat(qvn::media::OvxVideoCodec::kMjpeg);
  w.SetVideoChannelCount(1);
  // With no audio groups the configuration is complete without any audio format.
  w.SetAudioGroupCount(0);
  w.SetLowResolution(0);
  w.SetQuadLinkMode(0);
  Bytes block(0x200000);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
  Call call;
  call.AddPicture(1, Pattern(100, 1), 720, 288);
  // A setting counts as missing until its setter has been called, even if the wanted value is
  // false. Setting the flag to false below is enough for the same call to pass.
  EXPECT_EQ(call.Run(w), VRKMXFERR_INCOMPLETE_CONFIG);
  w.Set296LineFlag(false);
  EXPECT_EQ(call.Run(w), 0u);
}

// --- configuration and buffers -----------------------------------------------------

TEST(BlockWriter, ConfigurationAndBufferErrors) {
  VrkMXFBlockWriter w;
  EXPECT_EQ(w.GetBlockType(), 3);
  EXPECT_EQ(w.SetBlockType(4), VRKMXFERR_UNSUCCESSFUL);
  // With the check on, 999 is refused and 1000 accepted; with it off, even 5 passes.
  EXPECT_EQ(w.SetFirstField(999), VRKMXFERR_INVALID_FIELD_NUMBER);
  EXPECT_EQ(w.SetFirstField(0xFFFFFFFF), VRKMXFERR_INVALID_FIELD_NUMBER);
  w.SetFieldNumberCheck(false);
  EXPECT_EQ(w.SetFirstField(5), 0u);
  w.SetFieldNumberCheck(true);
  ASSERT_EQ(w.SetFirstField(1000), 0u);

  // The first buffer is one byte shorter than the 0x800000 bytes that type 3 requires.
  Bytes small(0x7FFFFF), block(0x800000), next(0x800000);
  EXPECT_EQ(w.SetBlockBuffer(small.data(), small.size(), 0), VRKMXFERR_INSUFFICIENT_BUFFER);
  // Index 0 is the current block and 1 the one pictures spill into; there is no third.
  EXPECT_EQ(w.SetBlockBuffer(block.data(), block.size(), 2), VRKMXFERR_INVALID_INDEX);
  EXPECT_EQ(w.ShiftBlockBuffers(), VRKMXFERR_EXT_BLOCK_NEEDED);

  Call one;
  one.AddPicture(1, Pattern(100, 1), 720, 288);
  // The configuration is checked before the buffer: with both missing the configuration error is
  // returned, and the buffer error shows only after Configure.
  EXPECT_EQ(one.Run(w), VRKMXFERR_INCOMPLETE_CONFIG);
  Configure(w, 2, 3, 1, 0);
  EXPECT_EQ(w.CheckConfig(), 0u);
  EXPECT_EQ(one.Run(w), VRKMXFERR_INVALID_BUFFER);
  ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);

  const uint32_t none = 0;
  EXPECT_EQ(w.AddPicture(11, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0),
            VRKMXFERR_INVALID_PARAMETER);
  // Descriptions that claim more data than given.
  const uint32_t info[6] = {1, 5000, 720, 288, 0, 0};
  const uint8_t data[100] = {};
  EXPECT_EQ(w.AddPicture(1, info, data, sizeof(data), 0, nullptr, nullptr, 0, none, nullptr, nullptr, 0),
            VRKMXFERR_INVALID_PARAMETER);
  Call two;
  two.AddPicture(1, Pattern(100, 1), 720, 288);
  two.AddPicture(1, Pattern(100, 2), 720, 288);
  EXPECT_EQ(two.Run(w), VRKMXFERR_INVALID_PARAMETER);  // one video channel
  Call other;
  other.AddPicture(2, Pattern(100, 1), 720, 288);
  // The format of each picture must match the configured one, here 2 against 1.
  EXPECT_EQ(other.Run(w), VRKMXFERR_INVALID_PARAMETER);
  Call shortField;
  shortField.AddPicture(1, Pattern(100, 1), 720, 288);
  shortField.AddField(Bytes(143));
  EXPECT_EQ(shortField.Run(w), VRKMXFERR_INVALID_PARAMETER);
  // None of the refused calls may have counted a field, and the writer must still accept a valid
  // one.
  EXPECT_EQ(w.GetFieldCount(), 0u);
  ASSERT_EQ(one.Run(w), 0u);

  // The largest picture passes, one byte more is refused.
  Call largest, larger;
  largest.AddPicture(1, Bytes(VrkMXFBlockWriter::kMaxPictureSize, 1), 720, 288);
  larger.AddPicture(1, Bytes(VrkMXFBlockWriter::kMaxPictureSize + 1, 1), 720, 288);
  // The oversized picture goes first, while there is still ample room, so the code comes from the
  // size limit and not from a full block.
  EXPECT_EQ(larger.Run(w), VRKMXFERR_MAX_PICTURE_SIZE);
  EXPECT_EQ(largest.Run(w), 0u);

  VrkMXFBlockWriter table;
  ASSERT_EQ(table.SetBlockType(1), 0u);
  // A type 1 block stands alone: it takes no second buffer and cannot be shifted.
  EXPECT_EQ(table.SetBlockBuffer(next.data(), next.size(), 1), VRKMXFERR_NOT_SUPPORTED);
  EXPECT_EQ(table.SetBlockMode(2), VRKMXFERR_OUT_OF_MEMORY);
  EXPECT_EQ(table.ShiftBlockBuffers(), VRKMXFERR_NOT_SUPPORTED);
}

TEST(BlockWriter, PictureConfigurationChecks) {
  const struct {
    const char* name;
    void (*tweak)(VrkMXFBlockWriter&);
    // Matches the channel count the tweak sets, because a call with more pictures than channels is
    // refused with a different code.
    int pictures;
    uint32_t rc;
  } cases[] = {
      {"simultaneous 2 with 4 channels",
       [](VrkMXFBlockWriter& w) {
         w.SetSimultaneousCount(2);
         w.SetVideoChannelCount(4);
       },
       4, 0},
      {"simultaneous 2 with 3 channels",
       [](VrkMXFBlockWriter& w) {
         w.SetSimultaneousCount(2);
         w.SetVideoChannelCount(3);
       },
       3, VRKMXFERR_NOT_SUPPORTED},
      {"simultaneous 4 with 2 channels",
       [](VrkMXFBlockWriter& w) {
         w.SetSimultaneous(true);
         w.SetSimultaneousCount(4);
         w.SetVideoChannelCount(2);
       },
       2, VRKMXFERR_NOT_SUPPORTED},
      {"simultaneous 3", [](VrkMXFBlockWriter& w) { w.SetSimultaneousCount(3); }, 1, VRKMXFERR_NOT_SUPPORTED},
      {"format 19", [](VrkMXFBlockWriter& w) { w.SetVideoFormat(qvn::media::OvxVideoCodecOf(19)); }, 1, VRKMXFERR_NOT_SUPPORTED},
      {"audio format 4",
       [](VrkMXFBlockWriter& w) {
         w.SetAudioGroupCount(1);
         // One audio group takes four format entries, so all four are set to the unsupported
         // value.
         for (int i = 0; i < 4; ++i) w.SetAudioFormat(i, 4);
       },
       1, VRKMXFERR_NOT_SUPPORTED},
      {"dual link in 1080i",
       [](VrkMXFBlockWriter& w) {
         w.SetVideoStandard(4);
         w.SetDualLink(true);
       },
       1, VRKMXFERR_NOT_SUPPORTED},
      {"low bitrate M-JPEG", [](VrkMXFBlockWriter& w) { w.SetLowResolution(1); }, 1, VRKMXFERR_INVALID_CONFIG},
      {"VC-3 quality 0",
       [](VrkMXFBlockWriter& w) {
         w.SetVideoFormat(qvn::media::OvxVideoCodec::kDnxhd);
         w.SetVc3Quality(0);
       },
       1, VRKMXFERR_INVALID_CONFIG},
      {"VC-3 quality missing", [](VrkMXFBlockWriter& w) { w.SetVideoFormat(qvn::media::OvxVideoCodec::kDnxhd); }, 1, VRKMXFERR_INCOMPLETE_CONFIG},
      {"ProRes quality 4",
       [](VrkMXFBlockWriter& w) {
         w.SetVideoFormat(qvn::media::OvxVideoCodec::kProRes);
         w.SetProResQuality(4);
       },
       1, VRKMXFERR_INVALID_CONFIG},
      {"ProRes quality 3",
       [](VrkMXFBlockWriter& w) {
         w.SetVideoFormat(qvn::media::OvxVideoCodec::kProRes);
         w.SetProResQuality(3);
       },
       1, 0},
      {"video system 9 in mode 1", [](VrkMXFBlockWriter& w) { w.SetVideoSystem(9); }, 1, VRKMXFERR_UNSUCCESSFUL},
  };
  for (const auto& c : cases) {
    VrkMXFBlockWriter w;
    Configure(w, 2, 3, 1, 0);
    c.tweak(w);
    Bytes block(0x800000);
    ASSERT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
    Call call;
    int format = 1;
    // The pictures must carry the configured format, or the mismatch would hide the code under
    // test. The format is derived from the case name, so renaming a case can change what it tests.
    if (std::strstr(c.name, "VC-3")) format = 5;
    if (std::strstr(c.name, "ProRes")) format = 6;
    if (std::strstr(c.name, "format 19")) format = 19;
    for (int k = 0; k < c.pictures; ++k) call.AddPicture(format, Pattern(100, k), 720, 288);
    EXPECT_EQ(call.Run(w), c.rc) << c.name;
    if (c.rc == 0) {
      Bavd d;
      ASSERT_EQ(d.LoadFromBuffer(block.data(), 0x8000), 0);
      EXPECT_EQ(d.GetRecordCount(), c.pictures) << c.name;
      if (format == 6) {
        EXPECT_EQ(d.GetQuality(), 3);
      }
    }
  }
}

TEST(BlockWriter, FormatWordFromTheConfiguration) {
  VrkMXFBlockWriter w;
  // The top digit of the word is the standard minus one, here 4 - 1 = 3, and the digit below it is
  // the video system, also 3.
  Configure(w, 4, 3, 7, 1, 2);
  w.SetProgressive(true);
  w.SetAspectRatio(3);
  EXPECT_EQ(w.GetFormatWord(), 0x33431600u);
  Configure(w, 6, 8, 7, 1, 1);  // UHD keeps its clip-info number minus one
  EXPECT_EQ(w.GetFormatWord() >> 28, 5u);
  EXPECT_EQ((w.GetFormatWord() >> 24) & 0xF, 8u);
}

}  // namespace
