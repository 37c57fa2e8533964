// The request/response client over a scripted connection: what it sends,
// when it gives the conversation up, and that a finished client never
// touches its connection again.

#include "protocol/FineException.h"
#include "protocol/ProtocolApiClient.h"
#include "protocol/ServiceConnection.h"

#include "ProtocolApiMessages.pb.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each Receive plays the next scripted step: fill the response, report a
// time-out, or throw.
class ScriptedConnection : public Services::IServiceConnection {
 public:
  using Step = std::function<bool(google::protobuf::Message&)>;

  std::unique_ptr<IServiceConnection> Clone() const override { return nullptr; }
  // The message is recorded before the failure is thrown, so sent also counts the attempts that
  // failed. The result has the meaning it has in Receive: true is a time-out, so a plain send
  // returns false.
  bool Send(const google::protobuf::Message& message) override {
    sent.push_back(static_cast<const ProtocolApi::Request&>(message));
    if (failSends) throw FineException("Unable to write message: Broken pipe");
    m_bTimedOut = false;
    return false;
  }
  bool Receive(google::protobuf::Message& message) override {
    ++receives;
    // Running out of steps acts as a transfer failure, so a client that reads once too often fails
    // its test instead of hanging.
    if (steps.empty()) throw FineException("Unable to read message: nothing scripted");
    Step step = steps.front();
    // The step leaves the queue before it is played, so one that throws is used up as well. In
    // that case m_bTimedOut keeps its earlier value.
    steps.pop_front();
    m_bTimedOut = step(message);
    return m_bTimedOut;
  }
  bool HasTimedOut() const override { return m_bTimedOut; }

  std::deque<Step> steps;
  std::vector<ProtocolApi::Request> sent;
  int receives = 0;
  bool failSends = false;

 private:
  bool m_bTimedOut = false;
};

// fill is captured by value because the step is played long after this call has returned.
ScriptedConnection::Step Answer(std::function<void(ProtocolApi::Response&)> fill) {
  return [fill](google::protobuf::Message& m) {
    auto& response = static_cast<ProtocolApi::Response&>(m);
    fill(response);
    return false;
  };
}

// Sets the success flag first and then lets fill add a result. Without fill the response is a
// success that carries no result at all.
ScriptedConnection::Step Success(std::function<void(ProtocolApi::Response&)> fill = {}) {
  return Answer([fill](ProtocolApi::Response& r) {
    r.set_is_success(true);
    if (fill) fill(r);
  });
}

// Leaves the response untouched and reports only the time-out, as a read that got nothing would.
ScriptedConnection::Step TimedOut() {
  return [](google::protobuf::Message&) { return true; };
}

// Compares the serialized bytes, not the operation's name, so a change of the number on the wire
// is noticed too. The partial form serializes without checking for required fields. The gateway
// fixture expects the same ten bytes in the frame log.
bool IsClose(const ProtocolApi::Request& request) {
  std::string bytes;
  request.SerializePartialToString(&bytes);
  return bytes == std::string("\xF8\xFF\xFF\xFF\x0F\xFE\xFF\xFF\xFF\x01", 10);
}

TEST(ClientExchange, RequestCarriesOperationAndItsSubMessageOnly) {
  ScriptedConnection conn;
  conn.steps.push_back(Success([](ProtocolApi::Response& r) {
    r.mutable_datarequest_tc2field()->set_field(77);
  }));
  {
    // The inner block destroys the client before the checks, so its goodbye is already in sent:
    // one request plus one close makes two. The connection is declared outside because that
    // destructor still uses it.
    ProtocolApi::Client client(&conn);
    Protocol::CommonRequest common;
    common.mutable_clip()->set_clipnumber(5);
    uint32_t field = 0;
    client.DataRequest().TC2Field(common, -1, 0x1122334455667788ull, Protocol::PrimaryTimeCode_User, field);
    EXPECT_EQ(field, 77u);
  }
  ASSERT_EQ(conn.sent.size(), 2u);
  const ProtocolApi::Request& request = conn.sent[0];
  EXPECT_EQ(request.operation(), ProtocolApi::OPERATION_DataRequest_TC2Field);
  EXPECT_EQ(request.datarequest_tc2field().cam(), -1);
  EXPECT_EQ(request.datarequest_tc2field().tcdate(), 0x1122334455667788ull);
  EXPECT_EQ(request.datarequest_tc2field().tctype(), Protocol::PrimaryTimeCode_User);
  EXPECT_EQ(request.datarequest_tc2field().commonrequest().clip().clipnumber(), 5);
  // ListFields returns the fields that are set. Two means the operation and its own sub-message,
  // with no other operation's arguments sent along.
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  request.GetReflection()->ListFields(request, &fields);
  EXPECT_EQ(fields.size(), 2u);
  EXPECT_TRUE(IsClose(conn.sent[1])) << "the destructor says goodbye";
}

TEST(ClientExchange, MissingResultReadsAsDefaults) {
  ScriptedConnection conn;
  conn.steps.push_back(Success());
  conn.steps.push_back(Success());
  ProtocolApi::Client client(&conn);
  // The starting values differ from the defaults, so the checks prove that the call overwrites
  // them when the answer holds no result.
  bool growing = true;
  uint32_t in = 9, out = 9;
  client.DataRequest().UpdateLimits(Protocol::CommonRequest(), growing, in, out);
  EXPECT_FALSE(growing);
  EXPECT_EQ(in, 0u);
  EXPECT_EQ(out, 0u);
  std::string version = "old";
  client.DataRequest().GetOvxGatewayVersion(version);
  EXPECT_EQ(version, "");
  EXPECT_EQ(conn.sent[1].operation(), ProtocolApi::OPERATION_DataRequest_GetOvxGatewayVersion);
  // An operation without arguments still sends its empty sub-message.
  EXPECT_TRUE(conn.sent[1].has_datarequest_getovxgatewayversion());
}

TEST(ClientExchange, GatewayFailuresThrowTheirCodeAndKeepTheClient) {
  // The gateway's own text survives only with code 1. Codes 5 and 6 give their fixed text, even
  // where the gateway sent "x". A response with nothing set is a failure too, because the success
  // flag is missing, and so it throws code 0 with the text "Success". Code 12 sent by the gateway
  // is an ordinary failure, unlike a real time-out, and does not finish the client.
  struct Case {
    std::function<void(ProtocolApi::Response&)> fill;
    int32_t code;
    const char* text;
  } cases[] = {
      {[](ProtocolApi::Response& r) { r.set_is_success(false); r.set_error_code(1); r.set_exception("disk gone"); }, 1, "disk gone"},
      {[](ProtocolApi::Response& r) { r.set_is_success(false); r.set_error_code(5); r.set_exception("x"); }, 5, "Not implemented yet"},
      {[](ProtocolApi::Response& r) { r.set_is_success(false); r.set_error_code(6); }, 6, "Inexistent key"},
      {[](ProtocolApi::Response&) {}, 0, "Success"},
      {[](ProtocolApi::Response& r) { r.set_error_code(12); }, 12, "Timeout"},
  };
  for (const Case& c : cases) {
    ScriptedConnection conn;
    conn.steps.push_back(Answer(c.fill));
    conn.steps.push_back(Success());
    ProtocolApi::Client client(&conn);
    Protocol::ClipInfo info;
    try {
      client.DataRequest().GetClipInfo(Protocol::CommonRequest(), info);
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const FineException& e) {
      EXPECT_EQ(e.GetErrorCode(), c.code);
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_FALSE(client.IsBroken());
    // The second scripted step is a success, which shows that the same client goes on working
    // after the failure.
    EXPECT_NO_THROW(client.DataRequest().GetClipInfo(Protocol::CommonRequest(), info));
  }
}

TEST(ClientExchange, TimeoutSaysGoodbyeAndFinishesTheClient) {
  ScriptedConnection conn;
  conn.steps.push_back(TimedOut());
  // Held by pointer so that the destructor can run before the last checks on the connection.
  auto client = std::make_unique<ProtocolApi::Client>(&conn);
  std::string version;
  try {
    client->DataRequest().GetOvxGatewayVersion(version);
    ADD_FAILURE() << "no time-out";
  } catch (const FineException& e) {
    EXPECT_EQ(e.GetErrorCode(), 12);
    EXPECT_STREQ(e.what(), "Timeout");
  }
  // One request and one goodbye, sent as part of the failed call and not left to the destructor.
  ASSERT_EQ(conn.sent.size(), 2u);
  EXPECT_TRUE(IsClose(conn.sent[1]));
  EXPECT_TRUE(client->IsBroken());

  try {
    client->DataRequest().GetOvxGatewayVersion(version);
    ADD_FAILURE() << "a finished client answered";
  } catch (const FineException& e) {
    // A finished client reports the general code 1 and not the 12 of the time-out that ended it.
    EXPECT_EQ(e.GetErrorCode(), 1);
  }
  client.reset();
  EXPECT_EQ(conn.sent.size(), 2u) << "nothing more reaches the socket, not even a second goodbye";
  EXPECT_EQ(conn.receives, 1);
}

TEST(ClientExchange, TransferFailureFinishesTheClient) {
  ScriptedConnection conn;
  // The step throws instead of returning true, so this is the path of a broken connection and not
  // that of a time-out.
  conn.steps.push_back([](google::protobuf::Message&) -> bool {
    throw FineException("Unable to read message: Connection reset by peer");
  });
  ProtocolApi::Client client(&conn);
  std::string version;
  EXPECT_THROW(client.DataRequest().GetOvxGatewayVersion(version), FineException);
  EXPECT_TRUE(client.IsBroken());
  EXPECT_TRUE(IsClose(conn.sent.back()));
  const size_t sent = conn.sent.size();
  // The failure came through DataRequest, yet Configuration refuses as well: both share the state
  // of the one client.
  EXPECT_THROW(client.Configuration().Quit(), FineException);
  EXPECT_EQ(conn.sent.size(), sent);
}

TEST(ClientExchange, FailedGoodbyeIsIgnored) {
  ScriptedConnection conn;
  conn.failSends = true;
  {
    ProtocolApi::Client client(&conn);
    std::string version;
    // The request fails in Send, so nothing is ever read. The goodbye that follows fails as well,
    // and its exception must replace neither the first one nor leave the destructor.
    EXPECT_THROW(client.DataRequest().GetOvxGatewayVersion(version), FineException);
  }
  EXPECT_EQ(conn.receives, 0);
  // The request and one attempt at a goodbye. The destructor adds no third entry.
  EXPECT_EQ(conn.sent.size(), 2u);
}

TEST(ClientExchange, ConfigurationRequestsFillTheirFields) {
  ScriptedConnection conn;
  // All seven answers carry both results, and each call picks only the one that belongs to it. The
  // Hello and version values are therefore read from the same kind of response.
  for (int i = 0; i < 7; ++i) conn.steps.push_back(Success([](ProtocolApi::Response& r) {
    r.mutable_configuration_hello()->set_major(5);
    r.mutable_configuration_hello()->set_minor(9);
    r.mutable_configuration_getovxgatewayversion()->set_version("2.1");
  }));
  ProtocolApi::Client client(&conn);
  auto& config = client.Configuration();
  // A negative count and, below, one over 2147483647 show that the first field is signed and the
  // second unsigned.
  config.SetSimultaneousSameStreaming(-3);
  std::string version;
  config.GetOvxGatewayVersion(version);
  int32_t major = 0, minor = 0;
  config.Hello("tool", 5, 2, major, minor);
  config.SetMaxConnections(4000000000u);
  config.Quit();
  config.SetDownloadMode(Protocol::DownloadMode_Stream);
  config.LoadLogConfig("log.xml");
  EXPECT_EQ(version, "2.1");
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 9);
  // The client is still alive here, so its goodbye is not among the seven.
  ASSERT_EQ(conn.sent.size(), 7u);
  EXPECT_EQ(conn.sent[0].configuration_setsimultaneoussamestreaming().nb(), -3);
  EXPECT_EQ(conn.sent[1].operation(), ProtocolApi::OPERATION_Configuration_GetOvxGatewayVersion);
  EXPECT_EQ(conn.sent[2].configuration_hello().name(), "tool");
  EXPECT_EQ(conn.sent[3].configuration_setmaxconnections().nb(), 4000000000u);
  EXPECT_TRUE(conn.sent[4].has_configuration_quit());
  EXPECT_EQ(conn.sent[5].configuration_setdownloadmode().mode(), Protocol::DownloadMode_Stream);
  EXPECT_EQ(conn.sent[6].configuration_loadlogconfig().file(), "log.xml");
  // Fails for a request that left a required field unset.
  for (const auto& request : conn.sent) EXPECT_TRUE(request.IsInitialized()) << request.operation();
}

}  // namespace
