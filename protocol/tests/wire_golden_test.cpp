// The bytes the gateway and the client exchange, as a golden table: any
// change of the schemas' numbers, types, defaults or labels shows here.

#include "protocol/ServiceConnection.h"
#include "protocol/tests/WireTestSupport.h"

#include "CommonMessages.pb.h"
#include "ProtocolApiMessages.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

struct GoldenCase {
  const char* name;
  std::function<std::unique_ptr<google::protobuf::Message>()> build;
  const char* hex;
};

std::unique_ptr<google::protobuf::Message> CloseRequest() {
  auto req = std::make_unique<ProtocolApi::Request>();
  req->set_operation(ProtocolApi::CLOSE_CONNECTION);
  return req;
}

const GoldenCase kGolden[] = {
    {"NewRequestIsEmpty", [] { return std::make_unique<ProtocolApi::Request>(); }, ""},
    {"CloseConnection", CloseRequest, "F8 FF FF FF 0F FE FF FF FF 01"},
    {"GatewayVersionSubMessageBeforeOperation",
     [] {
       auto req = std::make_unique<ProtocolApi::Request>();
       req->set_operation(ProtocolApi::OPERATION_DataRequest_GetOvxGatewayVersion);
       req->mutable_datarequest_getovxgatewayversion();
       return req;
     },
     "22 00 F8 FF FF FF 0F 04"},
    {"ConfigurationQuitTwoByteTag",
     [] {
       auto req = std::make_unique<ProtocolApi::Request>();
       req->set_operation(ProtocolApi::OPERATION_Configuration_Quit);
       req->mutable_configuration_quit();
       return req;
     },
     "B2 04 00 F8 FF FF FF 0F 46"},
    {"ResponseSuccess",
     [] {
       auto resp = std::make_unique<ProtocolApi::Response>();
       resp->set_is_success(true);
       return resp;
     },
     "F8 FF FF FF 0F 01"},
    {"ResponseTimeoutError",
     [] {
       auto resp = std::make_unique<ProtocolApi::Response>();
       resp->set_is_success(false);
       resp->set_error_code(12);
       return resp;
     },
     "ED FF FF FF 0F 0C 00 00 00 F8 FF FF FF 0F 00"},
    {"ResponseErrorTextBetweenCodeAndSuccess",
     [] {
       auto resp = std::make_unique<ProtocolApi::Response>();
       resp->set_is_success(false);
       resp->set_exception("no");
       resp->set_error_code(1);
       return resp;
     },
     "ED FF FF FF 0F 01 00 00 00 F2 FF FF FF 0F 02 6E 6F F8 FF FF FF 0F 00"},
    {"AudioMaskAllChannelsInElevenBytes",
     [] {
       auto req = std::make_unique<Protocol::AudioRequest>();
       req->set_audiomask(-1);
       return req;
     },
     "08 FF FF FF FF FF FF FF FF FF 01"},
    {"RatingInfoTwoByteTag",
     [] {
       auto info = std::make_unique<Protocol::ClipInfo>();
       info->set_ratinginfo(1);
       return info;
     },
     "80 01 01"},
    {"Field4BeforeDeclaredFirstField12",
     [] {
       auto info = std::make_unique<Protocol::ClipInfo>();
       info->mutable_videochannelsorganisation();
       info->set_nbaudio(2);
       return info;
     },
     "20 02 62 00"},
    {"AudioCodecsUnpacked",
     [] {
       auto info = std::make_unique<Protocol::ClipInfo>();
       info->add_audiocodec(Protocol::AudioCodec_PCM24);
       info->add_audiocodec(Protocol::AudioCodec_Mpeg1L2);
       return info;
     },
     "18 01 18 03"},
    {"NegativeIp1TakesTenBytes",
     [] {
       // 10.0.0.200: first octet in bits 0-7, so the last one sets the sign.
       auto ovx = std::make_unique<Protocol::ClipInfo_OvxIdentifier>();
       ovx->set_ip1(static_cast<int32_t>(0xC800000Au));
       return ovx;
     },
     "18 8A 80 80 C0 FC FF FF FF FF 01"},
    {"LimitsFinalOutBeforeOffset",
     [] {
       auto limits = std::make_unique<Protocol::ClipInfo_Limits>();
       limits->set_offsettc(-1);
       limits->set_finalout(5);
       return limits;
     },
     "48 FF FF FF FF FF FF FF FF FF 01 50 05"},
    {"CameraMinusOneIsFourBytes",
     [] {
       auto req = std::make_unique<ProtocolApi::Request_DataRequest_Field2TC>();
       req->set_cam(-1);
       return req;
     },
     "15 FF FF FF FF"},
    {"RequestedFieldFixed32",
     [] {
       auto req = std::make_unique<ProtocolApi::Request_DataRequest_GetVideoField>();
       req->set_requestedfield(4294967295u);
       return req;
     },
     "1D FF FF FF FF"},
    {"DateTimecodeFixed64",
     [] {
       auto resp = std::make_unique<ProtocolApi::Response_DataRequest_Field2TC>();
       resp->set_tc(0x0102030405060708ull);
       return resp;
     },
     "09 08 07 06 05 04 03 02 01"},
    {"VideoRequestDefaultsNotWritten", [] { return std::make_unique<Protocol::VideoRequest>(); }, ""},
    {"VideoRequestAsTheClientSendsIt",
     [] {
       auto req = std::make_unique<Protocol::VideoRequest>();
       req->set_frametype(Protocol::FrameType_AnyType);
       req->set_videofieldindex(0);
       req->set_transfervanc(true);
       return req;
     },
     "08 02 10 00 18 01"},
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class WireGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(WireGolden, SerialisesToTheTableBytes) {
  const GoldenCase& c = GetParam();
  std::string bytes;
  c.build()->SerializePartialToString(&bytes);
  EXPECT_EQ(ToHex(bytes), ToHex(HexBytes(c.hex)));
}

TEST_P(WireGolden, ParsesBackToTheSameBytes) {
  const GoldenCase& c = GetParam();
  auto message = c.build();
  std::unique_ptr<google::protobuf::Message> parsed(message->New());
  ASSERT_TRUE(Services::ParseMessageBody(HexBytes(c.hex).data(), HexBytes(c.hex).size(), *parsed));
  std::string again;
  parsed->SerializePartialToString(&again);
  EXPECT_EQ(ToHex(again), ToHex(HexBytes(c.hex)));
}

INSTANTIATE_TEST_SUITE_P(Table, WireGolden, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

template <class T>
T Parse(const std::string& sHex, bool* pOk = nullptr) {
  T message;
  std::string bytes = HexBytes(sHex);
  bool bOk = Services::ParseMessageBody(bytes.data(), bytes.size(), message);
  if (pOk) *pOk = bOk;
  return message;
}

std::string Serialise(const google::protobuf::Message& message) {
  std::string bytes;
  message.SerializePartialToString(&bytes);
  return ToHex(bytes);
}

TEST(WireDefaults, AbsentFieldsReadTheirDefaults) {
  Protocol::VideoRequest video;
  EXPECT_TRUE(video.transfervanc());
  EXPECT_FALSE(video.has_transfervanc());
  EXPECT_EQ(video.frametype(), Protocol::FrameType_IFrameOnly);
  video.set_transfervanc(false);
  video.set_videofieldindex(3);
  video.Clear();
  EXPECT_TRUE(video.transfervanc());
  EXPECT_EQ(video.videofieldindex(), 0);

  ProtocolApi::Request request;
  EXPECT_EQ(request.operation(), ProtocolApi::CLOSE_CONNECTION);
  EXPECT_FALSE(request.has_operation());

  bool bOk = false;
  auto info = Parse<Protocol::ClipInfo>("", &bOk);
  EXPECT_TRUE(bOk);
  EXPECT_EQ(info.limits().in(), 0u);
  EXPECT_EQ(info.limits().tctype(), Protocol::TimecodeType_UNDEFINED);
  EXPECT_EQ(info.tcsystem(), Protocol::VideoSystem_UNDEFINED);
  EXPECT_EQ(info.videometadata().codec(), Protocol::VideoCodec_UNDEFINED);
  EXPECT_FALSE(info.has_limits());
}

TEST(WireDefaults, RequestsLackingRequiredFieldsAreIncomplete) {
  // The runtime's own check; the client's framing parses them partially.
  EXPECT_FALSE(Protocol::CommonRequest().ParseFromString(""));
  EXPECT_FALSE(Protocol::VideoRequest().ParseFromString(""));
  EXPECT_FALSE(Protocol::AudioRequest().ParseFromString(""));
  ProtocolApi::Request request;
  request.set_operation(ProtocolApi::OPERATION_DataRequest_GetClipInfo);
  request.mutable_datarequest_getclipinfo()->mutable_commonrequest()->mutable_ovx();
  EXPECT_FALSE(request.IsInitialized());
  auto* common = request.mutable_datarequest_getclipinfo()->mutable_commonrequest();
  common->mutable_clip();
  common->set_essencetype(Protocol::EssenceType_Main);
  common->set_wait(false);
  EXPECT_TRUE(request.IsInitialized());
}

TEST(WireParsing, AudioCodecsPackedOrUnpackedReadTheSame) {
  for (const char* hex : {"1A 02 01 03", "18 01 18 03"}) {
    auto info = Parse<Protocol::ClipInfo>(hex);
    ASSERT_EQ(info.audiocodec_size(), 2) << hex;
    EXPECT_EQ(info.audiocodec(0), Protocol::AudioCodec_PCM24) << hex;
    EXPECT_EQ(info.audiocodec(1), Protocol::AudioCodec_Mpeg1L2) << hex;
  }
}

TEST(WireParsing, UnknownEnumNumbersStayUnknownFields) {
  auto metadata = Parse<Protocol::VideoField_Metadata>("08 12");
  EXPECT_FALSE(metadata.has_codec());
  EXPECT_EQ(metadata.codec(), Protocol::VideoCodec_UNDEFINED);
  EXPECT_EQ(Serialise(metadata), "08 12");
  EXPECT_EQ(Parse<Protocol::VideoField_Metadata>("08 E1 3C").codec(), Protocol::VideoCodec_PROXY_LOWRES_MJPEG_420);

  // Operation 12 is no operation: unset, kept, written again at the end.
  auto request = Parse<ProtocolApi::Request>("22 00 F8 FF FF FF 0F 0C");
  EXPECT_FALSE(request.has_operation());
  EXPECT_EQ(request.operation(), ProtocolApi::CLOSE_CONNECTION);
  EXPECT_EQ(Serialise(request), "22 00 F8 FF FF FF 0F 0C");
}

TEST(WireParsing, ResponseWithoutSuccessFlagStillReads) {
  bool bOk = false;
  auto response = Parse<ProtocolApi::Response>("ED FF FF FF 0F 05 00 00 00", &bOk);
  EXPECT_TRUE(bOk);
  EXPECT_FALSE(response.IsInitialized());
  EXPECT_FALSE(response.is_success());
  EXPECT_EQ(response.error_code(), 5);
}

TEST(WireParsing, SuccessWithoutSubMessageReadsDefaults) {
  auto response = Parse<ProtocolApi::Response>("F8 FF FF FF 0F 01");
  EXPECT_FALSE(response.datarequest_updatelimits().stillgrowing());
  EXPECT_EQ(response.datarequest_updatelimits().fieldout(), 0u);
  EXPECT_EQ(response.datarequest_tc2field().field(), 0u);
  EXPECT_EQ(response.datarequest_getovxgatewayversion().version(), "");
}

TEST(WireParsing, NewerGatewayFieldsAreSkipped) {
  bool bOk = false;
  // Field 99 (varint) and field 100 (bytes) before the success flag.
  auto response = Parse<ProtocolApi::Response>("98 06 07 A2 06 02 AA BB F8 FF FF FF 0F 01", &bOk);
  EXPECT_TRUE(bOk);
  EXPECT_TRUE(response.is_success());
}

TEST(WireParsing, MalformedBytesFail) {
  for (const char* hex : {"FF", "F8 FF FF FF 0F", "1A 05 01", "00", "0A FF FF FF FF 0F"}) {
    bool bOk = true;
    Parse<ProtocolApi::Response>(hex, &bOk);
    EXPECT_FALSE(bOk) << hex;
  }
}

TEST(WireParsing, NestingDeeperThan64Fails) {
  // Unknown groups nest without a schema; the runtime's own limit is 100.
  auto nested = [](int nDepth) {
    std::string s(static_cast<size_t>(nDepth), '\x0B');  // start group 1
    s.append(static_cast<size_t>(nDepth), '\x0C');        // end group 1
    return s;
  };
  ProtocolApi::Response response;
  std::string ok = nested(63);
  EXPECT_TRUE(Services::ParseMessageBody(ok.data(), ok.size(), response));
  std::string deep = nested(70);
  EXPECT_FALSE(Services::ParseMessageBody(deep.data(), deep.size(), response));
}

}  // namespace
