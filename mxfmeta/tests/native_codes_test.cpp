/*
 * Checks the mapping between the archive's compression types and the record codecs, then the
 * choice of an archive clip codec from a record codec with its bitrate and kind. Expected values
 * stand in tables, and a sweep over the known record codecs adds a round trip in both directions.
 */
#include <gtest/gtest.h>

#include "mediavocab/codec/MediaCodes.h"
#include "mxfmeta/native/VrkMXFNativeCommon.h"

namespace {

using mxfmeta::native::CompressionTypeFromVideoType;
using mxfmeta::native::VideoCodecFromVideoType;
using mxfmeta::native::VideoTypeFromCompressionType;
using qvn::media::ClipCodec;
using qvn::media::OvxVideoCodec;

// The archive's compression types as its files carry them.
TEST(NativeCodes, CompressionTypesReadAsTheRecordCodecsTheyWereWrittenFrom) {
  // Compression type and HD flag form the key together: 0 is kMjpeg in SD but kMjpegHd in HD, and
  // 1 is kMjpeg in HD but nothing in SD. Types outside the table, such as 17 and -1, give kNotSet.
  const struct {
    int32_t compression;
    bool hd;
    OvxVideoCodec codec;
  } cases[] = {
      {0, false, OvxVideoCodec::kMjpeg},          {0, true, OvxVideoCodec::kMjpegHd},        {1, true, OvxVideoCodec::kMjpeg},
      {1, false, OvxVideoCodec::kNotSet},         {2, false, OvxVideoCodec::kMpeg2Intra},    {3, false, OvxVideoCodec::kImx},
      {4, true, OvxVideoCodec::kDnxhd},           {5, true, OvxVideoCodec::kProRes},         {6, true, OvxVideoCodec::kDvcProHdP},
      {7, true, OvxVideoCodec::kDvcProHdI},       {8, false, OvxVideoCodec::kDvcPro50},      {9, true, OvxVideoCodec::kAvcIntra100P},
      {12, true, OvxVideoCodec::kAvcIntra50I},    {13, true, OvxVideoCodec::kXavcIntra100A}, {16, true, OvxVideoCodec::kXavcIntra50B},
      {17, true, OvxVideoCodec::kNotSet},         {-1, true, OvxVideoCodec::kNotSet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compression << (c.hd ? " HD" : " SD"));
    EXPECT_EQ(VideoTypeFromCompressionType(c.compression, c.hd), c.codec);
  }
  // Every record codec the archive has a compression type for reads back as itself.
  for (int32_t code : qvn::media::kAllOvxVideoCodecCodes) {
    // Each codec is tried as SD and as HD. A negative type means that the archive has none for
    // that pair, so there is nothing to read back and the pair is skipped.
    for (bool hd : {false, true}) {
      const OvxVideoCodec codec = qvn::media::OvxVideoCodecOf(code);
      const int32_t compression = CompressionTypeFromVideoType(codec, hd);
      if (compression < 0) continue;
      EXPECT_EQ(VideoTypeFromCompressionType(compression, hd), codec) << code << (hd ? " HD" : " SD");
    }
  }
  EXPECT_EQ(CompressionTypeFromVideoType(OvxVideoCodec::kMjpegLowRes, true), -1);
  // kDvcPro50 has a type in SD, which is 8, so the HD flag alone causes this -1.
  EXPECT_EQ(CompressionTypeFromVideoType(OvxVideoCodec::kDvcPro50, true), -1);
}

TEST(NativeCodes, ArchiveVideoCodecsOfRecordCodecs) {
  // Which column decides depends on the codec: bitrate 40 selects kImx40, kind 2 selects the DNxHD
  // variant and kind 3 the ProRes one. The sd flag matters as well, since kImx without it becomes
  // an HD MPEG-2 codec. Pairs with no archive codec give kUndefined.
  const struct {
    OvxVideoCodec codec;
    bool sd;
    int bitrate;
    int kind;  // DNxHD or ProRes kind
    ClipCodec expected;
  } cases[] = {
      {OvxVideoCodec::kMjpeg, true, 0, 0, ClipCodec::kSdMjpeg},       {OvxVideoCodec::kImx, true, 40, 0, ClipCodec::kImx40},
      {OvxVideoCodec::kImx, false, 0, 0, ClipCodec::kHdMpeg2IntraB},  {OvxVideoCodec::kDnxhd, false, 0, 2, ClipCodec::kDnxhd8High},
      {OvxVideoCodec::kProRes, false, 0, 3, ClipCodec::kProRes422Lt}, {OvxVideoCodec::kDvcProHdI, false, 0, 0, ClipCodec::kDvcProHd},
      {OvxVideoCodec::kDvcPro50, false, 0, 0, ClipCodec::kUndefined}, {OvxVideoCodec::kXavcIntra50B, false, 0, 0, ClipCodec::kGatewayXavcIntra50},
      {OvxVideoCodec::kH264, false, 0, 0, ClipCodec::kUndefined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << qvn::media::Code(c.codec));
    // The same kind fills both kind parameters, so one column serves DNxHD and ProRes rows alike.
    EXPECT_EQ(VideoCodecFromVideoType(c.codec, c.sd, false, c.bitrate, c.kind, c.kind, 0), c.expected);
  }
}

}  // namespace
