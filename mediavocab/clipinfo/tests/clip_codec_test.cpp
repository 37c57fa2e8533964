// Codec codes of the clip metadata XML into the record's codec and its name.
#include <gtest/gtest.h>

#include "mediavocab/clipinfo/ClipCodec.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/tests/ClipFixture.h"

namespace {

using qvn::clipinfo::CodecFromClipCode;

// Codes 1 and 7 give the same type and subtype and are named with the same standard and bitrate,
// yet their names differ, so the codec value carries more than the two fields compared here. Code
// 23 becomes type 7 when progressive and 8 when not.
TEST(ClipCodec, CodesGiveTheRecordCodecAndItsName) {
  struct Case {
    int32_t code;
    bool progressive;
    int standard;
    int32_t bitrate;
    int32_t type;
    int32_t subType;
    const char* name;
  } cases[] = {
      {1, false, 2, 0, 1, 0, "SD MJPEG Standard"},
      {6, false, 4, 0, 1, 0, "HD MJPEG Standard"},
      {7, false, 2, 0, 1, 0, "SD MJPEG LowRes"},
      {3, false, 2, 40, 4, 0, "IMX 40"},
      {4, false, 2, 45, 4, 0, "SD MPEG-2"},
      {16, false, 4, 100, 4, 0, "HD MPEG2 Intra"},
      {9, false, 4, 0, 5, 2, "Avid DNxHD 8 b High"},
      {15, false, 4, 0, 6, 2, "Apple ProRes 422 (HQ)"},
      {17, false, 4, 0, 6, 3, "Apple ProRes 422 (LT)"},
      {23, true, 3, 0, 7, 0, "DVCPRO HD"},
      {23, false, 4, 0, 8, 0, "DVCPRO HD"},
      {30, false, 4, 0, 11, 0, "AVC-Intra 100"},
      {33, true, 4, 0, 17, 0, "XAVC-Intra 50"},
      {31, false, 4, 0, 31, 0, "XDCAM HD"},
      {115, false, 4, 0, 115, 0, "Apple ProRes 422 (Proxy)"},
      {114, false, 4, 0, 0, 0, "Unknown"},
      {999, false, 4, 0, 0, 0, "Unknown"},
  };
  // Standard and bitrate go only into the name. Type 4 is "IMX 40" at 40 and "SD MPEG-2" at 45 in
  // standard 2, and "HD MPEG2 Intra" in standard 4.
  for (const Case& c : cases) {
    const auto codec = CodecFromClipCode(qvn::media::ClipCodecOf(c.code), c.progressive);
    EXPECT_EQ(c.type, qvn::media::Code(codec.type)) << c.code;
    EXPECT_EQ(c.subType, codec.subType) << c.code;
    EXPECT_STREQ(c.name, qvn::clipinfo::GetCodecDisplayName(codec, c.standard, c.bitrate)) << c.code;
  }
}

TEST(ClipCodec, RecordLoadedFromXmlNamesItsCodec) {
  ClipXmlSpec spec;
  spec.standard = 4;
  spec.clipCodec = 15;
  VrkMXFInfoEx info;
  ASSERT_TRUE(info.LoadFromVrkMetadatasXMLString(MakeClipXml(spec)));
  EXPECT_EQ("Apple ProRes 422 (HQ)", info.GetCodecDisplayName());
  // Loads into the record already filled above, so the second document has to replace both codec
  // and standard: a standard left at 4 would not fit the SD name.
  spec.clipCodec = 7;
  spec.standard = 2;
  ASSERT_TRUE(info.LoadFromVrkMetadatasXMLString(MakeClipXml(spec)));
  EXPECT_EQ("SD MJPEG LowRes", info.GetCodecDisplayName());
}

}  // namespace
