// Transfers to H.264 encoder profiles: a 1080i ProRes file with two channels
// of sound encoded by enc_h264 (installed in the data root's plug-ins) into
// an MP4 with its movie header first, a BD transport stream, the intra
// presets' own writers (QuickTime, Avid OP-Atom) and a Smooth Streaming
// publishing point (iispp_sim).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "zokservices/muxersmooth/tests/IisSimFixture.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 25;

std::string H264Profile(const std::string& name, const std::string& ext, const std::string& cfg,
                        const std::string& folder = "C:\\e2e\\out\\") {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"" + folder + "\" filename=\"" + name +
         "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_h264.dll</DllName>"
         "<Extension>" + ext + "</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

void MakeProResMov(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=1000:d=" + d +
                      " -t " + d + " -timecode " + timecode + " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le "
                      "-flags +ildct -c:a pcm_s24le -ac 2 -f mov '" + file.string() + "'");
}

std::string Probe(const fs::path& file, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffprobe", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(file.string());
  const auto r = testsupport::RunCommand(argv);
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out = r.out.substr(0, r.out.find("\n\n"));
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

// VIDEO holds every frame of the source in H.264 at SIZE ("width,height");
// AUDIO its stereo sound in AAC, as long as the source.
void ExpectH264WithAac(const fs::path& video, const fs::path& audio, const std::string& size) {
  EXPECT_EQ(Probe(video, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
            "h264," + size + "," + std::to_string(kFrames));
  EXPECT_EQ(Probe(audio, {"-select_streams", "a:0", "-show_entries", "stream=codec_name,channels", "-of", "csv=p=0"}),
            "aac,2");
  const double duration = std::stod(Probe(audio, {"-show_entries", "format=duration", "-of", "csv=p=0"}));
  EXPECT_NEAR(duration, kFrames / 25.0, 0.07);
}

class H264EncodeCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_H264, program.Root() / "plugins" / "enc_h264.so");
    // The transport-stream writers load the kit multiplexer from the same folder.
    fs::copy_file(QVN_MC_MUX_MP2, program.Root() / "plugins" / "mc_mux_mp2.so");
  }
};

TEST_F(H264EncodeCase, Mp4AndBdTransportStreamFromA1080iFile) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const std::string main = "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval>";
  const struct {
    const char* name;
    const char* ext;
    const char* tags;
    const char* format;
  } cases[] = {
      {"main", ".mp4", "<FType>MP4</FType><MoovFirst>1</MoovFirst>", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"bd", ".m2ts", "<FType>AVCHD</FType>", "mpegts"},
      {"glue", ".ts", "<FType>TS</FType>", "mpegts"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                          {Dest{H264Profile(k.name, k.ext, main + k.tags)}}));
    ASSERT_TRUE(job.Done()) << Report();
    const fs::path out = program.Mapped("C:\\e2e\\out") / (std::string(k.name) + k.ext);
    ASSERT_TRUE(fs::exists(out)) << Report();
    EXPECT_EQ(Probe(out, {"-show_entries", "format=format_name", "-of", "default=nw=1:nk=1"}), k.format);
    ExpectH264WithAac(out, out, "1920,1080");
  }
}

// The AVC-Intra 100 preset through its own writers: 10-bit 4:2:2 intra
// pictures with PCM sound, in one QuickTime movie or in Avid OP-Atom files
// (one per track, named after the destination); the XAVC Intra 100 preset
// to OP1a.
TEST_F(H264EncodeCase, AvcIntra100OwnWriters) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const struct {
    const char* name;
    const char* ext;
    const char* preset;
    const char* type;
    const char* video;
    const char* audio;
  } cases[] = {{"intra", ".mov", "H264_INTRA_CLASS_100", "QT", "intra.mov", "intra.mov"},
               {"avid", ".mxf", "H264_INTRA_CLASS_100", "MXFOPAtomAvid", "avid_V01.mxf", "avid_A02.mxf"},
               {"xavc", ".mxf", "H264_XAVC_INTRA_CLASS_100", "MXFOP1aSonyXAVC", "xavc.mxf", "xavc.mxf"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    const auto job = Run(TransferEnvelope(
        NextId(), Source::File(Windows(source)),
        {Dest{H264Profile(k.name, k.ext,
                          std::string("<VPreset>") + k.preset + "</VPreset><FType>" + k.type + "</FType>")}}));
    ASSERT_TRUE(job.Done()) << Report();
    const fs::path folder = program.Mapped("C:\\e2e\\out");
    const fs::path out = folder / k.video;
    ASSERT_TRUE(fs::exists(out)) << Report();
    EXPECT_EQ(Probe(out, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,profile,width,height,pix_fmt,nb_read_frames", "-of", "csv=p=0"}),
              "h264,High 4:2:2 Intra,1920,1080,yuv422p10le," + std::to_string(kFrames));
    const std::string audio =
        Probe(folder / k.audio, {"-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0"});
    EXPECT_EQ(audio.rfind("pcm_", 0), 0u) << audio;
  }
}

// Long-GOP presets to Avid OP-Atom (the Avid proxy; Main with B pictures):
// the toolkit writer in an amthost beside the program writes the H.264
// pictures and one MPEG-1 Layer II file a channel, named after the
// destination.
TEST_F(H264EncodeCase, LongGopToOpAtomThroughTheToolkit) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const struct {
    const char* name;
    const char* preset;
    const char* size;
  } cases[] = {{"proxy", "<VPreset>H264_AVID_PROXY</VPreset>", "480,270"},
               {"main", "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval>",
                "1920,1080"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto job = Run(TransferEnvelope(
        NextId(), Source::File(Windows(source)),
        {Dest{H264Profile(k.name, ".mxf",
                          std::string(k.preset) + "<FType>MXFOPAtomAvid</FType><APreset>MPA</APreset><Stereo>0</Stereo>")}}));
    ASSERT_TRUE(job.Done()) << Report();
    const fs::path folder = program.Mapped("C:\\e2e\\out");
    const std::string stem = k.name;
    const fs::path video = folder / (stem + "_V01.mxf");
    ASSERT_TRUE(fs::exists(video)) << Report();
    EXPECT_EQ(Probe(video, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0"}),
              "h264," + std::string(k.size) + "," + std::to_string(kFrames));
    const auto info = testsupport::RunShell("mediainfo --Inform='Video;%Format%' '" + video.string() + "'");
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')), "AVC");
    // Display order: the pictures decode as the same stream read bare does.
    const fs::path bare = folder / (stem + ".h264");
    ASSERT_TRUE(testsupport::RunShell("ffmpeg -nostdin -v error -y -i '" + video.string() + "' -c copy -f h264 '" +
                                      bare.string() + "'")
                    .Ok());
    EXPECT_EQ(testsupport::DecodedVideoMd5s(video.string()), testsupport::DecodedVideoMd5s(bare.string(), "h264"));
    for (const std::string a : {"_A01.mxf", "_A02.mxf"}) {
      const fs::path sound = folder / (stem + a);
      EXPECT_EQ(Probe(sound, {"-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate,channels",
                              "-of", "csv=p=0"}),
                "mp2,48000,1")
          << a;
      const double duration = std::stod(Probe(sound, {"-show_entries", "format=duration", "-of", "csv=p=0"}));
      EXPECT_NEAR(duration, kFrames / 25.0, 0.1) << a;
    }
  }
}

std::string Listing(const fs::path& folder) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename().string() + " ";
  return names;
}

// An HLS destination: segments cut at the first I picture after each second;
// the event playlist lists every segment once, the durations adding up to the
// source's.
TEST_F(H264EncodeCase, HlsSegmentsAndEventPlaylist) {
  constexpr int kLong = 75;
  const fs::path source = Fixture("src3s.mov", MakeProResMov, kLong);
  const std::string tags = "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval>"
                           "<FType>HLS</FType><HlsSegmentDurationSeconds>1</HlsSegmentDurationSeconds>";
  const auto job =
      Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{H264Profile("show", ".m3u8", tags)}}));
  ASSERT_TRUE(job.Done()) << Report();
  const fs::path folder = program.Mapped("C:\\e2e\\out");
  const fs::path playlist = folder / "show.m3u8";
  ASSERT_TRUE(fs::exists(playlist)) << Report();
  std::ifstream in(playlist);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "#EXTM3U");
  EXPECT_EQ(lines.back(), "#EXT-X-ENDLIST");
  double total = 0;
  int frames = 0;
  std::vector<std::string> segments;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("#EXTINF:", 0) != 0) continue;
    const double duration = std::stod(lines[i].substr(8));
    const std::string name = lines[i + 1];
    SCOPED_TRACE(name);
    segments.push_back(name);
    total += duration;
    const fs::path segment = folder / name;
    ASSERT_TRUE(fs::exists(segment)) << Listing(folder);
    EXPECT_EQ(Probe(segment, {"-select_streams", "v:0", "-show_entries", "frame=pict_type", "-read_intervals", "%+#1",
                              "-of", "csv=p=0"}),
              "I");
    const int n = std::stoi(Probe(segment, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                            "stream=nb_read_frames", "-of", "csv=p=0"}));
    EXPECT_NEAR(duration, n / 25.0, 0.001);
    frames += n;
  }
  ASSERT_GE(segments.size(), 2u);
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) EXPECT_EQ(segments[i], "show" + std::to_string(i) + ".ts");
  EXPECT_EQ(frames, kLong);
  EXPECT_NEAR(total, kLong / 25.0, 0.04);
  EXPECT_TRUE(fs::exists(folder / "show.live.m3u8"));
}

// A Smooth Streaming destination: the encoder publishes to the point named by
// the destination's address (credentials, port, point, stream name).
Dest SmoothStreamingDest(const ssw::test::IisSim& sim, const std::string& login) {
  const std::string point = "http://" + login + "@127.0.0.1:" + std::to_string(sim.Port()) + "/live/pp.isml/";
  return Dest{H264Profile("Streams(Feed)", "",
                          "<VPreset>H264_MAIN</VPreset><VRate>2048000</VRate><VKeyFrameInterval>12</VKeyFrameInterval>"
                          "<FType>SmoothStreaming</FType>",
                          point)};
}

// What a point received from one publishing job: a state probe and an empty
// pre-connect POST on the point, then one chunked POST per stream whose
// de-chunked body is a fragmented MP4 of every frame (SIZE: "width,height").
void ExpectPublished(const ssw::test::IisSim& sim, const fs::path& folder, const std::string& size) {
  const auto pre = sim.PostsTo("/live/pp.isml");
  ASSERT_EQ(pre.size(), 1u) << sim.Log();
  EXPECT_EQ(pre[0].wire, "0\r\n\r\n");
  EXPECT_NE(sim.Log().find("GET /live/pp.isml/State state"), std::string::npos) << sim.Log();
  const auto video = sim.PostsTo("/live/pp.isml/Streams(Feed_video_2048000)");
  const auto audio = sim.PostsTo("/live/pp.isml/Streams(Feed_audio_0)");
  ASSERT_EQ(video.size(), 1u) << sim.Log();
  ASSERT_EQ(audio.size(), 1u) << sim.Log();
  EXPECT_NE(video[0].head.find("Authorization: Basic "), std::string::npos);
  EXPECT_NE(video[0].head.find("Transfer-Encoding: chunked"), std::string::npos) << video[0].head;

  const fs::path v = folder / "video.ismv";
  const fs::path a = folder / "audio.isma";
  testsupport::WriteFile(v, video[0].body);
  testsupport::WriteFile(a, audio[0].body);
  ExpectH264WithAac(v, a, size);
}

TEST_F(H264EncodeCase, SmoothStreamingToAPublishingPoint) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  ssw::test::IisSim sim({"--user", "feed", "--password", "s3cret"});
  const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {SmoothStreamingDest(sim, "feed:s3cret")}));
  ASSERT_TRUE(job.Done()) << Report() << sim.Log();
  EXPECT_EQ(job.statusCode, 0) << job.line;
  ExpectPublished(sim, program.Scratch().Path(), "1920,1080");
  // The point's password reaches neither the log nor the status file.
  EXPECT_EQ(program.LogText().find("s3cret"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(program.StatusCsv()).find("s3cret"), std::string::npos);
}

// A point that is in error, or refuses the streams at their end, fails the job.
TEST_F(H264EncodeCase, SmoothStreamingRefusedByThePointFailsTheJob) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool posted;  // the streams were sent before the refusal
  } cases[] = {{"point in error", {"--state", "Error"}, false},
               {"streams refused at their end", {"--end-status", "401"}, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ssw::test::IisSim sim(k.args);
    const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {SmoothStreamingDest(sim, "feed:pw")}));
    EXPECT_FALSE(job.Done()) << Report() << sim.Log();
    EXPECT_NE(job.statusCode, 0) << job.line;
    bool refusedAtTheEnd = false;
    for (const auto& post : sim.PostsTo("/live/pp.isml/Streams(Feed_audio_0)")) refusedAtTheEnd |= post.body.size() > 1000;
    EXPECT_EQ(refusedAtTheEnd, k.posted) << sim.Log();
    EXPECT_EQ(sim.AnsweredWith("401"), k.posted) << sim.Log();
  }
}

// The memory writer (type 10) hands its bytes to a callback registered in
// the process: a request can name no such callback. A callback address is
// refused with the request, a folder fails the job, and nothing is written.
TEST_F(H264EncodeCase, MemorySmoothStreamingNamesNoCallbackOfTheProgram) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const std::string cfg = "<VPreset>H264_MAIN</VPreset><FType>MemSmoothStreaming</FType>";
  const SoapReply refused = program.PostJob(TransferEnvelope(
      NextId(), Source::File(Windows(source)), {Dest{H264Profile("feed", ".ismv", cfg, "ByteWriterCallback1://0x1,0x0/")}}));
  EXPECT_TRUE(refused.IsFault()) << refused.body;
  EXPECT_NE(refused.body.find("Invalid request value"), std::string::npos) << refused.body;

  const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{H264Profile("feed", ".ismv", cfg)}}));
  EXPECT_FALSE(job.Done()) << Report();
  EXPECT_EQ(job.statusCode, 4020) << job.line;  // "Write failed"
  EXPECT_TRUE(FilesIn("C:\\e2e\\out\\").empty()) << Report();
}

// IMX 50 in MXF with four channels of sound, the first a tone.
void MakeD10Mxf(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x608:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=1000:d=" + d +
                      " -f lavfi -i anullsrc=r=48000:cl=mono -t " + d + " -timecode " + timecode +
                      " -filter_complex '[1:a][2:a][2:a][2:a]amerge=inputs=4[a]' -map 0:v -map '[a]' " +
                      D10Video() + "-c:a pcm_s16le -f mxf_d10 '" + file.string() + "'");
}

// XDCAM HD 50: long-GOP MPEG-2 4:2:2 1080i in MXF OP1a, two mono channels.
void MakeXdcamHdMxf(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=1000:d=" + d +
                      " -t " + d + " -timecode " + timecode + " -filter_complex '[1:a]asplit=2[a][b]' -map 0:v "
                      "-map '[a]' -map '[b]' -c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 -b:v 50M -minrate 50M "
                      "-maxrate 50M -bufsize 17825792 -flags +ildct+ilme -top 1 -c:a pcm_s24le -ac 1 -f mxf '" +
                      file.string() + "'");
}

// Clips of the Ovx server (written there by a copy of a file) as the source
// of an MP4 destination.
class H264ServerClipEncode : public H264EncodeCase {
 protected:
  OvxServer server{program.Scratch().Path()};
};

// IMX loses the 32 lines of its frame above the picture; the XDCAM HD clip,
// labelled as such on the server, has its GOPs decoded back into every picture.
TEST_F(H264ServerClipEncode, Mp4FromImxAndXdcamHdClips) {
  const struct {
    const char* file;
    void (*make)(const fs::path&, int, const std::string&);
    const char* location;
    const char* size;
  } cases[] = {{"imx.mxf", MakeD10Mxf, "111A", "720,576"}, {"xdcamhd.mxf", MakeXdcamHdMxf, "112A", "1920,1080"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file);
    const fs::path source = Fixture(k.file, k.make, kFrames);
    ASSERT_TRUE(
        Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), k.location)})).Done())
        << Report();
    const std::string name = std::string("clip") + k.location;
    const auto job = Run(TransferEnvelope(
        NextId(), Source::Clip(server.Ref(), k.location),
        {Dest{H264Profile(name, ".mp4", "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><FType>MP4</FType>")}}));
    ASSERT_TRUE(job.Done()) << Report();
    EXPECT_EQ(job.statusCode, 0) << job.line;
    const fs::path out = program.Mapped("C:\\e2e\\out") / (name + ".mp4");
    ASSERT_TRUE(fs::exists(out)) << Report();
    ExpectH264WithAac(out, out, k.size);
  }
}

// An IMX clip of the server published to a point.
TEST_F(H264ServerClipEncode, SmoothStreamingOfAServerClip) {
  const fs::path source = Fixture("imx.mxf", MakeD10Mxf, kFrames);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  ssw::test::IisSim sim;
  const auto job = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), {SmoothStreamingDest(sim, "feed:pw")}));
  ASSERT_TRUE(job.Done()) << Report() << sim.Log();
  ExpectPublished(sim, program.Scratch().Path(), "720,576");
}

// AVC-Intra and XAVC-Intra destinations that are server clips: the clip on
// the server holds every picture, from the source's timecode, and its table
// names the class and scan, so that the program's clip reader gives it back.
TEST_F(H264ServerClipEncode, AvcIntraAndXavcServerClipsReadBack) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const struct {
    const char* preset;
    const char* location;
    const char* type;   // VIDEOCOMPRESSIONTYPE, 1080i
    const char* video;  // ffprobe of the clip given back
  } cases[] = {
      {"H264_INTRA_CLASS_100", "113A", "10", "High 4:2:2 Intra,1920,1080,yuv422p10le"},
      {"H264_XAVC_INTRA_CLASS_100", "114A", "14", "High 4:2:2 Intra,1920,1080,yuv422p10le"},
      {"H264_XAVC_INTRA_CLASS_50", "115A", "16", "High 10 Intra,1440,1080,yuv420p10le"},
  };
  const auto decoded = [](const fs::path& file) {
    const auto r = testsupport::RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-f",
                                            "framemd5", "-"});
    EXPECT_TRUE(r.Ok()) << r.err;
    std::vector<std::string> sums;  // the last field of each frame line
    std::size_t at = 0;
    while (at < r.out.size()) {
      const std::size_t end = std::min(r.out.find('\n', at), r.out.size());
      const std::string line = r.out.substr(at, end - at);
      if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
      at = end + 1;
    }
    return sums;
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.preset);
    const std::string preset = std::string("<VPreset>") + k.preset + "</VPreset>";
    const auto written = Run(TransferEnvelope(
        NextId(), Source::File(Windows(source)),
        {ThroughProfile(Dest::Clip(server.Ref(), k.location),
                        "<Profile><VrkEncoder><DllName>enc_h264.dll</DllName><ChannelsOut>0 1</ChannelsOut>"
                        "<VrkEncoderCfg>" + preset + "</VrkEncoderCfg></VrkEncoder></Profile>")}));
    ASSERT_TRUE(written.Done()) << Report();
    EXPECT_EQ(written.statusCode, 0) << written.line;
    const ServerClip clip = ReadServerClip(server, std::string("/Seq/000") + k.location);
    EXPECT_EQ(clip.fields, 2 * kFrames) << clip.table;
    EXPECT_EQ(clip.in, 1800000) << "10:00:00:00 in fields";
    // The pictures' IDR slices; a picture's first slice begins at macroblock 0.
    int pictures = 0;
    const std::string& e = clip.essence;
    for (std::size_t i = 0; i + 4 < e.size(); ++i)
      if (e[i] == 0 && e[i + 1] == 0 && e[i + 2] == 1 && (e[i + 3] & 0x1F) == 5 &&
          (static_cast<unsigned char>(e[i + 4]) & 0x80))
        ++pictures;
    EXPECT_EQ(pictures, kFrames);
    EXPECT_EQ(XmlValue(clip.table, "VIDEOCOMPRESSIONTYPE"), k.type);

    // Given back as an OP1a file of the same pictures. The encoder is
    // deterministic, so the same profile written to a movie beside it decodes
    // to the same pictures.
    const std::string name = std::string("back") + k.location;
    const auto back = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), k.location),
                                           {Dest::File("C:\\e2e\\back\\", "MXF_OP1A_SMPTE", name)}));
    ASSERT_TRUE(back.Done()) << Report();
    EXPECT_EQ(back.statusCode, 0) << back.line;
    const fs::path mxf = program.Mapped("C:\\e2e\\back") / (name + ".mxf");
    ASSERT_TRUE(fs::exists(mxf)) << Report();
    EXPECT_EQ(Probe(mxf, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,profile,width,height,pix_fmt,nb_read_frames", "-of", "csv=p=0"}),
              std::string("h264,") + k.video + "," + std::to_string(kFrames));
    const std::string direct = std::string("direct") + k.location;
    const auto movie = Run(TransferEnvelope(
        NextId(), Source::File(Windows(source)), {Dest{H264Profile(direct, ".mov", preset + "<FType>QT</FType>")}}));
    ASSERT_TRUE(movie.Done()) << Report();
    const fs::path mov = program.Mapped("C:\\e2e\\out") / (direct + ".mov");
    ASSERT_TRUE(fs::exists(mov)) << Report();
    const std::vector<std::string> encoded = decoded(mov);
    EXPECT_EQ(encoded.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(decoded(mxf), encoded);
  }
}

}  // namespace
}  // namespace qvn::e2e
