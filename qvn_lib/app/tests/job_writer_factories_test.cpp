// The program's frame-target set-up through the real job handler: a job's
// destinations reach the transcoding pipeline's encoders by their own
// transcode records and get their automatic grabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/NleProcessor.h"
#include "jobs/model/QvnDestination.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "qvn_lib/app/JobWriterFactories.h"
#include "qvn_lib/app/ProgramContext.h"
#include "transcoder/grabs/tests/GrabWriterTestSupport.h"
#include "vrktranscoder/vrkformatwriterex/target/JobAdapters.h"
#include "testsupport/RequestPaths.h"

namespace {

using namespace handler_test;
namespace fs = std::filesystem;
using qvn::jobio::AutoGrabSettings;

// The job records as the frame-target set-up reads them.
class SetUpDestination : public qvn::jobio::IInitiatorDestination {
 public:
  // Only a reference is kept: the job adapter that owns the base destination must outlive this
  // object.
  explicit SetUpDestination(qvn::jobmodel::JobIoDestination& base) : m_base(base) {}
  qvn::jobio::IQvnDestination& Base() override { return m_base; }
  qvn::jobio::DestinationWrapperSettings& GetWrapperSettings() override { return m_settings; }
  // Follows the destination record's own flag, which the handler test sets with
  // SetTranscoding(true).
  bool IsReEncoding() const override { return m_base.Record().IsTranscoding(); }
  bool IsOnOvxServer() const override { return false; }
  std::pair<int, int> GetViewSelection() const override { return {2, 0}; }
  int32_t GetCloseMode() const override { return 0; }
  bool AppendNLEWriterInitialization(xmlpp::Element&) override { return false; }
  int GetRecordedSuperMotion() const override { return 1; }
  void SetRecordedSuperMotion(int) override {}
  void AdjustClipInfoForAllFrames() override {}
  bool IsAvidCheckIn() const override { return false; }
  // No grab record means no grabs for this destination. The interval is passed on in fields, not
  // frames, which matches the field times the writing loop gives its frames.
  std::optional<AutoGrabSettings> GetAutoGrabSettings() const override {
    const auto& grab = m_base.Record().autograb;
    if (!grab) return std::nullopt;
    return AutoGrabSettings{grab->folder, grab->fileName, static_cast<uint32_t>(grab->intervalInFields), 0, 0};
  }
  // A fixed start, 5 October 2014 at 12:30:15:00, whatever the argument. The expected name of the
  // first grab is built from it.
  qvn::jobio::QvnJobTimecode GetShortInOriginal(bool) const override {
    return {0, TcDate(0, 2014, 10, 5, 12, 30, 15, 0, 0)};
  }

 private:
  qvn::jobmodel::JobIoDestination& m_base;
  qvn::jobio::DestinationWrapperSettings m_settings;
};

class SetUpJob : public qvn::jobio::IInitiatorJob {
 public:
  // Wraps the destinations present at this moment, in record order. One added to the job later
  // would have no wrapper, so the job must be complete before this is built.
  explicit SetUpJob(QUORVANE_JOB& job) : m_base(job) {
    for (size_t i = 0; i < job.Dests.size(); ++i)
      m_dests.push_back(std::make_unique<SetUpDestination>(m_base.Destination(i)));
  }
  qvn::jobio::IQvnJob& Base() override { return m_base; }
  int GetViewLayout() const override { return 1; }
  int GetSourceRecordedSuperMotion() const override { return 1; }
  int GetSourceBaseSuperMotion() const override { return 1; }
  qvn::media::OvxVideoCodec GetServerCodec() const override { return qvn::media::OvxVideoCodec::kNotSet; }
  // The pointers stay owned by m_dests and hold only as long as this job object.
  std::vector<qvn::jobio::IInitiatorDestination*> GetInitiatorDestinations() override {
    std::vector<qvn::jobio::IInitiatorDestination*> out;
    for (auto& d : m_dests) out.push_back(d.get());
    return out;
  }
  // No grab at job level, so the grabs found by the test can come only from a destination's
  // record.
  std::optional<AutoGrabSettings> GetAutoGrabSettings() const override { return std::nullopt; }
  int GetSourceTcFlag() const override { return 0; }
  uint32_t GetExpectedInField() const override { return 0; }
  uint32_t GetSourceFieldOffset() const override { return 0; }

 private:
  // Declared before m_dests because the wrappers refer to destinations inside it: members are
  // destroyed in reverse order, so the wrappers go first.
  qvn::jobmodel::JobIoJob m_base;
  std::vector<std::unique_ptr<SetUpDestination>> m_dests;
};

// Keeps the targets its encoders are configured for and the frames they get.
struct EncoderRecord {
  // Guards both fields: the encoders fill them while the handler runs the job, and the test reads
  // them from its own thread.
  std::mutex mutex;
  std::vector<std::string> configured;
  int frames = 0;
};

// Encodes nothing. Each encoder shares ownership of the record, so the paths and counts can still
// be read after the encoders are gone, and frames adds up over all encoders that share it.
class RecordingEncoder : public CFrameEncoder {
 public:
  explicit RecordingEncoder(std::shared_ptr<EncoderRecord> record) : m_record(std::move(record)) {}
  bool Initialize(const std::shared_ptr<zok::ISampleContainer>&, std::int32_t, const CTimeCode&) override { return true; }
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>&) override {
    std::lock_guard l(m_record->mutex);
    ++m_record->frames;
    return true;
  }
  void SetInOut(std::int32_t, std::int32_t) override {}
  void SetDuration(std::int32_t) override {}
  void ReportTimeOut() override {}
  void ReportFailure() override {}
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>&) override {}
  void SetCloseMode(VrkCommon::ICloseMode*) override {}
  void SetBoundariesLimiter(IBoundariesLimiter*) override {}
  // Success lets the set-up go on, and the order of the stored paths is the order in which the
  // encoders were configured.
  bool Configure(const CEncoderConfig&, const std::string& path, const VrkMXFInfoEx*) override {
    std::lock_guard l(m_record->mutex);
    m_record->configured.push_back(path);
    return true;
  }
  // Refusing means that one encoder never takes on a further destination, so each path in the
  // record comes from a Configure call.
  bool AppendTarget(const std::string&, const TranscodeSettings&) override { return false; }

 private:
  std::shared_ptr<EncoderRecord> m_record;
};

// Stands for a processor's frame-target set-up and writing loop: the
// program's factories for the job, every destination attached, the frames
// written and the writers closed.
class FrameTargetProcessor : public COvxGbJobProcessor {
 public:
  // Frames and context are kept as plain pointers and must outlive the job. The test declares both
  // before the handler, so they are destroyed after it.
  FrameTargetProcessor(COvxGbJobHandler* handler, const std::vector<std::string>* frames,
                       const quorvane_app::ProgramContext* context)
      : COvxGbJobProcessor(handler), m_frames(frames), m_context(context) {}
  void DoProcessJob(QUORVANE_JOB* job) override {
    // The initiator takes the factories by reference, so they are held here until the whole job
    // has been written.
    auto factories = quorvane_app::MakeJobWriterFactories(*job, *m_context);
    auto target = std::make_shared<CJobFrameTarget>(CreateFrameTarget(qvn::media::OvxVideoCodec::kMjpeg));
    qvn::jobio::CFrameTargetInitiator initiator(target, qvn::media::OvxVideoCodec::kMjpeg, *factories);
    SetUpJob setUp(*job);
    // A failed set-up ends with 4010 and a failed write with 4040, so the code the test reads
    // tells which stage broke.
    if (!initiator.Init(setUp)) {
      job->xStatus.SetCode(static_cast<XStatusCode>(4010));
    } else {
      for (size_t i = 0; i < m_frames->size(); ++i) {
        // Time runs in fields, two per frame: six frames get 0, 2, 4, 6, 8 and 10. A result other
        // than 0 ends the loop, but the writers are still closed below.
        if (target->Target().WriteFrame(grabstest::Container({{&(*m_frames)[i], static_cast<int64_t>(2 * i)}})) != 0) {
          job->xStatus.SetCode(static_cast<XStatusCode>(4040));
          break;
        }
      }
      // Closing comes before the finalizing report and FinishJob, because the test looks at the
      // grab files as soon as the job has ended.
      target->Target().CloseWriters();
    }
    // Reached after a failure as well; without it the test would wait for an end that never comes.
    ReportJobStatus(JobEvent::kFinalizing, 0);
    FinishJob();
  }

 private:
  const std::vector<std::string>* m_frames;
  const quorvane_app::ProgramContext* m_context;
};

// With the error code, a folder that does not exist gives an empty list instead of an exception,
// so the count check reports it. Directory order is unspecified, hence the sort.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ProgramWriterFactories, AJobsDestinationsGetTheirOwnEncodersAndGrabsThroughTheHandler) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
  const std::vector<std::string> frames = grabstest::MjpegFrames(6);
  auto encoders = std::make_shared<EncoderRecord>();
  quorvane_app::ProgramContext context = quorvane_app::MakeProgramContext();
  context.makeDecoder = [](qvn::media::OvxVideoCodec) { return std::make_shared<grabstest::AdapterDecoderEx>(1); };
  // Every encoder made for the job gets the same record, so calls from both destinations end up in
  // one place.
  context.makeEncoder = [encoders](const std::shared_ptr<CVideoDecoderEx>&, const TranscodeSettings&) {
    return std::make_unique<RecordingEncoder>(encoders);
  };
  RecordingObserver observer;
  JobProcessorTable table;
  // The lambda captures by reference and the processor keeps the addresses, so frames and context
  // must stay in place until the handler has stopped.
  table[QvnJobType::kTranscode] = [&frames, &context](COvxGbJobHandler& h) -> COvxGbJobProcessor* {
    return new FrameTargetProcessor(&h, &frames, &context);
  };
  COvxGbJobHandler handler(&observer, table);
  RecordingInitiator initiator(&handler);
  handler.StartJobHandler();

  QUORVANE_JOB* job = initiator.NewJob();
  job->jobType = QvnJobType::kTranscode;
  job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(dir.FileString("source.mov")));
  VrkMXFInfoEx source;
  source.m_nVideoStandard = 2;  // SD 625
  job->metaDataHandler.SetClipInfo(source);
  // The test does not create this folder; files found in it show that it was made on the way.
  const fs::path grabs = dir.Path() / "grabs";
  const std::string paths[] = {dir.FileString("first.mxf"), dir.FileString("second.mxf")};
  for (const std::string& path : paths) {
    // Both destinations get the same folder here and differ only in the media path set next. That
    // path is what tells their encoders apart in the record.
    QUORVANE_DESTINATION& d = job->AddDestinationPath(dir.FileString(""));
    d.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined(path));
    d.SetTranscoding(true);
    d.encoderProfileXml = "<VrkEncoderCfg><Bitrate>50</Bitrate></VrkEncoderCfg>";
    d.profileSummary = EncoderProfileSummary{};
    d.profileSummary->dllName = "enc.so";
  }
  // Only the second destination asks for grabs, so one set of files is expected, not one per
  // destination.
  job->Dests.back().SetAutograb({qvn::testsupport::RequestPaths::Confined(grabs.string() + "/"), "cam", 4});
  // Read before the job is handed over; afterwards the test uses the id alone to ask for the
  // result.
  const uint32_t id = job->jobId;
  ASSERT_EQ(handler.AddJob(job), 0);
  // Stopping the handler before the end is reported could cut the job short, so the test waits for
  // it first.
  ASSERT_TRUE(WaitUntil([&] { return initiator.Count() == 1; }));
  handler.StopJobHandler();

  EXPECT_EQ(initiator.CodeOf(id), 0);
  {
    std::lock_guard l(encoders->mutex);
    // One encoder per destination, each made from that destination's record.
    EXPECT_EQ(encoders->configured, (std::vector<std::string>{paths[0], paths[1]}));
    // Six frames to each of two encoders.
    EXPECT_EQ(encoders->frames, 12);
  }
  // Interval 4 fields over fields 0 to 10: the grabs at 0, 4 and 8, sized
  // by the job's video standard.
  const auto names = Files(grabs);
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  // In sorted order the grab at field 0 comes first, and it carries exactly the start that
  // GetShortInOriginal gives.
  EXPECT_EQ(names.front(), "cam 05-OCT-2014 12h30m15s00.jpg");
  const auto jpeg = grabstest::InspectJpeg(qvn::testsupport::ReadFile(grabs / names.front()));
  EXPECT_EQ(jpeg.width, 720);
  EXPECT_EQ(jpeg.height, 576);
}

}  // namespace

namespace {

// An editing system whose clip records name their index in the writer set-up.
class SetUpNle : public CVrkNLEProcessor {
 public:
  int32_t AddClip(const VrkMXFInfoEx*, const std::string&, int32_t, const std::string&, const std::string&) override {
    return 0;
  }
  int32_t AddUnfinishedClip(const VrkMXFInfoEx*, const std::string&, const std::string&, const std::string&,
                            qvn::media::WrapperType) override {
    return 0;
  }
  int32_t AddThumbnailToExistingClip(const std::string&, const uint8_t*, uint32_t) override { return -1; }
  int32_t RemoveClip(int32_t) override { return 0; }
  bool IsCheckInNeeded(int32_t, int32_t) override { return false; }
  bool IsTargetFormatValid(qvn::media::WrapperType) override { return true; }
  bool IsTargetFormatValid(qvn::media::WrapperType, qvn::media::OvxVideoCodec) override { return true; }
  std::string GetReferenceId(int32_t) override { return {}; }
  void GetNLEFileExtension(std::string& extension) const override { extension = ".edl"; }
  NleKind GetNLEType() const override { return NleKind::kAdobe; }
  // Accepts indexes up to 5 and refuses higher ones with -5 before it touches the document. An
  // accepted call needs a VrkEncoderCfg element in the profile, since the new elements are added
  // below the node it selects.
  int32_t AppendWriterInitializationXML(MSXMLWrapper2::CXml* setup, int32_t index) override {
    if (index > 5) return -5;
    setup->SelectSingleNode("//VrkEncoderCfg")->AddChild("VrkBlockWriterCfg")->AddChild("Clip")->SetText(
        std::to_string(index).c_str());
    return 0;
  }
};

TEST(ProgramWriterFactories, AnEncoderProfileGetsTheWriterSetUpOfItsEditingSystemsClip) {
  SetUpNle nle;
  const std::string profile =
      "<Profile><VrkEncoder><DllName>enc_dv.dll</DllName><VrkEncoderCfg><FType>QTRef</FType></VrkEncoderCfg>"
      "</VrkEncoder></Profile>";
  QUORVANE_DESTINATION d;
  d.encoderProfileXml = profile;
  d.nleProcessor = &nle;
  d.nleReferenceIndex = 3;
  // The new block goes in behind the existing FType, and its Clip text is the reference index 3.
  // The rest of the profile must come back unchanged, character for character.
  EXPECT_EQ(quorvane_app::WithNleWriterSetup(d),
            "<Profile><VrkEncoder><DllName>enc_dv.dll</DllName><VrkEncoderCfg><FType>QTRef</FType>"
            "<VrkBlockWriterCfg><Clip>3</Clip></VrkBlockWriterCfg></VrkEncoderCfg></VrkEncoder></Profile>");
  // The transcode record must carry the extended profile, not the text stored in the destination.
  EXPECT_EQ(quorvane_app::TranscodeRecordOf(d).encoder.profileText, quorvane_app::WithNleWriterSetup(d));
  // Without a clip record, when the system refuses, or without an encoder
  // configuration, the profile stays as given.
  const struct {
    const char* what;
    int32_t index;
    // Index 9 is above the 5 that SetUpNle accepts. The last two rows use index 3, which it would
    // accept, so there the profile itself is the reason nothing is added.
    std::string xml;
  } unchanged[] = {{"no record", -1, profile},
                   {"refused", 9, profile},
                   {"no encoder configuration", 3, "<Profile><VrkEncoder/></Profile>"},
                   {"not XML", 3, "<Profile"}};
  for (const auto& c : unchanged) {
    SCOPED_TRACE(c.what);
    d.nleReferenceIndex = c.index;
    d.encoderProfileXml = c.xml;
    EXPECT_EQ(quorvane_app::WithNleWriterSetup(d), c.xml);
  }
  // The loop left broken XML in the destination, so index and profile are set back to the values
  // that worked at the start. The absent editing system is then the only reason for an unchanged
  // profile.
  d.nleProcessor = nullptr;
  d.nleReferenceIndex = 3;
  d.encoderProfileXml = profile;
  EXPECT_EQ(quorvane_app::WithNleWriterSetup(d), profile);
}

}  // namespace
