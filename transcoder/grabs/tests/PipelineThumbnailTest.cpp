/*
 * Feeds two M-JPEG frames through a thumbnail writer made for a job model destination and checks
 * the picture that arrives in the destination's record. The clip information set on the record
 * decides which frame is wanted, so it has to be in place before the factory is asked. The frames
 * then pass through the job frame target, and the JPEG is read back from the record's own buffer.
 */
#include <gtest/gtest.h>

#include "GrabWriterTestSupport.h"
#include "PipelineWriterFactoriesTestSupport.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnDestination.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "transcoder/grabs/PipelineWriterFactories.h"

namespace {

using namespace grabstest;

// The job model's destination adapter reaches its record: the frame at the
// clip's in point becomes the destination's thumbnail.
TEST(PipelineWriterFactories, ThumbnailOfAJobModelDestinationIsWrittenThroughTheFrameTarget) {
  qvn::testsupport::ScopedRoot root;
  const auto frames = MjpegFrames(2);
  QUORVANE_DESTINATION record;
  qvn::jobmodel::JobIoDestination destination(record);
  CPipelineWriterFactories factories({}, 1, {});
  const std::shared_ptr<qvn::jobio::IVideoDecoder> decoder =
      std::make_shared<CJobVideoDecoder>(std::make_shared<AdapterDecoderEx>(1));
  EXPECT_EQ(factories.CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec::kMjpeg, qvn::media::OvxVideoCodec::kMjpeg, destination, decoder), nullptr) << "no clip information yet";

  VrkMXFInfoEx info;
  info.m_nVideoSystem = VrkTbx::VS_PAL;
  info.m_nIn = 100;
  info.m_nFileFirstField = 90;
  record.metadataHandler.SetClipInfo(info);
  auto writer = factories.CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec::kMjpeg, qvn::media::OvxVideoCodec::kMjpeg, destination, decoder);
  ASSERT_NE(writer, nullptr);
  // The positions run from 98 to 101, so the in point 100 is the first sample of the second
  // container and the first container has to be passed over with the answer 0.
  const auto answers = FeedThroughJobFrameTarget(std::move(writer), {Container({{&frames[0], 98}, {&frames[1], 99}}),
                                                                      Container({{&frames[1], 100}, {&frames[0], 101}})});
  ASSERT_FALSE(answers.empty()) << "the job frame target refused the writer";
  EXPECT_EQ(answers.front(), 0);
  // Feeding stops at the first answer that is not 0, so the last one may be non-zero without being
  // an error.
  EXPECT_NE(answers.back(), 2) << "a write failed";
  ASSERT_NE(record.nleThumbnail, nullptr);
  const std::string jpeg(reinterpret_cast<const char*>(record.nleThumbnail->data()), record.nleThumbnailSize);
  EXPECT_EQ(InspectJpeg(jpeg).width, 720);
  EXPECT_EQ(InspectJpeg(jpeg).height, 480);
}

}  // namespace
