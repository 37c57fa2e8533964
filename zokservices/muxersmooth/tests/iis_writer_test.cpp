// The publishing-point writer against iispp_sim.

#include "zokservices/muxersmooth/SmoothStreamingIISWriter.h"
#include "zokservices/muxersmooth/tests/IisSimFixture.h"
#include "zokservices/muxersmooth/tests/SmoothTestSupport.h"

#include "toolbox/crypto/Protector.h"
#include "sim/testpeers/tinyproxy_peer.h"


#include <sstream>
#include <utility>

namespace {

using namespace ssw::test;
using qvn::testsupport::TempDir;

struct Reports : VrkCommon::IReportHandler {
  std::vector<std::string> errors;
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    if (level == VrkCommon::kError) errors.push_back(text + "|" + std::to_string(code));
  }
};

WriterInit Init(int channels) {
  WriterInit w;
  w.videoSystem = 3;
  w.progressive = true;
  w.audioChannels = channels;
  w.stereo = true;
  w.width = 320;
  w.height = 240;
  w.bitRate = 800000;
  return w;
}

std::string Target(const IisSim& sim, const std::string& password = "s3cret") {
  return "http://feed:" + password + "@127.0.0.1:" + std::to_string(sim.Port()) + "/live/pp.isml/Streams(Feed)";
}

std::string ProbeCount(const TempDir& dir, const std::string& name, const std::string& bytes, const char* kind) {
  const std::string path = dir.FileString(name);
  qvn::testsupport::WriteFile(path, bytes);
  const auto r = qvn::testsupport::RunShell(std::string("ffprobe -v error -count_frames -select_streams ") + kind +
                                            ":0 -show_entries stream=nb_read_frames -of csv=p=0 " + path);
  EXPECT_TRUE(r.Ok()) << r.err;
  EXPECT_EQ(r.err, "") << name;
  return r.out;
}

// Feeds the pictures up to FRAMES, from where the last run stopped, with one
// stereo AAC frame per audio stream at its pace.
struct Feed {
  int failedFrames = 0;
  std::size_t slots = 0;
  std::size_t pictures = 0;
  void Run(SmoothStreamingWriter& w, const Media& m, std::size_t frames, std::size_t streams) {
    for (std::size_t& n = pictures; n < frames; ++n) {
      while (slots * 1024.0 / 48000.0 < (n + 1) / 25.0) {
        std::vector<const Bytes*> audio(streams, &m.aac[slots]);
        if (w.WriteFrame(Frame(nullptr, audio)) != 0) ++failedFrames;
        ++slots;
      }
      if (w.WriteFrame(Frame(&m.pictures[n], {})) != 0) ++failedFrames;
    }
  }
};

TEST(SmoothStreamingIISWriter, TargetAddressesAreCheckedAndStrippedOfCredentials) {
  // Open probes the target: nothing must answer there.
  const qvn::testpeers::ClosedLoopbackPort closed;
  const std::uint16_t free = closed.Port();
  const std::string p = std::to_string(free);
  struct Case {
    std::string address;
    int result;
    std::uint16_t port;
    std::string output;
  } cases[] = {
      {"http://u:pw@127.0.0.1:" + p + "/pp.isml/Streams(Feed)", 0, free, "http://127.0.0.1/pp.isml/Streams(Feed)"},
      {"http://u:pw@127.0.0.1:" + p + "/a/b/pp.isml/x/Streams(Feed)", 0, free, "http://127.0.0.1/a/b/pp.isml/x/Streams(Feed)"},
      {"http://u:@127.0.0.1:" + p + "/pp.isml/Streams()", 0, free, "http://127.0.0.1/pp.isml/Streams()"},
      {"https://u:pw@127.0.0.1:" + p + "/pp.isml/Streams(Feed)", 0, free, "https://127.0.0.1/pp.isml/Streams(Feed)"},
      {"http://127.0.0.1:" + p + "/pp.isml/Streams(Feed)", -1, 0, ""},
      {"http://u:pw@127.0.0.1:8x/pp.isml/Streams(Feed)", -1, 0, ""},
      {"http://u:pw@127.0.0.1:70000/pp.isml/Streams(Feed)", -1, 0, ""},
      {"http://u:pw@127.0.0.1/pp.ism/Streams(Feed)", -1, 0, ""},
      {"http://u:pw@127.0.0.1/" + std::string(5000, 'a') + ".isml/Streams(Feed)", -1, 0, ""},
  };
  for (const Case& c : cases) {
    MuxerLogCapture log;
    SmoothStreamingIISWriter w(50, SSF::WriterConfigInfo{});
    EXPECT_EQ(w.Open(c.address), c.result) << c.address.substr(0, 80);
    if (c.result == 0) {
      EXPECT_EQ(w.Port(), c.port);
      EXPECT_EQ(w.OutputAddress(), c.output);
    } else if (c.address.size() < 200) {
      EXPECT_NE(log.Text().find(" SmoothStreaming writer must point to http://login:password@host/publishingPoint.isml/"
                                "Streams(Name), current : "),
                std::string::npos)
          << log.Text();
    }
    EXPECT_EQ(log.Text().find("pw"), std::string::npos) << log.Text();
  }
  // Without a port the scheme's is taken. Its probe goes to a proxy that
  // refuses, never to whatever listens on that port of this machine.
  const std::string refusing = "127.0.0.1:" + p;
  SSF::WriterConfigInfo viaProxy;
  viaProxy.httpAccessType = kAccessNamedProxy;
  viaProxy.proxyName = std::wstring(refusing.begin(), refusing.end());
  for (const auto& [address, port] : {std::pair<std::string, std::uint16_t>{"http://u:pw@127.0.0.1/pp.isml/Streams(Feed)", 80},
                                      {"https://u:pw@127.0.0.1/pp.isml/Streams(Feed)", 443}}) {
    SmoothStreamingIISWriter w(50, viaProxy);
    ASSERT_EQ(w.Open(address), 0) << address;
    EXPECT_EQ(w.Port(), port) << address;
  }
  // A password may hold colons, slashes and at signs (a protected one does).
  const auto t = ParsePublishingTarget("http://u:qvnp1:a/b+c=@d@h:81/pp.isml/Streams(F)");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->login, "u");
  EXPECT_EQ(t->password, "qvnp1:a/b+c=@d");
  EXPECT_EQ(t->host, "h");
  EXPECT_EQ(t->port, 81);
  EXPECT_EQ(t->outputAddress, "http://h/pp.isml/Streams(F)");
}

TEST(SmoothStreamingIISWriter, StateHelpers) {
  const std::string doc = "<entry><content><SmoothStreaming><State><Value>Started</Value></State></SmoothStreaming></content></entry>";
  struct Case {
    std::string document, state;
  } cases[] = {
      {doc, "Started"},
      {"<?xml version=\"1.0\"?><entry xmlns=\"http://www.w3.org/2005/Atom\"><content><SmoothStreaming "
       "xmlns=\"urn:x\"><State><Value>Stopped</Value></State></SmoothStreaming></content></entry>",
       "Stopped"},
      {"<entry><content><SmoothStreaming><State></State></SmoothStreaming></content></entry>", "Error"},
      {"<html><body>busy", "Error"},
      {"", "Error"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetState(c.document), c.state) << c.document;
  EXPECT_EQ(GetStateUrl(L"http://h/a/pp.isml/Streams(F_video_1)"), L"http://h/a/pp.isml/State");
  EXPECT_EQ(GetStateUrl(L"http://h/pp.isml/x\\Streams(F)"), L"http://h/pp.isml/x/State");
  EXPECT_EQ(GetStateUrl(L"http://h/pp/Streams(F)"), L"/State");
  EXPECT_EQ(WithoutCredentials("http://u:p@ss@h/pp.isml/Streams(a)"), "http://h/pp.isml/Streams(a)");
  EXPECT_EQ(WithoutCredentials("http://h/pp.isml"), "http://h/pp.isml");
}

// The whole path: a state probe and an empty pre-connect body on the
// publishing point, then one POST per stream named after its kind and number,
// whose body ffprobe reads; no credential reaches the log.
TEST(SmoothStreamingIISWriter, PublishesEveryStreamAsOneChunkedPost) {
  TempDir dir;
  const Media media = MakeMedia(dir, 120);
  IisSim sim({"--user", "feed", "--password", "s3cret"});
  MuxerLogCapture log;
  Reports reports;
  SmoothStreamingIISWriter w(50, SSF::WriterConfigInfo{});
  w.SetReportHandler(&reports);
  ASSERT_EQ(w.Open(Target(sim)), 0);
  ASSERT_EQ(w.Initialize(Init(4)), 0);
  Feed feed;
  feed.Run(w, media, 120, 2);
  EXPECT_EQ(feed.failedFrames, 0);
  w.CloseWriter();
  EXPECT_TRUE(reports.errors.empty()) << reports.errors.front();

  const auto pre = sim.PostsTo("/live/pp.isml");
  ASSERT_EQ(pre.size(), 1u);
  EXPECT_EQ(pre[0].wire, "0\r\n\r\n");
  EXPECT_NE(sim.Log().find("GET /live/pp.isml/State state"), std::string::npos) << sim.Log();
  const auto video = sim.PostsTo("/live/pp.isml/Streams(Feed_video_800000)");
  const auto audio0 = sim.PostsTo("/live/pp.isml/Streams(Feed_audio_0)");
  const auto audio1 = sim.PostsTo("/live/pp.isml/Streams(Feed_audio_1)");
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio0.size(), 1u);
  ASSERT_EQ(audio1.size(), 1u);
  EXPECT_NE(video[0].head.find("Authorization: Basic "), std::string::npos);
  EXPECT_EQ(ProbeCount(dir, "v.ismv", video[0].body, "v"), "120\n");
  EXPECT_EQ(ProbeCount(dir, "a0.isma", audio0[0].body, "a"), std::to_string(feed.slots) + "\n");
  EXPECT_EQ(ProbeCount(dir, "a1.isma", audio1[0].body, "a"), std::to_string(feed.slots) + "\n");
  EXPECT_EQ(log.Text().find("s3cret"), std::string::npos);
  EXPECT_NE(log.Text().find(" Basic credentials go to 127.0.0.1 over plain http"), std::string::npos);
}

TEST(SmoothStreamingIISWriter, APublishingPointInErrorOrUnreadableOpensNoStream) {
  struct Case {
    std::vector<std::string> sim;
    std::string logged;
  } cases[] = {
      {{"--state", "Error"}, "PublisingPoint state notify an error : <?xml"},
      {{"--state-doc", "malformed"}, "PublisingPoint state notify an error : <html><body>Service Unavailable\n"},
      {{"--state-doc", "empty"}, "PublisingPoint state notify an error : \n"},
  };
  for (const Case& c : cases) {
    IisSim sim(c.sim);
    MuxerLogCapture log;
    SmoothStreamingIISWriter w(50, SSF::WriterConfigInfo{});
    ASSERT_EQ(w.Open(Target(sim)), 0);
    EXPECT_EQ(w.Initialize(Init(2)), -1);
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find(" Failed to initialize audio writer : "), std::string::npos);
    for (const Post& p : sim.Posts()) EXPECT_EQ(p.Path().find("Streams("), std::string::npos) << p.Path();
  }
}

constexpr const char* kVideoPath = "/live/pp.isml/Streams(Feed_video_800000)";
constexpr const char* kAudioPath = "/live/pp.isml/Streams(Feed_audio_0)";

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A connection lost mid-stream: the state is checked, a new POST starts with
// the stream header and carries the failed block and the rest. The simulator
// drops the stream's connection right after its header, before anything else
// is written to it, so the next write finds it gone whether it was reset,
// closed in order, or answered early.
TEST(SmoothStreamingIISWriter, ALostConnectionReconnectsWithTheHeaderFirst) {
  TempDir dir;
  const Media media = MakeMedia(dir, 60);
  struct Case {
    std::vector<std::string> sim;
    const char* path;
    const char* other;
    std::size_t picturesBefore;  // the audio header goes out in Initialize, the video one with the first picture
    const char* kind;
  } cases[] = {
      {{"--drop-stream", "video"}, kVideoPath, kAudioPath, 1, "v"},
      {{"--drop-stream", "audio"}, kAudioPath, kVideoPath, 0, "a"},
      {{"--drop-stream", "video", "--drop-close"}, kVideoPath, kAudioPath, 1, "v"},
      {{"--drop-stream", "video", "--drop-answer", "503"}, kVideoPath, kAudioPath, 1, "v"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--drop-after", "1"};
    args.insert(args.end(), c.sim.begin(), c.sim.end());
    SCOPED_TRACE(args.back());
    IisSim sim(args);
    Reports reports;
    SmoothStreamingIISWriter w(25, SSF::WriterConfigInfo{});
    w.SetReportHandler(&reports);
    ASSERT_EQ(w.Open(Target(sim)), 0);
    ASSERT_EQ(w.Initialize(Init(2)), 0);
    Feed feed;
    feed.Run(w, media, c.picturesBefore, 1);
    ASSERT_EQ(sim.WaitForDrop(), c.path) << sim.Log();
    feed.Run(w, media, 60, 1);
    w.CloseWriter();
    EXPECT_EQ(feed.failedFrames, 0);
    EXPECT_TRUE(reports.errors.empty()) << reports.errors.front();

    EXPECT_EQ(sim.PostsTo(c.other).size(), 1u) << sim.Log();
    const auto posts = sim.PostsTo(c.path);
    ASSERT_EQ(posts.size(), 2u) << sim.Log();
    const std::string& header = posts[0].body;  // the first chunk was the stream header
    ASSERT_GT(header.size(), 100u);
    EXPECT_EQ(posts[1].body.compare(0, header.size(), header), 0);
    // Nothing was lost: the new POST holds every frame.
    const std::size_t frames = c.kind[0] == 'v' ? 60 : feed.slots;
    EXPECT_EQ(ProbeCount(dir, c.kind[0] == 'v' ? "again.ismv" : "again.isma", posts[1].body, c.kind), std::to_string(frames) + "\n");
    const std::string simLog = sim.Log();
    EXPECT_EQ(Count(simLog, "POST " + std::string(c.path) + " " + std::to_string(posts[1].body.size()) + " 200\n"), 1u)
        << simLog;
    // The probe, one check per stream opened, and one after the failure.
    EXPECT_EQ(Count(simLog, "GET /live/pp.isml/State state"), 4u) << simLog;
  }
}

// A failure after the reconnect is the write's failure: the publishing point
// answers the state check after the drop, then takes no new connection.
TEST(SmoothStreamingIISWriter, ASecondFailureFailsTheWrite) {
  TempDir dir;
  const Media media = MakeMedia(dir, 60);
  IisSim sim({"--drop-after", "1", "--drop-stream", "video", "--refuse-reconnect"});
  MuxerLogCapture log;
  Reports reports;
  SmoothStreamingIISWriter w(25, SSF::WriterConfigInfo{});
  w.SetReportHandler(&reports);
  ASSERT_EQ(w.Open(Target(sim)), 0);
  ASSERT_EQ(w.Initialize(Init(2)), 0);
  Feed feed;
  feed.Run(w, media, 1, 1);
  ASSERT_EQ(sim.WaitForDrop(), kVideoPath) << sim.Log();
  feed.Run(w, media, 60, 1);
  w.CloseWriter();
  EXPECT_GT(feed.failedFrames, 0);
  ASSERT_FALSE(reports.errors.empty());
  EXPECT_EQ(reports.errors[0], "Failed to write sample to smoothstreaming writer|4100");
  EXPECT_NE(log.Text().find("failed to reconnect after connexion error"), std::string::npos) << log.Text();
  const std::string simLog = sim.Log();
  EXPECT_NE(simLog.find("GET /live/pp.isml/State state\nlistener shut\n"), std::string::npos) << simLog;
  EXPECT_EQ(sim.PostsTo(kVideoPath).size(), 1u);
  // The stream that kept its connection is whole.
  const auto audio = sim.PostsTo(kAudioPath);
  ASSERT_EQ(audio.size(), 1u) << simLog;
  EXPECT_EQ(ProbeCount(dir, "audio.isma", audio[0].body, "a"), std::to_string(feed.slots) + "\n");
}

TEST(SmoothStreamingIISWriter, ARefusalAtTheEndFailsCloseAndIsReported) {
  TempDir dir;
  const Media media = MakeMedia(dir, 30);
  IisSim sim({"--end-status", "401"});
  Reports reports;
  SmoothStreamingIISWriter w(25, SSF::WriterConfigInfo{});
  w.SetReportHandler(&reports);
  ASSERT_EQ(w.Open(Target(sim)), 0);
  ASSERT_EQ(w.Initialize(Init(2)), 0);
  Feed feed;
  feed.Run(w, media, 30, 1);
  w.CloseWriter();
  ASSERT_EQ(reports.errors.size(), 1u);  // later failures go to the log only
  EXPECT_EQ(reports.errors[0], "Failed to close IIS video stream|-1");
  // The unopened output of another index fails its writes.
  const std::uint8_t byte = 1;
  EXPECT_FALSE(w.GetAudioOutput(7)->Write(&byte, 1, 0, 0));
}

// The configuration's named proxy carries every request of the writer.
TEST(SmoothStreamingIISWriter, TheConfiguredNamedProxyCarriesTheStreams) {
  TempDir dir;
  qvn::testpeers::TinyproxyPeer proxy(dir.Path());
  IisSim sim;
  SSF::WriterConfigInfo config;
  config.httpAccessType = kAccessNamedProxy;
  const std::string address = proxy.Address();
  config.proxyName = std::wstring(address.begin(), address.end());
  SmoothStreamingIISWriter w(50, config);
  ASSERT_EQ(w.Open(Target(sim)), 0);
  ASSERT_EQ(w.Initialize(Init(2)), 0);
  w.CloseWriter();  // every answer has come back through the proxy
  EXPECT_EQ(sim.PostsTo("/live/pp.isml/Streams(Feed_audio_0)").size(), 1u);
  const std::string origin = "http://127.0.0.1:" + std::to_string(sim.Port());
  const std::string log = proxy.Log();
  EXPECT_NE(log.find("GET " + origin + "/live/pp.isml/State HTTP/1.1"), std::string::npos) << log;
  EXPECT_NE(log.find("POST " + origin + "/live/pp.isml HTTP/1.1"), std::string::npos) << log;
  EXPECT_NE(log.find("POST " + origin + "/live/pp.isml/Streams(Feed_audio_0) HTTP/1.1"), std::string::npos) << log;
}

// The statuses come from the status field of request lines only: the port
// and the body sizes the log also holds are no status.
TEST(SmoothStreamingIISWriter, TheSimulatorsStatusesAreItsRequestLinesLastField) {
  const std::string log =
      "PORT 40123\nGET /live/pp.isml/State state\nPOST /live/pp.isml/Streams(a) 40123 200\n"
      "POST /live/pp.isml/Streams(b) 401 cut\nPOST /live/pp.isml/Streams(c) 12 dropped\nGET /pp.isml/State 0 401\n";
  EXPECT_EQ(ssw::test::AnswerStatuses(log), (std::vector<std::string>{"200", "401"}));
  EXPECT_EQ(ssw::test::AnswerStatuses("PORT 40100\nPOST /x 40100 200\n"), std::vector<std::string>{"200"});
}

// A protected password is opened before it is sent.
TEST(SmoothStreamingIISWriter, AProtectedPasswordIsOpened) {
  qvn::testsupport::ScopedRoot root;
  const auto stored = qvn::protect::Protect("s3cret");
  ASSERT_TRUE(stored);
  IisSim sim({"--user", "feed", "--password", "s3cret"});
  SmoothStreamingIISWriter w(50, SSF::WriterConfigInfo{});
  ASSERT_EQ(w.Open(Target(sim, *stored)), 0);
  EXPECT_EQ(w.Initialize(Init(2)), 0);
  EXPECT_FALSE(sim.AnsweredWith("401")) << sim.Log();
  SmoothStreamingIISWriter bad(50, SSF::WriterConfigInfo{});
  EXPECT_EQ(bad.Open(Target(sim, "qvnp1:AAAAnot-ours")), -1);
}

}  // namespace
