#include "vrktranscoder/vrkformatwriterex/target/JobAdapters.h"

#include "formathandlers/helpers/tests/ServerFrames.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/target/tests/QuietFrameWriter.h"

#include <gtest/gtest.h>

using namespace serverframes;

namespace {

// The flags start false and the counters at zero, so a test can also prove that a call did not
// happen.
struct Log {
  std::string opened;
  int frames = 0;
  std::vector<std::size_t> video;
  bool forced = false, closed = false;
};

class LogWriter : public CVrkFormatWriter {
 public:
  // Holds only a reference, so the log has to outlive the writer. The fixture owns both the log
  // and the table whose constructor hands it out.
  explicit LogWriter(Log& l) : CVrkFormatWriter(0), m_l(l) {}
  int Open(const std::string& p) override {
    m_l.opened = p;
    return 0;
  }
  int Initialize(const WriterInit&) override { return 0; }
  void CloseWriter() override { m_l.closed = true; }
  void ForceCloseWriter() override { m_l.forced = true; }
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return 0; }
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& f) override {
    ++m_l.frames;
    // Notes how many video samples came with this frame, so a test can see which views the target
    // let through.
    m_l.video.push_back(f->GetVideoSampleList(nullptr, nullptr).size());
    return 0;
  }
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

 private:
  Log& m_l;
};

// Minimal clip: the codec is fixed to IMX, matching the one the fixture passes to the factories,
// and the tests fill in just the number of videos.
struct Clip : qvn::jobio::IClipInformation {
  VrkMXFInfo info;
  const VrkMXFInfo& GetInfo() const override { return info; }
  std::string GetLongClipName() const override { return {}; }
  qvn::media::OvxVideoCodec GetVideoCodec() const override { return qvn::media::OvxVideoCodec::kImx; }
  std::string GetVideoCodecName() const override { return "IMX 50"; }
  void SetTargetName(const std::string&) override {}
};

// The job plumbing's factories, track layout and frame target served by the
// real writer road.
// An IMX QuickTime destination writer of the job factories over LogWriter.
struct ImxDestination {
  ImxDestination() {
    // The factories reach the logging writer by this name. The lambda captures this, so the
    // fixture must stay where it was built for as long as the table can be used.
    table.Add("CQTIMXWriter", [this](const WriterBuildContext&) { return std::make_unique<LogWriter>(log); });
    clip.info.m_byNumberOfVideos = 1;
    config.nWrapperType = qvn::media::WrapperTypeOf(2);
    // Set to true on purpose, so that a false after Create shows that the factory switched it off.
    config.bAllFrames = true;
    config.sTargetPath = "/out/clip.mov";
  }
  std::unique_ptr<qvn::jobio::IFormatWriter> Create() {
    CJobWriterFactories factories(table);
    return factories.CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kImx, &clip, config, destination);
  }
  Log log;
  CWriterConstructorTable table;
  Clip clip;
  qvn::jobio::WriterConfig config;
  qvn::jobio::testing::FakeDestination destination;
};

TEST(JobAdapters, DestinationWriterThroughTheJobInterfaces) {
  ImxDestination d;
  Log& log = d.log;
  qvn::jobio::WriterConfig& config = d.config;
  auto writer = d.Create();
  ASSERT_TRUE(writer);
  EXPECT_FALSE(config.bAllFrames);  // one phase: switched off
  writer->InitTracks({0, 1, 1});
  ASSERT_TRUE(writer->OpenAndConfigure("<cfg/>"));
  EXPECT_EQ(log.opened, "/out/clip.mov");
  // The job interface returned by Create is cast down to the concrete adapter, because the close
  // mode is asked for there.
  auto* job = dynamic_cast<CJobFormatWriter*>(writer.get());
  ASSERT_NE(job, nullptr);
  // Fetched before the writer is moved into the target, so the test can still mark the job as
  // failed afterwards.
  const auto mode = job->CloseMode();

  CJobFrameTarget target(CreateFrameTarget(qvn::media::OvxVideoCodec::kImx));
  target.AddAsyncWriter(std::move(writer));
  EXPECT_EQ(target.GetWriterCount(), 1u);
  std::vector<std::uint8_t> imx(64, 0x11);
  imx[0] = 0;
  imx[1] = 0;
  imx[2] = 1;
  imx[3] = 0xB3;
  auto frame = zok::CreateSampleContainer();
  frame->AddSample(ServerSample(zok::VCodecFamily_Mpeg2, imx, 0));
  // The same picture is added again for view 1. If the target passed on both views, the sample
  // count checked below would be larger than 2.
  frame->AddSample(ServerSample(zok::VCodecFamily_Mpeg2, imx, 1));
  EXPECT_EQ(target.WriteFrame(frame), 0);
  // Must come before CloseWriters. The failure turns the close into a forced one, so forced
  // becomes true and closed stays false.
  mode->SetFailed(true);
  target.Target().CloseWriters();
  EXPECT_EQ(log.frames, 1);
  // View 0 only: its server and standard samples.
  EXPECT_EQ(log.video[0], 2u);
  EXPECT_TRUE(log.forced);
  EXPECT_FALSE(log.closed);

  // The fixture's wrapper code 2 must come out as QuickTime. It sets no audio bits, so the 16 has
  // to come from elsewhere.
  const auto mapped = ToFrameFormatWriterConfig(config);
  EXPECT_EQ(mapped.wrapper, qvn::media::WrapperType::kQuickTime);
  EXPECT_EQ(mapped.audioBits.Get(), 16);
}

// A target dropped with its writers still open closes them by the close
// modes it keeps, which must outlive the writers.
TEST(JobAdapters, ATargetDroppedOpenClosesItsWritersByTheirCloseModes) {
  ImxDestination d;
  auto writer = d.Create();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->OpenAndConfigure("<cfg/>"));
  // The test keeps no handle to the close mode here, unlike the test above. The reference cast
  // throws on a wrong type, so no null check is needed.
  dynamic_cast<CJobFormatWriter&>(*writer).CloseMode()->SetFailed(true);
  {
    // The inner block ends the target's life without a call to CloseWriters, so its destructor has
    // to do the closing. The log belongs to the outer scope and can still be read afterwards.
    CJobFrameTarget target(CreateFrameTarget(qvn::media::OvxVideoCodec::kImx));
    target.AddAsyncWriter(std::move(writer));
    ASSERT_EQ(target.GetWriterCount(), 1u);
  }
  EXPECT_TRUE(d.log.forced);
  EXPECT_FALSE(d.log.closed);
}

// A pipeline writer counting what reaches it.
class CountingWriter : public QuietFrameWriter {
 public:
  explicit CountingWriter(int& writes) : m_writes(writes) {}
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>&) override {
    ++m_writes;
    return true;
  }

 private:
  int& m_writes;
};

// Implements the job interface directly, without either of the adapters the target serves, so that
// it can be refused.
class OtherWriter : public qvn::jobio::IFrameWriter {
 public:
  void InitTracks(const qvn::jobio::ViewTrackLayout&) override {}
};

TEST(JobAdapters, PipelineWritersAreServedAndOtherKindsRefused) {
  int writes = 0;
  CJobFrameTarget target(CreateFrameTarget(qvn::media::OvxVideoCodec::kImx));
  target.AddAsyncWriter(std::make_unique<OtherWriter>());
  // A refused writer leaves the count at 0 and raises no error. The caller can notice it through
  // the count.
  EXPECT_EQ(target.GetWriterCount(), 0u);
  target.AddAsyncWriter(std::make_unique<CJobPipelineWriter>(std::make_unique<CountingWriter>(writes)));
  EXPECT_EQ(target.GetWriterCount(), 1u);
  std::vector<std::uint8_t> imx(64, 0x11);
  imx[2] = 1;
  imx[3] = 0xB3;
  imx[0] = imx[1] = 0;
  auto frame = zok::CreateSampleContainer();
  frame->AddSample(ServerSample(zok::VCodecFamily_Mpeg2, imx, 0));
  frame->AddSample(ServerSample(zok::VCodecFamily_Mpeg2, imx, 1));
  EXPECT_EQ(target.WriteFrame(frame), 0);
  target.Target().CloseWriters();
  // One container with samples for two views reaches a pipeline writer as one call, not as one
  // call per view.
  EXPECT_EQ(writes, 1);
}

}  // namespace
