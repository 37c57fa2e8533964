#include <gtest/gtest.h>

#include "services/tests/ServiceFixture.h"

namespace {

using namespace svc_test;

class ConfigService : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStatusTable();
    auto o = FastOptions();
    service = std::make_unique<RecordingConfigService>(0, o);
    service->StartService();
    ASSERT_TRUE(service->IsRunning());
    port = service->Port();
    ASSERT_GT(port, 0);
  }
  std::unique_ptr<RecordingConfigService> service;
  int port = 0;
};

std::string ConfigureBody(const std::string& inner) { return "<c:Configure><c:request>" + inner + "</c:request></c:Configure>"; }

TEST_F(ConfigService, RequestsReachTheHandlerInAnyOrderWithDefaults) {
  struct Case {
    std::string body;
    std::string op;
    std::function<void(const Call&)> check;
    int http = 200;
  } cases[] = {
      {ConfigureBody("<c:SchemaVersion>1.99</c:SchemaVersion>"), "Configure",
       [](const Call& c) {
         EXPECT_TRUE(c.hasRequest);
         EXPECT_FALSE(c.hostName);
         EXPECT_EQ(c.schemaVersion, "1.99");
       }},
      // No SchemaVersion: the default; members out of table order; a second
      // occurrence and an unknown element skipped.
      {ConfigureBody("<c:ReportingNickname>Caf\xC3\xA9 \xE6\x97\xA5</c:ReportingNickname>"
                     "<c:MorvicHostName>cfg-1</c:MorvicHostName><c:Unknown><x>1</x></c:Unknown>"
                     "<c:MorvicHostName>second</c:MorvicHostName><c:FilenameEncodingMode>1</c:FilenameEncodingMode>"
                     "<c:FileReader>1</c:FileReader><c:ReportingFrequency>180</c:ReportingFrequency>"),
       "Configure",
       [](const Call& c) {
         EXPECT_EQ(c.hostName.value_or(""), "cfg-1");
         EXPECT_EQ(c.schemaVersion, "1.04.00");
         EXPECT_EQ(c.nickname.value_or(""), "Caf\xC3\xA9 \xE6\x97\xA5");
         EXPECT_EQ(c.encodingMode.value_or(-1), 1);
         EXPECT_EQ(c.fileReader.value_or(false), true);
         EXPECT_EQ(c.reportingFrequency.value_or(0), 180);
       }},
      {"<c:Shutdown/>", "Shutdown", [](const Call& c) { EXPECT_EQ(c.securityCode, 0); }, 500},
      {"<c:Shutdown><c:SecurityCode>424242</c:SecurityCode></c:Shutdown>", "Shutdown",
       [](const Call& c) { EXPECT_EQ(c.securityCode, 424242); }},
      {"<c:Release><c:morvicHostName>cfg-1</c:morvicHostName></c:Release>", "Release",
       [](const Call& c) { EXPECT_EQ(c.hostName.value_or(""), "cfg-1"); }},
      {"<c:IsAlive><c:child>x</c:child></c:IsAlive>", "IsAlive", [](const Call&) {}},
      // References are not followed: the request is the empty element itself.
      {"<c:Configure><c:request href=\"#r\"/></c:Configure>"
       "<c:ConfigureRequest id=\"r\"><c:MorvicHostName>h</c:MorvicHostName></c:ConfigureRequest>",
       "Configure",
       [](const Call& c) {
         EXPECT_TRUE(c.hasRequest);
         EXPECT_FALSE(c.hostName);
       }},
  };
  size_t seen = 0;
  for (const auto& k : cases) {
    auto a = Post(port, Envelope(k.body));
    ASSERT_EQ(a.curlStatus, 0) << k.body;
    EXPECT_EQ(a.http, k.http) << k.body << "\n" << a.body;
    auto calls = service->Calls();
    ASSERT_EQ(calls.size(), seen + 1) << k.body;
    EXPECT_EQ(calls.back().op, k.op);
    k.check(calls.back());
    seen = calls.size();
  }
}

TEST_F(ConfigService, AnswersCarryResultsAndUtf8Unchanged) {
  auto a = Post(port, Envelope("<c:IsAlive/>"));
  EXPECT_EQ(a.http, 200);
  EXPECT_NE(a.body.find("<config:IsAliveResult>true</config:IsAliveResult>"), std::string::npos) << a.body;
  auto s = Post(port, Envelope("<c:GetCurrentSessionId/>"));
  EXPECT_NE(s.body.find(">6f9619ff-8b86-d011-b42d-00c04fc964ff</config:GetCurrentSessionIdResult>"),
            std::string::npos)
      << s.body;
}

TEST_F(ConfigService, RefusalsAreSenderFaultsWithStatusDetail) {
  // SOAP 1.1: Client code, fault string and detail.
  auto a = Post(port, Envelope("<c:Configure/>"));
  EXPECT_EQ(a.http, 500);
  EXPECT_NE(a.body.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("<faultstring>Request refused</faultstring>"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("<detail><Status retryable='false'"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("internalCode='30000'"), std::string::npos);
  EXPECT_NE(a.body.find("<ExtraInfo>Request object could not be parsed.</ExtraInfo>"), std::string::npos);

  // SOAP 1.2: the same refusal as Sender, reason text in English.
  auto b = Post(port, Envelope("<c:Shutdown><c:SecurityCode>7</c:SecurityCode></c:Shutdown>", "", kSoap12),
                "application/soap+xml; charset=utf-8");
  EXPECT_EQ(b.http, 400) << b.body;
  EXPECT_NE(b.body.find("<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"), std::string::npos) << b.body;
  EXPECT_NE(b.body.find("<SOAP-ENV:Text xml:lang=\"en\">Invalid request value</SOAP-ENV:Text>"), std::string::npos)
      << b.body;
  EXPECT_NE(b.body.find("<SOAP-ENV:Detail><Status "), std::string::npos);
  EXPECT_NE(b.body.find("[Shutdown/@SecurityCode] has an invalid value; Invalid shutdown security code."),
            std::string::npos);
}

TEST_F(ConfigService, EngineFaultsForUnreadableOrUnknownRequests) {
  struct Case {
    std::string body;
    std::string header;
    std::string expect;
  } cases[] = {
      {"<c:Reconfigure/>", "", "<faultcode>SOAP-ENV:Client</faultcode>"},
      {ConfigureBody("<c:FilenameEncodingMode>Latin</c:FilenameEncodingMode>"), "",
       "Validation constraint violation"},
      {ConfigureBody("<c:FileReader>yes</c:FileReader>"), "", "Validation constraint violation"},
      {ConfigureBody("<c:IPRetry>2147483648</c:IPRetry>"), "", "Validation constraint violation"},
      {"<c:IsAlive/>", "<e:Header><h:x xmlns:h=\"urn:h\" e:mustUnderstand=\"1\">1</h:x></e:Header>",
       "<faultcode>SOAP-ENV:MustUnderstand</faultcode>"},
  };
  for (const auto& k : cases) {
    auto a = Post(port, Envelope(k.body, k.header));
    EXPECT_EQ(a.http, 500) << k.body;
    EXPECT_NE(a.body.find(k.expect), std::string::npos) << k.body << "\n" << a.body;
  }
  EXPECT_TRUE(service->Calls().empty());
}

TEST_F(ConfigService, HeaderEchoedOnlyWhenTheRequestHadOne) {
  auto with = Post(port, Envelope("<c:IsAlive/>", "<e:Header><h:x xmlns:h=\"urn:h\">1</h:x></e:Header>"));
  EXPECT_NE(with.body.find("<SOAP-ENV:Header></SOAP-ENV:Header>"), std::string::npos) << with.body;
  auto without = Post(port, Envelope("<c:IsAlive/>"));
  EXPECT_EQ(without.http, 200);
  EXPECT_EQ(without.body.find("SOAP-ENV:Header"), std::string::npos) << without.body;
  EXPECT_EQ(service->Calls().size(), 2u);
}

TEST(ConfigServiceNoHandler, ConnectionClosedUnanswered) {
  LoadStatusTable();
  std::ostringstream log;
  vrk::ConfigurationServer server(0, log, FastOptions());
  vrk::ConfigurationServer::SetCurrentHandler(nullptr);
  ASSERT_TRUE(server.Start());
  auto a = Post(server.Port(), Envelope("<c:IsAlive/>"));
  EXPECT_NE(a.curlStatus, 0);  // empty reply
  EXPECT_EQ(a.http, 0);
  server.Stop();
}

}  // namespace
