#include <gtest/gtest.h>

#include "ftp/jobio/QvnError.h"
#include "ftp/jobio/RenderingProfileChecker.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

using qvn::media::VideoDataType;

namespace qvn::jobio {
namespace {

using testing::LogLines;

// A profile and source that pass every rule; each case changes a field or two.
struct Case {
  const char* name;
  void (*change)(RenderingProfile&, SourceVideoDescription&, int& bitrate, int& size, bool sm[3]);
  bool expected;
  std::vector<std::string> messages;
};

RenderingProfile Good() {
  RenderingProfile p;
  p.bRewrappable = true;
  p.nVideoCodec = VideoDataType::kDvcPro100;
  p.bHD = true;
  p.nWrapperType = qvn::media::WrapperTypeOf(7);
  return p;
}

SourceVideoDescription GoodSource() { return {VideoDataType::kDvcPro100, qvn::media::ResolutionCode::kHd1080, false}; }

const char* kMjpeg = "Mjpeg rendering profile is not compatible with current source!";
const char* kProxy = "Avid MJpeg proxy not rewrappable";
const char* kRes = "Uncompatible video resolution between source and rendering dest profile";
const char* kSm = "Uncompatible file format and video codec for supermotion rendering";
const char* kCodec = "Uncompatible video codec";
const char* kXd = "XDCamHD not @50Mbps not rewrappable";
const char* kUnrew = "Unrewrappable specified by rendering profile";
const char* kForce = "Force rendering specified by rendering profile";
const char* kScan = "Uncompatible video scan mode between source and rendering dest profile";

TEST(RenderingProfileChecker, RuleTable) {
  const std::vector<Case> cases = {
      {"all hold", [](auto&, auto&, int&, int&, bool*) {}, true, {}},
      {"resized mjpeg", [](auto& p, auto& s, int&, int& size, bool*) { p.nVideoCodec = s.nCodec = VideoDataType::kMjpeg; p.nTargetSize = 1440; size = 1920; }, false, {kMjpeg}},
      {"mjpeg unknown source size", [](auto& p, auto& s, int&, int& size, bool*) { p.nVideoCodec = s.nCodec = VideoDataType::kMjpeg; p.nTargetSize = 1440; size = 0; }, true, {}},
      {"mjpeg same size", [](auto& p, auto& s, int&, int& size, bool*) { p.nVideoCodec = s.nCodec = VideoDataType::kMjpeg4; p.nTargetSize = 1440; size = 1440; }, true, {}},
      {"non-mjpeg resized", [](auto& p, auto&, int&, int& size, bool*) { p.nTargetSize = 1440; size = 1920; }, true, {}},
      {"mjpeg half op-atom", [](auto& p, auto& s, int&, int&, bool*) { p.nVideoCodec = s.nCodec = VideoDataType::kMjpegLowRes; }, false, {kProxy}},
      {"mjpeg half own mxf", [](auto& p, auto& s, int&, int&, bool*) { p.nVideoCodec = s.nCodec = VideoDataType::kMjpegLowRes; p.nWrapperType = qvn::media::WrapperTypeOf(3); }, true, {}},
      {"no target res, hd flag, 720 source", [](auto&, auto& s, int&, int&, bool*) { s.nResolution = qvn::media::ResolutionCodeOf(3); }, true, {}},
      {"no target res, hd flag, 525 source", [](auto&, auto& s, int&, int&, bool*) { s.nResolution = qvn::media::ResolutionCodeOf(1); }, false, {kRes}},
      {"SD target, 525 source", [](auto& p, auto& s, int&, int&, bool*) { p.bHD = false; p.nTargetResolution = qvn::media::ResolutionCodeOf(2); s.nResolution = qvn::media::ResolutionCodeOf(1); }, false, {kRes}},
      {"SD target, 625 source", [](auto& p, auto& s, int&, int&, bool*) { p.bHD = false; p.nTargetResolution = qvn::media::ResolutionCodeOf(2); s.nResolution = qvn::media::ResolutionCodeOf(2); }, true, {}},
      {"super motion all frame op-atom", [](auto&, auto&, int&, int&, bool* sm) { sm[0] = sm[1] = sm[2] = true; }, false, {kSm}},
      {"super motion real time", [](auto&, auto&, int&, int&, bool* sm) { sm[0] = sm[1] = true; }, true, {}},
      {"super motion all frame server clip", [](auto& p, auto&, int&, int&, bool* sm) { sm[0] = sm[1] = sm[2] = true; p.nWrapperType = qvn::media::WrapperTypeOf(5); }, true, {}},
      {"other codec", [](auto&, auto& s, int&, int&, bool*) { s.nCodec = VideoDataType::kDvcPro50; }, false, {kCodec}},
      {"xdcam hd 35", [](auto& p, auto& s, int& br, int&, bool*) { p.nVideoCodec = s.nCodec = VideoDataType::kHdv; br = 35; }, false, {kXd}},
      {"xdcam hd 50", [](auto& p, auto& s, int& br, int&, bool*) { p.nVideoCodec = s.nCodec = VideoDataType::kHdv; br = 50; }, true, {}},
      {"not rewrappable", [](auto& p, auto&, int&, int&, bool*) { p.bRewrappable = false; }, false, {kUnrew}},
      {"force render", [](auto& p, auto&, int&, int&, bool*) { p.bForceRender = true; }, false, {kForce}},
      {"interlaced profile, progressive source", [](auto& p, auto& s, int&, int&, bool*) { p.nScanMode = 1; s.bProgressive = true; }, false, {kScan}},
      {"progressive profile, progressive source", [](auto& p, auto& s, int&, int&, bool*) { p.nScanMode = 2; s.bProgressive = true; }, true, {}},
      {"progressive profile, interlaced source", [](auto& p, auto&, int&, int&, bool*) { p.nScanMode = 2; }, false, {kScan}},
      // Two failures: both logged, in rule order.
      {"codec and force render", [](auto& p, auto& s, int&, int&, bool*) { p.bForceRender = true; s.nCodec = VideoDataType::kImx30; }, false, {kCodec, kForce}},
      {"scan and proxy", [](auto& p, auto& s, int&, int&, bool*) { p.nVideoCodec = s.nCodec = VideoDataType::kMjpegLowRes; p.nScanMode = 1; s.bProgressive = true; }, false, {kProxy, kScan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderingProfile p = Good();
    SourceVideoDescription s = GoodSource();
    int bitrate = 100, size = 0;
    bool sm[3] = {false, false, false};
    c.change(p, s, bitrate, size, sm);
    LogLines log;
    EXPECT_EQ(c.expected, RenderingProfileChecker::CanRewrap(p, s, bitrate, size, sm[0], sm[1], sm[2]));
    std::vector<std::string> got;
    for (const auto& l : log.Lines()) {
      EXPECT_EQ("quorvane.core", l.logger);
      EXPECT_EQ("INFO", l.level);
      EXPECT_FALSE(l.operation.empty());
      got.push_back(l.message);
    }
    EXPECT_EQ(c.messages, got);
  }
}

TEST(RenderingProfileChecker, ReplaceAllRemovesEveryOccurrence) {
  EXPECT_EQ("ac", ReplaceAll("b", "abbc"));
  EXPECT_EQ("aaa", ReplaceAll("", "aaa"));
  EXPECT_EQ("x", ReplaceAll("abab", "ababx"));
}

class ProfileLoadTest : public ::testing::Test {
 protected:
  std::string Profile(const char* quote) const {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VRKEncoder xmlns=") + quote +
           kEncoderNamespace + quote + "><ForceRender>true</ForceRender><Name>Caf\xC3\xA9</Name></VRKEncoder>\n";
  }
  static void ExpectQueried(MSXMLWrapper2::CXml& xml) {
    auto node = xml.SelectSingleNode("//VRKEncoder/ForceRender");
    ASSERT_TRUE(node);
    EXPECT_EQ("true", node->GetText());
    auto name = xml.SelectSingleNode("//VRKEncoder/Name");
    ASSERT_TRUE(name);
    EXPECT_EQ("Caf\xC3\xA9", name->GetText());
  }
  qvn::testsupport::TempDir dir;
};

TEST_F(ProfileLoadTest, TextInBothQuoteStyles) {
  for (const char* q : {"\"", "'"}) {
    SCOPED_TRACE(q);
    MSXMLWrapper2::CXml xml;
    ASSERT_TRUE(LoadEncoderProfileXml(xml, Profile(q)));
    ExpectQueried(xml);
  }
}

TEST_F(ProfileLoadTest, FileWithAndWithoutByteOrderMark) {
  for (const std::string& prefix : {std::string(), std::string("\xEF\xBB\xBF")}) {
    SCOPED_TRACE(prefix.size());
    const std::string path = dir.FileString("p.xml");
    dir.WriteFile("p.xml", prefix + Profile("'"));
    MSXMLWrapper2::CXml xml;
    ASSERT_TRUE(LoadEncoderProfileFile(xml, path));
    ExpectQueried(xml);
  }
}

TEST_F(ProfileLoadTest, MissingOrBrokenFileGivesFalse) {
  MSXMLWrapper2::CXml xml;
  EXPECT_FALSE(LoadEncoderProfileFile(xml, dir.FileString("none.xml")));
  dir.WriteFile("bad.xml", "<VRKEncoder><a></VRKEncoder>");
  EXPECT_FALSE(LoadEncoderProfileFile(xml, dir.FileString("bad.xml")));
}

TEST(QvnError, CarriesCodeAndMessage) {
  try {
    throw CQvnError(5605, "read failed");
  } catch (const std::exception& e) {
    EXPECT_STREQ("read failed", e.what());
    const auto* q = dynamic_cast<const CQvnError*>(&e);
    ASSERT_NE(nullptr, q);
    CQvnError copy = *q;
    EXPECT_EQ(5605, copy.GetCode());
  }
}

}  // namespace
}  // namespace qvn::jobio
