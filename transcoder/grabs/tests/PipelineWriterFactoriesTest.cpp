/*
 * Checks that the factories turn a pipeline decoder and a known destination into grab, thumbnail
 * and encoding writers, and give nothing when what they need is missing. Fakes stand in for job,
 * destination and encoder, so the tests can see which decoder types were asked for, how many
 * encoders were made and which target paths received frames. Where frames are written, they go
 * through a real job frame target, which is closed at the end. FeedThroughJobFrameTarget sits
 * outside the unnamed namespace because other test files call it too.
 */
#include "transcoder/grabs/PipelineWriterFactories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "GrabWriterTestSupport.h"
#include "PipelineWriterFactoriesTestSupport.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "vrktranscoder/vrkformatwriterex/target/JobAdapters.h"

namespace {

using namespace grabstest;
using namespace qvn::jobio;
namespace fs = std::filesystem;

// A destination with fixed answers around a FakeDestination. It reports no re-encoding and no auto
// grab settings of its own, so the settings come from the test's call. A test sets shortIn to fix
// the time that appears in the grab names, and dest is public because the destination lookup
// compares its address.
class InitDestination : public IInitiatorDestination {
 public:
  IQvnDestination& Base() override { return dest; }
  DestinationWrapperSettings& GetWrapperSettings() override { return settings; }
  bool IsReEncoding() const override { return false; }
  bool IsOnOvxServer() const override { return false; }
  std::pair<int, int> GetViewSelection() const override { return {2, 0}; }
  int32_t GetCloseMode() const override { return 0; }
  bool AppendNLEWriterInitialization(xmlpp::Element&) override { return false; }
  int GetRecordedSuperMotion() const override { return 1; }
  void SetRecordedSuperMotion(int) override {}
  void AdjustClipInfoForAllFrames() override {}
  bool IsAvidCheckIn() const override { return false; }
  std::optional<AutoGrabSettings> GetAutoGrabSettings() const override { return std::nullopt; }
  QvnJobTimecode GetShortInOriginal(bool) const override { return shortIn; }
  qvn::jobio::testing::FakeDestination dest;
  DestinationWrapperSettings settings;
  QvnJobTimecode shortIn;
};

// A job whose fixed field numbers set where the auto grab starts. It lists no destinations, so the
// test hands its destination to the initiator directly.
class InitJob : public IInitiatorJob {
 public:
  IQvnJob& Base() override { return job; }
  int GetViewLayout() const override { return 1; }
  int GetSourceRecordedSuperMotion() const override { return 1; }
  int GetSourceBaseSuperMotion() const override { return 1; }
  qvn::media::OvxVideoCodec GetServerCodec() const override { return qvn::media::OvxVideoCodec::kNotSet; }
  std::vector<IInitiatorDestination*> GetInitiatorDestinations() override { return {}; }
  std::optional<AutoGrabSettings> GetAutoGrabSettings() const override { return std::nullopt; }
  int GetSourceTcFlag() const override { return 0; }
  uint32_t GetExpectedInField() const override { return 990; }
  uint32_t GetSourceFieldOffset() const override { return 10; }
  qvn::jobio::testing::FakeJob job;
};

// Satisfies the decoder interface but is not a CJobVideoDecoder, so it has no pipeline decoder for
// the factories to take out.
class OtherDecoder : public qvn::jobio::IVideoDecoder {};

// Counts what reaches it.
class CountingEncoder : public CFrameEncoder {
 public:
  // The list is held by reference and must outlive the encoder. The test reads it after the frame
  // target, and the encoder with it, is gone.
  explicit CountingEncoder(std::vector<std::string>& written) : m_written(written) {}
  bool Initialize(const std::shared_ptr<zok::ISampleContainer>&, std::int32_t, const CTimeCode&) override {
    return true;
  }
  // One frame adds one entry for each target, in the order the targets were added, so the list
  // shows both how many frames came and whom they served.
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>&) override {
    for (const auto& t : targets) m_written.push_back(t);
    return true;
  }
  void SetInOut(std::int32_t, std::int32_t) override {}
  void SetDuration(std::int32_t) override {}
  void ReportTimeOut() override {}
  void ReportFailure() override {}
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>&) override {}
  void SetCloseMode(VrkCommon::ICloseMode*) override {}
  void SetBoundariesLimiter(IBoundariesLimiter*) override {}
  // Configure and AppendTarget record the path in the same list, so a target counts alike
  // whichever way it was added.
  bool Configure(const CEncoderConfig&, const std::string& path, const VrkMXFInfoEx*) override {
    targets.push_back(path);
    return true;
  }
  bool AppendTarget(const std::string& path, const TranscodeSettings&) override {
    targets.push_back(path);
    return true;
  }
  std::vector<std::string> targets;

 private:
  std::vector<std::string>& m_written;
};

// Directory iteration has no fixed order, so the names are sorted before they are compared with a
// literal list.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PipelineWriterFactories, JobInitiatorsAutoGrabWritesSizedGrabsThroughTheFrameTarget) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
  const auto frames = MjpegFrames(6);
  std::vector<int32_t> asked;
  // Notes the code of each type asked for, which shows later that exactly one decoder was
  // requested for the grab.
  const auto maker = [&](qvn::media::OvxVideoCodec type) {
    asked.push_back(qvn::media::Code(type));
    return std::make_shared<AdapterDecoderEx>(1);
  };
  CPipelineWriterFactories factories({}, 1, {maker, {}});
  auto target = std::make_shared<CJobFrameTarget>(CreateFrameTarget(qvn::media::OvxVideoCodec::kMjpeg));
  // The initiator adds its writer to the target the test also holds, so the test can count the
  // writers and feed frames itself.
  CFrameTargetInitiator initiator(target, qvn::media::OvxVideoCodec::kMjpeg, factories);
  InitDestination destination;
  destination.shortIn = {0, TcDate(0, 2014, 10, 5, 12, 30, 15, 0, 0)};
  InitJob job;
  const fs::path folder = dir.Path() / "auto";
  // Interval 4 fields from field 990 + 10; grabs 360 wide, height kept in proportion.
  initiator.InitAutoGrab(destination, job, {folder.string() + "/", "cam", 4, 360, 0}, 0);
  ASSERT_EQ(target->GetWriterCount(), 1u);
  EXPECT_EQ(asked, (std::vector<int32_t>{1}));

  // The frames lie at fields 998, 1000, 1002, 1004, 1006 and 1008. With the start at 1000 and a
  // step of 4, the ones at 1000, 1004 and 1008 are grabbed, while 998 comes too early.
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(target->Target().WriteFrame(Container({{&frames[static_cast<size_t>(i)], 998 + 2 * i}})), 0) << i;
  // Closed before the folder is listed, so the check sees what is there once writing has ended.
  target->Target().CloseWriters();
  // The grab at field 1000 carries the time of shortIn. The last two digits count frames, so a
  // step of 4 fields moves them on by 2.
  EXPECT_EQ(Files(folder), (std::vector<std::string>{"cam 05-OCT-2014 12h30m15s00.jpg",
                                                     "cam 05-OCT-2014 12h30m15s02.jpg",
                                                     "cam 05-OCT-2014 12h30m15s04.jpg"}));
  const auto jpeg = InspectJpeg(qvn::testsupport::ReadFile(folder / "cam 05-OCT-2014 12h30m15s02.jpg"));
  EXPECT_EQ(jpeg.width, 360);
  EXPECT_EQ(jpeg.height, 240);
}

TEST(PipelineWriterFactories, NothingIsMadeWithoutAPipelineDecoderOrAKnownDestination) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
  // A maker without a decoder to offer: CreateVideoDecoderEx has to answer null then, not a
  // wrapper around nothing.
  const auto none = [](qvn::media::OvxVideoCodec) { return std::shared_ptr<CVideoDecoderEx>(); };
  TranscodeDestination known;
  known.targetPath = "/k.mxf";
  known.encoder.libraryName = "enc.so";
  known.encoder.profileText = "<VrkEncoderCfg><Bitrate>50</Bitrate></VrkEncoderCfg>";
  std::vector<std::string> written;
  int made = 0;
  const auto encoderMaker = [&](const std::shared_ptr<CVideoDecoderEx>&, const TranscodeSettings&) {
    ++made;
    return std::make_unique<CountingEncoder>(written);
  };
  qvn::jobio::testing::FakeDestination plain, resolved;
  // The lookup goes by address: resolved leads to known, and plain stays unknown although both are
  // the same kind of fake.
  CPipelineWriterFactories factories(
      {nullptr, [&](IQvnDestination& d) { return &d == &resolved ? &known : nullptr; }}, 1, {none, encoderMaker});
  EXPECT_EQ(factories.CreateVideoDecoderEx(qvn::media::OvxVideoCodec::kMjpeg), nullptr);

  const std::shared_ptr<qvn::jobio::IVideoDecoder> other = std::make_shared<OtherDecoder>();
  const std::shared_ptr<qvn::jobio::IVideoDecoder> good =
      std::make_shared<CJobVideoDecoder>(std::make_shared<AdapterDecoderEx>(1));
  // The two calls differ only in the decoder, so the pair shows that the missing pipeline decoder
  // alone is what prevents the writer.
  EXPECT_EQ(factories.CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, dir.FileString("g"), other), nullptr);
  EXPECT_NE(factories.CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, dir.FileString("g"), good), nullptr);
  EXPECT_EQ(factories.CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec::kMjpeg, qvn::media::OvxVideoCodec::kMjpeg, plain, other), nullptr);
  EXPECT_EQ(factories.CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec::kMjpeg, qvn::media::OvxVideoCodec::kMjpeg, plain, good), nullptr) << "not a job model destination";

  auto encoders = factories.CreateEncodersInitiator(0);
  // Each of the first two calls lacks one thing, the first a known destination and the second a
  // pipeline decoder. Neither may reach the encoder maker, so made stays 0 and there are no
  // writers to take. The later call has both.
  encoders->AddTrandscodeDestination(plain, "<VrkBlockWriterCfg/>", good, 1);
  encoders->AddTrandscodeDestination(resolved, "<VrkBlockWriterCfg/>", other, 1);
  EXPECT_TRUE(encoders->TakeFormatWriters().empty());
  EXPECT_EQ(made, 0);
  encoders->AddTrandscodeDestination(resolved, "<VrkBlockWriterCfg/>", good, 1);
  EXPECT_EQ(encoders->TakeFormatWriters().size(), 1u) << "a known destination with a pipeline decoder is encoded";
}

// Two re-encoded destinations sharing an encoder key become one encoder,
// which the job frame target serves with every frame for both targets.
TEST(PipelineWriterFactories, ReEncodedDestinationsShareOneEncoderServedByTheFrameTarget) {
  const auto frames = MjpegFrames(1);
  const auto decoders = [](qvn::media::OvxVideoCodec) { return std::make_shared<AdapterDecoderEx>(1); };
  int made = 0;
  std::vector<std::string> written;
  const auto encoders = [&](const std::shared_ptr<CVideoDecoderEx>& decoder, const TranscodeSettings&) {
    // The maker receives the pipeline decoder taken out of the job wrapper, and it must not be
    // null.
    EXPECT_NE(decoder, nullptr);
    ++made;
    return std::make_unique<CountingEncoder>(written);
  };
  InitDestination a, b;
  TranscodeDestination ta, tb;
  ta.sharedEncoderKey = tb.sharedEncoderKey = "k";
  // The paths differ so that the written list can tell the targets apart, while library and
  // profile are the same for both.
  ta.targetPath = "/a.mxf";
  tb.targetPath = "/b.mxf";
  for (TranscodeDestination* t : {&ta, &tb}) {
    t->encoder.libraryName = "enc.so";
    t->encoder.profileText = "<VrkEncoderCfg><Bitrate>50</Bitrate></VrkEncoderCfg>";
  }
  // The lookup captures ta and tb by reference and hands out their addresses, so both must stay
  // alive as long as the factories can call it.
  CPipelineWriterFactories factories(
      {nullptr, [&](IQvnDestination& d) { return &d == &a.dest ? &ta : &d == &b.dest ? &tb : nullptr; }}, 1,
      {decoders, encoders});
  auto decoder = factories.CreateVideoDecoderEx(qvn::media::OvxVideoCodec::kMjpeg);
  ASSERT_NE(decoder, nullptr);
  auto initiator = factories.CreateEncodersInitiator(0);
  initiator->AddTrandscodeDestination(a.dest, "<VrkBlockWriterCfg/>", decoder, 1);
  initiator->AddTrandscodeDestination(b.dest, "<VrkBlockWriterCfg/>", decoder, 1);
  // Taken only after both destinations are in, since the second joins the encoder made for the
  // first.
  auto writers = initiator->TakeFormatWriters();
  ASSERT_EQ(writers.size(), 1u);
  EXPECT_EQ(made, 1);
  // A single frame goes in, so one entry for each path proves that the one encoder served both
  // targets, in the order they were added.
  const auto answers = FeedThroughJobFrameTarget(std::move(writers.front()), {Container({{&frames[0], 0}})});
  ASSERT_EQ(answers, (std::vector<int>{0}));
  EXPECT_EQ(written, (std::vector<std::string>{"/a.mxf", "/b.mxf"}));
}

}  // namespace

std::vector<int> FeedThroughJobFrameTarget(std::unique_ptr<qvn::jobio::IFrameWriter> writer,
                                           const std::vector<std::shared_ptr<zok::ISampleContainer>>& frames) {
  auto target = std::make_shared<CJobFrameTarget>(CreateFrameTarget(qvn::media::OvxVideoCodec::kMjpeg));
  target->AddAsyncWriter(std::move(writer));
  std::vector<int> answers;
  // The count of a fresh target is 1 if it took the writer. After a refusal nothing is written or
  // closed, and the empty result tells the caller.
  if (target->GetWriterCount() != 1) return answers;
  for (const auto& f : frames) {
    answers.push_back(target->Target().WriteFrame(f));
    // The non-zero answer is stored before the loop ends, so callers find it with back(). If three
    // frames are given and the second is answered 1, the result is {0, 1} and the third is not
    // written.
    if (answers.back() != 0) break;
  }
  // Also reached after an early stop, so the writers are closed before the caller looks at what
  // they produced.
  target->Target().CloseWriters();
  return answers;
}
