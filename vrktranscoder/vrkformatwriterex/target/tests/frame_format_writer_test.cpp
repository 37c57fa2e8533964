/*
 * Checks which writer class the factory picks for a codec and wrapper, and how the frame format
 * writer then opens, selects samples, initialises, reports and closes. A table of fakes stands in
 * for the real writer classes: each construction appends a log, and the fake writes into it
 * whatever it is called with. The tests read these logs, some of them after the writer is gone, so
 * the table has to be declared before the writer and outlive it.
 */
#include "vrktranscoder/vrkformatwriterex/base/MultiViewWriter.h"
#include "vrktranscoder/vrkformatwriterex/base/tests/RecordingHandler.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

#include "formathandlers/helpers/VrkFormatHelperEx.h"
#include "formathandlers/helpers/tests/ServerFrames.h"
#include "zok/core/media/time_utils.h"

#include <gtest/gtest.h>

using namespace serverframes;

namespace {

// What one fake writer was told. It belongs to FakeTable and not to the writer, so the closing
// flags can still be read once the writer is destroyed.
struct FakeLog {
  std::string className;
  std::string opened;
  std::string config, metadata;
  int frames = 0;
  std::vector<std::size_t> videoPerFrame;
  WriterInit init;
  bool closed = false, forced = false;
};

// A fake of every writer class a later library brings.
class FakeFormatWriter : public CVrkFormatWriter {
 public:
  FakeFormatWriter(FakeLog& log, int openResult) : CVrkFormatWriter(0), m_log(log), m_open(openResult) {}
  int Open(const std::string& path) override {
    m_log.opened = path;
    return m_open;
  }
  void ConfigWriter(const char* c, const char* m) override {
    // Null is stored as an empty string, since assigning a null pointer to std::string is
    // undefined.
    m_log.config = c ? c : "";
    m_log.metadata = m ? m : "";
  }
  int Initialize(const WriterInit& init) override {
    m_log.init = init;
    return 0;
  }
  void CloseWriter() override { m_log.closed = true; }
  void ForceCloseWriter() override { m_log.forced = true; }
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return 0; }
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    ++m_log.frames;
    // Counts the video samples that get through to the writer, after any selection by its caller.
    m_log.videoPerFrame.push_back(frame->GetVideoSampleList(nullptr, nullptr).size());
    return 0;
  }
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

 private:
  FakeLog& m_log;
  int m_open;
};

// The factory looks classes up by these exact strings; a name missing here would make its cases
// yield no writer, just as an unlinked class does.
const char* kAllClasses[] = {
    "CQTJPEGWriter", "BaseMjpegVrkWriter<CVrkMxfFormatWriter>", "BaseMjpegVrkWriter<COvxFtpFormatWriter>",
    "CWaveFormatWriter", "CQTIMXWriter", "BaseIMXVrkWriter<CVrkMxfFormatWriter>", "BaseIMXVrkWriter<COvxFtpFormatWriter>",
    "CAvidOPAtomWriter", "CIMXMXFWriter", "COP1AMXFWriter", "CIMXAviWriter", "CQTDNxHDWriter",
    "BaseDNxHDVrkWriter<CVrkMxfFormatWriter>", "BaseDNxHDVrkWriter<COvxFtpFormatWriter>", "CQTProResWriter",
    "BaseProResVrkWriter<CVrkMxfFormatWriter>", "BaseProResVrkWriter<COvxFtpFormatWriter>", "CQTDVHDWriter",
    "CQTDVWriter", "BaseDVCProVrkWriter<CVrkMxfFormatWriter>", "BaseDVCProVrkWriter<COvxFtpFormatWriter>",
    "CAVIDVWriter", "CRawDVWriter", "CP2DVCProWriterTrimlock", "CQTAVCIntraWriter",
    "BaseAVCIntraVrkWriter<CVrkMxfFormatWriter>", "BaseAVCIntraVrkWriter<COvxFtpFormatWriter>", "CP2AVCIWriterTrimlock",
    "CQTXDCAMWriter", "COvxFtpXDCAMHDWriter", "CRawWriterVrk"};

// Registers a fake under every class name. The constructors capture this object's address, so it
// must not be copied or moved once built.
struct FakeTable {
  // Held by pointer so that a log keeps its address when the vector grows; the fakes keep
  // references to them.
  std::vector<std::unique_ptr<FakeLog>> logs;
  CWriterConstructorTable table;
  int openResult = 0;
  std::vector<bool> bavd;
  FakeTable() {
    for (const char* name : kAllClasses) {
      table.Add(name, [this, name](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
        logs.push_back(std::make_unique<FakeLog>());
        logs.back()->className = name;
        bavd.push_back(c.bavd);
        // openResult is read when the writer is built, so a test has to set it before calling the
        // factory.
        return std::make_unique<FakeFormatWriter>(*logs.back(), openResult);
      });
    }
  }
  // An empty string means that no class was built, which is how the case tables write "no writer".
  std::string LastClass() const { return logs.empty() ? "" : logs.back()->className; }
};

TEST(WriterFactory, CodecByWrapperTable) {
  // Codec number, wrapper number and the class expected. Codec 31, for instance, gives the raw
  // writer with wrapper 1000, an FTP writer with 5 and nothing with 6.
  const struct {
    int codec, wrapper;
    const char* cls;
  } cases[] = {
      {6, 20, "CWaveFormatWriter"}, {4, 1, "CIMXMXFWriter"}, {4, 14, "COP1AMXFWriter"}, {4, 8, "CIMXAviWriter"},
      {3, 2, ""}, {3, 20, ""}, {31, 6, ""}, {31, 1000, "CRawWriterVrk"}, {31, 5, "COvxFtpXDCAMHDWriter"},
      {1, 2, "CQTJPEGWriter"}, {2, 2, ""}, {2, 3, "BaseMjpegVrkWriter<CVrkMxfFormatWriter>"},
      {5, 5, "BaseDNxHDVrkWriter<COvxFtpFormatWriter>"}, {9, 2, "CQTDVWriter"}, {8, 2, "CQTDVHDWriter"},
      {7, 12, "CRawDVWriter"}, {12, 13, "CP2AVCIWriterTrimlock"}, {17, 7, "CAvidOPAtomWriter"}, {14, 2, ""}, {32, 2, ""},
      {6, 7, ""}, {5, 1, ""}};
  for (const auto& c : cases) {
    // A new table for each case, so LastClass() can't return the class of the case before.
    FakeTable fakes;
    VrkMXFInfoEx info;
    FrameFormatWriterConfig config;
    config.wrapper = qvn::media::WrapperTypeOf(c.wrapper);
    // Off here to keep the all-frames check out of this table; the next test covers it.
    config.allFrames = false;
    auto w = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodecOf(c.codec), &info, config, nullptr, fakes.table);
    EXPECT_EQ(w != nullptr, std::string(c.cls) != "") << c.codec << "/" << c.wrapper;
    EXPECT_EQ(fakes.LastClass(), c.cls) << c.codec << "/" << c.wrapper;
  }
  // ProRes without clip information; the BAVD flag of the block writers.
  FakeTable fakes;
  FrameFormatWriterConfig config;
  config.wrapper = qvn::media::WrapperType::kVrkMxf;
  EXPECT_EQ(FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kProRes, nullptr, config, nullptr, fakes.table), nullptr);
  VrkMXFInfoEx info;
  // The wrapper is still kVrkMxf from above; block layout 8 is what has to reach the constructor
  // as the bavd flag.
  config.blockLayout = 8;
  ASSERT_TRUE(FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kImx, &info, config, nullptr, fakes.table));
  EXPECT_TRUE(fakes.bavd.back());
  // A class no library linked gives no writer.
  CWriterConstructorTable empty;
  config.wrapper = qvn::media::WrapperType::kXml;
  EXPECT_EQ(FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kXdcamHd, &info, config, nullptr, empty), nullptr);
}

TEST(WriterFactory, AllFramesCheckAndViews) {
  // The flag allFrames starts as true by default. Codec 9 in wrapper 2 is refused with three
  // phases and leaves the flag alone; with one phase it is built and the flag is cleared. Codec 6
  // in wrapper 2 takes all phases, so it is built either way and keeps the flag.
  const struct {
    int codec, wrapper, phases;
    bool built, allFramesAfter;
  } cases[] = {{9, 2, 3, false, true}, {9, 2, 1, true, false}, {6, 2, 3, true, true}, {6, 2, 1, true, true},
               {4, 3, 3, true, true}, {31, 1000, 3, false, true}, {6, 20, 3, false, true}};
  for (const auto& c : cases) {
    FakeTable fakes;
    RecordingHandler h;
    VrkMXFInfoEx info;
    info.m_bySuperMotionCount = static_cast<std::uint8_t>(c.phases);
    FrameFormatWriterConfig config;
    config.wrapper = qvn::media::WrapperTypeOf(c.wrapper);
    // The configuration is passed by reference and may come back changed, hence the check of
    // allFrames after the call.
    auto w = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodecOf(c.codec), &info, config, &h, fakes.table);
    EXPECT_EQ(w != nullptr, c.built) << c.codec << "/" << c.wrapper << "/" << c.phases;
    EXPECT_EQ(config.allFrames, c.allFramesAfter) << c.codec << "/" << c.wrapper << "/" << c.phases;
    // A refusal has to tell its reason to the handler, not just return null.
    if (!c.built) {
      EXPECT_TRUE(h.HasReportContaining("AllFrame (SuperMotion)"));
    }
  }

  FakeTable fakes;
  VrkMXFInfoEx twoViews;
  twoViews.m_byNumberOfVideos = 2;
  twoViews.SetTarget("clip.mov", 0);
  FrameFormatWriterConfig config;
  config.wrapper = qvn::media::WrapperType::kQuickTime;
  // With view -1 the two views go to a multi-view writer, which holds one writer for each.
  config.view = -1;
  auto w = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kProRes, &twoViews, config, nullptr, fakes.table);
  ASSERT_TRUE(w);
  auto* multi = dynamic_cast<CMultiViewWriter*>(w->FormatWriter());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->ViewCount(), 2u);
  ASSERT_TRUE(w->OpenAndConfigure("<cfg/>"));
  // Log 1 is the second writer built, for view 1 counted from 0; its name gets the suffix before
  // the extension, so clip.mov becomes clip_3D1.mov.
  EXPECT_EQ(fakes.logs[1]->opened, "clip_3D1.mov");
  // The same two views in this wrapper go to a single writer and not to a multi-view one.
  config.wrapper = qvn::media::WrapperType::kVrkMxf;
  w = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kProRes, &twoViews, config, nullptr, fakes.table);
  EXPECT_EQ(dynamic_cast<CMultiViewWriter*>(w->FormatWriter()), nullptr);
}

// Two channels with three phases each give six samples in one frame, so a selection of one view
// and one phase must leave exactly one.
std::shared_ptr<zok::ISampleContainer> ViewsAndPhases() {
  auto frame = zok::CreateSampleContainer();
  std::vector<std::uint8_t> bytes(16, 0);
  for (int channel = 0; channel < 2; ++channel)
    for (int phase = 0; phase < 3; ++phase) {
      auto s = ServerSample(zok::VCodecFamily_Mpeg2, bytes, channel, static_cast<zok::picture_structure>(3),
                            zok::scan_mode_Interlaced, 300 + phase);
      s->GetParameters()->SetNsslm(3);
      s->GetTimeLimits() = zok::TimeLimits(300 + phase, 1, 150, 1);
      frame->AddSample(s);
    }
  return frame;
}

TEST(FrameFormatWriter, SampleSelectionAndInitialisation) {
  FakeTable fakes;
  VrkMXFInfoEx info;
  info.m_nVideoBitrate = 50;
  info.m_nVideoLayout = 4;
  FrameFormatWriterConfig config;
  config.wrapper = qvn::media::WrapperType::kQuickTime;
  config.allFrames = false;
  config.view = 1;
  auto w = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kImx, &info, config, nullptr, fakes.table);
  ASSERT_TRUE(w);
  // View 1 of 2 with factor 1: five of the six samples drop out, and channel 1, phase 0 remains.
  w->InitDecoder(FrameFormatWriter::BuildViewTrackLayout(1, 2, 1));
  const auto frame = ViewsAndPhases();
  const auto selected = w->Select(frame);
  const auto video = selected->GetVideoSampleList(nullptr, nullptr);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(FirstChannel(video[0]), 1);
  EXPECT_EQ(zok::GetSslmNumber(video[0]), 0u);

  // Initialisation counts the server samples of view 1 and phase 0; standard
  // samples are what BuildWriterInit reads, so give the frame one.
  auto standard = ServerSample(zok::VCodecFamily_Mpeg2, std::vector<std::uint8_t>(16, 0), 1);
  standard->GetParameters()->SetCodecVariant(static_cast<zok::CodecVariant>(2));
  frame->AddSample(standard);
  CTimeCode start;
  start.SetVideoSystem(static_cast<VrkTbx::VideoSystem>(3));
  start.SetFieldCount(80);
  ASSERT_TRUE(w->Initialize(frame, 1000, start));
  const auto& init = fakes.logs.back()->init;
  // The frame holds samples of channels 0 and 1, but only the view chosen by InitDecoder is
  // counted.
  EXPECT_EQ(init.videoChannels, 1);
  // The clip's bit rate of 50 arrives multiplied by one million.
  EXPECT_EQ(init.bitRate, 50000000);
  EXPECT_EQ(init.width, 3840);
  EXPECT_EQ(init.height, 2160);
  EXPECT_EQ(init.length, 1000u);

  EXPECT_THROW(w->InitDecoder(nullptr), std::runtime_error);
  // A valid video layout with one audio entry added, so that the audio alone causes the refusal.
  auto withAudio = FrameFormatWriter::BuildTrackLayout({0}, 1);
  auto track = zok::CreateTrack("a", 1, zok::kContentAudio, 1, zok::CreateTrackCreatorIdentifier(""));
  withAudio->AddInfo(zok::CreateAudioInfo(std::make_shared<zok::PCMAudioParameters>(), zok::CreateChannelInfo(track, {0})));
  try {
    w->InitDecoder(withAudio);
    // Reached only if nothing was thrown. The catch is written out because the message is compared
    // too, which EXPECT_THROW can't do.
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Audio selection isn't implemented");
  }
  // Views count from 0, so with two views the index 2 is one past the last.
  EXPECT_THROW(FrameFormatWriter::BuildViewTrackLayout(2, 2, 1), std::runtime_error);
}

TEST(FrameFormatWriter, ReportsAndCloseModes) {
  // Runs the same writing twice, once for a destination in order and once for a failed one; only
  // the way of closing may differ.
  for (bool abandon : {false, true}) {
    FakeTable fakes;
    RecordingHandler h;
    VrkMXFInfoEx info;
    info.SetTarget("out.mov", 0);
    info.m_szName = "ARCHIVED";
    FrameFormatWriterConfig config;
    config.wrapper = qvn::media::WrapperType::kQuickTime;
    // Declared outside the inner block because the writer gets a bare pointer to it and still
    // needs it when it closes in its destructor.
    VrkCommon::DestinationCloseMode mode;
    mode.SetFailed(abandon);
    {
      // The writer lives only in this block: its end closes the fake, and the checks on closing
      // and on the field count come after it.
      auto w = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kImx, &info, config, &h, fakes.table);
      ASSERT_TRUE(w);
      w->SetCloseMode(&mode);
      // The writer gets the destination's clip metadata document; its backup
      // time is the system clock's second, taken between these two.
      const std::string before = VrkMXFInfoEx::GetMetadataXmlString(info, "", -1);
      ASSERT_TRUE(w->OpenAndConfigure("<cfg/>"));
      const std::string after = VrkMXFInfoEx::GetMetadataXmlString(info, "", -1);
      // Two documents are accepted because the clock may move on to the next second between the
      // calls.
      EXPECT_TRUE(fakes.logs[0]->metadata == before || fakes.logs[0]->metadata == after) << fakes.logs[0]->metadata;
      EXPECT_NE(fakes.logs[0]->metadata.find("Vrk_Metadatas"), std::string::npos);
      auto frame = ViewsAndPhases();
      auto standard = ServerSample(zok::VCodecFamily_Mpeg2, std::vector<std::uint8_t>(16, 0), 0);
      standard->GetParameters()->SetCodecVariant(static_cast<zok::CodecVariant>(2));
      frame->AddSample(standard);
      ASSERT_TRUE(w->Initialize(frame, 0, CTimeCode()));
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(w->WriteFrame(frame));
      w->ReportTimeOut();
      w->ReportFailure();
    }
    EXPECT_TRUE(h.HasReport("Format writer is too slow, set to time out state"));
    EXPECT_TRUE(h.HasReport("Can't write"));
    // A failed destination gets the forced close alone, a good one the normal close alone.
    EXPECT_EQ(fakes.logs[0]->forced, abandon);
    EXPECT_EQ(fakes.logs[0]->closed, !abandon);
    bool fields = false;
    for (const auto& [key, value] : h.values)
      if (key == 25) fields = value == 6;  // three interlaced frames
    EXPECT_TRUE(fields);
  }
  FakeTable fakes;
  // Any log made from here on belongs to a fake whose Open returns -1; OpenAndConfigure must turn
  // that into false, while 0 in the tests above counted as success.
  fakes.openResult = -1;
  VrkMXFInfoEx info;
  FrameFormatWriterConfig config;
  config.wrapper = qvn::media::WrapperType::kQuickTime;
  auto w = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kImx, &info, config, nullptr, fakes.table);
  EXPECT_FALSE(w->OpenAndConfigure(""));
}

}  // namespace

namespace {

// The readers' writer-flag helpers read the configuration through its view.
TEST(WriterFactory, QuickTimeFlagsThroughTheReadersView) {
  // The defaults give 0x05, binary 00101. The settings changed below give 0x1A, binary 11010, so
  // each of the five low bits is seen both set and clear.
  FrameFormatWriterConfig c;
  c.wrapper = qvn::media::WrapperType::kQuickTime;
  EXPECT_EQ(QuickTimeWriterFlags(c), 0x05u);
  c.audioBits.value = 24;
  c.bigEndianAudio = true;
  c.singleAudioFile = true;
  c.asynchronous = true;
  c.wrapper = qvn::media::WrapperType::kQuickTimeReference;
  EXPECT_EQ(QuickTimeWriterFlags(c), 0x1Au);
  EXPECT_EQ(CFrameFormatWriterConfigView(c).GetWriterType(), 6);
}

}  // namespace
