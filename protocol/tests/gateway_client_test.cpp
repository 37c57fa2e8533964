// The gateway client against ovxgw_sim started on loopback: the greeting,
// every operation, the gateway's failures and the broken conversations.

#include "protocol/FineException.h"
#include "protocol/GbEthernetClient.h"
#include "protocol/ProtocolApiClient.h"
#include "protocol/TcpSocketConnection.h"
#include "protocol/tests/AllocationProbe.h"
#include "protocol/tests/GatewaySimFixture.h"

#include "toolbox/datetime/TcDate.h"

#include "ProtocolApiMessages.pb.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using GbEthernetProtocol::Interfaces::Client;
namespace Msg = GbEthernetProtocol::Message;

// 2024-03-05 10:00:00:00 PAL, the table's start of clip 100.
const TcDate kClipStart(uint64_t{1024753900320000});

// Collects what the "Protocol.Client" logger writes while the object lives. It has to exist before
// the client is constructed, because the greeting and its log lines happen in the client's
// constructor.
class LogCapture {
 public:
  LogCapture() : m_appender(std::make_shared<Appender>()) {
    Logger()->addAppender(m_appender);
    // Without this level the INFO line about a newer minor version might never reach the appender.
    Logger()->setLevel(log4cxx::Level::getInfo());
  }
  // The logger is shared by the whole process, so an appender left behind would go on collecting
  // the lines of later tests.
  ~LogCapture() { Logger()->removeAppender(m_appender); }
  bool Has(const std::string& level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_appender->mutex);
    for (const auto& [l, m] : m_appender->events) {
      // The whole text has to match, not a part of it, so the tests pin the exact wording.
      if (l == level && m == text) return true;
    }
    return false;
  }

 private:
  static log4cxx::LoggerPtr Logger() { return log4cxx::Logger::getLogger("Protocol.Client"); }
  struct Appender : log4cxx::AppenderSkeleton {
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      // Lines can come from any thread that logs, so the list is locked here and in Has.
      std::lock_guard<std::mutex> lock(mutex);
      events.emplace_back(e->getLevel()->toString(), e->getMessage());
    }
    void close() override {}
    // The raw message is stored, so there is nothing for a layout to format.
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;
  };
  std::shared_ptr<Appender> m_appender;
};

// Runs fn and returns the text of its FineException. Other exceptions pass through and fail the
// test. The code is written only when something was caught, so a caller that reuses the variable
// still sees the old value after a call that succeeded.
std::string ErrorOf(const std::function<void()>& fn, int32_t* pCode = nullptr) {
  try {
    fn();
  } catch (const FineException& e) {
    if (pCode) *pCode = e.GetErrorCode();
    return e.what();
  }
  return "no exception";
}

// Looks for the prefix at position 0 only. As a function it can serve as the predicate of
// EXPECT_PRED2, which prints both strings when it fails.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class GatewayClientTest : public GatewaySimTest {};

TEST_F(GatewayClientTest, NewerMinorVersionIsAcceptedWithAnInfoLine) {
  // The client speaks 5.2. A gateway with 5.3 is accepted and only logged, while a different major
  // number is refused in the next test.
  StartGateway("hello_minor: 3");
  LogCapture log;
  {
    Client client("Ovx Reader", "127.0.0.1", Port());
    EXPECT_EQ(client.GetClientVersion(), "5.2");
    EXPECT_TRUE(log.Has("INFO", "The protocol version of server is 5.3 but client version is 5.2"));
    // op=7 is the greeting. The gateway logs a frame after reading it, so the test waits before it
    // looks at the name.
    ASSERT_TRUE(WaitForFrames("op=7 "));
    EXPECT_NE(FramesOf(7).at(0).find("name=Ovx Reader"), std::string::npos);
  }
  EXPECT_TRUE(WaitForFrames(kCloseFrame)) << "the destructor sends its CLOSE";
}

TEST_F(GatewayClientTest, OtherMajorVersionOrNoGreetingIsRefused) {
  struct Case {
    const char* scenario;
    const char* text;
  } cases[] = {
      {"hello_major: 6 hello_minor: 0", "Incompatible server version protocol 6.0. Client verion: 5.2"},
      {"hello_without_result: true", "Incompatible server version protocol 0.0. Client verion: 5.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    StartGateway(c.scenario);
    LogCapture log;
    int32_t code = 0;
    // The constructor throws, so the destructor of Client never runs. The goodbye checked below
    // has to be sent all the same.
    EXPECT_EQ(ErrorOf([&] { Client client("Ovx Video Reader", "127.0.0.1", Port()); }, &code), c.text);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(log.Has("ERROR", c.text));
    EXPECT_TRUE(WaitForFrames(kCloseFrame));
    // The next case starts another gateway with the same log file. If the old log stayed, its
    // CLOSE would satisfy WaitForFrames before the new gateway had received anything.
    m_gateway.Kill();
    std::filesystem::remove(m_frameLog);
  }
}

TEST_F(GatewayClientTest, NoGatewayListeningFailsToConnect) {
  const qvn::testpeers::ClosedLoopbackPort closed;
  EXPECT_EQ(ErrorOf([&] { Client client("Ovx Reader", "127.0.0.1", closed.Port()); }), "Failed to connect to server");
  // The top-level domain invalid is reserved and never resolves, so this fails at the name,
  // whereas the line above fails at the connection. The two have different texts.
  EXPECT_EQ(ErrorOf([&] { Client client("Ovx Reader", "no-such-host.invalid", 6837); }), "Cannot resolve address");
}

TEST_F(GatewayClientTest, HostNameIsResolved) {
  StartGateway();
  std::string version;
  Client client("Ovx Reader", "localhost", Port());
  client.GetOvxGatewayVersion(version);
  EXPECT_EQ(version, "ovxgw_sim 1.0");
}

TEST_F(GatewayClientTest, ClipInfoFillsTheReadersRecord) {
  StartGateway();
  Client client("Ovx Reader", "127.0.0.1", Port());
  Msg::CommonRequest common;
  // The table's clip 100 on camera A is finished. Clip 101 on camera B, used further down, is
  // still growing.
  NameClip(common);
  Msg::ClipInfo info;
  client.GetClipInfo(common, info);
  EXPECT_STREQ(info.m_Clip.szClipName, "Evening news");
  EXPECT_EQ(info.m_Clip.nClipNumber, 100);
  EXPECT_STREQ(info.m_Clip.szCameraLetter, "A");
  EXPECT_EQ(info.GetUmId(), "0A1B2C3D");
  EXPECT_EQ(info.m_Clip.nAudioTracks, 4);
  EXPECT_EQ(info.m_Clip.anAudioCodecs[3], Protocol::AudioCodec_PCM24);
  EXPECT_EQ(info.m_Clip.dwOut, 1500u);
  EXPECT_EQ(info.m_Clip.todTimecode.nYear, 2024);
  EXPECT_EQ(info.m_Clip.todTimecode.nMonth, 3);
  EXPECT_EQ(info.m_Clip.todTimecode.nDay, 5);
  // 10:00:00:00 counted in fields at 50 per second: 10 * 3600 * 50 = 1800000.
  EXPECT_EQ(info.m_Clip.todTimecode.qwFieldOfDay, 10u * 3600 * 50);
  EXPECT_EQ(info.GetVideoFormatWord(), 0x33030000u);
  EXPECT_EQ(info.m_nServerSerialNumber, 4242);
  EXPECT_EQ(info.m_Clip.nRating, 3);
  EXPECT_EQ(info.m_Clip.nVarIdLength, 17);
  EXPECT_FALSE(info.IsGrowingModeBit0());

  Msg::CommonRequest growing;
  NameClip(growing, 101, 'B');
  Msg::ClipInfo live;
  client.GetClipInfo(growing, live);
  // This name holds a character outside ASCII, so it arrives in the wide field and the flag says
  // which of the two to read.
  EXPECT_EQ(live.m_Clip.bClipNameWide, 1);
  EXPECT_EQ(std::u16string(live.m_Clip.wszClipName), u"Z\u00FCrich live");
  EXPECT_TRUE(live.IsGrowingModeBit0());
  EXPECT_EQ(live.m_Clip.dwShortIn, 20u);
  EXPECT_EQ(live.m_Clip.nTimecodeOffset, -2);

  Msg::CommonRequest unknown;
  NameClip(unknown, 999);
  int32_t code = 0;
  EXPECT_EQ(ErrorOf([&] { client.GetClipInfo(unknown, info); }, &code), "Inexistent key");
  EXPECT_EQ(code, 6);

  // The FTP login travels in every request; the gateway's log never shows it.
  for (const auto& line : Frames()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(GatewayClientTest, VideoFieldsSnapToTheGopForIntraRequests) {
  StartGateway();
  Client client("Ovx Video Reader", "127.0.0.1", Port());
  Msg::CommonRequest common;
  NameClip(common);
  // Requests for intra and reference frames go back to a multiple of 12: 30 - 30 % 12 = 24 and 47
  // - 47 % 12 = 36. AnyType delivers exactly the field asked for. Wrapping and line follow the
  // parity of the delivered field: 2 and 9 for an even one, 3 and 572 for an odd one.
  struct Case {
    int32_t frameType;
    uint32_t requested, delivered;
    int32_t wrapping;
    uint16_t line;
  } cases[] = {
      {Protocol::FrameType_IFrameOnly, 30, 24, 2, 9},
      {Protocol::FrameType_ReferenceFrame, 47, 36, 2, 9},
      {Protocol::FrameType_AnyType, 31, 31, 3, 572},
  };
  for (const Case& c : cases) {
    Msg::VideoRequest video;
    video.SetFrameType(c.frameType);
    Msg::VideoField field;
    Msg::VancField vanc;
    client.GetVideoField(common, video, c.requested, field, vanc);
    EXPECT_EQ(field.GetFieldNumber(), c.delivered);
    // 4000000 bits / 50 fields / 8 bits give 10000 bytes.
    ASSERT_EQ(field.GetFieldsBufferSize(), 10000u);  // 4 Mbit/s at 50 fields/s
    // The sim writes the low byte of the field number first, so this shows that the picture
    // belongs to the delivered field, not to the requested one.
    EXPECT_EQ(field.GetFieldsBuffer()[0], c.delivered & 0xFF);
    // The time codes also count from the delivered field: a request for 30 returns the start of
    // the clip plus 24.
    EXPECT_EQ(field.GetTODTimeCode(), (kClipStart + c.delivered).ToUInt64());
    EXPECT_EQ(field.GetUserTimeCode(), (kClipStart + c.delivered).ToUInt64());
    ASSERT_EQ(vanc.GetVancDataCount(), 1u);
    EXPECT_EQ(vanc.GetDataId(0), 0x60);
    EXPECT_EQ(vanc.GetSecondDataId(0), 0x60);
    EXPECT_EQ(vanc.GetWrappingType(0), c.wrapping);
    EXPECT_EQ(vanc.GetLineNumber(0), c.line);
    EXPECT_EQ(vanc.GetBufferSize(0), 6u);
  }
  Msg::VideoRequest noVanc;
  noVanc.SetTransferVanc(false);
  Msg::VideoField field;
  Msg::VancField vanc;
  client.GetVideoField(common, noVanc, 12, field, vanc);
  EXPECT_EQ(vanc.GetVancDataCount(), 0u);
  int32_t code = 0;
  // The clip's out point is 1500, so 1501 lies past it. The gateway reports this as an ordinary
  // failure with its own code.
  EXPECT_EQ(ErrorOf([&] { client.GetVideoField(common, noVanc, 1501, field, vanc); }, &code), "Parameter out of range");
  EXPECT_EQ(code, 4);
}

TEST_F(GatewayClientTest, AudioFollowsTheChannelMask) {
  StartGateway();
  Client client("Ovx Audio Reader", "127.0.0.1", Port());
  Msg::CommonRequest common;
  NameClip(common);
  // A request without a mask asks for all four tracks of the clip.
  Msg::AudioRequest all;
  Msg::AudioField audio;
  client.GetAudioField(common, all, 10, audio);
  EXPECT_EQ(audio.GetAudioCount(), 4u);

  Msg::AudioRequest some;
  // 0x5 is binary 101. The answer is packed: index 0 holds channel 0 and index 1 holds channel 2,
  // so an index is not a channel number once a mask is set. The same audio object is used again,
  // and its count has to drop from 4 to 2.
  some.SetAudioMask(0x5);  // channels 0 and 2
  client.GetAudioField(common, some, 10, audio);
  ASSERT_EQ(audio.GetAudioCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(audio.GetCodec(i), Protocol::AudioCodec_PCM24);
    EXPECT_EQ(audio.GetNbSamples(i), 960);
    // A PCM24 sample takes three bytes, so 960 samples make 2880.
    EXPECT_EQ(audio.GetSamplesSize(i), 960u * 3);
  }
  // Third byte of the first sample carries the channel number (bits 20-23).
  EXPECT_EQ(audio.GetSamples(1)[2] >> 4, 2);

  Msg::VideoRequest video;
  video.SetFrameType(Protocol::FrameType_AnyType);
  Msg::VideoField field;
  Msg::VancField vanc;
  // One request returns both parts. The mask still limits the audio to two channels, and field 11
  // is odd, hence the wrapping type 3 below.
  client.GetAudioVideoField(common, video, some, 11, audio, field, vanc);
  EXPECT_EQ(audio.GetAudioCount(), 2u);
  EXPECT_EQ(field.GetFieldNumber(), 11u);
  EXPECT_EQ(vanc.GetWrappingType(0), 3);
}

TEST_F(GatewayClientTest, TimecodeConversionsAndGrowingLimits) {
  StartGateway("growth_step: 25");
  Client client("Ovx Reader", "127.0.0.1", Port());
  Msg::CommonRequest common;
  NameClip(common);
  uint64_t tc = 0;
  // 65 is the letter A as a number. The result goes straight back through TC2Field, which must
  // return the same field 100.
  client.Field2TC(common, 65, 100, Protocol::PrimaryTimeCode_TOD, tc);
  EXPECT_EQ(tc, (kClipStart + 100).ToUInt64());
  uint32_t field = 0;
  client.TC2Field(common, 65, tc, Protocol::PrimaryTimeCode_User, field);
  EXPECT_EQ(field, 100u);
  // Takes a position within the day instead of a full date: seven fields after the clip's start is
  // field 7.
  client.TCDay2Field(common, 65, kClipStart.GetFieldOfDay() + 7, Protocol::PrimaryTimeCode_TOD, field);
  EXPECT_EQ(field, 7u);
  std::string version;
  client.GetOvxGatewayVersion(version);
  EXPECT_EQ(version, "ovxgw_sim 1.0");
  EXPECT_EQ(FramesOf(4).size(), 1u);

  Msg::CommonRequest growing;
  NameClip(growing, 101, 'B');
  std::vector<uint32_t> outs;
  bool stillGrowing = true;
  uint32_t in = 0, out = 0;
  // stillGrowing starts as true so that the first call is made. The limit of ten keeps a clip that
  // never finishes from looping forever.
  while (stillGrowing && outs.size() < 10) {
    client.UpdateLimits(growing, stillGrowing, in, out);
    EXPECT_EQ(in, 20u);
    outs.push_back(out);
  }
  // Each query lets the clip grow by up to 25 fields: from 125 to 150, then only 10 more to its
  // end at 160. That last answer already says that growing is over, which is why there is no
  // fourth.
  EXPECT_EQ(outs, (std::vector<uint32_t>{125, 150, 160}));
  // Asking about the finished clip must replace the values left over from the growing one.
  client.UpdateLimits(common, stillGrowing, in, out);
  EXPECT_FALSE(stillGrowing);
  EXPECT_EQ(out, 1500u);
}

TEST_F(GatewayClientTest, ConfigurationOperationsSucceed) {
  StartGateway("version: \"7.1\"");
  // Declared outside the block, because the client only borrows the connection and its destructor
  // still sends the CLOSE over it.
  Services::TcpSocketConnection connection("127.0.0.1", Port(), 0);
  {
    ProtocolApi::Client client(&connection);
    auto& config = client.Configuration();
    int32_t major = 0, minor = 0;
    // ProtocolApi::Client does not greet by itself, so the test sends Hello as one of the seven
    // operations counted below.
    config.Hello("admin", 5, 2, major, minor);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 2);
    std::string version;
    config.GetOvxGatewayVersion(version);
    EXPECT_EQ(version, "7.1");
    config.SetDownloadMode(Protocol::DownloadMode_Block);
    config.LoadLogConfig("gateway-log.xml");
    config.SetSimultaneousSameStreaming(2);
    config.SetMaxConnections(8);
    config.Quit();
  }
  // The CLOSE is the last frame of the conversation. Once it is logged, the frames of all
  // operations before it are logged too, and they can be counted without waiting.
  ASSERT_TRUE(WaitForFrames(kCloseFrame));
  for (long op : {50, 51, 52, 53, 54, 55, 70}) EXPECT_EQ(FramesOf(op).size(), 1u) << op;
}

TEST_F(GatewayClientTest, GatewayFailuresKeepTheConnection) {
  StartGateway(R"(
    fault { operation: 3 nth: 1 kind: FAIL error_code: 1 text: "Clip is locked by a recorder" }
    fault { operation: 3 nth: 2 kind: FAIL error_code: 5 text: "x" }
    fault { operation: 3 nth: 3 kind: NO_SUCCESS_FLAG }
    fault { operation: 3 nth: 4 kind: NO_SUCCESS_FLAG error_code: 7 }
    fault { operation: 3 nth: 5 kind: NO_RESULT }
  )");
  // One client makes all six calls. The first four fail, the fifth succeeds without a result and
  // the sixth has no fault left, so each later answer also proves that the failures before it did
  // not end the connection.
  Client client("Ovx Reader", "127.0.0.1", Port());
  Msg::CommonRequest common;
  NameClip(common);
  Msg::ClipInfo info;
  struct Expect {
    int32_t code;
    const char* text;
  } expected[] = {{1, "Clip is locked by a recorder"}, {5, "Not implemented yet"}, {0, "Success"}, {7, "Unable to access the device"}};
  for (const Expect& e : expected) {
    // Starts at -1 because 0 is one of the expected codes and must really come from the exception.
    int32_t code = -1;
    EXPECT_EQ(ErrorOf([&] { client.GetClipInfo(common, info); }, &code), e.text);
    EXPECT_EQ(code, e.code);
  }
  // A success without the clip info fills the record from an empty one.
  client.GetClipInfo(common, info);
  EXPECT_EQ(info.m_Clip.nClipNumber, 0);
  EXPECT_EQ(info.m_Clip.nTimecodeVideoSystem, 0);
  // The zeros of the empty answer do not stick: the next normal answer fills the record again.
  client.GetClipInfo(common, info);
  EXPECT_EQ(info.m_Clip.nClipNumber, 100);
}

TEST_F(GatewayClientTest, SplitWritesAreJoined) {
  StartGateway(R"(
    fault { operation: 3 kind: SPLIT split_bytes: 1 }
    fault { operation: 6 kind: SPLIT split_bytes: 999 }
  )");
  Client client("Ovx Reader", "127.0.0.1", Port());
  Msg::CommonRequest common;
  NameClip(common);
  Msg::ClipInfo info;
  // The answers come in pieces, so a single read may return less than the length or the body. The
  // reader has to go on until the announced count is there.
  client.GetClipInfo(common, info);
  EXPECT_STREQ(info.m_Clip.szClipName, "Evening news");
  Msg::VideoRequest video;
  Msg::VideoField field;
  Msg::VancField vanc;
  client.GetVideoField(common, video, 13, field, vanc);
  // A request with its defaults snaps like an intra request: 13 - 13 % 12 = 12.
  EXPECT_EQ(field.GetFieldNumber(), 12u);
  EXPECT_EQ(field.GetFieldsBufferSize(), 10000u);
}

TEST_F(GatewayClientTest, SlowCutOrMissingAnswerTimesOutAndFinishesTheClient) {
  for (const char* fault : {"fault { operation: 4 kind: LATE delay_ms: 1500 }", "fault { operation: 4 kind: TRUNCATED }",
                            "fault { operation: 4 kind: SILENT }"}) {
    SCOPED_TRACE(fault);
    StartGateway(fault);
    // The limit of 500 ms is well under the 1500 ms delay of the first fault. In the other two the
    // rest of the answer never comes, so only the limit ends the wait.
    Client client("Ovx Reader", "127.0.0.1", Port(), 500);
    std::string version;
    int32_t code = 0;
    EXPECT_EQ(ErrorOf([&] { client.GetOvxGatewayVersion(version); }, &code), "Timeout");
    EXPECT_EQ(code, 12);
    EXPECT_TRUE(WaitForFrames(kCloseFrame)) << "goodbye after the time-out";
    // After a time-out the late answer could still arrive and would be taken for the reply to the
    // next request. The client is therefore finished for good and refuses with code 1 without
    // sending anything.
    EXPECT_EQ(ErrorOf([&] { client.GetOvxGatewayVersion(version); }, &code),
              "The connection to the gateway is closed after an earlier failure");
    EXPECT_EQ(code, 1);
    m_gateway.Kill();
    // Removes the CLOSE of this pass, which would otherwise count for the next one.
    std::filesystem::remove(m_frameLog);
  }
}

TEST_F(GatewayClientTest, CloneHasNoTimeout) {
  StartGateway("fault { operation: 4 kind: LATE delay_ms: 800 }");
  Services::TcpSocketConnection first("127.0.0.1", Port(), 500);
  // The answer takes 800 ms, longer than the 500 ms of the first connection, so a clone that had
  // taken over the limit would time out. The client holds a plain pointer, so the clone is
  // declared before it and destroyed after it.
  auto clone = first.Clone();
  ProtocolApi::Client client(clone.get());
  std::string version;
  client.DataRequest().GetOvxGatewayVersion(version);
  EXPECT_EQ(version, "ovxgw_sim 1.0");
}

TEST_F(GatewayClientTest, ConnectionLostMidFrameFinishesTheClient) {
  for (const char* fault : {"fault { operation: 6 kind: DIE_MID_FRAME }", "fault { operation: 6 kind: CLOSE_MID_FRAME }",
                            "fault { operation: 6 kind: GARBAGE }"}) {
    SCOPED_TRACE(fault);
    StartGateway(fault);
    Client client("Ovx Video Reader", "127.0.0.1", Port());
    Msg::CommonRequest common;
    NameClip(common);
    Msg::VideoRequest video;
    Msg::VideoField field;
    Msg::VancField vanc;
    int32_t code = 0;
    // Only the start of the text is compared, because the rest depends on how each of the three
    // faults breaks the frame.
    EXPECT_PRED2(StartsWith, ErrorOf([&] { client.GetVideoField(common, video, 0, field, vanc); }, &code),
                 "Unable to read message: ");
    EXPECT_EQ(code, 1);
    Msg::ClipInfo info;
    // A different operation is refused too: the failure belongs to the connection, not to the
    // video request.
    EXPECT_EQ(ErrorOf([&] { client.GetClipInfo(common, info); }, &code),
              "The connection to the gateway is closed after an earlier failure");
    m_gateway.Kill();
    std::filesystem::remove(m_frameLog);
  }
}

TEST_F(GatewayClientTest, FourGigabyteLengthIsRefusedWithoutAllocating) {
  StartGateway("fault { operation: 3 kind: HUGE_LENGTH }");
  Client client("Ovx Reader", "127.0.0.1", Port());
  Msg::CommonRequest common;
  NameClip(common);
  Msg::ClipInfo info;
  std::string error;
  size_t largest = 0;
  {
    // The probe records allocations of the whole process. Its block therefore holds just the one
    // call, without the setup of the client or the log reading in WaitForFrames. The gateway runs
    // in its own process and is not counted.
    AllocationProbe probe;
    error = ErrorOf([&] { client.GetClipInfo(common, info); });
    // Copied out because the probe ends with the block.
    largest = probe.Largest();
  }
  EXPECT_EQ(error, "Unable to read message: the length 4294967295 is over the limit of 67108864 bytes");
  // One megabyte leaves room for the error text and the exception, but not for a buffer of the
  // announced size or even of the permitted 67108864 bytes.
  EXPECT_LT(largest, size_t{1} << 20);
  EXPECT_TRUE(WaitForFrames(kCloseFrame));
}

TEST_F(GatewayClientTest, DestructorSaysGoodbyeEvenToAGoneGateway) {
  StartGateway();
  { Client client("Ovx Reader", "127.0.0.1", Port()); }
  EXPECT_TRUE(WaitForFrames(kCloseFrame));
  auto client = std::make_unique<Client>("Ovx Reader", "127.0.0.1", Port());
  m_gateway.Kill();
  // The gateway is gone, so the goodbye has nobody to reach. An error in sending it has to stay
  // inside the destructor, since an exception that leaves one normally ends the process.
  EXPECT_NO_THROW(client.reset());
}

TEST_F(GatewayClientTest, TwoThreadsNeverInterleaveOnOneConnection) {
  // Each answer waits; a request sent while one is pending shows as overlap.
  StartGateway("fault { operation: 6 kind: LATE delay_ms: 20 }");
  Client client("Ovx Video Reader", "127.0.0.1", Port());
  std::atomic<int> mismatches{0};
  // Both threads share the client but have their own request and result objects, so the client
  // alone has to keep the exchanges apart.
  auto reader = [&](uint32_t first) {
    Msg::CommonRequest common;
    NameClip(common);
    Msg::VideoRequest video;
    // With AnyType the delivered number equals the requested one. With snapping, every comparison
    // below would be off for most fields.
    video.SetFrameType(Protocol::FrameType_AnyType);
    Msg::VideoField field;
    Msg::VancField vanc;
    // Ten fields each: one thread takes the even numbers 100 to 118, the other the odd ones 101 to
    // 119. No number occurs twice, so an answer handed to the wrong thread shows as a mismatch.
    for (uint32_t f = first; f < first + 20; f += 2) {
      client.GetVideoField(common, video, f, field, vanc);
      if (field.GetFieldNumber() != f) ++mismatches;
    }
  };
  std::thread a(reader, 100), b(reader, 101);
  a.join();
  b.join();
  EXPECT_EQ(mismatches, 0);
  // Two times ten requests, none lost and none sent twice.
  ASSERT_EQ(FramesOf(6).size(), 20u);
  for (const auto& line : Frames()) EXPECT_EQ(line.find("overlap"), std::string::npos) << line;
}

TEST_F(GatewayClientTest, OverlapDetectorSeesARequestSentTooEarly) {
  // Control for the test above: two requests written back to back on a raw
  // socket are flagged.
  StartGateway("fault { operation: 4 kind: LATE delay_ms: 50 }");
  // A raw socket gets round the client, which would wait for the first answer before it sent the
  // second request.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(Port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Four bytes of length, which say 8, and eight bytes of body. The size 12 is given because the
  // literal contains zero bytes and would otherwise end at the first one.
  const std::string frame("\x08\x00\x00\x00\x22\x00\xF8\xFF\xFF\xFF\x0F\x04", 12);
  // Both frames go out in one call, so the second is already there while the first answer is held
  // back for 50 ms.
  ASSERT_EQ(::send(fd, (frame + frame).data(), 24, 0), 24);
  // If this were not flagged, finding no overlap in the test with two threads would prove nothing.
  EXPECT_TRUE(WaitForFrames("overlap"));
  ::close(fd);
}

}  // namespace
