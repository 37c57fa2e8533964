// The publishing-point writer against iispp_sim.

#include "zok/services/muxersmooth/SmoothStreamingIISWriter.h"
#include "zok/services/muxersmooth/tests/IisSimFixture.h"
#include "zok/services/muxersmooth/tests/SmoothTestSupport.h"

#include "qvn_lib/settings/Protector.h"
#include "sim/testpeers/tinyproxy_peer.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <sstream>

namespace {

using namespace ssw::test;
using qvn::testsupport::TempDir;

class Capture {
 public:
  Capture() : m_app(std::make_shared<Appender>()) { log4cxx::Logger::getRootLogger()->addAppender(m_app); }
  ~Capture() { log4cxx::Logger::getRootLogger()->removeAppender(m_app); }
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

// Feeds FRAMES pictures with one stereo AAC frame per audio stream at its pace.
struct Feed {
  int failedFrames = 0;
  std::size_t slots = 0;
  void Run(SmoothStreamingWriter& w, const Media& m, std::size_t frames, std::size_t streams) {
    for (std::size_t n = 0; n < frames; ++n) {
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
  const std::uint16_t free = qvn::testpeers::FreeLoopbackPort();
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
    Capture log;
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
  SmoothStreamingIISWriter w(50, SSF::WriterConfigInfo{});
  ASSERT_EQ(w.Open("http://u:pw@127.0.0.1/pp.isml/Streams(Feed)"), 0);
  EXPECT_EQ(w.Port(), 80);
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
  Capture log;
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
    Capture log;
    SmoothStreamingIISWriter w(50, SSF::WriterConfigInfo{});
    ASSERT_EQ(w.Open(Target(sim)), 0);
    EXPECT_EQ(w.Initialize(Init(2)), -1);
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find(" Failed to initialize audio writer : "), std::string::npos);
    for (const Post& p : sim.Posts()) EXPECT_EQ(p.Path().find("Streams("), std::string::npos) << p.Path();
  }
}

// A connection lost mid-stream: the state is checked, a new POST starts with
// the stream header and carries the failed block and the rest.
TEST(SmoothStreamingIISWriter, ALostConnectionReconnectsWithTheHeaderFirst) {
  TempDir dir;
  const Media media = MakeMedia(dir, 60);
  IisSim sim({"--drop-after", "1"});
  Capture log;
  SmoothStreamingIISWriter w(25, SSF::WriterConfigInfo{});
  ASSERT_EQ(w.Open(Target(sim)), 0);
  ASSERT_EQ(w.Initialize(Init(2)), 0);
  Feed feed;
  feed.Run(w, media, 60, 1);
  w.CloseWriter();
  EXPECT_EQ(feed.failedFrames, 0);
  // The simulator drops whichever stream first sends past its first chunk:
  // that stream posts twice, the other once.
  struct Stream {
    const char* path;
    const char* file;
    const char* kind;
    std::size_t frames;
  };
  const Stream streams[] = {{"/live/pp.isml/Streams(Feed_video_800000)", "again.ismv", "v", 60},
                            {"/live/pp.isml/Streams(Feed_audio_0)", "again.isma", "a", feed.slots}};
  const Stream* dropped = nullptr;
  std::vector<Post> posts;
  for (const Stream& stream : streams) {
    auto sent = sim.PostsTo(stream.path);
    if (sent.size() == 2u) {
      ASSERT_EQ(dropped, nullptr) << sim.Log();
      dropped = &stream;
      posts = std::move(sent);
    } else {
      EXPECT_EQ(sent.size(), 1u) << stream.path << "\n" << sim.Log();
    }
  }
  ASSERT_NE(dropped, nullptr) << sim.Log();
  const std::string& header = posts[0].body;  // the first chunk was the stream header
  ASSERT_GT(header.size(), 100u);
  EXPECT_EQ(posts[1].body.compare(0, header.size(), header), 0);
  EXPECT_GT(posts[1].body.size(), header.size() * 2);
  const std::string frames = ProbeCount(dir, dropped->file, posts[1].body, dropped->kind);
  EXPECT_GT(std::stoul(frames), dropped->frames / 2) << dropped->path << " " << frames;
  // The probe, one check per stream opened, and one after the failure.
  const std::string simLog = sim.Log();
  std::size_t checks = 0;
  for (std::size_t at = simLog.find("GET /live/pp.isml/State state"); at != std::string::npos;
       at = simLog.find("GET /live/pp.isml/State state", at + 1))
    ++checks;
  EXPECT_EQ(checks, 4u) << simLog;
}

// A failure after the reconnect is the write's failure.
TEST(SmoothStreamingIISWriter, ASecondFailureFailsTheWrite) {
  TempDir dir;
  const Media media = MakeMedia(dir, 60);
  IisSim sim({"--drop-after", "1", "--refuse-reconnect"});
  Reports reports;
  SmoothStreamingIISWriter w(25, SSF::WriterConfigInfo{});
  w.SetReportHandler(&reports);
  ASSERT_EQ(w.Open(Target(sim)), 0);
  const int init = w.Initialize(Init(2));
  Feed feed;
  if (init == 0) {
    feed.Run(w, media, 60, 1);
    w.CloseWriter();
  }
  EXPECT_TRUE(init == -1 || feed.failedFrames > 0 || !reports.errors.empty());
  // Whichever stream lost its connection first was refused its reconnect.
  const std::string log = sim.Log();
  const std::size_t refused = log.find(" 0 500 refused");
  ASSERT_NE(refused, std::string::npos) << log;
  const std::size_t line = log.rfind('\n', refused);
  const std::string post = log.substr(line == std::string::npos ? 0 : line + 1, refused - (line == std::string::npos ? 0 : line + 1));
  EXPECT_NE(post.find("POST /live/pp.isml/Streams(Feed_"), std::string::npos) << log;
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

// A protected password is opened before it is sent.
TEST(SmoothStreamingIISWriter, AProtectedPasswordIsOpened) {
  qvn::testsupport::ScopedRoot root;
  const auto stored = qvn::protect::Protect("s3cret");
  ASSERT_TRUE(stored);
  IisSim sim({"--user", "feed", "--password", "s3cret"});
  SmoothStreamingIISWriter w(50, SSF::WriterConfigInfo{});
  ASSERT_EQ(w.Open(Target(sim, *stored)), 0);
  EXPECT_EQ(w.Initialize(Init(2)), 0);
  EXPECT_EQ(sim.Log().find(" 401\n"), std::string::npos) << sim.Log();
  SmoothStreamingIISWriter bad(50, SSF::WriterConfigInfo{});
  EXPECT_EQ(bad.Open(Target(sim, "qvnp1:AAAAnot-ours")), -1);
}

}  // namespace
