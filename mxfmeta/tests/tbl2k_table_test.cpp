/*
 * Builds 2048-byte tables and whole blocks in memory, decodes them through Bavd and compares the
 * resulting fields, records and audio elements with values worked out by hand. Table describes the
 * header values and its Build writes the bytes; tests then patch single bytes before decoding. The
 * last part places such tables, or descriptors saved by Bavd itself, into full blocks and checks
 * that the probe reports the right block type and size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockFormat.h"
#include "toolbox/datetime/TcBcd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Least significant byte first: 5000 is 0x1388 and is stored as 88 13 00 00.
void LE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Most significant byte first: 9000 is 0x2328 and is stored as 00 00 23 28. An entry mixes both
// orders, so the two helpers are not interchangeable.
void BE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A table written byte by byte from the layout: first field 5000, n fields.
struct Table {
  // The defaults decode without error, so a test that changes one value knows what caused a
  // refusal. Build checks nothing, which lets tests produce invalid tables.
  uint32_t n = 4;
  uint8_t standard = 2, system = 3, aspect = 2, codec = 0, audioCode = 0;
  bool progressive = false, videoFlag = false;
  uint8_t version = 5, linkFlags = 0, kind = 2, flag296 = 0, groups = 1, channels = 1;
  bool lowRes = false;

  Bytes Build() const {
    Bytes t(2048, 0);
    LE32(&t[0], 5000);
    // The end field is exclusive: the field count is the difference between the two numbers.
    LE32(&t[4], 5000 + n);
    // The standard is stored less one in the high nibble. Standard 2 with system 3 gives 0x13;
    // standard 5 gives 0x43, which is 67 and thus above the limit of 63.
    t[8] = static_cast<uint8_t>(((standard - 1) << 4) | system);
    t[9] = static_cast<uint8_t>((videoFlag << 7) | (progressive << 6) | aspect);
    t[10] = static_cast<uint8_t>((audioCode << 4) | codec);
    t[11] = version;
    t[20] = linkFlags;
    t[21] = kind;
    t[22] = flag296;
    // Groups take the high nibble, low resolution bit 3, and channels the three bits below, so
    // channels must stay under 8 to leave the other values intact.
    t[23] = static_cast<uint8_t>((groups << 4) | (lowRes << 3) | channels);
    for (uint32_t e = 0; e < 101; ++e) {
      uint8_t* en = &t[24 + 20 * e];
      // Kind 1 tables and versions up to 1 use the whole table for entries: (2048 - 24) / 20 gives
      // 101. Otherwise entries stop at byte 844, which leaves room for 41, and the timecode area
      // begins there.
      if (24 + 20 * e + 20 > (kind == 1 || version <= 1 ? 2048u : 844u)) break;
      LE32(en, 0x100 + e * 2);        // offset / 128
      en[4] = static_cast<uint8_t>(e);  // picture byte
      en[5] = static_cast<uint8_t>(0x80 | 22);
      en[6] = 0x01;  // 0x100 units
      BE32(en + 8, 9000 + e);
      en[12] = 1;
      en[13] = 1;
    }
    return t;
  }
};

// Returns the loader's own code: 0 for a decoded table, 8 for refused content, 5 for a buffer that
// is too short.
int Decode(const Bytes& t, Bavd& d) { return d.LoadFromBuffer(t.data(), static_cast<uint32_t>(t.size())); }

TEST(Tbl2kDecoding, TableOfCases) {
  // The counts sit on both sides of each limit. With two channels, 20 fields need 40 entries and
  // fit into 41, while 21 fields need 42 and are refused. A two-field format turns 6 fields into 3
  // records and refuses an odd count. Versions 0, 1 and 3 override the stored kind, so their rows
  // carry a kind that would mislead a decoder reading it.
  const struct {
    const char* name;
    Table table;
    int rc;
    uint16_t fields, records;
  } cases[] = {
      {"plain SD", Table{}, 0, 4, 4},
      {"version 0 is kind 1 (101 entries)", [] { Table t; t.version = 0; t.kind = 0; t.n = 101; return t; }(), 0, 101, 101},
      {"version 1 is kind 1", [] { Table t; t.version = 1; t.kind = 9; t.n = 100; return t; }(), 0, 100, 100},
      {"version 3 is kind 2: 41 fit", [] { Table t; t.version = 3; t.kind = 1; t.n = 41; return t; }(), 0, 41, 41},
      {"kind 2 refuses 42", [] { Table t; t.n = 42; return t; }(), 8, 0, 0},
      {"kind 1 takes 101", [] { Table t; t.kind = 1; t.n = 101; return t; }(), 0, 101, 101},
      {"kind 1 refuses 102", [] { Table t; t.kind = 1; t.n = 102; return t; }(), 8, 0, 0},
      {"unknown kind", [] { Table t; t.kind = 3; return t; }(), 8, 0, 0},
      {"two-field format, odd count", [] { Table t; t.codec = 3; t.n = 5; return t; }(), 8, 0, 0},
      {"two-field format, even count", [] { Table t; t.codec = 3; t.n = 6; return t; }(), 0, 6, 3},
      {"low resolution groups two fields", [] { Table t; t.lowRes = true; t.kind = 1; t.n = 8; return t; }(), 0, 8, 4},
      {"low resolution, odd count", [] { Table t; t.lowRes = true; t.kind = 1; t.n = 7; return t; }(), 8, 0, 0},
      {"two pictures per field", [] { Table t; t.channels = 2; t.n = 20; return t; }(), 0, 20, 40},
      {"entries past the table", [] { Table t; t.channels = 2; t.n = 21; return t; }(), 8, 0, 0},
      {"standard byte above 63", [] { Table t; t.standard = 5; return t; }(), 8, 0, 0},
      {"codec without format in SD", [] { Table t; t.codec = 4; return t; }(), 8, 0, 0},
      {"codec without format in HD", [] { Table t; t.standard = 4; t.codec = 8; return t; }(), 8, 0, 0},
      {"audio groups need a known audio code", [] { Table t; t.audioCode = 2; return t; }(), 8, 0, 0},
      {"no audio: the code does not matter", [] { Table t; t.audioCode = 2; t.groups = 0; return t; }(), 0, 4, 4},
      {"kind 2 needs a video system", [] { Table t; t.system = 2; return t; }(), 8, 0, 0},
  };
  for (const auto& c : cases) {
    Bavd d;
    EXPECT_EQ(Decode(c.table.Build(), d), c.rc) << c.name;
    if (c.rc != 0) continue;
    EXPECT_EQ(d.GetFieldCount(), c.fields) << c.name;
    EXPECT_EQ(d.GetRecordCount(), c.records) << c.name;
    // Audio elements follow the field count and not the record count; this holds even in the row
    // with no audio groups.
    EXPECT_EQ(d.GetAudioCount(), c.fields) << c.name;
    EXPECT_EQ(d.GetBlockType(), 1) << c.name;
    EXPECT_EQ(d.GetBlockMode(), 0) << c.name;
  }
  Bavd d;
  // One byte less than a table is reported as 5, apart from the 8 for bad content. The temporary
  // buffer lives until the end of the full expression, so the pointer is valid during the call.
  EXPECT_EQ(d.LoadFromBuffer(Table{}.Build().data(), 2047), 5);
}

TEST(Tbl2kDecoding, HeaderFields) {
  Table t;
  t.version = 6;
  t.linkFlags = 3;
  t.groups = 2;
  t.channels = 4;
  t.standard = 4;
  t.codec = 6;  // format 7
  t.progressive = true;
  t.videoFlag = true;
  t.aspect = 3;
  t.audioCode = 1;
  t.n = 10;
  Bavd d;
  ASSERT_EQ(Decode(t.Build(), d), 0);
  EXPECT_EQ(d.GetSimultaneousCount(), 2);
  EXPECT_TRUE(d.GetDualLink());
  EXPECT_EQ(d.GetAudioGroupCount(), 2);
  // 10 fields with 4 channels each give 40 records.
  EXPECT_EQ(d.GetRecordCount(), 40);
  EXPECT_EQ(d.GetFirstField(), 5000u);
  EXPECT_EQ(d.GetVideoStandard(), 4);
  EXPECT_EQ(d.GetVideoSystem(), 3);
  EXPECT_EQ(d.GetVideoFormat(), 7);
  EXPECT_TRUE(d.GetProgressive());
  EXPECT_TRUE(d.GetVideoFlag());
  EXPECT_EQ(d.GetAspectRatio(), 3);
  // Audio code 1 decodes as format 2. Two groups cover channels 0 to 7, so channel 8 has no
  // format.
  EXPECT_EQ(d.GetAudioFormat(7), 2);
  EXPECT_EQ(d.GetAudioFormat(8), 0);
  EXPECT_EQ(d.GetBootStrapVersion(), 0);
  EXPECT_EQ(d.GetDataStart(), 0u);
  EXPECT_EQ(d.GetLayout(), 1);
  // 40 records over 10 fields in pairs: 2 pictures per field.
  EXPECT_EQ(d.GetPicturesPerField(), 2);
  EXPECT_EQ(d.GetFieldsPerPicture(), 1);
  // The word repeats table bytes 8 to 10 followed by a zero byte: 0x33 for standard and system,
  // 0xC3 for the two flags and aspect 3, 0x16 for audio code 1 and codec 6.
  EXPECT_EQ(FormatWordFromDescriptor(d), 0x33C31600u);

  t.version = 5;  // older tables know neither link flag
  // The same object is loaded again, so the link values of the version 6 table must be reset and
  // not merely left alone.
  ASSERT_EQ(Decode(t.Build(), d), 0);
  EXPECT_EQ(d.GetSimultaneousCount(), 1);
  EXPECT_FALSE(d.GetDualLink());
}

TEST(Tbl2kDecoding, EntriesBecomeFieldsRecordsAndAudio) {
  Table t;
  t.channels = 2;
  t.n = 6;
  t.version = 7;
  Bytes bytes = t.Build();
  // Large-size units on entry 3, and a second-field mark in the timecode area.
  bytes[24 + 20 * 3 + 15] = 0x20;
  const TcBcd pal(false, false);
  // Six fields with two channels give 12 entries of 28 bytes, from byte 844 up to 1180. Field i
  // takes its timecodes from entry 2 * i.
  for (uint32_t e = 0; e < 12; ++e) {
    uint8_t* tc = &bytes[844 + 28 * e];
    // The top bit marks the second field of a frame and adds one to the decoded count: entry 0
    // holds 180000 but field 0 reads 180001. Field 1 comes from entry 2 and reads 180004.
    LE32(tc, pal.EncodeBcd(180000 + 2 * e) | (e == 0 ? 0x80000000u : 0u));
    LE32(tc + 4, 0xABCD0000 + e);
    LE32(tc + 8, pal.EncodeBcd(100));
    LE32(tc + 16, pal.EncodeBcd(200));
  }
  Bavd d;
  ASSERT_EQ(Decode(bytes, d), 0);
  ASSERT_EQ(d.GetFieldCount(), 6);
  ASSERT_EQ(d.GetRecordCount(), 12);
  for (int i = 0; i < 6; ++i) {
    const BavdFieldElement& f = *d.GetFieldElement(i);
    EXPECT_EQ(f.m_dwFieldNumber, 9000u + 2 * i);  // entry i * pictures-per-field
    EXPECT_EQ(f.m_bySelector, 1);
    EXPECT_EQ(f.m_Tc[0].dwValue & 0x7FFFFFFF, 180000u + 4 * i + (i == 0 ? 1 : 0));
    EXPECT_EQ(f.m_Tc[0].dwUserBits, 0xABCD0000u + 2 * i);
    EXPECT_EQ(f.m_Tc[1].dwValue, 100u);
    EXPECT_EQ(f.m_Tc[2].dwValue, 200u);
  }
  for (int i = 0; i < 12; ++i) {
    const BavdPictureRecord& r = *d.GetPictureRecord(i);
    // Offsets are stored in units of 128 bytes: record 3 has 0x106, which is 0x8300.
    EXPECT_EQ(r.m_dwOffset, (0x100u + 2 * i) * 128);
    // The mark on entry 3 changes its size unit from 8 to 64 bytes, so the same stored 0x100 means
    // 16384 instead of 2048.
    EXPECT_EQ(r.m_dwSize, i == 3 ? 0x100u * 64 : 0x100u * 8) << i;
    EXPECT_TRUE(r.m_bFlagA);
    EXPECT_TRUE(r.m_bFlagB);
    EXPECT_EQ(r.m_byPicture, i);
    EXPECT_EQ(r.GetWidth(), 720u);  // no "not 720 wide" mark
    EXPECT_EQ(r.GetHeight(), 288u);
  }
  // Audio lies downward from the table: one field of one group per element.
  EXPECT_EQ(d.GetAudioElement(0)->m_dwOffset, 0x200000u - 2048u - 0x2E00u);
  // Element 5 starts six slots below the table: 0x1FF800 - 0x11400 is 0x1EE400.
  EXPECT_EQ(d.GetAudioElement(5)->m_dwOffset, 0x200000u - 2048u - 6 * 0x2E00u);
}

TEST(Tbl2kDecoding, PictureDimensionsFromTheMarks) {
  // Height depends on the standard, byte 15 and the 296 flag together: bit 0x08 gives 304 lines in
  // the flagged standard 2 row but 240 in standard 1. The same width code 23 means 1440 or 1472,
  // depending on the format. Without the progressive mark a picture is one field, so 1088 lines
  // become 544.
  const struct {
    uint8_t standard, codec, byte15, flag296;
    bool progressive;
    uint8_t widthCode;
    uint32_t width, height;
  } cases[] = {
      {2, 0, 0x00, 0, false, 22, 720, 288},  {2, 0, 0x00, 1, false, 22, 720, 296},
      {2, 0, 0x08, 1, false, 22, 720, 304},  {2, 0, 0x10, 0, false, 22, 704, 288},
      {2, 0, 0x10, 0, false, 12, 368, 288},  {1, 0, 0x00, 0, false, 22, 720, 248},
      {1, 0, 0x08, 0, false, 22, 720, 240},  {1, 0, 0x0C, 0, false, 22, 720, 256},
      {2, 3, 0x00, 0, false, 22, 720, 576},  // two-field format 4
      {3, 1, 0x00, 0, true, 20, 1280, 720},  {4, 6, 0x00, 0, true, 23, 1440, 1088},
      {4, 6, 0x00, 0, false, 30, 1920, 544}, {4, 2, 0x00, 0, false, 23, 1472, 544},  // format 3
  };
  for (const auto& c : cases) {
    Table t;
    t.standard = c.standard;
    t.codec = c.codec;
    t.flag296 = c.flag296;
    t.progressive = c.progressive;
    t.n = 2;
    Bytes bytes = t.Build();
    // Both entries are patched alike because a two-field format joins them into one record.
    for (int e = 0; e < 2; ++e) {
      bytes[24 + 20 * e + 15] = c.byte15;
      bytes[24 + 20 * e + 5] = c.widthCode;
    }
    Bavd d;
    ASSERT_EQ(Decode(bytes, d), 0);
    EXPECT_EQ(d.GetPictureRecord(0)->GetWidth(), c.width) << int(c.standard) << " " << int(c.widthCode);
    EXPECT_EQ(d.GetPictureRecord(0)->GetHeight(), c.height) << int(c.standard) << " " << int(c.byte15);
  }
}

// --- block-type probe --------------------------------------------------------

Bytes TableBlock(uint8_t version, uint8_t kind, uint32_t fields) {
  // The filler gives the front of the block no descriptor, so the probe has to find the table in
  // the last 2048 bytes, at 0x1FF800.
  Bytes block(0x200000, 0x77);
  Table t;
  t.version = version;
  t.kind = kind;
  t.n = fields;
  const Bytes table = t.Build();
  std::memcpy(&block[0x1FF800], table.data(), table.size());
  return block;
}

Bytes BavdBlock(int type, uint32_t declared = 0) {
  Bavd d;
  d.SetBlockType(type);
  Bytes block(type == 3 ? 0x800000 : 0x200000, 0x11);
  // The descriptor goes into the first 0x8000 bytes. EXPECT is needed here since the fatal ASSERT
  // macros work only in functions returning void.
  EXPECT_EQ(d.SaveToBuffer(block.data(), 0x8000), 0);
  if (declared != 0) {
    // Overwrites bytes 8 to 11 with the declared size, high byte first and with the top bit set:
    // 0x10000 becomes 80 01 00 00. The block is then cut to that size so that the declaration
    // matches.
    for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<uint8_t>((declared | 0x80000000u) >> (24 - 8 * i));
    block.resize(declared);
  }
  return block;
}

TEST(IdentifyBlockFormat, EachBlockTypeAndGarbage) {
  // The length is given apart from the buffer so that a row can present a cut block. It must not
  // exceed the buffer built in the same row.
  const struct {
    const char* name;
    Bytes block;
    uint32_t length;
    int type;
    uint32_t size;
  } cases[] = {
      {"table block", TableBlock(5, 2, 10), 0x200000, 1, 0x200000},
      {"table with no fields", TableBlock(5, 2, 0), 0x200000, 0, 0},
      {"42 fields, limit 41", TableBlock(5, 2, 42), 0x200000, 0, 0},
      {"42 fields, version 1", TableBlock(1, 0, 42), 0x200000, 1, 0x200000},
      {"42 fields, version 0 kind 1", TableBlock(0, 1, 42), 0x200000, 1, 0x200000},
      {"42 fields, version 6 kind 1", TableBlock(6, 1, 42), 0x200000, 1, 0x200000},
      {"42 fields, version 3", TableBlock(3, 1, 42), 0x200000, 0, 0},
      {"101 fields, version 1", TableBlock(1, 0, 101), 0x200000, 1, 0x200000},
      {"table of unknown kind", TableBlock(5, 7, 10), 0x200000, 0, 0},
      {"table block cut short", TableBlock(5, 2, 10), 0x1FFFFF, 0, 0},
      {"2 MB descriptor block", BavdBlock(2), 0x200000, 2, 0x200000},
      {"8 MB descriptor block", BavdBlock(3), 0x800000, 3, 0x800000},
      {"8 MB block in 2 MB", BavdBlock(3), 0x200000, 0, 0},
      {"declared size", BavdBlock(2, 0x10000), 0x10000, 4, 0x10000},
      {"descriptor area only", BavdBlock(2), 0x8000, 0, 0},
      {"shorter than a descriptor area", BavdBlock(2), 0x7FFF, 0, 0},
      {"garbage", Bytes(0x200000, 0xA5), 0x200000, 0, 0},
      {"zeros", Bytes(0x200000, 0x00), 0x200000, 0, 0},
  };
  for (const auto& c : cases) {
    // The start value shows that the probe writes the size in each case, including 0 for a block
    // it does not recognise.
    uint32_t size = 12345;
    EXPECT_EQ(IdentifyBlockFormat(c.block.data(), c.length, &size), c.type) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
  // A null block gives type 0, and the size output is optional both there and for a recognised
  // block.
  EXPECT_EQ(IdentifyBlockFormat(nullptr, 0x200000, nullptr), 0);
  const Bytes block = BavdBlock(2);
  EXPECT_EQ(IdentifyBlockFormat(block.data(), 0x200000, nullptr), 2);
}

}  // namespace
