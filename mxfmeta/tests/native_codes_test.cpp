#include <gtest/gtest.h>

#include "mediavocab/codec/MediaCodes.h"
#include "mxfmeta/native/VrkMXFNativeCommon.h"

namespace {

using mxfmeta::native::CompressionTypeFromVideoType;
using mxfmeta::native::VideoCodecFromVideoType;
using mxfmeta::native::VideoTypeFromCompressionType;
using C = qvn::media::ClipCodec;
using V = qvn::media::OvxVideoCodec;

// The archive's compression types as its files carry them.
TEST(NativeCodes, CompressionTypesReadAsTheRecordCodecsTheyWereWrittenFrom) {
  const struct {
    int32_t compression;
    bool hd;
    V codec;
  } cases[] = {
      {0, false, V::kMjpeg},          {0, true, V::kMjpegHd},        {1, true, V::kMjpeg},
      {1, false, V::kNotSet},         {2, false, V::kMpeg2Intra},    {3, false, V::kImx},
      {4, true, V::kDnxhd},           {5, true, V::kProRes},         {6, true, V::kDvcProHdP},
      {7, true, V::kDvcProHdI},       {8, false, V::kDvcPro50},      {9, true, V::kAvcIntra100P},
      {12, true, V::kAvcIntra50I},    {13, true, V::kXavcIntra100A}, {16, true, V::kXavcIntra50B},
      {17, true, V::kNotSet},         {-1, true, V::kNotSet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compression << (c.hd ? " HD" : " SD"));
    EXPECT_EQ(VideoTypeFromCompressionType(c.compression, c.hd), c.codec);
  }
  // Every record codec the archive has a compression type for reads back as itself.
  for (int32_t code : qvn::media::kAllOvxVideoCodecCodes) {
    for (bool hd : {false, true}) {
      const V codec = qvn::media::OvxVideoCodecOf(code);
      const int32_t compression = CompressionTypeFromVideoType(codec, hd);
      if (compression < 0) continue;
      EXPECT_EQ(VideoTypeFromCompressionType(compression, hd), codec) << code << (hd ? " HD" : " SD");
    }
  }
  EXPECT_EQ(CompressionTypeFromVideoType(V::kMjpegLowRes, true), -1);
  EXPECT_EQ(CompressionTypeFromVideoType(V::kDvcPro50, true), -1);
}

TEST(NativeCodes, ArchiveVideoCodecsOfRecordCodecs) {
  const struct {
    V codec;
    bool sd;
    int bitrate;
    int kind;  // DNxHD or ProRes kind
    C expected;
  } cases[] = {
      {V::kMjpeg, true, 0, 0, C::kSdMjpeg},       {V::kImx, true, 40, 0, C::kImx40},
      {V::kImx, false, 0, 0, C::kHdMpeg2IntraB},  {V::kDnxhd, false, 0, 2, C::kDnxhd8High},
      {V::kProRes, false, 0, 3, C::kProRes422Lt}, {V::kDvcProHdI, false, 0, 0, C::kDvcProHd},
      {V::kDvcPro50, false, 0, 0, C::kUndefined}, {V::kXavcIntra50B, false, 0, 0, C::kGatewayXavcIntra50},
      {V::kH264, false, 0, 0, C::kUndefined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << qvn::media::Code(c.codec));
    EXPECT_EQ(VideoCodecFromVideoType(c.codec, c.sd, false, c.bitrate, c.kind, c.kind, 0), c.expected);
  }
}

}  // namespace
