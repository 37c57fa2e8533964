/*
 * Checks how the block-file handler describes and hands out pictures when codec, rate, frame size
 * or dates have to be worked out from what the file holds. A helper writes 20 pictures with the
 * native writer, reopens the closed file with the native reader and reports the codec its clip
 * names. The tests open that file with the handler through OpenSrc, call InitVrkData and compare
 * the description; the last test goes on to GetNextVideoData and compares sizes and bytes. No
 * state is shared between cases: each table row writes its own file into a fresh temporary folder.
 */
#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"
#include "mediavocab/clipmeta/common/VideoType.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "mxfmeta/native/tests/NativeTestSupport.h"

#include <algorithm>
#include <cstring>

using qvn::media::MediaFile;

using namespace nativetest;

namespace {

// The essence of one picture: the first bytes of its element, the element's
// size and picture size, and the file's description.
struct Essence {
  // The descriptor's codec number. It goes both into the file description and into the record of
  // each picture, and it also decides whether a picture carries one or two audio fields.
  int videoType;
  int standard;
  // In the rows below, 3 and 6 are the 25 and 50 Hz systems, 4 and 7 the 29.97 and 59.94 Hz ones.
  // The helper also picks the audio field size by it.
  int videoSystem;
  int progressive;
  std::uint32_t width, height;
  // Laid over the front of the generated picture. When empty, the picture keeps its own number in
  // its first four bytes, which the odd-start test reads back.
  Bytes head;  // the element starts with these bytes
};

// A closed file of two blocks' worth of pictures whose clip names the
// essence the writer derived from the description (0 when it names none).
std::string WriteEssenceFile(const TempDir& dir, const Essence& e, const char* keyword5, const char* materialId,
                             int* clipCodec, bool dateTimecodes = true, std::uint32_t firstField = kFirstField) {
  // The checks in this helper are EXPECTs because gtest's ASSERT macros need a function returning
  // void. It therefore runs on after a failure, and callers that depend on the stored codec assert
  // it themselves.
  const std::string path = dir.File("essence.mxf");
  VrkMXFInfo info;
  info.SetMaterialId(materialId);
  info.m_nAspectRatio = 3;
  info.m_nVideoFlag = 0;
  info.m_nDualLink = 0;
  info.m_nQuadLinkMode = 0;
  info.m_byVideosPerClip = 1;
  for (int i = 0; i < 16; ++i) info.m_AudioSignalTypes[i] = 1;
  info.m_byBlockByte = 0;
  info.m_byNumberOfVideos = 1;
  info.m_byNumberOfAudioTracks = 1;
  info.m_nAudioType = 2;
  info.m_nLowResolution = 0;
  info.m_nEncodingDepth = 1;
  info.m_nIn = 180000;
  info.m_nOut = 180400;
  {
    // A clip that stores no date-timecodes.
    VrkMXFClipInfo c;
    c.SetUmId("CLIP0001");
    c.m_nTcSystem = 3;
    // The index counts from 0, so 4 is the fifth keyword, the one the date test fills with DDMMYY.
    c.SetKeyword(4, keyword5);
    info.AddClipInfo(c);
  }
  info.m_nCompressionType = e.videoType;
  info.m_nVideoStandard = e.standard;
  info.m_nVideoSystem = e.videoSystem;
  info.m_nProgressive = e.progressive;
  // Rate and codec kinds are written as 0, so a nonzero value in the handler's description has to
  // come from the essence or from its tables.
  info.m_nVideoBitrate = 0;
  info.m_nDnxHdKind = 0;
  info.m_nProResKind = 0;
  info.m_nStoredWidth = static_cast<std::int32_t>(e.width);
  info.m_nStoredHeight = static_cast<std::int32_t>(e.height);
  VrkMXFWriter w;
  // The 8 MB BAVD layout: the legacy table block knows fewer codecs.
  EXPECT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 3), 0u);
  EXPECT_EQ(w.SetInfo(info), 0u);
  EXPECT_EQ(w.SetFirstField(firstField), 0u);
  for (std::uint32_t n = 0; n < 20; ++n) {
    Bytes video = PictureData(n, 120000);
    std::copy(e.head.begin(), e.head.end(), video.begin());
    const std::uint32_t videoInfo[6] = {static_cast<std::uint32_t>(e.videoType), 120000, e.width, e.height, 0, 0};
    // One audio field per field the picture covers, of the video system's size.
    const std::uint32_t fields = IsDoubleAudioVideoType(e.videoType) ? 2 : 1;
    const std::uint32_t fieldBytes = e.videoSystem == 3 || e.videoSystem == 6 ? 0x2E00 : 0x2600;
    // Holds the audio of all fields of the picture back to back: two fields of 0x2E00 bytes make
    // 23552.
    Bytes audio(std::size_t{fieldBytes} * fields, 0);
    // There are 19 values per field and room for two fields. Field f starts at 19 * f, so the byte
    // count of the second field stands at index 35.
    std::uint32_t audioInfo[2 * 19] = {};
    for (std::uint32_t f = 0; f < fields; ++f) {
      for (int i = 0; i < 4; ++i) audioInfo[19 * f + i] = 1;
      audioInfo[19 * f + 16] = fieldBytes;
      audioInfo[19 * f + 17] = 4;
    }
    EXPECT_EQ(w.AddPicture(1, videoInfo, video.data(), video.size(), fields, audioInfo, audio.data(), audio.size(), 0,
                           nullptr, nullptr, 0),
              0u);
  }
  // The clip list is changed before Close, the last call that can still bring the change into the
  // file.
  if (!dateTimecodes) {
    // As files of writers that store no short-IN date-timecodes.
    for (CMXF_Tarro_ClipInfo_Louth* c = w.GetClipInfo()->GetFirstClipInfo(); c != nullptr; c = c->m_pNext)
      c->m_nTcVersion = CMXF_Tarro_ClipInfo_Louth::kNoTcVersion;
  }
  EXPECT_EQ(w.Close(), 0u);
  // The codec is taken from the finished file rather than from the writer's memory, so it is what
  // the handler will find. A file without clip information gives -1.
  VrkMXFReader r;
  VrkMXFInfo back;
  EXPECT_EQ(r.Open(path.c_str()), 0u);
  EXPECT_EQ(r.GetInfo(back), 0u);
  *clipCodec = r.GetClipInfo() ? qvn::media::Code(r.GetClipInfo()->video_codec) : -1;
  r.Close();
  return path;
}

// An MPEG-2 sequence header with an 18-bit bit-rate value (units of 400 bit/s).
Bytes SequenceHeader(std::uint32_t value) {
  // Bytes 4 to 6 hold 720 x 576 and the low half of byte 7 the frame rate code for 25 Hz. They
  // stay the same in the 29.97 Hz row, so the frame size expected there cannot rest on the rate in
  // this header.
  Bytes b = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0, 0, 0, 0};
  // The 18 bits are spread over 8 + 8 + 2. For 75000 the bytes are 0x49, 0x3E and 0x20, where 0x20
  // is the marker bit that follows the value. 75000 * 400 gives 30 Mbit/s.
  b[8] = static_cast<std::uint8_t>(value >> 10);
  b[9] = static_cast<std::uint8_t>(value >> 2);
  b[10] = static_cast<std::uint8_t>(((value & 3) << 6) | 0x20);
  return b;
}

// A DNxHD frame head with its compression id at byte 40.
Bytes DnxhdHead(std::uint32_t id) {
  Bytes b(44, 0);
  b[0] = 0, b[1] = 0, b[2] = 2, b[3] = 0x80, b[4] = 1;
  // Stored high byte first: 1237 is 0x04D5, so bytes 42 and 43 become 04 and D5.
  b[40] = static_cast<std::uint8_t>(id >> 24);
  b[41] = static_cast<std::uint8_t>(id >> 16);
  b[42] = static_cast<std::uint8_t>(id >> 8);
  b[43] = static_cast<std::uint8_t>(id);
  return b;
}

struct DerivationCase {
  const char* what;
  Essence essence;
  // A ClipCodec number, counted differently from the descriptor's videoType. Descriptor 4 becomes
  // 2, 3 or 4 by bit rate, and descriptor 5 becomes 8, 9 or 10 by compression id.
  int clipType;   // derived
  int bitRate;
  int audioFields;
  // Bytes per frame, 0 where no fixed size is reported. For IMX it follows from the rate:
  // 30,000,000 / 8 / 25 = 150000, and 40 Mbit/s at 29.97 Hz gives 166833.3, rounded up to 166834.
  int fixedSize;
  int dnxhdKind;  // -1: not checked
  int proResKind;
};

TEST(VrkHandlerEssence, AFileNamingNoEssenceTakesItFromTheDescriptorsCodec) {
  const DerivationCase cases[] = {
      {"IMX 30 at 25 Hz", {4, 2, 3, 0, 720, 304, SequenceHeader(75000)}, 2, 30, 2, 150000, -1, -1},
      {"IMX 40 at 29.97 Hz", {4, 1, 4, 0, 720, 256, SequenceHeader(100000)}, 3, 40, 2, 166834, -1, -1},
      {"IMX of another rate is 50", {4, 2, 3, 0, 720, 304, SequenceHeader(125000)}, 4, 50, 2, 250000, -1, -1},
      {"DNxHD 1237", {5, 4, 3, 0, 1920, 1080, DnxhdHead(1237)}, 8, 120, 1, 606208, 1, -1},
      {"DNxHD 1235 at 29.97 Hz", {5, 4, 4, 0, 1920, 1080, DnxhdHead(1235)}, 10, 220, 1, 917504, 3, -1},
      {"DNxHD 1243", {5, 4, 3, 0, 1920, 1080, DnxhdHead(1243)}, 9, 185, 1, 458752, 2, -1},
      {"ProRes", {6, 4, 3, 0, 1920, 1080, {}}, 15, 0, 1, 0, -1, 2},
      {"M-JPEG SD", {2, 2, 3, 0, 720, 288, {}}, 5, 0, 1, 0, -1, -1},
      {"DVCPRO HD", {7, 2, 3, 0, 1280, 720, {}}, 23, 100, 1, 0, -1, -1},
      {"DVCPRO HD, two audio fields", {8, 2, 3, 0, 1280, 720, {}}, 23, 100, 2, 0, -1, -1},
      {"DVCPRO 50", {9, 4, 3, 0, 720, 288, {}}, 22, 50, 2, 0, -1, -1},
      // Mode 8 (720 lines, 50 Hz), 9, 0 and 1 of the AVC-Intra table.
      {"AVC-Intra 100, 50 Hz", {10, 2, 3, 0, 1280, 720, {}}, 30, 112, 1, 0, -1, -1},
      {"AVC-Intra 100, 59.94 Hz, two audio fields", {11, 2, 4, 0, 1280, 720, {}}, 30, 111, 2, 0, -1, -1},
      {"AVC-Intra 50, 50 Hz", {12, 2, 3, 0, 960, 720, {}}, 29, 54, 1, 0, -1, -1},
      {"AVC-Intra 50, 59.94 Hz, two audio fields", {13, 2, 4, 0, 960, 720, {}}, 29, 53, 2, 0, -1, -1},
  };
  for (const DerivationCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    int stored = -1;
    const std::string path = WriteEssenceFile(dir, c.essence, "last", "MATER001", &stored);
    // Were a codec stored, GetClipDataType could return that one and the row would no longer test
    // the derivation.
    ASSERT_EQ(stored, 0) << "the fixture's clip names no essence";
    CFormatVrkHandler h(MediaFile::kVrkImx, 0);
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx fi;
    // Starts at -1 so that an expected 0 proves that InitVrkData wrote the value.
    int fields = 0, fixed = -1;
    ASSERT_EQ(h.InitVrkData(&fi, &fields, &fixed, true, nullptr), 0);
    EXPECT_EQ(h.GetClipDataType(), qvn::media::ClipCodecOf(c.clipType)) << "descriptor codec " << fi.m_nVideoCodec;
    EXPECT_EQ(fi.m_nVideoBitrate, c.bitRate);
    EXPECT_EQ(fields, c.audioFields);
    EXPECT_EQ(fixed, c.fixedSize);
    if (c.dnxhdKind >= 0) {
      EXPECT_EQ(fi.m_nDnxHdKind, c.dnxhdKind);
    }
    if (c.proResKind >= 0) {
      EXPECT_EQ(fi.m_nProResKind, c.proResKind);
    }
  }
}

// Unlike in the derivation test, the clip names its codec here. 1080p 50 has the same frame size
// as 1080i 25, 568832, but twice the frames per second, so the rate doubles from 112 to 224 and a
// picture covers one audio field instead of two.
TEST(VrkHandlerEssence, AvcIntra100TakesRateAndFrameSizeFromTheModeTable) {
  struct Case {
    const char* what;
    Essence essence;
    int bitRate;
    int audioFields;
    int fixedSize;
  };
  const Case cases[] = {
      {"1080i 25", {10, 4, 3, 0, 1920, 1080, {}}, 112, 2, 568832},
      {"1080i 29.97", {10, 4, 4, 0, 1920, 1080, {}}, 111, 2, 472576},
      {"1080p 50", {10, 4, 6, 1, 1920, 1080, {}}, 224, 1, 568832},
      {"720p 59.94", {10, 3, 7, 1, 1280, 720, {}}, 111, 1, 236544},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    int stored = -1;
    const std::string path = WriteEssenceFile(dir, c.essence, "last", "MATER001", &stored);
    // The writer derived codec 30 from the description, which is the precondition for these rows.
    ASSERT_EQ(stored, 30);
    CFormatVrkHandler h(MediaFile::kVrkImx, 0);
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx fi;
    int fields = 0, fixed = -1;
    ASSERT_EQ(h.InitVrkData(&fi, &fields, &fixed, true, nullptr), 0);
    EXPECT_EQ(fi.m_nVideoBitrate, c.bitRate);
    EXPECT_EQ(fields, c.audioFields);
    EXPECT_EQ(fixed, c.fixedSize);
  }
}

// Fixes the order in which the date is looked for: the creation date passed in, then the fifth
// keyword, then the date inside the material id. The first row also has a valid keyword, which
// shows that the passed date wins.
TEST(VrkHandlerEssence, ShortInDateOfAClipWithoutDateTimecodes) {
  VrkMXFIdWord2 id;
  id.SetNode(1234);
  // The id counts seconds from its own epoch, so the Unix time is shifted by kEpoch. The time is
  // noon, well away from a change of day.
  id.SetSeconds(static_cast<std::uint32_t>(1335873600 - VrkMXFIdWord2::kEpoch));  // 1 May 2012, local wall clock
  id.SetCounter(3);
  const std::string dated = id.Encode();
  const std::tm given = Date(2015, 1, 2);
  struct Case {
    const char* what;
    const char* keyword5;
    const std::tm* creation;
    std::tm expected;
  };
  const Case cases[] = {
      {"the creation date given", "150611", &given, Date(2015, 1, 2)},
      {"the fifth keyword as DDMMYY", "150611", nullptr, Date(2011, 6, 15)},
      {"a five-character keyword is ignored: the material id's date", "15061", nullptr, Date(2012, 5, 1)},
      {"a keyword that is no date: the material id's date", "ab0611", nullptr, Date(2012, 5, 1)},
      {"a keyword of an impossible month: the material id's date", "151311", nullptr, Date(2012, 5, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    int stored = -1;
    // Passing false strips the date-timecodes, so the dates read back below have to be filled in
    // by InitVrkData.
    const std::string path = WriteEssenceFile(dir, {1, 4, 3, 0, 1920, 1080, {}}, c.keyword5, dated.c_str(), &stored, false);
    CFormatVrkHandler h(MediaFile::kVrkImx, 0);
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx fi;
    ASSERT_EQ(h.InitVrkData(&fi, nullptr, nullptr, true, c.creation), 0);
    const VrkMXFClipInfo* clip = fi.GetClipInfo();
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->m_ShortInLtc.bPresent);
    int vs = 0;
    std::tm d{};
    clip->GetShortInLtc(&vs, &d);
    EXPECT_EQ(d.tm_year, c.expected.tm_year);
    EXPECT_EQ(d.tm_mon, c.expected.tm_mon);
    EXPECT_EQ(d.tm_mday, c.expected.tm_mday);
    std::tm u{};
    int source = 0;
    clip->GetShortInUserTcOriginal(&vs, &u, &source);
    EXPECT_EQ(u.tm_mday, c.expected.tm_mday) << "every date-timecode gets the date";
    EXPECT_EQ(clip->m_byPrimaryTc, 0);
  }
}

// A private data block of one 128-byte unit, then the essence head.
Bytes WithPrivateData(const Bytes& essence) {
  // The essence begins at byte 128. The helper overwrites the front of a 120000-byte picture with
  // this, which leaves 119872 bytes once the private data is taken off.
  Bytes b(128 + essence.size(), 0);
  b[0] = 0xFF, b[1] = 0xFE, b[2] = 0xFD, b[3] = 0xFC, b[7] = 1;
  std::copy(essence.begin(), essence.end(), b.begin() + 128);
  return b;
}

TEST(VrkHandlerEssence, HandOutOfOddStartsPaddedFramesAndSwappedJpegs) {
  {
    SCOPED_TRACE("an interlaced clip starting on an odd field starts one field later");
    TempDir dir;
    int stored = -1;
    const std::string path = WriteEssenceFile(dir, {1, 4, 3, 0, 1920, 1080, {}}, "last", "MATER001", &stored, true, 2001);
    CFormatVrkHandler h(MediaFile::kVrkImx, 0);
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx fi;
    ASSERT_EQ(h.InitVrkData(&fi, nullptr, nullptr, true, nullptr), 0);
    // The media starts at field 2001, and the handler moves the start up to the next even field.
    EXPECT_EQ(fi.m_ulMediaLimitIn, 2002u);
    EXPECT_EQ(fi.m_ulMediaLimitOut % 2, 0u) << "an odd limit OUT is lowered: " << fi.m_ulMediaLimitOut;
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    // Pictures are numbered from 0 and cover one field each here, so field 2001 is picture 0 and
    // field 2002 is picture 1.
    std::uint32_t n = 0;
    std::memcpy(&n, data, sizeof n);
    EXPECT_EQ(n, 1u) << "the picture of field 2002";
  }
  struct Case {
    const char* what;
    Essence essence;
    // In the DNxHD rows, mode 2 keeps the private data in front of the frame and mode 0 takes it
    // off.
    int openMode;
    // When false, a DNxHD frame is filled up to its fixed size; when true, it keeps its stored
    // length.
    bool exact;
    std::size_t size;  // handed out
    Bytes starts;      // the bytes handed out start so
  };
  const Bytes dnxhd = DnxhdHead(1237);
  const Case cases[] = {
      {"DNxHD 1237 padded with its private data", {5, 4, 3, 0, 1920, 1080, WithPrivateData(dnxhd)}, 2, false,
       128 + 606208, WithPrivateData(dnxhd)},
      {"DNxHD 1237 padded without private data", {5, 4, 3, 0, 1920, 1080, WithPrivateData(dnxhd)}, 0, false, 606208,
       dnxhd},
      {"DNxHD as stored when exact frames are asked", {5, 4, 3, 0, 1920, 1080, WithPrivateData(dnxhd)}, 0, true,
       120000 - 128, dnxhd},
      {"a word-swapped JPEG is handed out in order", {2, 2, 3, 0, 720, 288, {0xDB, 0xFF, 0xD8, 0xFF, 1, 2, 3, 4}}, 0,
       true, 120000, {0xFF, 0xD8, 0xFF, 0xDB, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    int stored = -1;
    const std::string path = WriteEssenceFile(dir, c.essence, "last", "MATER001", &stored);
    CFormatVrkHandler h(MediaFile::kVrkImx, c.openMode);
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx fi;
    ASSERT_EQ(h.InitVrkData(&fi, nullptr, nullptr, true, nullptr), 0);
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, c.exact), 0);
    EXPECT_EQ(static_cast<std::size_t>(vi[0].nSize), c.size);
    // Has to be an ASSERT: the next line reads that many bytes from the handler's buffer.
    ASSERT_GE(static_cast<std::size_t>(vi[0].nSize), c.starts.size());
    EXPECT_TRUE(Bytes(data, data + c.starts.size()) == c.starts);
    // Only the padded rows are larger than the stored element. Without private data the padding
    // already starts at 119872, so checking from 120000 holds for both rows.
    if (c.size > 120000) {
      EXPECT_TRUE(std::all_of(data + 120000, data + c.size, [](std::uint8_t b) { return b == 0; })) << "zero padding";
    }
  }
}

}  // namespace
