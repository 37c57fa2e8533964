// The memory writer driven like an encoder drives it, its outputs recorded by
// a byte-writer callback and read back by ffprobe.

#include "zok/services/muxersmooth/SmoothStreamingMemWriter.h"
#include "zok/services/muxersmooth/tests/SmoothTestSupport.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <cmath>
#include <sstream>

namespace {

using namespace ssw::test;
using qvn::testsupport::TempDir;

class LogCapture {
 public:
  LogCapture() : m_app(std::make_shared<Appender>()) { log4cxx::Logger::getRootLogger()->addAppender(m_app); }
  ~LogCapture() { log4cxx::Logger::getRootLogger()->removeAppender(m_app); }
  const std::string& Text() const { return m_app->text; }

 private:
  struct Appender : log4cxx::AppenderSkeleton {
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      if (e->getLoggerName() == "vrkedit.zokMuxerMicrosoft") text += e->getMessage() + "\n";
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::string text;
  };
  std::shared_ptr<Appender> m_app;
};

struct Reports : VrkCommon::IReportHandler {
  std::vector<std::string> errors;
  std::vector<std::pair<int, std::int64_t>> values;
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    if (level == VrkCommon::kError) errors.push_back(std::to_string(level) + "|" + text + "|" + std::to_string(code));
  }
  void SetValue(std::int32_t key, std::int64_t value) override { values.emplace_back(key, value); }
  void SetValue(std::int32_t, const std::string&) override {}
};

WriterInit Init(std::uint8_t system, bool progressive, int channels, bool stereo = true) {
  WriterInit w;
  w.videoSystem = system;
  w.progressive = progressive;
  w.audioChannels = channels;
  w.stereo = stereo;
  w.width = 320;
  w.height = 240;
  w.bitRate = 800000;
  w.aspectRatio = 2;
  return w;
}

std::unique_ptr<SmoothStreamingMemWriter> MakeWriter(int chunkFrames = 50) {
  return std::make_unique<SmoothStreamingMemWriter>(chunkFrames, SSF::WriterConfigInfo{});
}

std::string Probe(const TempDir& dir, const std::string& name, const Bytes& bytes, const std::string& args) {
  const std::string path = dir.FileString(name);
  qvn::testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  const auto r = qvn::testsupport::RunShell("ffprobe -v error " + args + " -of csv=p=0 " + path);
  EXPECT_TRUE(r.Ok()) << r.err;
  EXPECT_EQ(r.err, "") << "ffprobe complained about " << name;
  return r.out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

std::string Op(const Call& c) {
  return std::to_string(c.kind) + "/" + std::to_string(c.stream) + (c.operation == 0 ? " open" : c.operation == 1 ? " write" : " close");
}

// 25p, 50-frame chunks, two stereo audio streams fed at their own pace: the
// call sequence, the chunk boundaries, the caller's buffers, and the joined
// streams as ffprobe reads them.
TEST(SmoothStreamingMemWriter, ChunksTheStreamsAndTheJoinedBytesAreFilesFfprobeReads) {
  TempDir dir;
  const Media media = MakeMedia(dir, 120);
  ASSERT_EQ(media.pictures.size(), 120u);
  ASSERT_GT(media.aac.size(), 230u);
  Recorder rec;
  Reports reports;
  auto w = MakeWriter();
  w->SetReportHandler(&reports);
  ASSERT_EQ(w->Open(rec.Address()), 0);
  const WriterInit init = Init(3, true, 4);
  ASSERT_EQ(w->Initialize(init), 0);
  const std::int64_t fields = init.startTimecode.GetFieldCount();
  EXPECT_EQ(reports.values, (std::vector<std::pair<int, std::int64_t>>{{26, fields}, {1, 4}, {16, 18}, {0, 2}, {10, 1}}));
  ASSERT_EQ(rec.calls.size(), 4u);

  std::size_t slot = 0;
  std::vector<std::shared_ptr<zok::IBuffer>> buffers;
  std::vector<std::size_t> callsAfterPicture;
  for (std::size_t n = 0; n < media.pictures.size(); ++n) {
    // Audio slots that start before this picture ends go first.
    while ((slot * 1024.0) / 48000.0 < (n + 1) / 25.0) {
      ASSERT_EQ(w->WriteFrame(Frame(nullptr, {&media.aac[slot], &media.aac[slot]})), 0);
      ++slot;
    }
    std::shared_ptr<zok::IBuffer> buffer;
    ASSERT_EQ(w->WriteFrame(Frame(&media.pictures[n], {}, &buffer)), 0);
    buffers.push_back(buffer);
    callsAfterPicture.push_back(rec.calls.size());
  }
  w->CloseWriter();
  w->CloseWriter();  // the second does nothing

  std::vector<std::string> ops;
  for (const Call& c : rec.calls) ops.push_back(Op(c));
  const std::vector<std::string> start = {"1/0 open", "1/0 write", "1/1 open", "1/1 write", "0/0 open", "0/0 write"};
  ASSERT_GE(ops.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 6), start);
  // A chunk after the 50th and the 100th picture: audio chunks, then video.
  const std::vector<std::string> chunk = {"1/0 write", "1/1 write", "0/0 write"};
  EXPECT_EQ(callsAfterPicture[48], 6u);
  EXPECT_EQ(std::vector<std::string>(ops.begin() + 6, ops.begin() + static_cast<long>(callsAfterPicture[49])), chunk);
  EXPECT_EQ(callsAfterPicture[98], 9u);
  EXPECT_EQ(std::vector<std::string>(ops.begin() + 9, ops.begin() + static_cast<long>(callsAfterPicture[99])), chunk);
  const std::vector<std::string> close = {"0/0 write", "1/0 write", "1/1 write", "0/0 write", "0/0 close",
                                          "1/0 write", "1/0 close", "1/1 write", "1/1 close"};
  EXPECT_EQ(std::vector<std::string>(ops.begin() + static_cast<long>(callsAfterPicture.back()), ops.end()), close);
  EXPECT_TRUE(reports.errors.empty());

  // The caller's 4-slice pictures are as they were.
  for (std::size_t n = 0; n < buffers.size(); ++n) {
    const Bytes now(buffers[n]->GetInnerBuffer(), buffers[n]->GetInnerBuffer() + buffers[n]->GetDataSize());
    ASSERT_EQ(now, media.pictures[n].data) << "picture " << n;
  }

  // Video: every picture decodes, at the input's 10 MHz times.
  EXPECT_EQ(Probe(dir, "video.ismv", rec.Joined(0, 0), "-select_streams v:0 -show_entries stream=codec_name,width,height,time_base"),
            "h264,320,240,1/10000000\n");
  const auto video = Lines(Probe(dir, "video.ismv", rec.Joined(0, 0), "-select_streams v:0 -show_entries frame=pts,pict_type"));
  ASSERT_EQ(video.size(), 120u);
  for (std::size_t n = 0; n < 120; ++n)
    EXPECT_EQ(video[n], std::to_string(n * 400000) + (media.pictures[n].intra ? ",I" : ",P")) << "frame " << n;
  // Audio: AAC frames of 1024 at the slot times 0, 213333, 426667, ...
  for (int s = 0; s < 2; ++s) {
    const auto audio = Lines(Probe(dir, "audio" + std::to_string(s) + ".isma", rec.Joined(1, s),
                                   "-select_streams a:0 -show_entries frame=pts,nb_samples"));
    ASSERT_EQ(audio.size(), slot) << "stream " << s;
    for (std::size_t m = 0; m < slot; ++m)
      ASSERT_EQ(audio[m], std::to_string(static_cast<std::int64_t>(m * 1024 * 10000000.0 / 48000 + 0.5)) + ",1024");
  }
}

}  // namespace
