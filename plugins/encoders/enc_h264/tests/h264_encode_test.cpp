#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formathandlers/decoders/H264Decoder.h"
#include "ftp/tests/OvxSimPeer.h"
#include "platform/codec/kit/KitEncoders.h"
#include "platform/plugin/Plugin.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "plugins/encoders/enc_h264/H264Encoder.h"
#include "plugins/encoders/enc_h264/tests/H264TestReports.h"
#include "vrktranscoder/encoder/tests/EncoderTestSupport.h"
#include "writers/avid/AvidOPAtomWriterAMT.h"
#include "zokservices/muxersmooth/tests/SmoothTestSupport.h"

using qvn::testsupport::TempDir;

namespace {

constexpr std::uint32_t kYUY2 = 0x32595559u;

// Moving colour bars with a 1 kHz tone on every channel (channel c at c/16 of full scale).
struct Source {
  int width, height;
  std::vector<std::uint8_t> picture;
  std::vector<std::vector<float>> audio;
  std::vector<float*> pointers;
  Source(int w, int h, int channels)
      : width(w), height(h), picture(std::size_t(w) * h * 2), audio(std::size_t(channels), std::vector<float>(1920)) {
    for (auto& a : audio) pointers.push_back(a.data());
  }
  void Make(int index, int samples) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &picture[(std::size_t(y) * width + x) * 2];
        p[0] = static_cast<std::uint8_t>(16 + ((x + 4 * index) / 64 * 29 + y / 8) % 220);
        p[1] = static_cast<std::uint8_t>(x % 2 ? 64 + (x / 240) * 16 : 192 - (x / 240) * 16);
      }
    for (std::size_t c = 0; c < audio.size(); ++c)
      for (int i = 0; i < samples; ++i)
        audio[c][std::size_t(i)] = static_cast<float>((static_cast<double>(c) + 1) / 16 *
                                                      std::sin(2 * M_PI * 1000 * (index * samples + i) / 48000.0));
  }
};

using Reports = H264TestReports;

std::string Probe(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffprobe", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  const auto r = qvn::testsupport::RunCommand(argv);
  EXPECT_TRUE(r.Ok()) << r.err;
  // A transport stream lists its streams again under its program.
  std::string out = r.out.substr(0, r.out.find("\n\n"));
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class H264EncodeTest : public ::testing::Test {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }

  // Pushes `frames` 1080i25 frames through the plug-in into `name`; the first failing result, else Close's.
  int Encode(const std::string& name, const std::string& tags, int frames, int channels = 2, int startFields = 0) {
    CMMETranscoderModule m;
    EXPECT_EQ(m.LoadEncoder("enc_h264.dll", "", nullptr, 0), 0);
    m.SetReportHandler(&reports);
    const std::string target = name.rfind("ftp://", 0) == 0 ? name : dir.FileString(name);
    EXPECT_EQ(m.Config(target.c_str(), ("<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>").c_str()), 0);
    EXPECT_EQ(m.Initialize(3, startFields, frames * 2, 3, channels), 0);
    Source s(1920, 1080, channels);
    int rc = 0;
    for (int i = 0; i < frames && rc == 0; ++i) {
      const int samples = VrkEncoder::CVrkEncoder::AudioSamplesPerFrame(3, i);
      s.Make(i, samples);
      rc = m.PushRawFrame(s.picture.data(), 1920, 1080, 2, kYUY2, channels ? s.pointers.data() : nullptr, samples,
                          channels);
    }
    const int closed = m.Close();
    std::string error;
    m.GetLastErrorMsg(&error);
    lastError = error;
    for (const auto& [code, text] : reports.errors) lastError += "\n" + std::to_string(code) + " " + text;
    return rc != 0 ? rc : closed;
  }

  // As Encode, on the encoder itself: the glue's writers load the kit
  // multiplexer from this process's plug-in folder.
  int EncodeDirect(const std::string& name, const std::string& tags, int frames, int startFields = 0) {
    VrkEncoder::CH264Encoder e;
    e.SetReportHandler(&reports);
    const std::string target = dir.FileString(name);
    EXPECT_EQ(e.Config(target.c_str(), ("<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>").c_str()), 0);
    EXPECT_EQ(e.Init(3, startFields, frames * 2, 3, 2), 0);
    Source s(1920, 1080, 2);
    int rc = 0;
    for (int i = 0; i < frames && rc == 0; ++i) {
      const int samples = VrkEncoder::CVrkEncoder::AudioSamplesPerFrame(3, i);
      s.Make(i, samples);
      rc = e.AddFrame(s.picture.data(), 1920, 1080, 2, kYUY2, s.pointers.data(), samples, 2);
    }
    const int closed = e.Close(0);
    lastError.clear();
    for (const auto& [code, text] : reports.errors) lastError += "\n" + std::to_string(code) + " " + text;
    return rc != 0 ? rc : closed;
  }

  InstallationRoot install_{"qvn-h264-root-"};
  TempDir dir{"qvn-h264-"};
  Reports reports;
  std::string lastError;
};

constexpr const char* kMain = "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval>";

}  // namespace

TEST_F(H264EncodeTest, ContainerTargets) {
  struct Case {
    const char* name;
    const char* tags;
    const char* format;  // format_name of ffprobe
    const char* audio;   // codec of the first audio stream
    bool fragmented = false;
  } cases[] = {
      {"main.mp4", "<FType>MP4</FType>", "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
      {"qt.mp4", "<FType>MP4_COMP_QT</FType><MoovFirst>1</MoovFirst>", "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
      {"phone.3gp", "<FType>3GP</FType>", "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
      // MP4 names every MPEG-1 audio layer by one object type, which the reader takes for layer III.
      {"layer2.mp4", "<FType>MP4</FType><APreset>MPA</APreset>", "mov,mp4,m4a,3gp,3g2,mj2", "mp3"},
      {"piff.ismv", "<FType>MP4_PIFF</FType>", "mov,mp4,m4a,3gp,3g2,mj2", "aac", true},
      {"bd.m2ts", "<FType>BD</FType>", "mpegts", "aac"},
      {"avchd.m2ts", "<FType>AVCHD</FType>", "mpegts", "aac"},
      {"xavc.mxf", "<FType>MXFOP1aSonyXAVC</FType><APreset>PCM</APreset>", "mxf", "pcm_s24le"},
  };
  constexpr int kFrames = 25;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(Encode(k.name, std::string(kMain) + k.tags, kFrames), 0) << lastError;
    const std::string path = dir.FileString(k.name);
    EXPECT_EQ(Probe(path, {"-show_entries", "format=format_name", "-of", "default=nw=1:nk=1"}), k.format);
    EXPECT_EQ(Probe(path, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
              "h264,1920,1080," + std::to_string(kFrames));
    EXPECT_EQ(Probe(path, {"-select_streams", "a:0", "-show_entries", "stream=codec_name,channels", "-of", "csv=p=0"}),
              std::string(k.audio) + ",2");
    const double duration = std::stod(Probe(path, {"-show_entries", "format=duration", "-of", "csv=p=0"}));
    // One frame, plus the last audio unit; fragments keep no edit list, so
    // there the two pictures of reordering delay are added.
    EXPECT_NEAR(duration, kFrames / 25.0, k.fragmented ? 0.04 + 0.03 + 0.08 : 0.04 + 0.03);
  }
  // The movie header goes in front only when asked for.
  const std::string plain = Bytes(dir.FileString("main.mp4")), front = Bytes(dir.FileString("qt.mp4"));
  EXPECT_GT(plain.find("moov"), plain.find("mdat"));
  EXPECT_LT(front.find("moov"), front.find("mdat"));
  // The MXF target carries the start timecode (10:00:00:00 in fields).
  ASSERT_EQ(Encode("tc.mxf", std::string(kMain) + "<FType>MXFOP1aSonyXAVC</FType><APreset>PCM</APreset>", 3, 2,
                   10 * 3600 * 50),
            0);
  EXPECT_EQ(Probe(dir.FileString("tc.mxf"), {"-show_entries", "format_tags=timecode", "-of", "default=nw=1:nk=1"}),
            "10:00:00:00");
  // BD time stamps: 192-byte packets, each with the sync byte after its 4-byte stamp.
  const std::string bd = Bytes(dir.FileString("bd.m2ts"));
  ASSERT_EQ(bd.size() % 192, 0u);
  EXPECT_EQ(bd[4], 0x47);
  EXPECT_EQ(bd[192 + 4], 0x47);
}

// An MXF target goes through the data writers (VrkWriter, on by default): a
// name of two folders ("a/*b/") gives the same whole file in each, its header
// partition completed at the end; with VrkWriter 0 it is one plain file.
TEST_F(H264EncodeTest, MxfTargetGoesThroughTheDataWriters) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.FileString("a")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.FileString("b")));
  const std::string tags = std::string(kMain) + "<FType>MXFOP1aSonyXAVC</FType><APreset>PCM</APreset>";
  ASSERT_EQ(Encode("a/*" + dir.FileString("b") + "/two.mxf", tags, 6), 0) << lastError;
  const std::string closedComplete("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x02\x04\x00", 16);
  std::string first;
  for (const char* folder : {"a", "b"}) {
    SCOPED_TRACE(folder);
    const std::string path = dir.FileString(folder) + "/two.mxf";
    EXPECT_EQ(Probe(path, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
              "h264,1920,1080,6");
    const std::string bytes = Bytes(path);
    EXPECT_EQ(bytes.compare(0, 16, closedComplete), 0);
    if (first.empty()) first = bytes;
    else EXPECT_TRUE(bytes == first) << "the two copies differ";
  }
  EXPECT_NE(Encode("a/*" + dir.FileString("b") + "/plain.mxf", tags + "<VrkWriter>0</VrkWriter>", 2), 0);
  ASSERT_EQ(Encode("plain.mxf", tags + "<VrkWriter>0</VrkWriter>", 6), 0) << lastError;
  EXPECT_EQ(Bytes(dir.FileString("plain.mxf")).compare(0, 16, closedComplete), 0);
}

// Over FTP (Debian's vsftpd) the MXF is made locally and stored whole through
// the program's FTP writer, its header completed.
TEST_F(H264EncodeTest, MxfTargetOverFtpArrivesCompleted) {
  qvn::testpeers::VsftpdPeer server{dir.Path() / "ftp"};
  const std::string tags = std::string(kMain) + "<FType>MXFOP1aSonyXAVC</FType><APreset>PCM</APreset>";
  ASSERT_EQ(Encode("ftp://anonymous:guest@" + server.Address() + "/data/up.mxf", tags, 6), 0) << lastError;
  const std::string path = (server.Root() / "data" / "up.mxf").string();
  EXPECT_EQ(Probe(path, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                         "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
            "h264,1920,1080,6");
  EXPECT_EQ(Bytes(path).compare(0, 16, std::string("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x02\x04\x00", 16)), 0);
}

// An MP4 on an FTP server (Debian's vsftpd), with its movie header at the end
// or in front: made locally, stored whole.
TEST_F(H264EncodeTest, Mp4TargetOverFtpArrivesWhole) {
  qvn::testpeers::VsftpdPeer server{dir.Path() / "ftp"};
  for (const char* front : {"0", "1"}) {
    SCOPED_TRACE(front);
    const std::string name = std::string("up") + front + ".mp4";
    const std::string tags = std::string(kMain) + "<FType>MP4</FType><MoovFirst>" + front + "</MoovFirst>";
    ASSERT_EQ(Encode("ftp://anonymous:guest@" + server.Address() + "/data/" + name, tags, 6), 0) << lastError;
    const std::string path = (server.Root() / "data" / name).string();
    EXPECT_EQ(Probe(path, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
              "h264,1920,1080,6");
    const std::string bytes = Bytes(path);
    EXPECT_EQ(bytes.find("moov") < bytes.find("mdat"), std::string(front) == "1");
  }
}

TEST_F(H264EncodeTest, RawTargetHoldsOnlyTheElementaryStream) {
  ASSERT_EQ(Encode("video.h264", std::string(kMain) + "<FType>RAW</FType>", 12), 0) << lastError;
  const std::string path = dir.FileString("video.h264");
  const std::string bytes = Bytes(path);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\0\1", 4));
  EXPECT_EQ(Probe(path, {"-f", "h264", "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames", "-of",
                         "csv=p=0"}),
            "h264,12");
}

TEST_F(H264EncodeTest, AudioStreamsFollowTheChannelCount) {
  const struct {
    int channels;
    const char* layout;  // channels of each audio stream
  } cases[] = {{6, "2\n2\n2"}, {5, "2\n2\n1"}, {1, "1"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.channels);
    const std::string name = "ch" + std::to_string(k.channels) + ".mp4";
    ASSERT_EQ(Encode(name, std::string(kMain) + "<Stereo>1</Stereo>", 5, k.channels), 0);
    EXPECT_EQ(Probe(dir.FileString(name), {"-select_streams", "a", "-show_entries", "stream=channels", "-of", "csv=p=0"}),
              k.layout);
  }
}

TEST_F(H264EncodeTest, AudioRateIsTheNearestTableEntry) {
  const struct {
    const char* rate;
    int kbps;
  } cases[] = {{"100000", 96}, {"104000", 112}, {"2000000", 128}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rate);
    VrkEncoder::CH264Encoder e;
    const std::string target = dir.FileString("rate.mp4");
    ASSERT_EQ(e.Config(target.c_str(),
                       (std::string("<VrkEncoderCfg>") + kMain + "<ARate>" + k.rate + "</ARate></VrkEncoderCfg>").c_str()),
              0);
    ASSERT_EQ(e.Init(3, 0, 10, 3, 2), 0);
    ASSERT_EQ(e.InitFrameFormat(2, 1920, 1080, 1), 0);
    EXPECT_EQ(e.AudioBitRate(), k.kbps * 1000);
    EXPECT_EQ(e.Close(0), 0);
  }
}

TEST_F(H264EncodeTest, StartFailuresNameTheirCause) {
  // MPEG audio moves a QuickTime target to the glue, which has no QuickTime writer.
  EXPECT_EQ(Encode("a.mov", std::string(kMain) + "<FType>QT</FType><APreset>MPA</APreset>", 1), -1);
  EXPECT_TRUE(reports.Has(16, "VrkMuxer() - failed to create writer, path:" + dir.FileString("a.mov")));
  EXPECT_TRUE(reports.Has(4, "VrkMuxer() - failed to init writer"));

  // Long-GOP pictures to Avid OP-Atom need the toolkit writer, whose server
  // (amthost beside the running program) is not beside this test.
  reports.errors.clear();
  EXPECT_EQ(Encode("lg.mxf", std::string(kMain) + "<FType>MXFOPAtomAvid</FType>", 1), -1);
  EXPECT_TRUE(reports.Has(4050, "The Avid toolkit OP-Atom writer cannot start its server (CreateProcess() failed: No "
                                "such file or directory)"));
  EXPECT_TRUE(reports.Has(16, "VrkMuxer() - failed to create writer, path:" + dir.FileString("lg.mxf")));

  reports.errors.clear();
  EXPECT_EQ(Encode("a.mp4", std::string(kMain) + "<AudioFormat>HEAAC</AudioFormat>", 1), -1);
  EXPECT_TRUE(reports.Has(6, "H264Encoder: InitAudio() - Check AAC Settings FAILED!"));
  VrkEncoder::CH264Encoder he;
  const std::string target = dir.FileString("he.mp4");
  ASSERT_EQ(he.Config(target.c_str(), "<VrkEncoderCfg><AudioFormat>HEAAC</AudioFormat></VrkEncoderCfg>"), 0);
  ASSERT_EQ(he.Init(3, 0, 10, 3, 2), 0);
  EXPECT_EQ(he.InitFrameFormat(2, 1920, 1080, 1), 113);  // the audio step

  reports.errors.clear();
  EXPECT_EQ(Encode("missing/a.mp4", kMain, 1), -1);
  EXPECT_TRUE(reports.Has(11, "H264Encoder: InitMux() -  FAILED to create Output Mux Stream"));

  reports.errors.clear();
  EXPECT_EQ(Encode("a.mxf", std::string(kMain) + "<FType>P2</FType><APreset>PCM</APreset>", 1), -1);
  EXPECT_TRUE(reports.Has(14, "Specified file format is only currently supported with H264_INTRA_CLASS_50"));
}

TEST_F(H264EncodeTest, FailedStartStaysFailedUntilTheNextConfig) {
  Reports errors;
  VrkEncoder::CH264Encoder e;
  e.SetReportHandler(&errors);
  const std::string target = dir.FileString("f.mov");
  ASSERT_EQ(e.Config(target.c_str(), (std::string("<VrkEncoderCfg>") + kMain +
                                      "<FType>QT</FType><APreset>MPA</APreset></VrkEncoderCfg>")
                                         .c_str()),
            0);
  ASSERT_EQ(e.Init(3, 0, 10, 3, 2), 0);
  Source s(1920, 1080, 2);
  s.Make(0, 1920);
  EXPECT_EQ(e.AddFrame(s.picture.data(), 1920, 1080, 2, kYUY2, s.pointers.data(), 1920, 2), 112);
  const std::size_t reported = errors.errors.size();
  EXPECT_EQ(e.AddFrame(s.picture.data(), 1920, 1080, 2, kYUY2, s.pointers.data(), 1920, 2), 112);
  EXPECT_EQ(errors.errors.size(), reported);  // no second start
  const std::string good = dir.FileString("f.mp4");
  ASSERT_EQ(e.Config(good.c_str(), (std::string("<VrkEncoderCfg>") + kMain + "</VrkEncoderCfg>").c_str()), 0);
  ASSERT_EQ(e.Init(3, 0, 10, 3, 2), 0);
  EXPECT_EQ(e.AddFrame(s.picture.data(), 1920, 1080, 2, kYUY2, s.pointers.data(), 1920, 2), 0);
  EXPECT_EQ(e.Close(0), 0);
}

namespace {

// A clock that moves only when slept on.
struct TestClock : VrkEncoder::IPaceClock {
  std::int64_t now = 1000;
  std::vector<std::int64_t> deadlines;
  std::int64_t NowNs() override { return now; }
  void SleepUntilNs(std::int64_t deadline) override {
    deadlines.push_back(deadline);
    now = std::max(now, deadline);
  }
};

}  // namespace

TEST_F(H264EncodeTest, RealTimeEncodingKeepsTheFramePeriod) {
  auto clock = std::make_shared<TestClock>();
  VrkEncoder::CH264Encoder e;
  e.SetPaceClock(clock);
  const std::string target = dir.FileString("rt.mp4");
  ASSERT_EQ(e.Config(target.c_str(), "<VrkEncoderCfg><RealTimeEncode>1</RealTimeEncode></VrkEncoderCfg>"), 0);
  ASSERT_EQ(e.Init(3, 0, 500, 3, 0), 0);
  Source s(352, 288, 0);
  s.Make(0, 0);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(e.AddFrame(s.picture.data(), 352, 288, 2, kYUY2, nullptr, 0, 0), 0);
  ASSERT_EQ(clock->deadlines.size(), 250u);
  for (std::size_t i = 1; i < clock->deadlines.size(); ++i)
    EXPECT_EQ(clock->deadlines[i] - clock->deadlines[i - 1], 40000000) << i;
  EXPECT_GE(clock->now - 1000, std::int64_t{250} * 40000000);
  EXPECT_EQ(e.Close(0), 0);
}

namespace {

using Statuses = H264TestReports;

}  // namespace

// The glue route: a Smooth Streaming memory target gets the stream; an appended
// target that cannot open hears of it on its own handler, with every status.
TEST_F(H264EncodeTest, SmoothStreamingTargetWithAFailingAppendedTarget) {
  ssw::test::Recorder recorder;
  Statuses main, appended;
  VrkEncoder::CH264Encoder e;
  e.SetReportHandler(&main);
  ASSERT_EQ(e.Config(recorder.Address().c_str(),
                     "<VrkEncoderCfg><VPreset>H264_MAIN</VPreset><VKeyFrameInterval>10</VKeyFrameInterval>"
                     "<FType>MemSmoothStreaming</FType></VrkEncoderCfg>"),
            0);
  const std::string nowhere = "ByteWriterCallback1://0x0,0x0";
  ASSERT_EQ(e.AppendTarget(nowhere.c_str(), &appended), 0);
  ASSERT_EQ(e.Init(3, 0, 60, 3, 2), 0);
  Source s(352, 288, 2);
  for (int i = 0; i < 30; ++i) {
    s.Make(i, 1920);
    ASSERT_EQ(e.AddFrame(s.picture.data(), 352, 288, 2, kYUY2, s.pointers.data(), 1920, 2), 0) << i;
  }
  EXPECT_EQ(e.IdrInterval(), 10);
  EXPECT_EQ(e.Close(1), 0);
  EXPECT_TRUE(appended.Has(118, "H264encoder: VrkMuxer() - Writer failed to open!"));
  EXPECT_TRUE(appended.Has(118, "VrkMuxer() - failed to init writer, path:" + nowhere));
  EXPECT_TRUE(main.errors.empty());
  for (const auto* h : {&main, &appended}) {
    EXPECT_NE(std::find(h->keys.begin(), h->keys.end(), 24), h->keys.end());  // bit rate
    EXPECT_NE(std::find(h->keys.begin(), h->keys.end(), 25), h->keys.end());  // frames at close
  }
  EXPECT_FALSE(recorder.Joined(0, 0).empty());  // the video stream's fragments
  EXPECT_FALSE(recorder.Joined(1, 0).empty());  // the first audio stream's
}

// A transport stream with the UDP switch: every byte of the file also goes,
// in order, to the configured address.
TEST_F(H264EncodeTest, TransportStreamIsMirroredOverUdp) {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sock, 0);
  int buffer = 16 << 20;
  setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t length = sizeof addr;
  ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  ASSERT_EQ(Encode("udp.m2ts",
                   "<VPreset>H264_MAIN</VPreset><VRate>2000000</VRate><FType>BD</FType><UDPStreamDestIP>127.0.0.1"
                   "</UDPStreamDestIP><UDPStreamDestPort>" + port + "</UDPStreamDestPort>",
                   5),
            0)
      << lastError;
  std::string received;
  char datagram[65536];
  for (;;) {
    const ssize_t n = recv(sock, datagram, sizeof datagram, MSG_DONTWAIT);
    if (n <= 0) break;
    EXPECT_LE(n, 1316);
    received.append(datagram, static_cast<std::size_t>(n));
  }
  close(sock);
  const std::string file = Bytes(dir.FileString("udp.m2ts"));
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(received, file);
}

namespace {

std::vector<long long> SortedVideoPts(const std::string& path) {
  std::vector<long long> pts;
  const auto r = qvn::testsupport::RunCommand(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts", "-of", "csv=p=0", path});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != ",") pts.push_back(std::stoll(line));
  std::sort(pts.begin(), pts.end());
  return pts;
}

// Segment names and EXTINF durations of a playlist, in order.
std::vector<std::pair<std::string, double>> PlaylistEntries(const std::string& path) {
  std::vector<std::pair<std::string, double>> entries;
  std::ifstream in(path);
  double duration = -1;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("#EXTINF:", 0) == 0) duration = std::stod(line.substr(8));
    else if (!line.empty() && line[0] != '#' && duration >= 0) entries.emplace_back(line, duration), duration = -1;
  }
  return entries;
}

}  // namespace

// The glue's own writers: transport stream and Dkr OP1a.
TEST_F(H264EncodeTest, GlueWriterTargets) {
  const struct {
    const char* name;
    const char* tags;
    const char* format;
    const char* audio;  // the first audio stream; MXF has no AAC label the reader knows
  } cases[] = {
      {"glue.ts", "<FType>TS</FType>", "mpegts", "aac,2"},
      {"dkr.mxf", "<FType>MXFOP1aDkr100</FType>", "mxf", "2"},
  };
  constexpr int kFrames = 25;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(EncodeDirect(k.name, std::string(kMain) + k.tags, kFrames, 10 * 3600 * 50), 0) << lastError;
    const std::string path = dir.FileString(k.name);
    EXPECT_EQ(Probe(path, {"-show_entries", "format=format_name", "-of", "default=nw=1:nk=1"}), k.format);
    EXPECT_EQ(Probe(path, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
              "h264,1920,1080," + std::to_string(kFrames));
    EXPECT_EQ(Probe(path, {"-select_streams", "a", "-show_entries",
                           std::string("stream=") + (k.format == std::string("mxf") ? "channels" : "codec_name,channels"),
                           "-of", "csv=p=0"}),
              k.audio);
  }
  // The transport stream's pictures are stamped one frame (3600 at 90 kHz) apart.
  const auto pts = SortedVideoPts(dir.FileString("glue.ts"));
  ASSERT_EQ(pts.size(), static_cast<std::size_t>(kFrames));
  for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_EQ(pts[i] - pts[i - 1], 3600) << i;
  // The OP1a file carries the start timecode.
  EXPECT_EQ(Probe(dir.FileString("dkr.mxf"), {"-show_entries", "format_tags=timecode", "-of", "default=nw=1:nk=1"}),
            "10:00:00:00");
}

// HLS: segments begin at I pictures and last at least the segment duration
// (but the last); the event playlist lists them all with their durations.
TEST_F(H264EncodeTest, HlsSegmentsAndPlaylists) {
  constexpr int kFrames = 60;
  ASSERT_EQ(EncodeDirect("live show.m3u8", std::string(kMain) + "<FType>HLS</FType><HlsSegmentDurationSeconds>1"
                                                          "</HlsSegmentDurationSeconds>",
                   kFrames),
            0)
      << lastError;
  const auto entries = PlaylistEntries(dir.FileString("live show.m3u8"));
  ASSERT_GE(entries.size(), 2u);
  double total = 0;
  int frames = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].first);
    EXPECT_EQ(entries[i].first.find(' '), std::string::npos);
    const std::string segment = dir.FileString(entries[i].first);
    if (i + 1 < entries.size()) {
      EXPECT_GE(entries[i].second, 1.0);
    }
    total += entries[i].second;
    EXPECT_EQ(Probe(segment, {"-select_streams", "v:0", "-show_entries", "frame=key_frame,pict_type", "-read_intervals",
                              "%+#1", "-of", "csv=p=0"}),
              "1,I");
    const std::string count = Probe(segment, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                              "stream=nb_read_frames", "-of", "csv=p=0"});
    frames += std::stoi(count);
    EXPECT_NEAR(entries[i].second, std::stoi(count) / 25.0, 0.001);
  }
  EXPECT_EQ(frames, kFrames);
  EXPECT_NEAR(total, kFrames / 25.0, 0.04);
  EXPECT_TRUE(std::filesystem::exists(dir.FileString("live show.live.m3u8")));
}

// Appended targets each get their own writer of the glue's type; a failing
// one leaves the others writing.
TEST_F(H264EncodeTest, AppendedTransportStreamTargets) {
  Statuses main, second, broken;
  VrkEncoder::CH264Encoder e;
  e.SetReportHandler(&main);
  const std::string first = dir.FileString("first.ts"), copy = dir.FileString("second.ts"),
                    nowhere = dir.FileString("missing/third.ts");
  ASSERT_EQ(e.Config(first.c_str(), (std::string("<VrkEncoderCfg>") + kMain + "<FType>TS</FType></VrkEncoderCfg>").c_str()),
            0);
  ASSERT_EQ(e.AppendTarget(copy.c_str(), &second), 0);
  ASSERT_EQ(e.AppendTarget(nowhere.c_str(), &broken), 0);
  ASSERT_EQ(e.Init(3, 0, 40, 3, 2), 0);
  Source s(352, 288, 2);
  constexpr int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) {
    s.Make(i, 1920);
    ASSERT_EQ(e.AddFrame(s.picture.data(), 352, 288, 2, kYUY2, s.pointers.data(), 1920, 2), 0) << i;
  }
  EXPECT_EQ(e.Close(0), 0);
  EXPECT_TRUE(main.errors.empty());
  EXPECT_TRUE(second.errors.empty());
  EXPECT_TRUE(broken.Has(4, "VrkMuxer() - failed to init writer, path:" + nowhere));
  for (const auto& path : {first, copy}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Probe(path, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
              "h264,352,288," + std::to_string(kFrames));
  }
  EXPECT_EQ(Bytes(first), Bytes(copy));
}

// An MP4 target takes no appended targets: a TS and an HLS target appended
// to it are refused, reach no writer and hear no reports; the MP4 is whole.
TEST_F(H264EncodeTest, Mp4WithAppendedTransportStreamAndHlsTargets) {
  Statuses main, ts, hls;
  VrkEncoder::CH264Encoder e;
  e.SetReportHandler(&main);
  const std::string mp4 = dir.FileString("main.mp4"), tsPath = dir.FileString("more.ts"),
                    hlsPath = dir.FileString("more.m3u8");
  ASSERT_EQ(e.Config(mp4.c_str(), (std::string("<VrkEncoderCfg>") + kMain + "<FType>MP4</FType></VrkEncoderCfg>").c_str()),
            0);
  EXPECT_EQ(e.AppendTarget(tsPath.c_str(), &ts), -2);
  EXPECT_EQ(e.AppendTarget(hlsPath.c_str(), &hls), -2);
  ASSERT_EQ(e.Init(3, 10 * 3600 * 50, 40, 3, 2), 0);
  Source s(352, 288, 2);
  constexpr int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) {
    s.Make(i, 1920);
    ASSERT_EQ(e.AddFrame(s.picture.data(), 352, 288, 2, kYUY2, s.pointers.data(), 1920, 2), 0) << i;
  }
  EXPECT_EQ(e.Close(0), 0);
  EXPECT_TRUE(main.errors.empty());
  EXPECT_TRUE(ts.errors.empty() && ts.keys.empty());
  EXPECT_TRUE(hls.errors.empty() && hls.keys.empty());
  EXPECT_FALSE(main.keys.empty());
  EXPECT_FALSE(std::filesystem::exists(tsPath));
  EXPECT_FALSE(std::filesystem::exists(hlsPath));
  EXPECT_EQ(Probe(mp4, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
            "h264,352,288," + std::to_string(kFrames));
  // Only the main target's folder was written to.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);
}

// The AVC-Intra presets code 10-bit intra pictures of their class (1080i:
// class 100 full width 4:2:2, class 50 at 1440 4:2:0).
TEST_F(H264EncodeTest, AvcIntraPresets) {
  const struct {
    const char* name;
    const char* tags;
    const char* video;  // ffprobe: profile, width, pixel format
  } cases[] = {
      {"ai100.mxf", "<VPreset>H264_INTRA_CLASS_100</VPreset><FType>MXFOP1aSonyXAVC</FType>",
       "High 4:2:2 Intra,1920,yuv422p10le"},
      {"ai50.h264", "<VPreset>H264_INTRA_CLASS_50</VPreset><FType>RAW</FType>", "High 10 Intra,1440,yuv420p10le"},
      // The XAVC Intra classes, to OP1a.
      {"xavc100.mxf", "<VPreset>H264_XAVC_INTRA_CLASS_100</VPreset><FType>MXFOP1aSonyXAVC</FType>",
       "High 4:2:2 Intra,1920,yuv422p10le"},
      {"xavc50.mxf", "<VPreset>H264_XAVC_INTRA_CLASS_50</VPreset><FType>MXFOP1aSonyXAVC</FType>",
       "High 10 Intra,1440,yuv420p10le"},
  };
  if (!qvn::platform::codec::kit::AvcTenBitAvailable(true) || !qvn::platform::codec::kit::AvcTenBitAvailable(false))
    GTEST_SKIP() << "the installed libx264 codes no 10-bit pictures, which the AVC-Intra classes need";
  constexpr int kFrames = 4;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(Encode(k.name, k.tags, kFrames), 0) << lastError;
    const std::string path = dir.FileString(k.name);
    const bool raw = std::string(k.name).ends_with(".h264");
    auto probe = [&](std::vector<std::string> args) {
      if (raw) args.insert(args.begin(), {"-f", "h264"});
      return Probe(path, args);
    };
    EXPECT_EQ(probe({"-select_streams", "v:0", "-show_entries", "stream=profile,pix_fmt,width", "-of", "csv=p=0"}),
              k.video);
    EXPECT_EQ(probe({"-select_streams", "v:0", "-show_entries", "stream=codec_name,height", "-of", "csv=p=0"}),
              "h264,1080");
    if (!raw) {
      EXPECT_EQ(probe({"-show_entries", "format=format_name", "-of", "csv=p=0"}), "mxf");
    }
    EXPECT_EQ(probe({"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                     "csv=p=0"}),
              std::to_string(kFrames));
    // Every picture is a key picture.
    EXPECT_EQ(probe({"-select_streams", "v:0", "-skip_frame", "nokey", "-count_frames", "-show_entries",
                     "stream=nb_read_frames", "-of", "csv=p=0"}),
              std::to_string(kFrames));
  }
  // Intra presets carry PCM sound.
  EXPECT_EQ(Probe(dir.FileString("ai100.mxf"),
                  {"-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0"}),
            "pcm_s24le");
}

// The AVC-Intra presets' own writers take each coded picture with its sound.
TEST_F(H264EncodeTest, AvcIntraOwnWriters) {
  const struct {
    const char* name;
    const char* tags;
    const char* format;  // ffprobe's format name
    const char* video;   // the picture file, when not the target
    const char* audio;   // the first sound file, when not the picture file
  } cases[] = {
      {"ai100.mov", "<VPreset>H264_INTRA_CLASS_100</VPreset><FType>QT</FType>", "mov,mp4,m4a,3gp,3g2,mj2", "", ""},
      {"ai50.mxf", "<VPreset>H264_INTRA_CLASS_50</VPreset><FType>MXFOP1a</FType>", "mxf", "", ""},
      {"0001AB.MXF", "<VPreset>H264_INTRA_CLASS_100</VPreset><FType>P2</FType>", "mxf", "CONTENTS/VIDEO/0001AB.MXF",
       "CONTENTS/AUDIO/0001AB00.MXF"},
      {"atom.mxf", "<VPreset>H264_INTRA_CLASS_100</VPreset><FType>MXFOPAtomAvid</FType>", "mxf", "atom_V01.mxf",
       "atom_A02.mxf"},
  };
  constexpr int kFrames = 4;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(Encode(k.name, k.tags, kFrames), 0) << lastError;
    const std::string path = dir.FileString(*k.video ? k.video : k.name);
    EXPECT_EQ(Probe(path, {"-show_entries", "format=format_name", "-of", "default=nw=1:nk=1"}), k.format);
    EXPECT_EQ(Probe(path, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,nb_read_frames", "-of", "csv=p=0"}),
              "h264," + std::to_string(kFrames));
    const std::string sound = *k.audio ? dir.FileString(k.audio) : path;
    EXPECT_EQ(Probe(sound, {"-select_streams", "a", "-show_entries", "stream=codec_name", "-of", "csv=p=0"}).rfind("pcm_", 0),
              0u);
  }
  // The P2 clip's icon is its first picture, not the black one the card starts with.
  const std::string icon = dir.FileString("CONTENTS/ICON/0001AB.bmp");
  EXPECT_EQ(Probe(icon, {"-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0"}), "bmp,80,60");
  const std::string pixels = Bytes(icon).substr(54);
  EXPECT_EQ(pixels.size(), 80u * 60 * 3);
  EXPECT_NE(pixels.find_first_not_of('\0'), std::string::npos) << "a black icon";
  // The maker's block MXF, which the reader does not know: every class 100
  // picture (about 570 kB) is in it.
  ASSERT_EQ(Encode("ai.mxf", "<VPreset>H264_INTRA_CLASS_100</VPreset><FType>Vrk</FType>", kFrames), 0) << lastError;
  EXPECT_GE(std::filesystem::file_size(dir.FileString("ai.mxf")), std::uintmax_t{kFrames} * 560000);
}

// Long-GOP presets to Avid OP-Atom go through the toolkit writer (a real
// amthost here): one picture file of H.264 that plays in the encoder's
// display order, one MPEG-1 Layer II file a channel.
TEST_F(H264EncodeTest, LongGopPresetsToAvidOpAtomThroughTheToolkit) {
  qvn::testsupport::ScopedEnv root{"QUORVANE_ROOT", dir.MakeDir("root").string()};
  qvn::testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.MakeDir("run").string()};
  const std::string usual = CAvidOPAtomWriterAMT::ServerProgram();
  CAvidOPAtomWriterAMT::SetServerProgram(QVN_AMTHOST);
  struct Restore {
    std::string program;
    ~Restore() { CAvidOPAtomWriterAMT::SetServerProgram(program); }
  } restore{usual};
  const struct {
    const char* name;
    const char* tags;
    const char* size;
  } cases[] = {
      {"proxy", "<VPreset>H264_AVID_PROXY</VPreset>", "480,270"},
      {"main", "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval>",
       "1920,1080"},
  };
  constexpr int kFrames = 25;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    reports.errors.clear();
    reports.texts.clear();
    ASSERT_EQ(EncodeDirect(std::string(k.name) + ".mxf",
                           std::string(k.tags) + "<FType>MXFOPAtomAvid</FType><APreset>MPA</APreset><Stereo>0</Stereo>",
                           kFrames),
              0)
        << lastError;
    const std::string video = dir.FileString(std::string(k.name) + "_V01.mxf");
    EXPECT_EQ(Probe(video, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
              std::string("h264,") + k.size + "," + std::to_string(kFrames));
    // The same pictures read as a bare stream come out in the decoder's own order.
    const std::string bare = dir.FileString(std::string(k.name) + ".h264");
    ASSERT_TRUE(qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y -i '" + video + "' -c copy -f h264 '" + bare + "'").Ok());
    const auto decoded = [](const std::string& path, const char* format) {
      const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -v error " + std::string(format) + " -i '" + path +
                                                "' -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6");
      EXPECT_TRUE(r.Ok()) << r.err;
      return r.out;
    };
    EXPECT_EQ(decoded(video, ""), decoded(bare, "-f h264"));
    for (const char* a : {"_A01.mxf", "_A02.mxf"})
      EXPECT_EQ(Probe(dir.FileString(std::string(k.name) + a),
                      {"-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                       "csv=p=0"}),
                "mp2,48000,1")
          << a;
    // The final check-in counts the sound in samples (1152 a Layer II frame).
    std::string checkIn;
    for (const std::string& t : reports.texts)
      if (t.find("<WrittenAudioSamples>") != std::string::npos) checkIn = t;
    const size_t at = checkIn.find("<WrittenAudioSamples>");
    ASSERT_NE(at, std::string::npos);
    const long samples = std::stol(checkIn.substr(at + std::strlen("<WrittenAudioSamples>")));
    EXPECT_EQ(samples % 1152, 0);
    EXPECT_NEAR(static_cast<double>(samples), kFrames * 1920.0, 2 * 1152.0);
  }
  // AAC sound has no place in these files: the toolkit refuses it and the
  // encode fails rather than label AAC as Layer II.
  reports.errors.clear();
  reports.texts.clear();
  EXPECT_NE(EncodeDirect("aac.mxf", "<VPreset>H264_AVID_PROXY</VPreset><FType>MXFOPAtomAvid</FType><Stereo>0</Stereo>",
                         kFrames),
            0);
  EXPECT_TRUE(reports.Reported("AvidOPAtomWriterAMT can't write frame")) << lastError;
}

// Compressed AVC-Intra frames go to the own writer as they are; their size
// tells the picture size.
TEST_F(H264EncodeTest, CompressedAvcIntraFramesThroughTheOwnWriter) {
  constexpr int kFrames = 3;
  ASSERT_EQ(Encode("coded.h264", "<VPreset>H264_INTRA_CLASS_100</VPreset><FType>RAW</FType>", kFrames, 0), 0)
      << lastError;
  const std::string coded = Bytes(dir.FileString("coded.h264"));
  ASSERT_EQ(coded.size() % kFrames, 0u);  // the class fixes every picture's size
  const std::size_t each = coded.size() / kFrames;
  VrkEncoder::CH264Encoder e;
  e.SetReportHandler(&reports);
  const std::string target = dir.FileString("rewrapped.mov");
  ASSERT_EQ(e.Config(target.c_str(), "<VrkEncoderCfg><VPreset>H264_INTRA_CLASS_100</VPreset><FType>QT</FType>"
                                      "</VrkEncoderCfg>"),
            0);
  ASSERT_EQ(e.Init(3, 0, kFrames * 2, 3, 2), 0);
  Source s(16, 16, 2);
  s.Make(0, 1920);
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(e.WriteFrame(reinterpret_cast<const std::uint8_t*>(coded.data()) + each * i, static_cast<int>(each),
                           s.pointers.data(), 1920, 2),
              0)
        << lastError << i;
  EXPECT_EQ(e.WriteFrame(nullptr, 0, nullptr, 0, 2), 117);
  EXPECT_EQ(e.Close(0), 0);
  EXPECT_EQ(Probe(target, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,profile,width,height,nb_read_frames", "-of", "csv=p=0"}),
            "h264,High 4:2:2 Intra,1920,1080," + std::to_string(kFrames));
}

namespace {

// The picture timecodes that the header parse reads from each access unit
// (split at its delimiter) of an Annex B stream, in stream order: "invalid"
// for a unit without one, "!" when the parse fails.
std::vector<std::string> StreamTimecodes(const std::string& bytes) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 4 < bytes.size(); ++i)
    if (bytes.compare(i, 3, std::string("\0\0\1", 3)) == 0 && (bytes[i + 3] & 0x1F) == 9)
      starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
  starts.push_back(bytes.size());
  std::vector<std::string> out;
  CH264Decoder decoder;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    zok::h264_header_struct header;
    const auto* unit = reinterpret_cast<const std::uint8_t*>(bytes.data()) + starts[k];
    if (decoder.AnalyseHeader(unit, static_cast<std::uint32_t>(starts[k + 1] - starts[k]), header) != 0)
      out.emplace_back("!");
    else
      out.emplace_back(header.timecode.ToString(CTimeCode::FMT_HMSF));
  }
  return out;
}

}  // namespace

// With a start timecode, every picture's timecode is in its picture timing
// (except the BD profile, which leaves it out), the AVC-Intra classes' too;
// decoders still take the stream.
TEST_F(H264EncodeTest, PictureTimecodesInThePictureTiming) {
  constexpr int kFrames = 12;
  constexpr int kTenHours = 10 * 3600 * 50;  // fields of 10:00:00:00 at 25i
  const std::string intra100 = "<VPreset>H264_INTRA_CLASS_100</VPreset>";
  const std::string xavc100 = "<VPreset>H264_XAVC_INTRA_CLASS_100</VPreset>";
  const struct {
    const char* name;
    const char* type;
    int startFields;
    bool embedded;
    std::string preset;
  } cases[] = {
      {"from10h.h264", "RAW", kTenHours, true, kMain},
      {"from2s.ts", "TS", 2 * 50, true, kMain},
      {"bd.m2ts", "BD", kTenHours, false, kMain},
      {"intra.h264", "RAW", kTenHours, true, intra100},
      {"xavc.h264", "RAW", kTenHours + 50, true, xavc100},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string tags = k.preset + "<FType>" + k.type + "</FType>";
    // The glue's writers (TS) load the kit multiplexer from this process's plug-in folder.
    const bool glue = std::string(k.type) == "TS";
    ASSERT_EQ(glue ? EncodeDirect(k.name, tags, kFrames, k.startFields) : Encode(k.name, tags, kFrames, 2, k.startFields),
              0)
        << lastError;
    std::string path = dir.FileString(k.name);
    if (!std::string(k.name).ends_with(".h264")) {
      const std::string es = path + ".h264";
      const auto r = qvn::testsupport::RunCommand(
          {"ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:v:0", "-c", "copy", "-f", "h264", es});
      ASSERT_TRUE(r.Ok()) << r.err;
      path = es;
    }
    std::vector<std::string> got = StreamTimecodes(Bytes(path));
    ASSERT_EQ(got.size(), std::size_t(kFrames));
    std::vector<std::string> want;
    for (int i = 0; i < kFrames; ++i)
      want.push_back(k.embedded ? CTimeCode(static_cast<unsigned>(k.startFields + 2 * i), VrkTbx::VS_PAL, -1)
                                      .ToString(CTimeCode::FMT_HMSF)
                                : "invalid");
    // Stream order is decode order: the first picture is the IDR picture.
    EXPECT_EQ(got.front(), want.front());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(Probe(path, {"-f", "h264", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0"}),
              std::to_string(kFrames));
    // The decoder's own reading of the first picture's timing.
    EXPECT_EQ(Probe(path, {"-f", "h264", "-read_intervals", "%+#1", "-show_entries", "frame_tags=timecode", "-of",
                           "csv=p=0"}),
              k.embedded ? want.front() : "");
  }
}

// An AVC-Intra 100 server clip: written over FTP to the server, whose clip
// file then holds every coded picture (each starts with its parameter sets).
TEST_F(H264EncodeTest, AvcIntraServerClipOverFtp) {
  if (!qvn::platform::codec::kit::AvcTenBitAvailable(true))
    GTEST_SKIP() << "the installed libx264 codes no 10-bit pictures, which the AVC-Intra classes need";
  ovxtest::OvxSim sim;
  constexpr int kFrames = 4;
  const std::string target = "ftp://" + sim.Server() + "/Seq/000333A.CLP";
  ASSERT_EQ(Encode(target, "<VPreset>H264_INTRA_CLASS_100</VPreset>", kFrames), 0) << lastError;
  const std::string clip = ovxtest::LastStoredClip(sim);
  ASSERT_FALSE(clip.empty());
  const std::string data = ovxtest::ReadSeqClip(sim, clip);
  // The pictures' IDR slices are stored (the class implies the parameter
  // sets); a picture's first slice begins at macroblock 0.
  int pictures = 0, slices = 0;
  for (std::size_t i = 0; i + 4 < data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || (data[i + 3] & 0x1F) != 5) continue;
    ++slices;
    if (static_cast<std::uint8_t>(data[i + 4]) & 0x80) ++pictures;  // first_mb_in_slice ue(v) 0
  }
  EXPECT_EQ(pictures, kFrames) << clip;
  EXPECT_EQ(slices % kFrames, 0) << slices;
}

// Profiles and levels as configured, and the speed level in libx264's option
// string; a profile libx264 cannot code fails the start with the check error.
TEST_F(H264EncodeTest, ProfileLevelAndSpeedReachTheStream) {
  struct Case {
    const char* tags;
    const char* stream;   // ffprobe: profile, pixel format
    const char* level;    // null: libx264's choice
    const char* options;  // in libx264's option string; null: not looked at
  };
  const Case cases[] = {
      {"<VPreset>H264_MAIN</VPreset>", "Main,yuv420p", nullptr, " subme=2 "},
      {"<VPreset>H264_HIGH</VPreset>", "High,yuv420p", nullptr, nullptr},
      {"<VPreset>H264_MAIN</VPreset><VProfile>H264PROFILE_HIGH</VProfile><VLevel>41</VLevel>", "High,yuv420p", "41",
       nullptr},
      {"<VPreset>H264_HIGH</VPreset><VProfile>H264PROFILE_MAIN</VProfile><VLevel>42</VLevel>", "Main,yuv420p", "42",
       nullptr},
      {"<VPreset>H264_MAIN</VPreset><VProfile>H264PROFILE_HIGH_10</VProfile><VLevel>50</VLevel>",
       "High 10,yuv420p10le", "50", nullptr},
      {"<VPreset>H264_MAIN</VPreset><VProfile>H264PROFILE_HIGH_422</VProfile><VLevel>41</VLevel>",
       "High 4:2:2,yuv422p", "41", nullptr},
      {"<VPreset>H264_MAIN</VPreset><OnLinePerf>0</OnLinePerf>", "Main,yuv420p", nullptr, " subme=0 "},
      {"<VPreset>H264_MAIN</VPreset><OnLinePerf>15</OnLinePerf>", "Main,yuv420p", nullptr, " subme=10 "},
  };
  int n = 0;
  for (const Case& k : cases) {
    const std::string name = "p" + std::to_string(n++) + ".h264";
    ASSERT_EQ(Encode(name, std::string(k.tags) + "<VRate>8000000</VRate><FType>RAW</FType>", 4), 0)
        << k.tags << lastError;
    const std::string path = dir.FileString(name);
    EXPECT_EQ(Probe(path, {"-f", "h264", "-show_entries", "stream=profile,pix_fmt", "-of", "csv=p=0"}), k.stream)
        << k.tags;
    if (k.level) {
      EXPECT_EQ(Probe(path, {"-f", "h264", "-show_entries", "stream=level", "-of", "csv=p=0"}), k.level) << k.tags;
    }
    if (k.options) {
      const std::string bytes = Bytes(path);
      const size_t at = bytes.find("options: ");
      ASSERT_NE(at, std::string::npos) << k.tags;
      EXPECT_NE(bytes.substr(at, bytes.find('\0', at) - at).find(k.options), std::string::npos) << k.tags;
    }
  }
  EXPECT_NE(Encode("ext.h264", "<VPreset>H264_MAIN</VPreset><VProfile>H264PROFILE_EXTENDED</VProfile><FType>RAW</FType>", 2),
            0);
  EXPECT_NE(lastError.find("Check H264 Settings FAILED"), std::string::npos) << lastError;
}
