#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "configBasicHttpBinding_USCOREIQvnConfigServiceProxy.h"
#include "services/Namespaces.h"
#include "services/tests/ServiceFixture.h"

namespace {

using Context = config::BasicHttpBinding_USCOREIQvnConfigServiceService;

const std::string kNs =
    " xmlns:vrkstat=\"http://www.vrksystems.example/XMLSchema/Status/\""
    " xmlns:config=\"http://www.vrksystems.example/XMLSchema/QvnConfig/\"";

template <class T, class Read>
int ReadXml(Context& ctx, const std::string& xml, T& obj, Read read) {
  std::istringstream in(xml);
  ctx.is = &in;
  int r = read(&ctx, &obj);
  ctx.is = nullptr;
  return r;
}

template <class T, class Write>
std::string WriteXml(Context& ctx, const T& obj, Write write) {
  std::ostringstream out;
  ctx.os = &out;
  write(&ctx, &obj);
  ctx.os = nullptr;
  return out.str();
}

std::string Status(const std::string& brief, const std::string& flag = "true") {
  return "<vrkstat:Status" + kNs + " internalCode=\"30005\" retryable=\"" + flag +
         "\" mediaRelated=\"0\" mediaUsable=\"1\"><vrkstat:Long>Longer text</vrkstat:Long><vrkstat:Brief>" + brief +
         "</vrkstat:Brief></vrkstat:Status>";
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ConfigUnit, StatusLengthsCountCharactersAndFlagsReadStrictly) {
  struct Case {
    std::string brief, flag;
    int error;
  } cases[] = {
      {"abcd", "true", SOAP_LENGTH},
      {"abcde", "true", SOAP_OK},
      {Repeat("x", 32), "true", SOAP_OK},
      {Repeat("x", 33), "true", SOAP_LENGTH},
      {Repeat("\xC3\xA9", 5), "true", SOAP_OK},   // 10 bytes, 5 characters
      {Repeat("\xC3\xA9", 32), "true", SOAP_OK},  // 64 bytes, 32 characters
      {Repeat("\xC3\xA9", 33), "true", SOAP_LENGTH},
      {"fine text", "1", SOAP_OK},
      {"fine text", "2", SOAP_TYPE},
      {"fine text", "yes", SOAP_TYPE},
  };
  for (const auto& c : cases) {
    Context ctx(SOAP_C_UTFSTRING);
    config::vrkstat__StatusType status;
    EXPECT_EQ(ReadXml(ctx, Status(c.brief, c.flag), status, config::soap_read_vrkstat__StatusType), c.error)
        << c.brief << " " << c.flag;
    if (c.error == SOAP_OK) {
      EXPECT_EQ(status.Brief, c.brief);
      EXPECT_EQ(status.internalCode, "30005");
      EXPECT_TRUE(status.retryable);
      EXPECT_FALSE(status.mediaRelated);
      EXPECT_TRUE(status.mediaUsable);
      EXPECT_EQ(status.Tips, nullptr);
    }
  }
}

TEST(ConfigUnit, StatusAndCategoryWriteInTableOrder) {
  Context ctx(SOAP_C_UTFSTRING);
  config::vrkstat__StatusType blank;
  blank.soap_default(&ctx);
  const std::string out = WriteXml(ctx, blank, config::soap_write_vrkstat__StatusType);
  EXPECT_NE(out.find("internalCode=\"\" retryable=\"false\" mediaRelated=\"false\" mediaUsable=\"false\">"
                     "<vrkstat:Brief/><vrkstat:Long/></vrkstat:StatusType>"),
            std::string::npos)
      << out;

  struct Case {
    std::string name;
    int error;
  } names[] = {{"abcd", SOAP_OK}, {Repeat("n", 17), SOAP_LENGTH}};
  for (const auto& c : names) {
    Context rd(SOAP_C_UTFSTRING);
    config::vrkstat__CategoryType cat;
    const std::string xml = "<vrkstat:Category" + kNs + " name=\"" + c.name +
                            "\" desc=\"Description\" internalCodeRange=\"30000-30013\"/>";
    EXPECT_EQ(ReadXml(rd, xml, cat, config::soap_read_vrkstat__CategoryType), c.error) << c.name;
    if (c.error == SOAP_OK) {
      EXPECT_TRUE(cat.Status.empty());
      const std::string back = WriteXml(rd, cat, config::soap_write_vrkstat__CategoryType);
      EXPECT_NE(back.find("name=\"abcd\" desc=\"Description\" internalCodeRange=\"30000-30013\"></vrkstat:CategoryType>"),
                std::string::npos)
          << back;
    }
  }
}

TEST(ConfigUnit, ConfigureRequestDefaultsAndEnumerations) {
  Context ctx(SOAP_C_UTFSTRING);
  config::config__ConfigureRequest blank;
  blank.soap_default(&ctx);
  const std::string out = WriteXml(ctx, blank, config::soap_write_config__ConfigureRequest);
  const auto body = out.substr(out.find("<config:ConfigureRequest"));
  EXPECT_NE(body.find("><config:SchemaVersion>1.04.00</config:SchemaVersion></config:ConfigureRequest>"),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("MorvicHostName"), std::string::npos);

  struct Case {
    std::string text;
    int error;
    int code;
    std::string written;
  } modes[] = {{"ASCII", SOAP_OK, 1, "ASCII"},
               {"1", SOAP_OK, 1, "ASCII"},
               {"7", SOAP_TYPE, 0, ""},  // the engine takes only numbers of the table
               {"ascii", SOAP_TYPE, 0, ""},
               {"Latin", SOAP_TYPE, 0, ""}};
  for (const auto& c : modes) {
    Context rd(SOAP_C_UTFSTRING);
    config::config__ConfigureRequest req;
    const std::string xml = "<config:ConfigureRequest" + kNs + "><config:FilenameEncodingMode>" + c.text +
                            "</config:FilenameEncodingMode></config:ConfigureRequest>";
    EXPECT_EQ(ReadXml(rd, xml, req, config::soap_read_config__ConfigureRequest), c.error) << c.text;
    if (c.error != SOAP_OK) continue;
    ASSERT_NE(req.FilenameEncodingMode, nullptr);
    EXPECT_EQ(static_cast<int>(*req.FilenameEncodingMode), c.code);
    EXPECT_EQ(req.SchemaVersion, "1.04.00");
    const std::string back = WriteXml(rd, req, config::soap_write_config__ConfigureRequest);
    EXPECT_NE(back.find("<config:FilenameEncodingMode>" + c.written + "</config:FilenameEncodingMode>"),
              std::string::npos)
        << back;
  }
}

TEST(ConfigUnit, SecurityCodeIsSixtyFourBit) {
  struct Case {
    std::string text;
    int error;
    int64_t value;
  } cases[] = {{"9223372036854775807", SOAP_OK, INT64_MAX},
               {"-5", SOAP_OK, -5},
               {"9223372036854775808", SOAP_TYPE, 0},
               {"12abc", SOAP_TYPE, 0}};
  for (const auto& c : cases) {
    Context ctx(SOAP_C_UTFSTRING);
    config::_config__Shutdown s;
    const std::string xml =
        "<config:Shutdown" + kNs + "><config:SecurityCode>" + c.text + "</config:SecurityCode></config:Shutdown>";
    EXPECT_EQ(ReadXml(ctx, xml, s, config::soap_read__config__Shutdown), c.error) << c.text;
    if (c.error == SOAP_OK) {
      EXPECT_EQ(s.SecurityCode, c.value);
    }
  }
}

// The engine's lexical forms that every unit's built-in types use.
TEST(ConfigUnit, EngineLexicalForms) {
  Context ctx(SOAP_C_UTFSTRING);
  struct Date {
    const char* in;
    const char* out;
  } dates[] = {{"2010-05-04T10:00:00+02:00", "2010-05-04T08:00:00Z"},
               {"2010-05-04T10:00:00-0130", "2010-05-04T11:30:00Z"},
               {"20100504T100000.75Z", "2010-05-04T10:00:00Z"}};
  for (const auto& d : dates) {
    time_t t = 0;
    ASSERT_EQ(soap_s2dateTime(&ctx, d.in, &t), SOAP_OK) << d.in;
    EXPECT_STREQ(soap_dateTime2s(&ctx, t), d.out) << d.in;
  }
  time_t t = 0;
  EXPECT_EQ(soap_s2dateTime(&ctx, "yesterday", &t), SOAP_TYPE);
  ctx.error = SOAP_OK;

  EXPECT_STREQ(soap_double2s(&ctx, std::nan("")), "NaN");
  EXPECT_STREQ(soap_double2s(&ctx, -INFINITY), "-INF");
  double d = 0;
  ASSERT_EQ(soap_s2double(&ctx, "+INF", &d), SOAP_OK);
  EXPECT_TRUE(std::isinf(d));
  ASSERT_EQ(soap_s2double(&ctx, "0.1", &d), SOAP_OK);
  EXPECT_STREQ(soap_double2s(&ctx, d), "0.10000000000000001");

  const unsigned char a = 0x41;
  EXPECT_STREQ(soap_s2base64(&ctx, &a, nullptr, 1), "QQ==");
  int n = 0;
  const char* bytes = soap_base642s(&ctx, "QU\n JD", nullptr, 0, &n);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), "ABC");
}

// A client made by the generator from the same WSDL.
class ConfigClient : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_test::LoadStatusTable();
    service = std::make_unique<svc_test::RecordingConfigService>(0, svc_test::FastOptions());
    service->StartService();
    ASSERT_TRUE(service->IsRunning());
    url = svc_test::ConfigUrl(service->Port());
  }
  std::unique_ptr<svc_test::RecordingConfigService> service;
  std::string url;
};

TEST_F(ConfigClient, ConfiguresAndDecodesRefusals) {
  config::BasicHttpBinding_USCOREIQvnConfigServiceProxy proxy(url.c_str(), SOAP_C_UTFSTRING);
  config::_config__Configure cfg;
  cfg.soap_default(&proxy);
  cfg.request = config::soap_new_config__ConfigureRequest(&proxy);
  std::string host = "cfg-\xC3\xA9", nick = "\xE6\x97\xA5\xE6\x9C\xAC";
  cfg.request->MorvicHostName = &host;
  cfg.request->ReportingNickname = &nick;
  config::_config__ConfigureResponse done;
  ASSERT_EQ(proxy.Configure(&cfg, done), SOAP_OK);
  auto calls = service->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].hostName.value_or(""), host);
  EXPECT_EQ(calls[0].nickname.value_or(""), nick);
  EXPECT_EQ(calls[0].schemaVersion, "1.04.00");

  {
    // SOAP 1.2 refusals are checked on the wire by the golden envelopes.
    const int version = 1;
    config::BasicHttpBinding_USCOREIQvnConfigServiceProxy client(url.c_str(), SOAP_C_UTFSTRING);
    config::_config__Shutdown shut;
    shut.soap_default(&client);
    shut.SecurityCode = 1;
    config::_config__ShutdownResponse resp;
    ASSERT_EQ(client.Shutdown(&shut, resp), SOAP_CLI_FAULT) << version;  // a sender fault
    EXPECT_STREQ(*soap_faultcode(&client), version == 1 ? "SOAP-ENV:Client" : "SOAP-ENV:Sender");
    EXPECT_STREQ(*soap_faultstring(&client), "Invalid request value");
    const char* detail = *soap_faultdetail(&client);
    ASSERT_NE(detail, nullptr);

    // The detail is a status of the status schema.
    Context rd(SOAP_C_UTFSTRING);
    config::vrkstat__StatusType status;
    ASSERT_EQ(ReadXml(rd, detail, status, config::soap_read_vrkstat__StatusType), SOAP_OK) << detail;
    EXPECT_EQ(status.internalCode, "30011");
    EXPECT_EQ(status.Brief, "Invalid request value");
    ASSERT_NE(status.ExtraInfo, nullptr);
    EXPECT_EQ(*status.ExtraInfo, "[Shutdown/@SecurityCode] has an invalid value; Invalid shutdown security code.");
  }
}

}  // namespace

namespace {

// The schemas, the typemap and the generated table name the maker's
// namespaces by the one constant the other writers use.
TEST(ConfigUnit, NamespacesFollowTheSharedConstant) {
  Context ctx(SOAP_C_UTFSTRING);
  std::vector<std::string> prefixes;
  for (const Namespace* ns = ctx.namespaces; ns && ns->id; ++ns) {
    prefixes.push_back(ns->id);
    if (std::string(ns->id) == "vrkstat") {
      EXPECT_EQ(ns->ns, jobsv2::kStatusSchemaNamespace);
    }
    if (std::string(ns->id) == "config") {
      EXPECT_EQ(ns->ns, jobsv2::kConfigSchemaNamespace);
    }
  }
  EXPECT_EQ(prefixes, (std::vector<std::string>{"SOAP-ENV", "SOAP-ENC", "xsi", "xsd", "vrkstat", "config"}));
  const std::string typemap = qvn::testsupport::ReadFile(std::string(QVN_SOAP_SCHEMA_DIR) + "/typemap.dat");
  size_t uris = 0;
  for (size_t at = typemap.find("= \""); at != std::string::npos; at = typemap.find("= \"", at + 1)) {
    EXPECT_EQ(typemap.compare(at + 3, std::strlen(vrk::kMakerWebHost), vrk::kMakerWebHost), 0) << at;
    ++uris;
  }
  EXPECT_GE(uris, 2u);
}

}  // namespace
