// The memory writer driven like an encoder drives it, its outputs recorded by
// a byte-writer callback and read back by ffprobe.

#include "zokservices/muxersmooth/SmoothStreamingMemWriter.h"
#include "zokservices/muxersmooth/tests/SmoothTestSupport.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

using namespace ssw::test;
using qvn::testsupport::TempDir;

struct ValueReports : VrkCommon::IReportHandler {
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
  ValueReports reports;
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

namespace {

bool Contains(const Bytes& hay, const std::string& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

Picture SequenceEnd() { return Picture{{0, 0, 1, 0x0A}, false}; }

struct RateCase {
  std::uint8_t system;
  bool progressive;
  double rate;       // samples per second
  double frameRate;  // for the chunk duration
};

// Rates from the toolbox's table: the NTSC systems at 1000/1001, fields for
// interlaced material, the chunk keeping its frame-based duration.
TEST(SmoothStreamingMemWriter, SampleRateAndChunkDurationFollowTheVideoSystem) {
  const RateCase cases[] = {
      {3, true, 25.0, 25.0},
      {3, false, 50.0, 25.0},
      {4, true, 30000.0 / 1001, 30000.0 / 1001},
      {5, true, 30000.0 / 1001, 30000.0 / 1001},
      {5, false, 60000.0 / 1001, 30000.0 / 1001},
      {6, true, 50.0, 50.0},
      {7, true, 60000.0 / 1001, 60000.0 / 1001},
      {8, true, 60000.0 / 1001, 60000.0 / 1001},
  };
  for (const RateCase& c : cases) {
    Recorder rec;
    auto w = MakeWriter(60);
    ASSERT_EQ(w->Open(rec.Address()), 0);
    ASSERT_EQ(w->Initialize(Init(c.system, c.progressive, 0)), 0) << int(c.system);
    EXPECT_NEAR(w->SampleRate(), c.rate, 1e-9) << int(c.system) << " progressive " << c.progressive;
    EXPECT_NEAR(w->ChunkDuration(), 60 / c.frameRate * 1e7, 1e-3) << int(c.system);
  }
  for (std::uint8_t unsupported : {0, 9}) {
    Recorder rec;
    auto w = MakeWriter();
    ASSERT_EQ(w->Open(rec.Address()), 0);
    EXPECT_EQ(w->Initialize(Init(unsupported, true, 2)), -1) << int(unsupported);
  }
}

// Interlaced NTSC: every sample is a field of 1001/60000 s.
TEST(SmoothStreamingMemWriter, InterlacedNtscSamplesAreFieldsOfTheExactRate) {
  TempDir dir;
  const Media media = MakeMedia(dir, 8, "30000/1001");
  Recorder rec;
  auto w = MakeWriter(4);
  ASSERT_EQ(w->Open(rec.Address()), 0);
  ASSERT_EQ(w->Initialize(Init(5, false, 0)), 0);
  for (const Picture& p : media.pictures) ASSERT_EQ(w->WriteFrame(Frame(&p, {})), 0);
  w->CloseWriter();
  const auto pts = Lines(Probe(dir, "v.ismv", rec.Joined(0, 0), "-select_streams v:0 -show_entries packet=pts"));
  ASSERT_EQ(pts.size(), 8u);
  for (std::size_t n = 0; n < pts.size(); ++n)
    EXPECT_EQ(pts[n], std::to_string(static_cast<std::int64_t>(n * 1e7 * 1001 / 60000 + 0.5)));
}

// Six channels in pairs: three stereo streams named Audio_Channel_0..2, opened
// in order; a leading end-of-sequence picture is skipped and the video stream
// set up from the next one.
TEST(SmoothStreamingMemWriter, PairedChannelsMakeNamedStreamsAndSequenceEndIsSkipped) {
  TempDir dir;
  const Media media = MakeMedia(dir, 3);
  Recorder rec;
  auto w = MakeWriter();
  ASSERT_EQ(w->Open(rec.Address()), 0);
  ASSERT_EQ(w->Initialize(Init(3, true, 6)), 0);
  EXPECT_EQ(w->AudioStreamCount(), 3u);
  std::vector<std::string> ops;
  for (const Call& c : rec.calls) ops.push_back(Op(c));
  EXPECT_EQ(ops, (std::vector<std::string>{"1/0 open", "1/0 write", "1/1 open", "1/1 write", "1/2 open", "1/2 write"}));
  for (int s = 0; s < 3; ++s) {
    EXPECT_TRUE(Contains(rec.calls[2 * s + 1].bytes, "Audio_Channel_" + std::to_string(s))) << s;
    EXPECT_FALSE(Contains(rec.calls[2 * s + 1].bytes, "Audio_Channel_" + std::to_string((s + 1) % 3))) << s;
  }
  const Picture end = SequenceEnd();
  ASSERT_EQ(w->WriteFrame(Frame(&end, {})), 0);
  EXPECT_EQ(rec.calls.size(), 6u);  // nothing for it
  ASSERT_EQ(w->WriteFrame(Frame(&media.pictures[0], {})), 0);
  ASSERT_EQ(rec.calls.size(), 8u);
  EXPECT_EQ(Op(rec.calls[6]), "0/0 open");
  EXPECT_EQ(Op(rec.calls[7]), "0/0 write");
  // A frame with nothing changes nothing.
  ASSERT_EQ(w->WriteFrame(Frame(nullptr, {})), 0);
  EXPECT_EQ(rec.calls.size(), 8u);
}

TEST(SmoothStreamingMemWriter, OnlyAnAddressNamingARegistrationOpens) {
  Recorder rec;
  Recorder other;
  char unregistered[64];
  std::snprintf(unregistered, sizeof(unregistered), "ByteWriterCallback1://0x%X,0x1", other.number + 1000);
  const std::string good = rec.Address();
  const std::string context = good.substr(good.find(','));
  const std::string hexNumber = good.substr(0, good.find(','));
  struct Case {
    std::string address;
    int result;
  } cases[] = {
      {good, 0},
      {unregistered, -1},
      {hexNumber + ",0x1", -1},              // another context than the registration's
      {other.Address(), 0},
      {hexNumber + ", " + context.substr(1), -1},  // a space
      {"ByteWriterCallback1://" + std::to_string(rec.number) + context, -1},  // no 0x
      {good + ",0x1", -1},                   // a third number
      {"ByteWriterCallback1://0x1A2B,0xff", -1},  // a function address is no registration
      {"", -1},
  };
  for (const Case& c : cases) {
    auto w = MakeWriter();
    EXPECT_EQ(w->Open(c.address), c.result) << c.address;
  }
  // After the registration goes, its address names nothing.
  const std::string gone = [] {
    Recorder r;
    return r.Address();
  }();
  EXPECT_EQ(MakeWriter()->Open(gone), -1);
}

TEST(SmoothStreamingMemWriter, ACallbackRefusingTheFirstHeaderFailsInitialize) {
  MuxerLogCapture log;
  Recorder rec;
  rec.failWriteNumber = 0;
  auto w = MakeWriter();
  ASSERT_EQ(w->Open(rec.Address()), 0);
  EXPECT_EQ(w->Initialize(Init(3, true, 4)), -1);
  EXPECT_NE(log.Text().find(" Failed to write audio data init header : "), std::string::npos) << log.Text();
  ASSERT_EQ(rec.calls.size(), 2u);  // the second stream was never opened
}

TEST(SmoothStreamingMemWriter, AnUnopenedOutputAnswersFalse) {
  MemCallbackWriter unopened;
  const std::uint8_t byte = 0;
  EXPECT_FALSE(unopened.Write(&byte, 1, 0, 0));
  EXPECT_FALSE(unopened.Close());
}

// Audio only: samples past the streams are ignored with a log, a CRC-carrying
// ADTS header is taken off whole, and closing finishes the audio streams
// without touching video.
TEST(SmoothStreamingMemWriter, AudioOnlyStreamsCloseWithoutVideoAndExtraSamplesAreIgnored) {
  TempDir dir;
  const Media media = MakeMedia(dir, 1);
  MuxerLogCapture log;
  Recorder rec;
  auto w = MakeWriter();
  ASSERT_EQ(w->Open(rec.Address()), 0);
  ASSERT_EQ(w->Initialize(Init(3, true, 2)), 0);
  // The same frame with a CRC: protection_absent cleared, two bytes after the header.
  Bytes crc = media.aac[1];
  crc[1] &= 0xFE;
  crc.insert(crc.begin() + 7, {0xAB, 0xCD});
  const std::size_t length = crc.size();
  crc[3] = static_cast<std::uint8_t>((crc[3] & 0xFC) | ((length >> 11) & 0x03));
  crc[4] = static_cast<std::uint8_t>(length >> 3);
  crc[5] = static_cast<std::uint8_t>((crc[5] & 0x1F) | ((length & 0x07) << 5));
  ASSERT_EQ(w->WriteFrame(Frame(nullptr, {&media.aac[0], &media.aac[5]})), 0);
  ASSERT_EQ(w->WriteFrame(Frame(nullptr, {&crc})), 0);
  ASSERT_EQ(w->WriteFrame(Frame(nullptr, {&media.aac[2]})), 0);
  EXPECT_NE(log.Text().find("ignored"), std::string::npos) << log.Text();
  w->CloseWriter();
  for (const Call& c : rec.calls) EXPECT_EQ(c.kind, 1u) << Op(c);
  std::vector<std::string> ops;
  for (const Call& c : rec.calls) ops.push_back(Op(c));
  EXPECT_EQ(ops, (std::vector<std::string>{"1/0 open", "1/0 write", "1/0 write", "1/0 write", "1/0 close"}));
  const auto sizes = Lines(Probe(dir, "a.isma", rec.Joined(1, 0), "-select_streams a:0 -show_entries packet=size"));
  EXPECT_EQ(sizes, (std::vector<std::string>{std::to_string(media.aac[0].size() - 7), std::to_string(media.aac[1].size() - 7),
                                             std::to_string(media.aac[2].size() - 7)}));
}

}  // namespace
