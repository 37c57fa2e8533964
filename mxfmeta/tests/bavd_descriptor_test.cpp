/*
 * Pins the bytes that Bavd writes and reads back, along with its result codes, its derived values
 * and a few block helpers. Encode is the common source: it sets block type and section versions,
 * fills the descriptor through FillHeader and FillElements, and returns the saved bytes with the
 * result code. Golden tests compare slices of those bytes with literal big-endian tables; decoding
 * tests load them, sometimes patched, into a fresh Bavd. With the newest versions and one element
 * of each kind, header, field, record and audio start at 53, 88, 127 and 141, and those offsets
 * recur as plain numbers below.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockFormat.h"
#include "toolbox/datetime/TcDate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Does no range check, so at + n must stay within b. Slice(block, 88, 39) yields bytes 88 to 126,
// one whole field element.
Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// A descriptor with one of each element and recognisable values everywhere.
void FillHeader(Bavd& d) {
  d.SetFirstField(0x01020304);
  d.SetVideoFormat(7);
  d.SetQuality(2);
  d.SetConfigFlag(0x5A);
  d.SetVideoStandard(4);
  d.SetVideoSystem(3);
  d.SetAspectRatio(3);
  // These two booleans share a byte with the aspect ratio and take its top two bits: 0x80 + 0x40 +
  // 3 gives the 0xC3 in both golden headers.
  d.SetProgressive(true);
  d.SetVideoFlag(true);
  d.SetPicturesPerField(1);
  d.SetFieldsPerPicture(1);
  d.SetSimultaneousCount(2);
  d.SetAudioGroupCount(2);
  // Even channels get 1 and odd ones 2. Packed two to a byte, that makes the sixteen 0x12 bytes of
  // a major 2 header; a major 1 header carries channel 0 alone, so its decoder can't bring the 2s
  // back.
  for (int i = 0; i < 32; ++i) d.SetAudioFormat(i, i % 2 == 0 ? 1 : 2);
  d.SetAudioFrameBase(0x11223344);
  d.SetConfigValue(0xBEEF);
  d.SetAfd(9);
  // The two legacy values are stored by major 1 headers only. A major 2 block must decode to zero
  // for value A.
  d.SetLegacyValueA(0xA1A2A3A4);
  d.SetLegacyValueB(0xB1B2);
}

// Returns void because the ASSERT macros need it; a failed one leaves this function but not its
// caller. The gop argument has to agree with the record version already set on d, since group
// records and picture records are different tables.
void FillElements(Bavd& d, bool gop) {
  ASSERT_EQ(d.AddFieldCount(1), 0);
  ASSERT_EQ(d.AddRecordCount(1), 0);
  ASSERT_EQ(d.AddAudioCount(1), 0);
  BavdFieldElement& f = *d.GetFieldElement(0);
  f.m_dwFieldNumber = 0x0A0B0C0D;
  f.m_bySelector = 2;
  // Stored as a 4-byte value, two single bytes and 4 bytes of user bits, 10 bytes for each
  // timecode. The set top bit of this value has to come through unchanged;
  // FieldTimecodesAsDateTimecodes shows what it selects.
  f.m_Tc[0] = {0x80000010, 0x11, 0x12, 0x13141516};
  f.m_Tc[1] = {0x20, 0x21, 0x22, 0x23242526};
  f.m_Tc[2] = {0x30, 0x31, 0x32, 0x33343536};
  f.m_wDate = 0x1234;
  f.m_wDateTc2 = 0x5678;
  if (gop) {
    BavdGopRecord& g = *d.GetGopRecord(0);
    g.m_byPart1Index = 0;
    g.m_dwPart1Offset = 0x100;
    g.m_dwPart1Size = 0x2000;
    g.m_byPart2Index = 1;
    g.m_dwPart2Offset = 0x40;
    g.m_dwPart2Size = 0x300;
    g.m_dwFirstField = 0x1000;
    g.m_dwEndField = 0x1018;
    g.m_dwHeaderSlot = 0x200;
    g.m_dwHeaderPadding = 0x10;
    g.m_dwTimecode = 0xAABBCCDD;
    g.m_byGroup = 0x11;
    g.m_byFlagA = 0x22;
    g.m_byFlagB = 0x33;
    g.m_byFlagC = 0x44;
    g.SetPictureType(0, 1);
    g.SetPictureType(1, 2);
    g.SetPictureType(2, 3);
    // Index 47 is the last of the 48 slots, so it checks the far end of the packed types; 48 must
    // not spill into the picture flags that follow them.
    g.SetPictureType(47, 3);
    g.SetPictureType(48, 3);  // ignored
    g.SetPictureFlag(0, true);
    g.SetPictureFlag(9, true);
    g.SetPictureFlag(47, true);
  } else {
    BavdPictureRecord& r = *d.GetPictureRecord(0);
    r.m_byBlockIndex = 1;
    r.m_dwOffset = 0x123456;
    r.m_dwSize = 0x1000;
    // Width and height turn into codes that depend on the video standard and format, which is why
    // FillHeader runs before FillElements in both callers.
    r.SetWidth(1920);
    r.SetHeight(1080);
    r.m_bFlagA = true;
    r.m_byPicture = 0x44;
    r.m_bFlagB = true;
    r.m_dwAudioFrameCounter = 0x01020304;
    r.m_wAudioSampleRemainder = 0x0506;
    r.m_wAudioSamples = 0x0708;
  }
  BavdAudioElement& a = *d.GetAudioElement(0);
  a.m_byBlockIndex = 1;
  a.m_dwOffset = 0x5000;
  a.m_dwSize = 0x5C00;
}

struct Encoded {
  Bytes block;
  int rc;
};

// Uses EXPECT for the setters, as a function returning a value can't use ASSERT; callers check rc
// before they trust the bytes. The block type goes first because the tables have no elements until
// it is known.
Encoded Encode(uint16_t boot, uint16_t header, uint16_t field, uint16_t record, uint16_t audio) {
  Bavd d;
  EXPECT_EQ(d.SetBlockType(3), 0);
  EXPECT_EQ(d.SetBootStrapVersion(boot), 0);
  d.SetHeaderVersion(header);
  d.SetElemFieldVersion(field);
  d.SetElemRecordVersion(record);
  d.SetElemAudioVersion(audio);
  FillHeader(d);
  // Major 3 means groups of pictures: 0x302 >> 8 is 3, while 0x203 and 0x401 lead to picture
  // records.
  FillElements(d, (record >> 8) == 3);
  // The 0xEE fill lets a test tell bytes the encoder wrote from bytes it left alone. 0x8000 is the
  // default data start, so the buffer holds the descriptor area without any media data.
  Encoded e{Bytes(0x8000, 0xEE), 0};
  e.rc = d.SaveToBuffer(e.block.data(), 0x8000);
  return e;
}

TEST(BavdEncoding, BootStrap0x201Golden) {
  const Encoded e = Encode(0x201, 0x202, 0x102, 0x203, 0x201);
  ASSERT_EQ(e.rc, 0);
  // The bootstrap adds up to 8 + 4 + 6 + 3 * 10 + 4 + 1 = 53 bytes. Each 10-byte section entry
  // holds version, element size, offset and count, and the offsets chain: 53 + 35 = 88, 88 + 39 =
  // 127, 127 + 14 = 141.
  const Bytes expected = {'B',  'A',  'V',  'D',  0x02, 0x01, 0x00, 0x00,              // prefix
                          0x00, 0x80, 0x00, 0x00,                                      // block size
                          0x02, 0x02, 0x00, 0x00, 0x00, 0x35,                          // header 53
                          0x01, 0x02, 0x00, 0x27, 0x00, 0x00, 0x00, 0x58, 0x00, 0x01,  // fields at 88
                          0x02, 0x03, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x01,  // records at 127
                          0x02, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x8D, 0x00, 0x01,  // audio at 141
                          0x00, 0x00, 0x80, 0x00,                                      // data start
                          0x02};                                                       // layout
  EXPECT_EQ(Slice(e.block, 0, 53), expected);
}

TEST(BavdEncoding, BootStrap0x101GoldenWithAreaReferences) {
  Bavd d;
  ASSERT_EQ(d.SetBlockType(2), 0);
  d.SetBootStrapVersion(0x101);
  d.SetHeaderVersion(0x101);
  d.SetElemFieldVersion(0x101);
  d.SetElemRecordVersion(0x101);
  d.SetElemAudioVersion(0x101);
  // Area 0 has room for one value only, so its entry is 6 bytes long and the others are 8. The
  // second argument is 0 here because it would not be stored.
  d.SetAreaValues(0, 7, 0);
  d.SetAreaValues(1, 8, 9);
  d.SetAreaValues(2, 10, 11);
  FillHeader(d);
  FillElements(d, false);
  Bytes block(0x8000);
  ASSERT_EQ(d.SaveToBuffer(block.data(), 0x8000), 0);
  // No audio entry exists in this major; three area entries stand in its place, giving 8 + 4 + 6 +
  // 2 * 10 + 22 + 4 + 1 = 65 bytes. The record ends at 114 + 12 = 126, which rounds up to the 0x80
  // that each area repeats.
  const Bytes expected = {'B',  'A',  'V',  'D',  0x01, 0x01, 0x00, 0x00,              // prefix
                          0x00, 0x20, 0x00, 0x00,                                      // block size
                          0x01, 0x01, 0x00, 0x00, 0x00, 0x41,                          // header at 65
                          0x01, 0x01, 0x00, 0x23, 0x00, 0x00, 0x00, 0x4F, 0x00, 0x01,  // fields at 79
                          0x01, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x72, 0x00, 0x01,  // records at 114
                          0x00, 0x07, 0x00, 0x00, 0x00, 0x80,                          // area 1
                          0x00, 0x08, 0x00, 0x09, 0x00, 0x00, 0x00, 0x80,              // area 2
                          0x00, 0x0A, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x80,              // area 3
                          0x00, 0x00, 0x80, 0x00, 0x02};
  EXPECT_EQ(Slice(block, 0, 65), expected);

  Bavd back;
  ASSERT_EQ(back.LoadFromBuffer(block.data(), 0x8000), 0);
  EXPECT_EQ(back.GetBlockType(), 2);
  EXPECT_EQ(back.GetArea(1).wValueB, 9);
  EXPECT_EQ(back.GetArea(2).dwOffset, 0x80u);
  // The audio section is implied: one derived element per field.
  EXPECT_EQ(back.GetElemAudioVersion(), 0x101);
  EXPECT_EQ(back.GetAudioCount(), 1);
  // Two audio groups of 0x2E00 bytes each make 0x5C00. The size comes from the audio group count
  // and video system in the header, not from the audio element that was filled in before saving.
  EXPECT_EQ(back.GetAudioElement(0)->m_dwSize, 2u * 0x2E00u);
}

TEST(BavdEncoding, HeaderGoldenPerVersion) {
  // 35 bytes: 12 of fixed fields, 16 of audio formats, then 4 for the frame base, 2 for the config
  // value and 1 for the AFD. Version 0x201 is the same header without that last byte, hence the
  // slice of 34.
  const Bytes v2 = {0x01, 0x02, 0x03, 0x04, 0x07, 0x02, 0x5A, 0x43, 0xC3, 0x11, 0x20, 0x02,
                    0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12,
                    0x12, 0x12, 0x12, 0x12, 0x11, 0x22, 0x33, 0x44, 0xBE, 0xEF, 0x09};
  // Byte 4 is shared: audio format 1 in the high half and video format 7 in the low half. The
  // trailing byte, new in 0x102, stores the simultaneous count 2 as 1.
  const Bytes v1 = {0x01, 0x02, 0x03, 0x04, 0x17, 0x43, 0xC3, 0x02, 0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0x01};
  const struct {
    uint16_t version;
    Bytes expected;
    uint32_t bootSize;
  } cases[] = {
      {0x202, v2, 53},
      {0x201, Slice(v2, 0, 34), 53},
      {0x102, v1, 53},
      {0x101, Slice(v1, 0, 14), 53},
  };
  for (const auto& c : cases) {
    const Encoded e = Encode(0x201, c.version, 0x102, 0x203, 0x201);
    ASSERT_EQ(e.rc, 0) << std::hex << c.version;
    EXPECT_EQ(Slice(e.block, c.bootSize, c.expected.size()), c.expected) << std::hex << c.version;
  }
}

// Each version is decoded into a fresh Bavd, so a value the header lacks must come out as zero or
// as a derived default. The asserts after the version branch list which values those are.
TEST(BavdDecoding, HeaderVersionsClearWhatTheyDoNotCarry) {
  for (uint16_t v : {0x101, 0x102, 0x201, 0x202}) {
    const Encoded e = Encode(0x201, v, 0x102, 0x203, 0x201);
    Bavd d;
    ASSERT_EQ(d.LoadFromBuffer(e.block.data(), 0x8000), 0) << std::hex << v;
    EXPECT_EQ(d.GetFirstField(), 0x01020304u);
    EXPECT_EQ(d.GetVideoFormat(), 7);
    EXPECT_EQ(d.GetVideoStandard(), 4);
    EXPECT_EQ(d.GetVideoSystem(), 3);
    EXPECT_EQ(d.GetAspectRatio(), 3);
    EXPECT_TRUE(d.GetProgressive());
    EXPECT_TRUE(d.GetVideoFlag());
    EXPECT_EQ(d.GetAudioGroupCount(), 2);
    if (v >= 0x200) {
      EXPECT_EQ(d.GetQuality(), 2);
      EXPECT_EQ(d.GetConfigFlag(), 0x5A);
      EXPECT_EQ(d.GetSimultaneousCount(), 2);
      EXPECT_EQ(d.GetAudioFormat(1), 2);
      EXPECT_EQ(d.GetAudioFrameBase(), 0x11223344u);
      EXPECT_EQ(d.GetConfigValue(), 0xBEEF);
      EXPECT_EQ(d.GetAfd(), v == 0x202 ? 9 : 0);
      EXPECT_EQ(d.GetLegacyValueA(), 0u);
    } else {
      EXPECT_EQ(d.GetQuality(), 0);
      EXPECT_EQ(d.GetAfd(), 0);
      EXPECT_EQ(d.GetAudioFrameBase(), 0u);
      EXPECT_EQ(d.GetAudioFormat(1), 1);  // every channel takes channel 0's format
      EXPECT_EQ(d.GetAudioFormat(31), 1);
      EXPECT_EQ(d.GetLegacyValueA(), 0xA1A2A3A4u);
      EXPECT_EQ(d.GetLegacyValueB(), 0xB1B2);
      // Without the trailing byte of 0x102 the count falls back to 1. It also feeds the pictures
      // per field: 1 record / 1 field / 2 is 0 in integer division, while 0x101 divides by 1 and
      // gets 1.
      EXPECT_EQ(d.GetSimultaneousCount(), v == 0x102 ? 2 : 1);
      EXPECT_EQ(d.GetDualLink(), v == 0x102);  // 1080p with the simultaneous byte
      // One record over one field, divided by the simultaneous count.
      EXPECT_EQ(d.GetPicturesPerField(), v == 0x102 ? 0 : 1);
      EXPECT_EQ(d.GetFieldsPerPicture(), 1);
    }
  }
}

TEST(BavdEncoding, VideoFormat64InBothHeaderVersions) {
  for (uint16_t v : {0x102, 0x202}) {
    Bavd d;
    d.SetBlockType(2);
    d.SetHeaderVersion(v);
    d.SetVideoFormat(64);
    d.SetAudioFormat(0, 2);
    Bytes block(0x8000);
    ASSERT_EQ(d.SaveToBuffer(block.data(), 0x8000), 0);
    // Format 64 doesn't fit the stored field, so an escape value stands for it. In 0x102 only the
    // low half of the byte is free, and audio format 2 above it makes 0x2F; 0x202 has the whole
    // byte and uses 0xFF.
    EXPECT_EQ(block[53 + 4], v == 0x102 ? 0x2F : 0xFF);
    Bavd back;
    ASSERT_EQ(back.LoadFromBuffer(block.data(), 0x8000), 0);
    EXPECT_EQ(back.GetVideoFormat(), 64);
  }
}

TEST(BavdEncoding, FieldElementGoldenPerVersion) {
  const Bytes v2 = {0x0A, 0x0B, 0x0C, 0x0D, 0x02, 0x80, 0x00, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14,
                    0x15, 0x16, 0x00, 0x00, 0x00, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x00,
                    0x00, 0x00, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x12, 0x34, 0x56, 0x78};
  for (uint16_t v : {0x101, 0x102}) {
    const Encoded e = Encode(0x201, 0x202, v, 0x203, 0x201);
    ASSERT_EQ(e.rc, 0);
    // Number and selector take 5 bytes and three timecodes 30, which gives 35. Version 0x102
    // appends the two 16-bit dates for 39, and a 0x101 block must decode both of them as 0.
    const size_t n = v == 0x101 ? 35 : 39;
    EXPECT_EQ(Slice(e.block, 88, n), Slice(v2, 0, n)) << std::hex << v;
    Bavd d;
    ASSERT_EQ(d.LoadFromBuffer(e.block.data(), 0x8000), 0);
    const BavdFieldElement& f = *d.GetFieldElement(0);
    EXPECT_EQ(f.m_dwFieldNumber, 0x0A0B0C0Du);
    EXPECT_EQ(f.m_bySelector, 2);
    EXPECT_EQ(f.m_Tc[0].dwValue, 0x80000010u);
    EXPECT_EQ(f.m_Tc[2].dwUserBits, 0x33343536u);
    EXPECT_EQ(f.m_Tc[1].byB, 0x22);
    EXPECT_EQ(f.m_wDate, v == 0x101 ? 0 : 0x1234);
    EXPECT_EQ(f.m_wDateTc2, v == 0x101 ? 0 : 0x5678);
  }
}

TEST(BavdEncoding, PictureRecordGoldenPerVersion) {
  // The block index sits in the top half of the offset's first byte (0x10), and 0x101 doesn't
  // store it. From 0x201 on, width is kept in units of 16 and height in units of 8: 1920 / 16 =
  // 0x78 and 1080 / 8 = 0x87. In 0x101 they are codes instead, 0x3C for 1920. Version 0x401
  // replaces everything after the height with the audio counters, so both flags decode as false.
  const struct {
    uint16_t version;
    Bytes expected;
  } cases[] = {
      {0x101, {0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x10, 0x00, 0x3C, 0x00, 0x01, 0x44}},
      {0x201, {0x10, 0x12, 0x34, 0x56, 0x00, 0x00, 0x10, 0x00, 0x78, 0x87, 0x01, 0x44}},
      {0x202, {0x10, 0x12, 0x34, 0x56, 0x00, 0x00, 0x10, 0x00, 0x78, 0x87, 0x01, 0x44, 0x00}},
      {0x203, {0x10, 0x12, 0x34, 0x56, 0x00, 0x00, 0x10, 0x00, 0x78, 0x87, 0x01, 0x44, 0x00, 0x01}},
      {0x401, {0x10, 0x12, 0x34, 0x56, 0x00, 0x00, 0x10, 0x00, 0x78, 0x87, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
               0x07, 0x08}},
  };
  for (const auto& c : cases) {
    const Encoded e = Encode(0x201, 0x202, 0x102, c.version, 0x201);
    ASSERT_EQ(e.rc, 0) << std::hex << c.version;
    EXPECT_EQ(Slice(e.block, 127, c.expected.size()), c.expected) << std::hex << c.version;
    Bavd d;
    ASSERT_EQ(d.LoadFromBuffer(e.block.data(), 0x8000), 0);
    const BavdPictureRecord& r = *d.GetPictureRecord(0);
    EXPECT_EQ(r.m_dwOffset, 0x123456u);
    EXPECT_EQ(r.m_byBlockIndex, c.version == 0x101 ? 0 : 1);
    EXPECT_EQ(r.GetWidth(), 1920u);
    EXPECT_EQ(r.GetHeight(), 1080u);
    EXPECT_EQ(r.m_bFlagA, c.version != 0x401);
    EXPECT_EQ(r.m_bFlagB, c.version == 0x203);
    EXPECT_EQ(r.m_dwAudioFrameCounter, c.version == 0x401 ? 0x01020304u : 0u);
    EXPECT_EQ(r.m_wAudioSamples, c.version == 0x401 ? 0x0708 : 0);
  }
}

TEST(BavdEncoding, PictureWidthRemaindersDependOnTheVersion) {
  for (uint16_t v : {0x201, 0x202}) {
    Bavd d;
    d.SetBlockType(2);
    d.SetElemRecordVersion(v);
    d.SetVideoStandard(4);
    d.SetProgressive(true);
    d.AddRecordCount(1);
    d.GetPictureRecord(0)->SetWidth(1000);
    d.GetPictureRecord(0)->SetHeight(1080);
    Bytes block(0x8000);
    ASSERT_EQ(d.SaveToBuffer(block.data(), 0x8000), 0);
    // No fields were added, so the record follows the 35-byte header directly, at 88.
    const uint32_t at = 53 + 35;
    // 1000 / 16 is 62 with 8 left over. Version 0x201 has nowhere to put the remainder and rounds
    // up to 63, which reads back as 1008; 0x202 keeps 62 and stores the 8 in the high half of byte
    // 12, so 992 + 8 = 1000 returns.
    EXPECT_EQ(block[at + 8], v == 0x201 ? 63 : 62);
    if (v == 0x202) {
      EXPECT_EQ(block[at + 12], 0x80);
    }
    Bavd back;
    ASSERT_EQ(back.LoadFromBuffer(block.data(), 0x8000), 0);
    EXPECT_EQ(back.GetPictureRecord(0)->GetWidth(), v == 0x201 ? 1008u : 1000u);
  }
}

TEST(BavdEncoding, GopRecordGoldenPerVersion) {
  // The first 40 bytes are nine 32-bit values and four single bytes. Picture types follow at two
  // bits each, the first picture in the highest bits: 1, 2, 3, 0 is 01 10 11 00, or 0x6C.
  Bytes expected = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00,
                    0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x18, 0x00, 0x00, 0x02, 0x00,
                    0x00, 0x00, 0x00, 0x10, 0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44, 0x6C};
  expected.resize(58, 0);
  // 48 types fill bytes 40 to 51, and picture 47 takes the two lowest bits of the last one. The
  // flags are one bit each from byte 52, again highest first: picture 9 is the second bit of byte
  // 53, 0x40.
  expected[51] = 0x03;
  expected[52] = 0x80;
  expected[53] = 0x40;
  expected[57] = 0x01;
  for (uint16_t v : {0x301, 0x302}) {
    const Encoded e = Encode(0x201, 0x202, 0x102, v, 0x201);
    ASSERT_EQ(e.rc, 0) << std::hex << v;
    // Version 0x301 ends after the picture types, so its flags are lost and GetPictureFlag(9) must
    // answer false after loading.
    const size_t n = v == 0x301 ? 52 : 58;
    EXPECT_EQ(Slice(e.block, 127, n), Slice(expected, 0, n)) << std::hex << v;
    Bavd d;
    ASSERT_EQ(d.LoadFromBuffer(e.block.data(), 0x8000), 0);
    EXPECT_EQ(d.GetBlockMode(), 3);
    const BavdGopRecord& g = *d.GetGopRecord(0);
    EXPECT_EQ(g.m_dwPart2Offset, 0x40u);
    EXPECT_EQ(g.m_byPart2Index, 1);
    EXPECT_EQ(g.GetPictureType(2), 3);
    EXPECT_EQ(g.GetPictureType(47), 3);
    EXPECT_EQ(g.GetPictureFlag(9), v == 0x302);
    EXPECT_EQ(d.GetHighestBlockIndex(), 1u);
  }
}

TEST(BavdEncoding, AudioElementGoldenAndHighestIndex) {
  const Encoded e = Encode(0x201, 0x202, 0x102, 0x203, 0x201);
  ASSERT_EQ(e.rc, 0);
  // Index 1 shares the first byte with the offset, as in picture records. The element ends at 141
  // + 8 = 149, and byte 149 still holding Encode's fill shows that the encoder writes no padding
  // up to the rounded end.
  EXPECT_EQ(Slice(e.block, 141, 8), (Bytes{0x10, 0x00, 0x50, 0x00, 0x00, 0x00, 0x5C, 0x00}));
  // Nothing past the rounded end is touched.
  EXPECT_EQ(e.block[149], 0xEE);
  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(e.block.data(), 0x8000), 0);
  EXPECT_EQ(d.GetAudioElement(0)->m_dwOffset, 0x5000u);
  EXPECT_EQ(d.GetHighestBlockIndex(), 1u);
  // With a 0x201 bootstrap the area offset isn't stored; the decoder takes it from the end of the
  // descriptor, 149 rounded up to 256.
  EXPECT_EQ(d.GetArea(0).dwOffset, 256u);
}

TEST(BavdEncoding, VersionsAreNormalisedToTheNewestMinor) {
  // A minor above the newest one known is lowered to it within the same major: 0x2FF becomes 0x202
  // for the header but 0x203 for records. Older known minors are kept, as the golden tests rely
  // on. The expected columns follow the inputs in the same order.
  const struct {
    uint16_t boot, header, field, record, audio;
    uint16_t eBoot, eHeader, eField, eRecord, eAudio;
  } cases[] = {
      {0x205, 0x2FF, 0x1FF, 0x2FF, 0x2FF, 0x201, 0x202, 0x102, 0x203, 0x201},
      {0x201, 0x1F0, 0x103, 0x1FF, 0x201, 0x201, 0x102, 0x102, 0x101, 0x201},
      {0x201, 0x203, 0x102, 0x310, 0x201, 0x201, 0x202, 0x102, 0x302, 0x201},
      {0x201, 0x202, 0x102, 0x402, 0x201, 0x201, 0x202, 0x102, 0x401, 0x201},
  };
  for (const auto& c : cases) {
    Bavd d;
    d.SetBlockType(3);
    d.SetHeaderVersion(c.header);
    d.SetElemFieldVersion(c.field);
    d.SetElemRecordVersion(c.record);
    d.SetElemAudioVersion(c.audio);
    d.SetBootStrapVersion(c.boot);  // last: the setters refuse once the type is unknown
    Bytes block(0x8000);
    ASSERT_EQ(d.SaveToBuffer(block.data(), 0x8000), 0);
    Bavd back;
    ASSERT_EQ(back.LoadFromBuffer(block.data(), 0x8000), 0);
    EXPECT_EQ(back.GetBootStrapVersion(), c.eBoot);
    EXPECT_EQ(back.GetHeaderVersion(), c.eHeader);
    EXPECT_EQ(back.GetElemFieldVersion(), c.eField);
    EXPECT_EQ(back.GetElemRecordVersion(), c.eRecord);
    EXPECT_EQ(back.GetElemAudioVersion(), c.eAudio);
  }
}

TEST(BavdDecoding, NewerBootStrapMinorReadsWithItsMajorsLayout) {
  Encoded e = Encode(0x201, 0x202, 0x102, 0x203, 0x201);
  e.block[5] = 0x05;  // 0x205
  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(e.block.data(), 0x8000), 0);
  // Loading keeps the version as read, which leaves the block type unknown (0), yet the tables are
  // filled and readable. Saving still succeeds and writes 0x201, so a load and save doesn't
  // preserve the newer minor.
  EXPECT_EQ(d.GetBootStrapVersion(), 0x205);
  EXPECT_EQ(d.GetBlockType(), 0);
  EXPECT_EQ(d.GetFieldElement(0)->m_dwFieldNumber, 0x0A0B0C0Du);
  Bytes again(0x8000);
  ASSERT_EQ(d.SaveToBuffer(again.data(), 0x8000), 0);
  EXPECT_EQ(again[4], 0x02);
  EXPECT_EQ(again[5], 0x01);
}

TEST(BavdDecoding, ErrorCodes) {
  // A full, valid block that each case below alters in a byte or two, so that the expected code
  // can be put down to that change.
  const Bytes good = Encode(0x201, 0x202, 0x102, 0x203, 0x201).block;
  auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> patch) {
    Bytes b = good;
    for (const auto& [at, v] : patch) b.at(at) = v;  // checked: a patch past the end fails the test
    return b;
  };
  // Patch offsets follow the 0x201 bootstrap: header version at 12, field entry at 18, record
  // entry at 28, audio entry at 38. Code 5 means too short, 11 a zero version part, 12 an unknown
  // major, and 17, 18 and 19 more than 200 fields, records or audio elements. Length is checked
  // before count: 0x0400 fields need 88 + 1024 * 39 bytes, beyond 0x8000, and give 5, whereas 201
  // fit and give 17.
  const struct {
    const char* name;
    Bytes block;
    uint32_t length;
    int rc;
  } cases[] = {
      {"prefix only", Bytes{'B', 'A', 'V', 'D', 0x02, 0x01, 0, 0}, 8, 5},
      {"shorter than the prefix", Bytes{'B', 'A', 'V'}, 3, 5},
      {"no prefix, too short for a table", Bytes(100, 0x33), 100, 5},
      {"bootstrap major 0", with({{4, 0x00}}), 0x8000, 11},
      {"bootstrap minor 0", with({{5, 0x00}}), 0x8000, 11},
      {"bootstrap major 3", with({{4, 0x03}}), 0x8000, 12},
      {"v1 body too short", with({{4, 0x01}}), 60, 5},
      {"header beyond the buffer", good, 100, 5},
      {"header major 0", with({{12, 0x00}}), 0x8000, 11},
      {"header minor 0", with({{13, 0x00}}), 0x8000, 11},
      {"header major 3", with({{12, 0x03}}), 0x8000, 12},
      {"header shorter than its version", with({{13, 0x02}, {25, 0x50}}), 0x8000, 5},
      {"fields beyond the buffer", with({{26, 0x04}, {27, 0x00}}), 0x8000, 5},
      {"201 fields", with({{27, 0xC9}}), 0x8000, 17},
      {"field version major 2", with({{18, 0x02}}), 0x8000, 12},
      {"field version minor 0", with({{19, 0x00}}), 0x8000, 11},
      {"field slot too small", with({{21, 0x22}}), 0x8000, 5},
      {"201 records", with({{37, 0xC9}}), 0x8000, 18},
      {"record slot too small for 0x203", with({{31, 0x0D}}), 0x8000, 5},
      {"record minor 0", with({{29, 0x00}}), 0x8000, 11},
      {"201 audio elements", with({{47, 0xC9}}), 0x8000, 19},
      {"audio beyond the buffer", with({{43, 0x01}}), 0x8000, 5},
  };
  for (const auto& c : cases) {
    Bavd d;
    EXPECT_EQ(d.LoadFromBuffer(c.block.data(), c.length), c.rc) << c.name;
    // Whatever was decoded, the accessors stay inside the tables.
    for (int i = 0; i < 300; ++i) {
      // Writes through the pointer instead of just testing it, so a bad address has a chance to
      // show. The loop runs to 299, well past the limit of 200 elements, and also over the tables
      // left behind by a failed load.
      if (BavdFieldElement* f = d.GetFieldElement(i)) f->m_dwFieldNumber ^= 1;
      if (BavdPictureRecord* r = d.GetPictureRecord(i)) r->m_dwSize ^= 1;
    }
  }
}

TEST(BavdEncoding, ErrorCodes) {
  {
    Bavd d;  // a table block has no descriptor to encode
    d.SetBlockType(1);
    Bytes b(0x8000);
    EXPECT_EQ(d.SaveToBuffer(b.data(), 0x8000), 8);
  }
  {
    Bavd d;  // no block size
    Bytes b(0x8000);
    EXPECT_EQ(d.SaveToBuffer(b.data(), 0x8000), 8);
  }
  {
    Bavd d;
    d.SetBlockType(2);
    ASSERT_EQ(d.AddFieldCount(200), 0);  // 53 + 35 + 200 * 39 rounded: 0x1F00 > data start 0x1000
    Bavd probe;
    probe.SetBlockType(2);
    Bytes b(0x8000);
    EXPECT_EQ(probe.SaveToBuffer(b.data(), 8), 5);
    // The descriptor area must hold the rounded descriptor.
    Bytes block(0x8000);
    EXPECT_EQ(d.SaveToBuffer(block.data(), 100), 5);
  }
  {
    Bavd d;
    d.SetBlockType(2);
    d.SetHeaderVersion(0x300);
    Bytes b(0x8000);
    // For the header a zero minor is noticed before an unknown major: 0x300 gives 11 and only
    // 0x301 gives 12. The bootstrap case below differs, with 0x300 giving 12 straight away.
    EXPECT_EQ(d.SaveToBuffer(b.data(), 0x8000), 11);
    d.SetHeaderVersion(0x301);
    EXPECT_EQ(d.SaveToBuffer(b.data(), 0x8000), 12);
  }
  {
    Bavd d;
    d.SetBlockType(2);
    d.SetBootStrapVersion(0x200);
    Bytes b(0x8000);
    EXPECT_EQ(d.SaveToBuffer(b.data(), 0x8000), 11);
    Bavd e;
    e.SetBlockType(2);
    e.SetBootStrapVersion(0x300);
    EXPECT_EQ(e.SaveToBuffer(b.data(), 0x8000), 12);
  }
  Bavd d;
  d.SetBlockType(2);
  // The limit is on the total, not on one call. A refused call adds nothing: 201 leaves room for
  // the 200 that follow, and the extra 1 leaves the count at 200.
  EXPECT_EQ(d.AddFieldCount(201), 1);
  EXPECT_EQ(d.AddFieldCount(200), 0);
  EXPECT_EQ(d.AddFieldCount(1), 1);
  EXPECT_EQ(d.GetFieldCount(), 200);
}

TEST(BavdEncoding, DataStartBelowTheRoundedEndCannotBeSaved) {
  // A descriptor whose data start lies below its rounded end: the decoder
  // takes it, the encoder refuses it.
  Encoded e = Encode(0x201, 0x202, 0x102, 0x203, 0x201);
  e.block[48] = e.block[49] = e.block[50] = 0;
  e.block[51] = 0x80;  // data start 0x80 < 256
  Bavd d;
  // The load succeeds although the audio element ends at 149, past this data start, so a
  // descriptor that loads can't be assumed to save.
  ASSERT_EQ(d.LoadFromBuffer(e.block.data(), 0x8000), 0);
  Bytes b(0x8000);
  EXPECT_EQ(d.SaveToBuffer(b.data(), 0x8000), 8);
}

TEST(BavdModel, BlockTypesModesAndDefaults) {
  Bavd d;
  EXPECT_EQ(d.GetBootStrapVersion(), 0x201);
  EXPECT_EQ(d.GetHeaderVersion(), 0x202);
  EXPECT_EQ(d.GetElemFieldVersion(), 0x102);
  EXPECT_EQ(d.GetElemRecordVersion(), 0x203);
  EXPECT_EQ(d.GetElemAudioVersion(), 0x201);
  EXPECT_EQ(d.GetDataStart(), 0x8000u);
  EXPECT_EQ(d.GetBlockType(), 0);
  EXPECT_EQ(d.GetFieldElement(0), nullptr);
  // Without a block type the call reports 1 and has no table to work on. The tests below therefore
  // set the type first.
  EXPECT_EQ(d.SetBlockMode(2), 1);  // not a BAVD block yet

  EXPECT_EQ(d.SetBlockType(5), 2);
  EXPECT_EQ(d.SetBlockType(1), 0);
  EXPECT_EQ(d.GetBlockType(), 1);
  // A type 1 block gives up 2048 bytes and has no elements or layout to set; type 3 gives up the
  // whole 0x8000 descriptor area out of 8 MB.
  EXPECT_EQ(d.GetDataAreaSize(), 0x200000u - 2048u);
  EXPECT_EQ(d.GetMaxElements(), 0);
  EXPECT_EQ(d.SetLayout(1), 1);

  EXPECT_EQ(d.SetBlockType(3), 0);
  EXPECT_EQ(d.GetBlockType(), 3);
  EXPECT_EQ(d.GetLayout(), 2);
  EXPECT_EQ(d.GetMaxElements(), 200);
  EXPECT_EQ(d.GetDataAreaSize(), 0x800000u - 0x8000u);
  const struct {
    int mode;
    uint16_t version;
  } modes[] = {{1, 0x203}, {2, 0x401}, {3, 0x302}};
  for (const auto& m : modes) {
    EXPECT_EQ(d.SetBlockMode(m.mode), 0);
    EXPECT_EQ(d.GetElemRecordVersion(), m.version);
    EXPECT_EQ(d.GetBlockMode(), m.mode);
  }
  // An unknown mode is accepted with 0 but changes nothing, so the record version stays at the
  // 0x302 of the last loop pass. The return value alone doesn't prove that a mode was applied.
  EXPECT_EQ(d.SetBlockMode(7), 0);
  EXPECT_EQ(d.GetElemRecordVersion(), 0x302);
  d.SetElemRecordVersion(0x101);
  EXPECT_EQ(d.GetBlockMode(), 1);
  d.SetElemRecordVersion(0x501);
  EXPECT_EQ(d.GetBlockMode(), 0);

  // Record version 0x501 has no known element size, so three records count as 0 bytes: 53 + 35 +
  // 78 + 0 + 32 = 198. Back at 0x203 they add 3 * 14 = 42, for 240.
  EXPECT_EQ(d.GetDescriptorSize(2, 3, 4), 53u + 35u + 2u * 39u + 0u + 4u * 8u);
  d.SetElemRecordVersion(0x203);
  EXPECT_EQ(d.GetDescriptorSize(2, 3, 4), 53u + 35u + 2u * 39u + 3u * 14u + 4u * 8u);
}

TEST(BavdModel, DimensionsFromCodes) {
  // As a rule the width is the code times 32: 22 gives 704 and 23 gives 736. Two pairs break it,
  // code 12 in standard 1 (368, not 384) and code 23 in standard 2 (720).
  EXPECT_EQ(WidthFromCode(1, 12), 368u);
  EXPECT_EQ(WidthFromCode(2, 23), 720u);
  EXPECT_EQ(WidthFromCode(3, 23), 736u);
  EXPECT_EQ(WidthFromCode(1, 22), 704u);
  // Codes 0 to 2 add 8 lines each to the base height of standards 1 and 2, and code 3 gives 0.
  // Zero is also the answer for combinations that don't exist, such as standard 3 or 5 when not
  // progressive. In standard 4 the format chooses between 1080 and 1088, halved for interlaced or
  // dual.
  const struct {
    int standard;
    bool progressive, dual;
    int format;
    uint8_t code;
    uint32_t height;
  } cases[] = {
      {1, false, false, 1, 0, 240}, {1, false, false, 1, 1, 248}, {1, false, false, 1, 2, 256},
      {2, false, false, 1, 0, 288}, {2, false, false, 1, 1, 296}, {2, false, false, 1, 2, 304},
      {3, true, false, 5, 0, 720},  {3, false, false, 5, 0, 0},   {4, false, false, 7, 0, 540},
      {4, true, true, 8, 0, 540},   {4, true, false, 7, 0, 1080}, {4, true, false, 5, 0, 1088},
      {4, false, false, 5, 0, 544}, {5, true, false, 7, 0, 1080}, {5, true, false, 6, 0, 1088},
      {5, false, false, 6, 0, 0},   {2, false, false, 1, 3, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HeightFromCode(c.standard, c.progressive, c.dual, c.format, c.code), c.height)
        << c.standard << " " << c.format << " " << int(c.code);
}

TEST(BavdModel, TwoFieldFormatsStoreOneFieldOfHeight) {
  Bavd d;
  d.SetBlockType(2);
  d.SetVideoStandard(2);
  d.SetVideoFormat(4);
  d.AddRecordCount(1);
  BavdPictureRecord& r = *d.GetPictureRecord(0);
  // Format 4 keeps two fields in a record, so 592 is stored as 296 lines; 296 is 288 + 8, which is
  // code 1 of standard 2. GetHeight doubles it again.
  r.SetHeight(592);
  EXPECT_EQ(r.m_wHeight, 296);
  EXPECT_EQ(r.m_byHeightCode, 1);
  EXPECT_EQ(r.GetHeight(), 592u);
  r.SetHeight(500);
  // Half of 500 is 250, which no code of this standard stands for, so the code becomes 255 while
  // the call itself goes through.
  EXPECT_EQ(r.m_byHeightCode, 255);
  // A record with codes only (version 0x101) derives both dimensions.
  r.m_wWidth = r.m_wHeight = BavdPictureRecord::kNoDimension;
  r.m_byWidthCode = 22;
  r.m_byHeightCode = 2;
  EXPECT_EQ(r.GetWidth(), 704u);
  // Code 2 means 304 lines, doubled to 608 just like a stored height.
  EXPECT_EQ(r.GetHeight(), 608u);
}

TEST(BavdModel, DerivedAudioOfALayout1Block) {
  Bavd d;
  d.SetBlockType(2);
  d.SetLayout(1);
  d.SetElemAudioVersion(0x101);
  d.SetVideoSystem(3);
  d.SetAudioGroupCount(2);
  d.AddFieldCount(2);
  d.AddAudioCount(2);
  Bytes block(0x8000);
  ASSERT_EQ(d.SaveToBuffer(block.data(), 0x8000), 0);
  Bavd back;
  ASSERT_EQ(back.LoadFromBuffer(block.data(), 0x8000), 0);
  ASSERT_EQ(back.GetAudioCount(), 2);
  const uint32_t area = 0x200000 - 0x8000;
  // Derived audio is laid out backwards from the end of the data area: 0x1F8000 - 0x5C00 puts
  // element 0 at 0x1F2400, and element 1 ends where element 0 begins, at 0x1EC800 + 0x5C00.
  EXPECT_EQ(back.GetAudioElement(0)->m_dwSize, 0x5C00u);
  EXPECT_EQ(back.GetAudioElement(0)->m_dwOffset + 0x5C00u, area);
  EXPECT_EQ(back.GetAudioElement(1)->m_dwOffset + 0x5C00u, back.GetAudioElement(0)->m_dwOffset);
}

TEST(BavdModel, FieldTimecodesAsDateTimecodes) {
  const struct {
    int system;
    uint32_t value;
    // The top bit of the value matters for system 4, where set gives standard 1 and clear gives 2.
    // System 3 yields 0 even with the bit set. Either way the bit is no part of the count, and the
    // field of the day is 1000.
    int standard;
  } cases[] = {{4, 0x80000000u | 1000, 1}, {4, 1000, 2}, {7, 1000, 2}, {3, 0x80000000u | 1000, 0}, {8, 1000, 0}};
  for (const auto& c : cases) {
    Bavd d;
    d.SetBlockType(2);
    d.SetVideoSystem(static_cast<uint8_t>(c.system));
    d.AddFieldCount(1);
    BavdFieldElement& f = *d.GetFieldElement(0);
    // Selector 1 makes slot 1 the primary timecode, paired with m_wDate. The second one is read
    // from slot 2 with m_wDateTc2, and the dates differ by a day so that a mix-up shows.
    f.m_bySelector = 1;
    f.m_Tc[1].dwValue = c.value;
    f.m_Tc[2].dwValue = c.value & 0x7FFFFFFF;
    f.m_wDate = 15000;
    f.m_wDateTc2 = 15001;
    TcDate primary, tc2;
    f.GetPrimaryTcDate(primary);
    f.GetTc2Date(tc2);
    EXPECT_EQ(primary.m_nStandard, c.standard) << c.system;
    EXPECT_EQ(primary.GetFieldOfDay(), 1000u);
    EXPECT_EQ(primary.GetDays(), 15000u);
    EXPECT_EQ(primary.m_nExtra, 1);
    EXPECT_EQ(tc2.GetDays(), 15001u);
    EXPECT_EQ(tc2.m_nExtra, 2);
  }
}

TEST(BlockHelpers, GrowBufferAndWordSwaps) {
  uint8_t* p = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(VrkMXFGrowBuffer(nullptr, &size, 4), 0x84000008u);
  EXPECT_EQ(VrkMXFGrowBuffer(&p, nullptr, 4), 0x84000008u);
  EXPECT_EQ(VrkMXFGrowBuffer(&p, &size, 16), 0u);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 16u);
  std::memset(p, 0x5A, 16);
  // Asking for less than is there succeeds and leaves the size at 16; the buffer never shrinks.
  // Growing to 32 afterwards must keep the old bytes, which the 0x5A at index 15 confirms.
  EXPECT_EQ(VrkMXFGrowBuffer(&p, &size, 8), 0u);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(VrkMXFGrowBuffer(&p, &size, 32), 0u);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(p[15], 0x5A);
  // The caller owns the buffer and releases it with free, not delete.
  std::free(p);

  uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
  uint8_t copy[7] = {0, 0, 0, 0, 0, 0, 0};
  // Seven bytes hold one whole 32-bit word, and only that is swapped. The copying form leaves the
  // last three target bytes untouched at 0, the in-place form leaves 5, 6, 7 as they were.
  SwapWords32Copy(data, copy, 7);
  EXPECT_EQ(Bytes(copy, copy + 7), (Bytes{4, 3, 2, 1, 0, 0, 0}));
  SwapWords32(data, 7);
  EXPECT_EQ(Bytes(data, data + 7), (Bytes{4, 3, 2, 1, 5, 6, 7}));
}

TEST(FormatWord, FromADescriptor) {
  Bavd d;
  d.SetBlockType(2);
  d.SetVideoStandard(4);
  d.SetVideoSystem(3);
  d.SetVideoFlag(true);
  d.SetProgressive(false);
  d.SetAspectRatio(3);
  d.SetAudioFormat(0, 2);
  d.SetVideoFormat(7);
  // Standard, audio format and video format go in less one: 4, 2 and 7 become the digits 3, 1 and
  // 6. System 3 is kept as it is, and 0x83 is the video flag (0x80) with aspect ratio 3.
  EXPECT_EQ(FormatWordFromDescriptor(d), 0x33831600u);
  d.SetVideoStandard(2);
  d.SetVideoFormat(9);
  d.SetAudioFormat(0, 1);
  d.SetVideoFlag(false);
  d.SetProgressive(true);
  // Progressive sets 0x40 beside aspect ratio 3 for 0x43, and video format 9 appears as 8. Audio
  // format 1 becomes 0.
  EXPECT_EQ(FormatWordFromDescriptor(d), 0x13430800u);
  d.SetVideoStandard(5);  // UHD keeps the clip-info numbering: 6 - 1
  EXPECT_EQ(FormatWordFromDescriptor(d) >> 28, 5u);
}

}  // namespace
