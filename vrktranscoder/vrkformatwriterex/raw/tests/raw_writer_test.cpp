/*
 * Tests the raw writers at two levels. The first test calls CRawWriter directly and checks names,
 * file counts and bytes. The second sends whole frames through the frame target, with the raw
 * writer placed between a writer that fails and one that hangs, and compares its files with the
 * source clip. The troubled neighbours must neither stop the raw writer nor change what it writes.
 */
#include "vrktranscoder/vrkformatwriterex/raw/RawWriter.h"
#include "vrktranscoder/vrkformatwriterex/raw/tests/XdcamClip.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// A writer beside the raw writer that fails, or hangs, on frame N.
class TroubleWriter : public IFrameWriter {
 public:
  // An empty future makes the writer fail on frame failAt, and a valid one makes it hang there
  // until the future is ready.
  TroubleWriter(int failAt, std::shared_future<void> hangUntil, std::atomic<int>& reports, std::atomic<bool>& done)
      : m_failAt(failAt), m_hang(hangUntil), m_reports(reports), m_done(done) {}
  // Tells the test when the writer object is really gone, which for the hanging one is after the
  // target itself.
  ~TroubleWriter() override { m_done = true; }
  bool Initialize(const std::shared_ptr<zok::ISampleContainer>&, std::int32_t, const CTimeCode&) override { return true; }
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    // Frames count from 1, so failAt 2 is the second frame.
    if (++m_frames != m_failAt) return true;
    if (!m_hang.valid()) return false;
    m_hang.wait();
    // Reads the converted frame long after the target moved on.
    std::size_t bytes = 0;
    for (const auto& v : frame->GetVideoSampleList(nullptr, nullptr)) {
      const auto d = v->GetData();
      // Reads every byte of the data, so the frame has to be still alive at this point.
      for (std::uint32_t i = 0; d && i < d->GetDataSize(); ++i) bytes += d->GetInnerBuffer()[i] != 0x5A;
    }
    return bytes > 0;
  }
  void SetInOut(std::int32_t, std::int32_t) override {}
  void SetDuration(std::int32_t) override {}
  // Time-outs add 100 and failures add 1, so one counter shows both: 101 is one of each.
  void ReportTimeOut() override { m_reports += 100; }
  void ReportFailure() override { m_reports += 1; }
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>&) override {}

 private:
  int m_failAt;
  int m_frames = 0;
  std::shared_future<void> m_hang;
  // Both references point into the test's own variables, so the test must not return before this
  // writer is destroyed.
  std::atomic<int>& m_reports;
  std::atomic<bool>& m_done;
};

TEST(RawWriter, BaseNameAndFiles) {
  const struct {
    const char* in;
    const char* base;
  } cases[] = {{"D:\\clips\\take.1\\clip.mxf", "D:\\clips\\take.1\\clip"}, {"clip", "clip"}, {"clip.", "clip."},
               {"clip.tar.gz", "clip.tar"}, {"clip.mx-f", "clip.mx-f"}};
  for (const auto& c : cases) {
    CRawWriter w(std::make_shared<VrkFormatDataWriterFactoryImpl>(false), ".m2v", ".pcm");
    EXPECT_EQ(w.Open(c.in), 0);
    EXPECT_EQ(w.BaseName(), c.base);
  }

  qvn::testsupport::TempDir dir;
  CRawWriter w(std::make_shared<VrkFormatDataWriterFactoryImpl>(false), ".m2v", ".pcm");
  ASSERT_EQ(w.Open(dir.File("out.mxf").string()), 0);
  WriterInit init;
  init.audioChannels = 12;
  ASSERT_EQ(w.Initialize(init), 0);
  const std::uint8_t picture[3] = {1, 2, 3};
  // Two channels for twelve files: files 00 and 01 get 8 bytes each, and the rest are created but
  // stay empty.
  float a[2] = {0.5f, -0.25f}, b[2] = {1.0f, 0.0f};
  float* channels[2] = {a, b};
  EXPECT_EQ(w.WriteVideoFrame(picture, 3, channels, 2, 2), 0);
  // A picture without audio makes the video file grow to 6 bytes and leaves the audio files as
  // they were.
  EXPECT_EQ(w.WriteVideoFrame(picture, 3, nullptr, 0, 0), 0);
  w.CloseWriter();
  EXPECT_EQ(qvn::testsupport::ReadFile(dir.File("out.m2v")), std::string("\1\2\3\1\2\3", 6));
  EXPECT_EQ(qvn::testsupport::ReadFile(dir.File("out.00.pcm")), std::string(reinterpret_cast<char*>(a), 8));
  EXPECT_TRUE(std::filesystem::exists(dir.File("out.11.pcm")));
  EXPECT_EQ(std::filesystem::file_size(dir.File("out.11.pcm")), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.12.pcm")));

  CRawWriterVrk vrk(std::make_shared<VrkFormatDataWriterFactoryImpl>(false), ".m2v", ".pcm");
  EXPECT_EQ(vrk.WriteVideoFrame(picture, 3, nullptr, 0, 0), -1);
}

// The whole road: server-layout XDCAM HD with eight PCM channels through the
// frame target and the factory's raw writer.
TEST(RawWriterRoad, XdcamHdClipThroughTheFrameTarget) {
  qvn::testsupport::TempDir dir;
  const int frames = 6;
  const auto clip = xdcamclip::MakeClip(dir, frames);
  ASSERT_EQ(clip.pictures.size(), static_cast<std::size_t>(frames));

  // A table of its own, so only the raw writer's class can be built here.
  CWriterConstructorTable table;
  AddRawWriterConstructors(table);
  VrkMXFInfoEx info;
  info.SetTarget(dir.File("clip.mxf").string(), 0);
  FrameFormatWriterConfig config;
  config.wrapper = qvn::media::WrapperType::kXml;
  auto writer = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kXdcamHd, &info, config, nullptr, table);
  ASSERT_TRUE(writer);
  EXPECT_FALSE(config.allFrames);  // switched off for the raw writer
  ASSERT_TRUE(writer->OpenAndConfigure(""));

  std::promise<void> release;
  std::atomic<int> failing{0}, hanging{0};
  std::atomic<bool> failingDone{false}, hangingDone{false};
  auto target = CreateFrameTarget(qvn::media::OvxVideoCodec::kXdcamHd);
  ASSERT_TRUE(target);
  // Keeps the wait for the hanging writer short when the writers are closed.
  target->SetJoinTimeout(200);
  target->AddAsyncWriter(std::make_unique<TroubleWriter>(2, std::shared_future<void>(), failing, failingDone));
  target->AddAsyncWriter(std::move(writer));
  target->AddAsyncWriter(std::make_unique<TroubleWriter>(3, release.get_future().share(), hanging, hangingDone));
  // Lengths are given in fields here, two for each frame.
  ASSERT_TRUE(target->Configure(frames * 2, CTimeCode(), 0, frames * 2));
  std::string serverLayout;
  for (int i = 0; i < frames; ++i) {
    const auto frame = xdcamclip::ServerFrame(clip, static_cast<std::size_t>(i));
    const auto klv = WrapKlvFrame(clip.pictures[i].data(), clip.pictures[i].size());
    // The expected server file is simply the wrapped pictures one after another.
    serverLayout.append(klv.begin(), klv.end());
    // The target must keep accepting frames after one writer has failed and while another hangs.
    ASSERT_EQ(target->WriteFrame(frame), 0) << i;
  }
  target->CloseWriters();
  EXPECT_EQ(failing, 1);     // ReportFailure only
  EXPECT_EQ(hanging, 101);   // ReportTimeOut, then ReportFailure
  EXPECT_EQ(target->FailedCount(), 2u);
  // This has to return although one writer is still blocked, so that writer lives on without the
  // target.
  target.reset();
  EXPECT_TRUE(failingDone);
  EXPECT_FALSE(hangingDone);  // still reading its frame
  release.set_value();
  // Waits up to about five seconds for the released writer to finish and be destroyed.
  for (int i = 0; i < 5000 && !hangingDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(hangingDone);

  const std::string es(clip.elementaryStream.begin(), clip.elementaryStream.end());
  // The standard file must equal the elementary stream, with the KLV wrapping gone. Comparing as a
  // bool keeps a mismatch from printing the whole stream.
  EXPECT_TRUE(qvn::testsupport::ReadFile(dir.File("clip.m2v")) == es);
  EXPECT_TRUE(qvn::testsupport::ReadFile(dir.File("clip.vrk.m2v")) == serverLayout);
  // These three channels carry the sine, the inverted noise and the plain noise, so they can't
  // pass for one another.
  for (int ch : {0, 3, 7}) {
    char name[32];
    std::snprintf(name, sizeof name, "clip.%02d.pcm", ch);
    const auto expected = xdcamclip::ChannelAsFloat(clip, dir, ch);
    const auto written = qvn::testsupport::ReadFile(dir.File(name));
    ASSERT_EQ(written.size(), expected.size()) << name;
    EXPECT_TRUE(written == std::string(expected.begin(), expected.end())) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("clip.08.pcm")));
}

}  // namespace
