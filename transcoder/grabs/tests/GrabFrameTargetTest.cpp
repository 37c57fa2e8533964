/*
 * Checks that building the target of a grab job asks for one decoder per destination, and that a
 * piece which cannot be made ends in a CQvnError with code 4050. The decoder maker is part of the
 * job, so the tests use it to record the requests or to supply nothing.
 */
#include <gtest/gtest.h>

#include "ftp/jobio/QvnError.h"
#include "testsupport/testsupport.h"
#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/grabs/GrabFrameTarget.h"

namespace {

// Fills the decoder interface without decoding; the tests build and close targets but feed them no
// samples.
class NullDecoder : public CVideoDecoderEx {
 public:
  bool Decode(const std::shared_ptr<const zok::ISampleContainer>&) override { return false; }
  std::shared_ptr<zok::ISampleContainer> GetDecodedFrames() override { return nullptr; }
  std::shared_ptr<zok::ISampleContainer> FlushFrames() override { return nullptr; }
};

GrabJobTarget Job(int type, const qvn::testsupport::TempDir& dir, CVideoDecoderEx::Maker maker) {
  GrabJobTarget job;
  job.makeDecoder = std::move(maker);
  // The job number returns as "[12]" in the expected error texts.
  job.jobId = 12;
  job.videoType = qvn::media::OvxVideoCodecOf(type);
  job.standardCode = 2;
  job.targetPosition = 100;
  job.destinations = {{dir.File("a.jpg").string(), nullptr, nullptr}, {dir.File("b.jpg").string(), nullptr, nullptr}};
  return job;
}

TEST(BuildGrabFrameTarget, OneGrabWriterPerDestination) {
  qvn::testsupport::TempDir dir;
  std::vector<int32_t> asked;
  auto target = BuildGrabFrameTarget(Job(1, dir, [&](qvn::media::OvxVideoCodec t) {
    asked.push_back(qvn::media::Code(t));
    return std::make_shared<NullDecoder>();
  }));
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->Target().HasWriters());
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 1})) << "a decoder of the job's type for each destination";
  target->CloseWriters();
}

TEST(BuildGrabFrameTarget, MissingPiecesFailWith4050) {
  qvn::testsupport::TempDir dir;
  try {
    // The maker works here, so the unknown type is what fails. Its text ends in "!." and that of a
    // lacking decoder in "!", which tells the two apart.
    BuildGrabFrameTarget(Job(99, dir, [](qvn::media::OvxVideoCodec) { return std::make_shared<NullDecoder>(); }));
    FAIL() << "no frame target for type 99";
  } catch (const CQvnError& e) {
    EXPECT_EQ(e.GetCode(), 4050);
    EXPECT_EQ(e.GetMessage(), "[12] FATAL ERROR - could not allocate memory!.");
  }
  // A maker that makes none, or none at all.
  for (const CVideoDecoderEx::Maker& none :
       {CVideoDecoderEx::Maker([](qvn::media::OvxVideoCodec) { return std::shared_ptr<CVideoDecoderEx>(); }), CVideoDecoderEx::Maker()}) {
    try {
      // Type 1 is known, so only the decoder is lacking. Any exception other than CQvnError would
      // pass this catch and fail the test.
      BuildGrabFrameTarget(Job(1, dir, none));
      FAIL() << "no decoder";
    } catch (const CQvnError& e) {
      EXPECT_EQ(e.GetCode(), 4050);
      EXPECT_EQ(e.GetMessage(), "[12] FATAL ERROR - could not allocate memory!");
    }
  }
}

}  // namespace
