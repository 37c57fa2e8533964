// The H.264 encoder's OP1a MXF writer over the MXF toolkit: files read back
// by ffprobe and the toolkit's reader, refusals and the stream wait.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/mxftk/mxftk.h"
#include "vrktranscoder/encoder/tests/H264WritersTestSupport.h"
#include "vrktranscoder/encoder/writers/OP1AMXFWriterNew.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

namespace {

using namespace h264w;
namespace mxftk = qvn::platform::mxftk;

// The length is in fields: the default of 100 makes 50 interlaced frames. With paired set, two
// channels share a track.
WriterInit Settings(VrkTbx::VideoSystem vs, int channels, bool paired, uint32_t fields = 100) {
  WriterInit init;
  init.startTimecode = CTimeCode(10, 0, 0, 0, false, vs);
  init.videoSystem = static_cast<uint8_t>(vs);
  init.audioChannels = channels;
  init.stereo = paired;
  init.progressive = false;
  init.length = fields;
  return init;
}

// The report expected from each call on a writer that is already closed.
const char* const kClosed = "[You cannot use an instance that has been previously closed.] [ Condition is not true ]";

TEST(Op1aNewWriter, RefusesTargetsWithoutAudioAndSystemsWithoutEditRate) {
  ts::TempDir dir;
  struct Case {
    VrkTbx::VideoSystem vs;
    int channels;
    // Pairing is on in these cases, and a single channel is refused like none at all. The NTSC
    // cases have enough audio, so it is the video system that makes them fail.
    const char* report;
  } cases[] = {{VrkTbx::VS_PAL, 0, "[This format requires to have at least one audio track.] [ Condition is not true ]"},
               {VrkTbx::VS_PAL, 1, "[This format requires to have at least one audio track.] [ Condition is not true ]"},
               {VrkTbx::VS_NTSC, 2, "NewRationalInterface failed"},
               {VrkTbx::VS_FIELD_NTSC, 2, "NewRationalInterface failed"}};
  for (const Case& c : cases) {
    Reports reports;
    COP1AMXFWriterNew w(0, nullptr);
    w.SetReportHandler(&reports);
    // Opening succeeds even for settings that cannot work; the refusal comes from Initialize. The
    // writer must still accept a close afterwards.
    ASSERT_EQ(0, w.Open(dir.File("refused.mxf").string()));
    EXPECT_EQ(-1, w.Initialize(Settings(c.vs, c.channels, true))) << c.report;
    EXPECT_TRUE(reports.Has(2, c.report)) << c.report;
    w.CloseWriter();
    EXPECT_TRUE(w.IsClosed());
  }
}

// Four paired channels: video and two audio tracks. Each edit unit takes
// the AAC units up to the first that reaches its end.
TEST(Op1aNewWriter, WritesH264AndAudioTracksWithATimecode) {
  ts::TempDir dir;
  const auto video = AvcUnits(dir, 50, 12, 2);
  const auto audio = AacUnits(dir, 2.0, 2);
  ASSERT_EQ(50u, video.size());
  // The toolkit's own file, and our data writers through the output task.
  const auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  for (const int vrkWriter : {0, 1}) {
    SCOPED_TRACE(vrkWriter);
    const auto path = dir.File("clip" + std::to_string(vrkWriter) + ".mxf");
    Reports reports;
    size_t written = 0;
    {
      COP1AMXFWriterNew w(vrkWriter, factory);
      w.SetReportHandler(&reports);
      ASSERT_EQ(0, w.Open(path.string()));
      ASSERT_EQ(0, w.Initialize(Settings(VrkTbx::VS_PAL, 4, true)));
      // One video stream and two tracks of paired channels.
      EXPECT_EQ(3, w.StreamCount());
      // Offered 16 channels, the writer takes the four it was set up for.
      EXPECT_EQ(4, w.MapAudioChannelCount(16));
      Interleave(video, audio, 2, [&](const auto& frame, bool isVideo) {
        ASSERT_EQ(0, w.WriteFrame(frame));
        // Counts the audio units handed over, because the expected edit units below may be built
        // only from what was really written.
        written += !isVideo;
      });
      // The inner block ends here, so the writer is closed and destroyed before the file is read
      // back.
      w.CloseWriter();
    }
    EXPECT_EQ(1, reports.Count("Master file: "));
    EXPECT_FALSE(reports.Has(2, "")) << reports.lines.size();

    EXPECT_EQ("mxf\n", Probe(path, "format=format_name"));
    const auto codecs = StreamCodecs(path);
    ASSERT_FALSE(codecs.empty());
    EXPECT_EQ("h264", codecs[0]);
    EXPECT_NE(std::string::npos, Probe(path, "format_tags=timecode").find("10:00:00:00"));
    // framemd5 prints one line for each decoded frame and starts its header lines with #; counting
    // the others gives the number of frames.
    EXPECT_EQ("50\n", ts::RunShell("ffmpeg -v error -i '" + path.string() + "' -map 0:v -f framemd5 - | grep -vc '^#'").out);

    // The edit units' audio by the rule, from the units written.
    std::vector<Bytes> expected(1);
    for (size_t j = 0, k = 1; j < written && k <= 50; ++j) {
      expected.back().insert(expected.back().end(), audio[j].begin(), audio[j].end());
      // An AAC unit holds 1024 samples, an edit unit 1920 (48000 / 25). Edit unit 1 needs two AAC
      // units, as 2048 is the first total to reach 1920. The surplus carries over: after seven
      // edit units with two each, the eighth ends at 15360 = 15 * 1024 and takes just one.
      if (static_cast<int64_t>(j + 1) * 1024 >= static_cast<int64_t>(k) * 1920) {
        expected.emplace_back();
        ++k;
      }
    }
    // Removes the empty entry opened after the 50th edit unit, or pads with empty ones if the
    // audio ended early; such a gap then shows up in the comparison below.
    expected.resize(50);
    auto tk = mxftk::CreateMxfToolkit();
    auto file = tk->Open(path.string(), {});
    ASSERT_TRUE(file);
    EXPECT_EQ("OP1a", file->OperationalPatternName());
    EXPECT_EQ(50, file->EditUnitCount());
    ASSERT_EQ(2u, file->SoundStreamCount());
    ASSERT_EQ(2u, file->Sounds().size());
    // Both tracks are held against the same list, as both pairs were fed the same units.
    for (size_t n = 0; n < 2; ++n) {
      EXPECT_EQ(2u, file->Sounds()[n].channels);
      ASSERT_EQ(50, file->SoundUnitCount(n));
      for (int64_t k = 0; k < 50; ++k) {
        Bytes got;
        ASSERT_EQ(0, file->ReadSoundUnit(n, k, got));
        EXPECT_TRUE(got == expected[static_cast<size_t>(k)]) << "track " << n << " unit " << k;
      }
    }
  }
}

// Answers the toolkit's file but never wants a stream.
class NeverWaiting : public mxftk::IMxfFileWriter {
 public:
  explicit NeverWaiting(std::unique_ptr<mxftk::IMxfFileWriter> inner) : m_inner(std::move(inner)) {}
  bool SetOption(int32_t i, const std::string& t) override { return m_inner->SetOption(i, t); }
  bool SetMaterial(mxftk::IMxfStreamMaterial* m) override { return m_inner->SetMaterial(m); }
  mxftk::IMxfPackage* Package(int32_t w) override { return m_inner->Package(w); }
  bool Flush() override { return m_inner->Flush(); }
  uint64_t OwnerId() const override { return m_inner->OwnerId(); }
  // The one call that is not passed on. Counting it shows how long the writer kept asking.
  bool WaitingStream(int32_t&) override {
    ++asked;
    return false;
  }
  bool Close() override { return m_inner->Close(); }
  int asked = 0;

 private:
  std::unique_ptr<mxftk::IMxfFileWriter> m_inner;
};

TEST(Op1aNewWriter, AToolkitThatWantsNoStreamFor30SecondsFailsTheFrame) {
  ts::TempDir dir;
  const auto video = AvcUnits(dir, 2, 12);
  const auto audio = AacUnits(dir, 0.2, 2);
  Reports reports;
  // A plain observer: the writer owns the object, so the pointer may be used only while w keeps
  // it.
  NeverWaiting* fake = nullptr;
  // The third argument replaces the opening of the toolkit's file, which lets the test wrap the
  // real one.
  COP1AMXFWriterNew w(0, nullptr, [&](std::unique_ptr<mxftk::IMxfFileWriter>& out, const std::string& path,
                                      mxftk::I_output_mxf_stream_task*) {
    std::unique_ptr<mxftk::IMxfFileWriter> inner;
    if (!mxftk::InitOp1aFile(inner, path)) return false;
    auto f = std::make_unique<NeverWaiting>(std::move(inner));
    fake = f.get();
    out = std::move(f);
    return true;
  });
  w.SetReportHandler(&reports);
  // Each look at the clock is a second later.
  auto now = std::chrono::steady_clock::time_point{};
  // The time-out of 30 seconds passes in about 30 looks at the clock, without any real waiting.
  w.SetClock([&] { return now += std::chrono::seconds(1); });
  ASSERT_EQ(0, w.Open(dir.File("stall.mxf").string()));
  ASSERT_EQ(0, w.Initialize(Settings(VrkTbx::VS_PAL, 2, true)));
  ASSERT_EQ(0, w.WriteFrame(VideoFrame(video[0], 0)));  // no audio yet: nothing handed over
  ASSERT_EQ(0, w.WriteFrame(AudioFrame({&audio[0]}, 0, 1024)));  // short of the first edit unit's end
  EXPECT_FALSE(reports.Has(2, ""));
  // The second audio unit brings the total to 2048 samples, past the 1920 of the first edit unit.
  // Now there is something to hand over, and the wait for a stream begins.
  EXPECT_EQ(-1, w.WriteFrame(AudioFrame({&audio[1]}, 1024, 1024)));
  EXPECT_TRUE(reports.Has(2, "waiting_stream failed"));
  ASSERT_NE(nullptr, fake);
  // One question for each simulated second; the margin of one allows for clock readings outside
  // the loop.
  EXPECT_GE(fake->asked, 29);
  EXPECT_LE(fake->asked, 31);
}

TEST(Op1aNewWriter, AClosedWriterRefusesEverythingAndClosesOnce) {
  ts::TempDir dir;
  Reports reports;
  COP1AMXFWriterNew w(0, nullptr);
  w.SetReportHandler(&reports);
  ASSERT_EQ(0, w.Open(dir.File("closed.mxf").string()));
  ASSERT_EQ(0, w.Initialize(Settings(VrkTbx::VS_PAL, 2, false)));
  EXPECT_EQ(3, w.StreamCount()) << "two unpaired channels: two tracks";
  w.CloseWriter();
  // The count after the first close is the reference, so whatever that close itself reports does
  // not matter.
  const size_t afterClose = reports.lines.size();
  w.CloseWriter();
  EXPECT_EQ(afterClose, reports.lines.size()) << "a second close does nothing";
  EXPECT_EQ(-1, w.WriteFrame(zok::CreateSampleContainer()));
  EXPECT_EQ(-1, w.Open(dir.File("again.mxf").string()));
  EXPECT_EQ(-1, w.Initialize(Settings(VrkTbx::VS_PAL, 2, true)));
  // One report each from WriteFrame, Open and Initialize; the second close adds none.
  EXPECT_EQ(3, reports.Count(kClosed));
}

}  // namespace
