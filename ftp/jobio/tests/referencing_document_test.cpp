#include <gtest/gtest.h>

#include <map>

#include "ftp/jobio/ReferencingDocument.h"
#include "ftp/jobio/tests/JobFakes.h"

namespace qvn::jobio {
namespace {

using testing::FakeClipInfo;
using testing::FakeDestination;
using testing::FakeJob;

class FakeReferencing : public IReferencingProcessor {
 public:
  int GetNLEType() const override { return type; }
  std::string GetReferenceId(const std::string& s) const override { return "ref-" + s; }
  std::string GetEDLTargetPath() const override { return "/nle/edl"; }
  bool GetCheckIn() const override { return checkIn; }
  std::string GetCheckInUserName() const override { return "editor"; }
  std::string GetCheckInPassword() const override { return "s3cret"; }
  std::string GetCheckInUri() const override { return "http://127.0.0.1/ws"; }
  std::string GetCheckInHost() const override { return "avidhost"; }
  std::string GetQuickTimeMovieLocalPath() const override { return "/qt/movie.mov"; }
  int type = 1;
  bool checkIn = true;
};

class FakeReportDestination : public IReportDestination {
 public:
  IQvnDestination& Base() override { return dest; }
  const IReferencingProcessor* GetReferencingProcessor() const override { return nle; }
  std::string GetNLEReferenceValue() const override { return "42"; }
  int32_t GetUserNumber() const override { return userNumber; }
  bool IsReEncoding() const override { return reEncoding; }
  std::string GetProfileWrapperName() const override { return profileWrapper; }
  bool IsOnOvxServer() const override { return ovx; }
  std::string GetSzPath() const override { return szPath; }
  std::string GetTargetFileText() const override { return targetText; }
  int32_t GetPercentCompleted() const override { return percent; }
  std::string GetAssetGuid() const override { return "guid"; }
  std::string GetMaterialId() const override { return "mat"; }
  int64_t GetVideoBitrate() const override { return bitrate; }
  std::string GetCodecDisplayName() const override { return "XDCAM HD 50"; }
  std::string GetProfileDisplayCodec() const override { return "H.264"; }
  int64_t bitrate = 0;
  FakeDestination dest;
  const IReferencingProcessor* nle = nullptr;
  int32_t userNumber = -1;
  bool reEncoding = false;
  std::string profileWrapper;
  bool ovx = false;
  std::string szPath, targetText;
  int32_t percent = 0;
};

class FakeReportJob : public IReportJob {
 public:
  IQvnJob& Base() override { return job; }
  int32_t GetJobState() const override { return state; }
  int32_t GetEdlKind() const override { return edlKind; }
  FakeJob job;
  int32_t state = 3;
  int32_t edlKind = 0;
};

struct Record : IReportRecord {
  void SetValue(const std::string& k, const std::string& v) override { values[k] = v; }
  std::map<std::string, std::string> values;
};

struct States : IJobStateText {
  std::string GetJobStateText(int32_t n) const override { return "state" + std::to_string(n); }
};

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kHead =
    "<Referencings><Referencing xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns=\"http://www.vrksystems.example/XMLSchema/Referencing/\" xsi:type=\"";
const std::string kKids = "<MasterID>ref-42</MasterID><EDLTargetPath path=\"/nle/edl\"/>";

TEST(ReferencingDocument, GoldenDocumentsForEveryNleType) {
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "AvidWebServicesReferencing\">" + kKids +
              "<CheckIn userName=\"editor\" password=\"*****\" uri=\"http://127.0.0.1/ws\" host=\"avidhost\"/>"},
      {2, "FinalCutProReferencing\">" + kKids + "<QuickTimeMovieLocalPath>/qt/movie.mov</QuickTimeMovieLocalPath>"},
      {3, "FinalCutProXReferencing\">" + kKids},
      {4, "TolvoReferencing\">" + kKids + "<CheckIn userName=\"editor\" password=\"*****\" host=\"avidhost\"/>"},
      {5, "VrkEDLReferencing\">" + kKids},
      {6, "AdobeReferencing\">" + kKids + "<QuickTimeMovieLocalPath>/qt/movie.mov</QuickTimeMovieLocalPath>"},
  };
  for (const auto& [type, body] : cases) {
    SCOPED_TRACE(type);
    FakeReferencing nle;
    nle.type = type;
    FakeReportDestination d;
    d.nle = &nle;
    const std::string xml = GetNleReferencingXml(&d);
    EXPECT_EQ(kDecl + kHead + body + "</Referencing></Referencings>", xml.substr(0, xml.find_last_not_of("\n") + 1));
    EXPECT_EQ(std::string::npos, xml.find("s3cret"));
  }
}

TEST(ReferencingDocument, EmptyWithoutProcessorOrAvidCheckIn) {
  FakeReportDestination d;
  EXPECT_EQ("", GetNleReferencingXml(&d));
  EXPECT_EQ("", GetNleReferencingXml(nullptr));
  FakeReferencing nle;
  nle.checkIn = false;
  d.nle = &nle;
  EXPECT_EQ("", GetNleReferencingXml(&d));
  nle.type = 7;
  nle.checkIn = true;
  EXPECT_EQ("", GetNleReferencingXml(&d));
}

TEST(ReferencingDocument, WrapperCodeFromProfileName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TS", "MPEG Transport Stream"}, {"BD", "MPEG Transport Stream"}, {"DVD", "MPEG Program Stream"},
      {"ES", "MPEG Elementary Streams"}, {"Raw", "DV RAW"}, {"QT", "QuickTime Movie"},
      {"QTRef", "QuickTime Reference"}, {"AVI", "AVI"}, {"MXF", "MXF OP1a"}, {"MXFOP1a", "MXF OP1A SMPTE"},
      {"P2", "MXF P2"}, {"MXFOPAtomAvid", "MXFOPAtom Avid"}, {"Vrk", "Vrk MXF"}, {"XDCam", "XDCam"},
      {"XDCAM HD", "XDCamHD"}, {"XDCAM EX", "XDCamEX"}, {"bwave", "WAVE"}, {"IPOD", "MP4"},
      {"ASF", "Windows Media"}, {"TIFF", "TIFF"}, {"MyWrap", "MyWrap"}, {"", "Undefined"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(expected, GetWrapperCodeFromProfileName(name)) << name;
}

TEST(ReferencingDocument, FormatName) {
  FakeReportJob job;
  FakeReportDestination d;
  EXPECT_EQ("Undefined", GetDestinationFormatName(nullptr, &d));
  d.dest.wrapper = 12;
  d.dest.extension = ".dif";
  EXPECT_EQ("DV-DIF", GetDestinationFormatName(&job, &d));
  d.dest.extension = ".dv";
  EXPECT_EQ("DV RAW", GetDestinationFormatName(&job, &d));
  d.dest.wrapper = 99;
  EXPECT_EQ("", GetDestinationFormatName(&job, &d));
  d.reEncoding = true;
  d.profileWrapper = "MOV";
  EXPECT_EQ("QuickTime Movie", GetDestinationFormatName(&job, &d));
  d.ovx = true;
  EXPECT_EQ("Ovx", GetDestinationFormatName(&job, &d));
  job.job.type = 7;
  EXPECT_EQ("JPEG", GetDestinationFormatName(&job, &d));
  job.job.type = 12;
  job.edlKind = 3;
  EXPECT_EQ("EDL", GetDestinationFormatName(&job, &d));
  job.job.type = 16;
  d.ovx = false;
  EXPECT_EQ("Referencing", GetDestinationFormatName(&job, &d));
}

TEST(ReferencingDocument, MasksAddressPasswords) {
  EXPECT_EQ("ftp://u:*****@127.0.0.1:21|v:*****@127.0.0.2:21/Seq/1.CLP",
            MaskAddressPassword("ftp://u:pw@127.0.0.1:21|v:p2@127.0.0.2:21/Seq/1.CLP"));
  EXPECT_EQ("ftp://u@127.0.0.1/a:b@c", MaskAddressPassword("ftp://u@127.0.0.1/a:b@c"));
  EXPECT_EQ("/media/a:b@c.mxf", MaskAddressPassword("/media/a:b@c.mxf"));
}

TEST(ReferencingDocument, ReportValues) {
  struct Case {
    const char* name;
    int32_t jobType, state;
    bool error, withClip;
    const char* umid;
    int32_t percent;
    std::map<std::string, std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no clip info", 1, 3, false, false, "", 55,
       {{"metadatas_umid", "--UmID--"}, {"state", "state3"}, {"status_percentcompleted", "55"}, {"transcoded", "false"},
        {"destination", "ftp://u:*****@127.0.0.1/a.mxf"}}},
      {"clip without umid", 1, 3, false, true, "", 150,
       {{"metadatas_umid", "--UmID--"}, {"status_percentcompleted", "100"}}},
      {"clip umid, pending", 1, 2, false, true, "UMID0001", 40,
       {{"metadatas_umid", "UMID0001"}, {"status_percentcompleted", "0"}, {"state", "state2"}}},
      {"done good", 11, 4, false, true, "U", 40, {{"status_percentcompleted", "100"}, {"transcoded", "true"}}},
      {"error reports state 4", 1, 3, true, true, "U", 40, {{"state", "state4"}, {"status_percentcompleted", "40"}}},
      {"done with error", 1, 4, true, true, "U", 70, {{"status_percentcompleted", "70"}}},
      {"edl backup uses szPath", 12, 3, false, false, "", 0, {{"destination", "/sz/path"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReportJob job;
    job.job.type = c.jobType;
    job.state = c.state;
    FakeReportDestination d;
    d.targetText = "ftp://u:pw@127.0.0.1/a.mxf";
    d.szPath = "/sz/path";
    d.percent = c.percent;
    if (c.error) d.dest.status.SetCode(5605);
    FakeClipInfo ci;
    if (c.withClip) {
      ci.AddClip().SetUmId(c.umid);
      d.dest.clipInfo = &ci;
    }
    Record r;
    FillDestinationReport(job, d, States(), r);
    for (const auto& [k, v] : c.expected) EXPECT_EQ(v, r.values[k]) << k;
    EXPECT_EQ("", r.values["metadatas_user_number"]);
  }
}

TEST(ReferencingDocument, ClipReportValues) {
  FakeReportJob job;
  FakeReportDestination d;
  Record r;
  FillDestinationReport(job, d, States(), r);
  for (const char* k : {"metadatas_varid", "tc_system", "metadatas_assetguid", "metadatas_materialid", "video_bitrate",
                        "transcoderprofile_displaycodec"})
    EXPECT_EQ("", r.values[k]) << k;

  FakeClipInfo ci;
  VrkMXFClipInfo& clip = ci.AddClip();
  const uint8_t wide[] = {'V', 0, 0xE9, 0, '1', 0};
  clip.SetVarId(wide, 6, true);
  clip.m_nTcSystem = 2;
  d.dest.clipInfo = &ci;
  d.bitrate = 50000000;
  d.userNumber = 7;
  FillDestinationReport(job, d, States(), r);
  EXPECT_EQ("V\xC3\xA9" "1", r.values["metadatas_varid"]);
  EXPECT_EQ("2", r.values["tc_system"]);
  EXPECT_EQ("guid", r.values["metadatas_assetguid"]);
  EXPECT_EQ("mat", r.values["metadatas_materialid"]);
  EXPECT_EQ("50000000", r.values["video_bitrate"]);
  EXPECT_EQ("XDCAM HD 50", r.values["transcoderprofile_displaycodec"]);
  EXPECT_EQ("7", r.values["metadatas_user_number"]);
  d.reEncoding = true;
  clip.SetVarId(reinterpret_cast<const uint8_t*>("VAR1"), 4, false);
  FillDestinationReport(job, d, States(), r);
  EXPECT_EQ("H.264", r.values["transcoderprofile_displaycodec"]);
  EXPECT_EQ("VAR1", r.values["metadatas_varid"]);
}

}  // namespace
}  // namespace qvn::jobio
