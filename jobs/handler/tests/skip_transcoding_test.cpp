/*
 * Checks two decisions drawn from a clip's video description: whether a destination still needs
 * transcoding, and which video data type belongs to a codec, its bit rate and its variants. For
 * the first, a job gets a DNxHD source and a destination with an encoder profile in XML;
 * SkipNeedlessTranscoding compares them and leaves its answer in the destination's flag, status
 * and target format. The source description must be on the job before that call. For the second,
 * table rows go straight into ClipDescriptionToVideoDataType, and both its result and its output
 * argument are checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "jobs/handler/ProcessorMedia.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"

namespace {

// Puts the given elements ahead of a fixed configuration block, so the profiles differ just in
// encoder, raster and rate.
std::string Profile(const std::string& children) {
  return "<?xml version=\"1.0\"?><Profile><VrkEncoder>" + children +
         "<VrkEncoderCfg><MXFSamplesPath>/s</MXFSamplesPath></VrkEncoderCfg></VrkEncoder></Profile>";
}

const std::string kDnxHd185i =
    Profile("<DllName>vrkdnxhdencoder.dll</DllName><TargetRes>HD1080i</TargetRes><VRate>185</VRate>");
// Differs from the profile above in the raster alone, which is enough to keep the transcoding.
const std::string kDnxHd185p =
    Profile("<DllName>vrkdnxhdencoder.dll</DllName><TargetRes>HD1080p</TargetRes><VRate>185</VRate>");
const std::string kMpeg2 = Profile("<DllName>enc_mpeg2.dll</DllName><VRate>50000000</VRate>");
const std::string kImx50 = Profile("<DllName>vrkimxencoder.dll</DllName><VRate>50</VRate>");

// A 1080i DNxHD 185 source (record codec 5, 8-bit high).
VrkMXFInfoEx DnxHdSource() {
  VrkMXFInfoEx info;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(5);
  info.m_nDnxHdKind = 2;
  info.m_nVideoStandard = 4;
  // Marks the source as interlaced; this is what sets it apart from the HD1080p profile.
  info.m_nProgressive = 0;
  info.m_nVideoBitrate = 185;
  info.AddClipInfo(VrkMXFClipInfo());
  return info;
}

// A matching destination loses its transcoding flag, and on a server clip it also gets target
// format 5. The MPEG-2 profile on a server clip keeps the flag but fails with 5429. A profile that
// cannot be parsed is no error here: the flag stays, the code is 0 and the target format becomes
// -1.
TEST(SkipNeedlessTranscoding, DestinationsTheSourceAlreadyMeetsStopTranscoding) {
  const struct {
    const char* name;
    std::string profile;
    bool clip;
    bool transcodes;
    int32_t code;
    int32_t targetFormat;
  } cases[] = {
      {"same codec and raster", kDnxHd185i, false, false, 0, 0},
      {"same codec on a server clip", kDnxHd185i, true, false, 0, 5},
      {"progressive profile for an interlaced source", kDnxHd185p, false, true, 0, 0},
      {"another codec", kImx50, false, true, 0, 0},
      {"an encoder that always re-encodes", kMpeg2, false, true, 0, 0},
      {"a server clip a server cannot hold", kMpeg2, true, true, 5429, 5},
      {"a profile that does not parse", "<VrkEncoder>", false, true, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB job;
    job.metaDataHandler.SetClipInfo(DnxHdSource());
    QUORVANE_DESTINATION& dest = job.AddDestinationPath("/out/a.mxf");
    dest.bDestIsClip = c.clip;
    dest.bTranscode = true;
    dest.encoderProfileXml = c.profile;
    ProcessorMedia::SkipNeedlessTranscoding(job, nullptr);
    EXPECT_EQ(dest.IsTranscoding(), c.transcodes);
    EXPECT_EQ(static_cast<int32_t>(dest.xStatus.GetCode()), c.code);
    EXPECT_EQ(qvn::media::Code(dest.fileSettings.targetFormat), c.targetFormat);
    // A destination in error reaches the job through its status only.
    if (c.code == 0) {
      EXPECT_TRUE(job.xStatus.IsOk());
    }
  }
}

// The profile would match the usual source, so the unknown codec alone keeps the transcoding. The
// summary stays unset as well.
TEST(SkipNeedlessTranscoding, SourceWithoutAKnownCodecChangesNothing) {
  QUORVANE_JOB job;
  VrkMXFInfoEx info = DnxHdSource();
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(0);
  job.metaDataHandler.SetClipInfo(info);
  QUORVANE_DESTINATION& dest = job.AddDestinationPath("/out/a.mxf");
  dest.bTranscode = true;
  dest.encoderProfileXml = kDnxHd185i;
  ProcessorMedia::SkipNeedlessTranscoding(job, nullptr);
  EXPECT_TRUE(dest.IsTranscoding());
  EXPECT_FALSE(dest.profileSummary.has_value());
}

// The codec alone often does not settle the type. Codec 4 gives 6 at bit rate 30, 8 at 50 and 18
// at 0, while codec 5 needs its kind and yields 0 without it.
TEST(ClipDescriptionToVideoDataType, RecordCodecsAndTheirVariants) {
  using V = ProcessorMedia::ClipVideoVariants;
  const struct {
    const char* name;
    int32_t codec, bitrate;
    V variants;
    int32_t want;
  } cases[] = {
      {"M-JPEG fields", 1, 0, V{}, 1},
      {"M-JPEG frames", 1, 0, V{0, 0, false, true}, 2},
      {"M-JPEG low resolution", 1, 0, V{0, 0, true, false}, 21},
      {"IMX 30", 4, 30, V{}, 6},
      {"IMX 50", 4, 50, V{}, 8},
      {"HD MPEG-2 I frame", 4, 0, V{}, 18},
      {"DNxHD 10-bit", 5, 185, V{3, 0, false, false}, 27},
      {"DNxHD without its kind", 5, 185, V{}, 0},
      {"ProRes LT", 6, 0, V{0, 3, false, false}, 26},
      {"DVCPRO HD 720p", 7, 100, V{}, 11},
      {"DVCPRO HD 1080i", 8, 100, V{}, 10},
      {"AVC-Intra 50", 13, 50, V{}, 31},
      {"XDCAM HD", 31, 50, V{}, 13},
      {"no video", 201, 0, V{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at -1, a value no row expects, so a 0 afterwards shows that the function wrote it
    // even though it returned false.
    qvn::media::VideoDataType type = qvn::media::VideoDataTypeOf(-1);
    EXPECT_EQ(ProcessorMedia::ClipDescriptionToVideoDataType(qvn::media::OvxVideoCodecOf(c.codec), c.bitrate, c.variants, type), c.want != 0);
    EXPECT_EQ(type, qvn::media::VideoDataTypeOf(c.want));
  }
}

}  // namespace
