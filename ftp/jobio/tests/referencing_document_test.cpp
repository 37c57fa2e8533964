#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ftp/jobio/ReferencingDocument.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/tests/ClipFixture.h"
#include "toolbox/text/Secrets.h"

namespace qvn::jobio {
namespace {

using testing::FakeClipInfo;
using testing::FakeDestination;
using testing::FakeJob;

class FakeReferencing : public IReferencingProcessor {
 public:
  NleKind GetNLEType() const override { return type; }
  std::string GetReferenceId(const std::string& s) const override { return "ref-" + s; }
  std::string GetEDLTargetPath() const override { return "/nle/edl"; }
  bool GetCheckIn() const override { return checkIn; }
  std::string GetCheckInUserName() const override { return "editor"; }
  std::string GetCheckInPassword() const override { return "s3cret"; }
  std::string GetCheckInUri() const override { return "http://127.0.0.1/ws"; }
  std::string GetCheckInHost() const override { return "avidhost"; }
  std::string GetQuickTimeMovieLocalPath() const override { return "/qt/movie.mov"; }
  NleKind type = NleKind::kAvid;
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
  int64_t GetPositionFields() const override { return position; }
  int32_t GetStatusCode() const override { return dest.status.Code(); }
  int64_t bitrate = 0;
  int64_t position = 0;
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
  int32_t GetSourceKind() const override { return sourceKind; }
  uint32_t GetGrabField() const override { return grabField; }
  uint32_t GetFirstField() const override { return firstField; }
  uint32_t GetLastField() const override { return lastField; }
  int64_t GetEndTime() const override { return endTime; }
  FakeJob job;
  int32_t state = 3;
  int32_t edlKind = 0;
  int32_t sourceKind = -1;
  uint32_t grabField = 0;
  uint32_t firstField = 0;
  uint32_t lastField = 0;
  int64_t endTime = -1;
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
    nle.type = NleKindOf(type);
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
  nle.type = NleKindOf(7);  // no kind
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
  d.dest.wrapper = qvn::media::WrapperType::kRawDv;
  d.dest.extension = ".dif";
  EXPECT_EQ("DV-DIF", GetDestinationFormatName(&job, &d));
  d.dest.extension = ".dv";
  EXPECT_EQ("DV RAW", GetDestinationFormatName(&job, &d));
  d.dest.wrapper = qvn::media::WrapperTypeOf(99);  // no wrapper code
  EXPECT_EQ("", GetDestinationFormatName(&job, &d));
  d.reEncoding = true;
  d.profileWrapper = "MOV";
  EXPECT_EQ("QuickTime Movie", GetDestinationFormatName(&job, &d));
  d.ovx = true;
  EXPECT_EQ("Ovx", GetDestinationFormatName(&job, &d));
  job.job.type = QvnJobType::kGrabField;
  EXPECT_EQ("JPEG", GetDestinationFormatName(&job, &d));
  job.job.type = QvnJobType::kEdlBackup;
  job.edlKind = 3;
  EXPECT_EQ("EDL", GetDestinationFormatName(&job, &d));
  job.job.type = QvnJobType::kReferencing;
  d.ovx = false;
  EXPECT_EQ("Referencing", GetDestinationFormatName(&job, &d));
}

TEST(ReferencingDocument, MasksAddressPasswords) {
  EXPECT_EQ("ftp://u:*****@127.0.0.1:21|v:*****@127.0.0.2:21/Seq/1.CLP",
            VrkTbx::MaskSecrets("ftp://u:pw@127.0.0.1:21|v:p2@127.0.0.2:21/Seq/1.CLP"));
  EXPECT_EQ("ftp://u@127.0.0.1/a:b@c", VrkTbx::MaskSecrets("ftp://u@127.0.0.1/a:b@c"));
  EXPECT_EQ("/media/a:b@c.mxf", VrkTbx::MaskSecrets("/media/a:b@c.mxf"));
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
    job.job.type = QvnJobTypeOf(c.jobType);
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

// Clip information of a destination or source: a record read from clip
// metadata XML.
class XmlClipInfo : public IClipInformation {
 public:
  explicit XmlClipInfo(const ClipXmlSpec& spec) { EXPECT_TRUE(info.LoadFromVrkMetadatasXMLString(MakeClipXml(spec))); }
  const VrkMXFInfo& GetInfo() const override { return info; }
  std::string GetLongClipName() const override { return {}; }
  qvn::media::OvxVideoCodec GetVideoCodec() const override { return info.m_nVideoCodec; }
  std::string GetVideoCodecName() const override { return info.GetCodecDisplayName(); }
  void SetTargetName(const std::string& s) override { info.SetTarget(s, 0); }
  VrkMXFInfoEx info;
};

ClipXmlSpec Pal() {
  ClipXmlSpec s;  // fields 1000 to 1500, 12:30:15:10 at field 1000
  s.start = TcDate(0, 2014, 10, 5, 12, 30, 15, 10, 0);
  return s;
}

ClipXmlSpec DropFrame() {
  ClipXmlSpec s;  // 29.97 drop-frame, 00:00:59;29 at field 1000
  s.videoSystem = 4;
  s.standard = 1;
  s.tcSystem = 4;
  s.in = 1000;
  s.out = 1002;
  s.start = TcDate(2, 2014, 4, 9, 0, 0, 59, 29, 0);
  return s;
}

ClipXmlSpec BeforeMidnight() {
  ClipXmlSpec s;  // 23:59:59:20 at field 1000, ends on the next day
  s.start = TcDate(0, 2013, 12, 31, 23, 59, 59, 20, 0);
  s.out = 1010;
  return s;
}

using Values = std::map<std::string, std::string>;

struct ReportCase {
  const char* name;
  std::function<void(FakeReportJob&, FakeReportDestination&, std::vector<std::unique_ptr<XmlClipInfo>>&)> setup;
  Values expected;
};

void Dest(FakeReportDestination& d, std::vector<std::unique_ptr<XmlClipInfo>>& keep, const ClipXmlSpec& spec) {
  keep.push_back(std::make_unique<XmlClipInfo>(spec));
  d.dest.clipInfo = keep.back().get();
}

void Source(FakeReportJob& j, std::vector<std::unique_ptr<XmlClipInfo>>& keep, const ClipXmlSpec& spec) {
  keep.push_back(std::make_unique<XmlClipInfo>(spec));
  j.job.source = keep.back().get();
}

TEST(ReferencingDocument, TimecodeAndDateValues) {
  const std::vector<ReportCase> cases = {
      {"25 fps clip, finished",
       [](auto& j, auto& d, auto& keep) {
         j.state = 4;
         Dest(d, keep, Pal());
         static_cast<XmlClipInfo*>(d.dest.clipInfo)->info.m_ulGopStartField = 994;  // GOP begins 3 frames earlier
       },
       {{"start_tc", "2250770"}, {"start_date", "2014-10-05"}, {"start_tc_str", "12:30:15:10 "},
        {"gop_start_date", "2014-10-05"}, {"gop_start_tc_str", "12:30:15:07 "},
        {"stop_tc", "2251270"}, {"stop_date", "2014-10-05"}, {"stop_tc_str", "12:30:25:10 "}}},
      {"29.97 drop-frame clip",
       [](auto& j, auto& d, auto& keep) {
         j.state = 3;
         Dest(d, keep, DropFrame());
       },
       {{"start_tc", "3598"}, {"start_tc_str", "00:00:59;29 "}, {"gop_start_tc_str", "00:00:59;29 "},
        {"stop_tc", "3600"}, {"stop_tc_str", "00:01:00;02 "}, {"stop_date", "2014-04-09"}}},
      {"dated clip across midnight",
       [](auto& j, auto& d, auto& keep) {
         j.state = 4;
         Dest(d, keep, BeforeMidnight());
       },
       {{"start_date", "2013-12-31"}, {"start_tc_str", "23:59:59:20 "}, {"stop_date", "2014-01-01"},
        {"stop_tc_str", "00:00:00:00 "}, {"stop_tc", "0"}}},
      {"destination in error while processing: stop texts at the current position, stop_tc at the end",
       [](auto& j, auto& d, auto& keep) {
         j.state = 3;
         Dest(d, keep, Pal());
         d.dest.status.SetCode(5605);
         d.position = 100;
       },
       {{"stop_tc", "2251270"}, {"stop_tc_str", "12:30:17:10 "}, {"stop_date", "2014-10-05"},
        {"start_tc_str", "12:30:15:10 "}}},
      {"finished in error: every stop value at the current position",
       [](auto& j, auto& d, auto& keep) {
         j.state = 4;
         Dest(d, keep, Pal());
         d.dest.status.SetCode(5605);
         d.position = 50;
       },
       {{"stop_tc", "2250820"}, {"stop_tc_str", "12:30:16:10 "}, {"stop_date", "2014-10-05"}}},
      {"destination without clip information: stop from the job's boundaries on the source clip",
       [](auto& j, auto& d, auto& keep) {
         j.state = 3;
         Source(j, keep, Pal());
         j.firstField = 2000;
         j.lastField = 2100;
         (void)d;
       },
       {{"start_tc", ""}, {"start_date", ""}, {"start_tc_str", ""}, {"gop_start_tc_str", ""},
        {"stop_tc", "2250870"}, {"stop_tc_str", "12:30:17:10 "}}},
      {"failed destination without clip information: current number 0",
       [](auto& j, auto& d, auto&) {
         j.state = 4;
         d.dest.status.SetCode(5605);
       },
       {{"stop_tc", "0"}, {"stop_tc_str", ""}, {"stop_date", ""}}},
      {"transcoding limit exceeded: no current values",
       [](auto& j, auto& d, auto& keep) {
         j.state = 4;
         Dest(d, keep, Pal());
         d.dest.status.SetCode(30006);
       },
       {{"stop_tc", ""}, {"stop_tc_str", ""}, {"stop_date", ""}, {"start_tc", "2250770"}}},
      {"grab of a server clip: the source clip at the grabbed field",
       [](auto& j, auto& d, auto& keep) {
         j.job.type = QvnJobType::kGrabField;
         j.sourceKind = 6;
         j.grabField = 1250;
         Source(j, keep, Pal());
         Dest(d, keep, DropFrame());  // not read
       },
       {{"start_tc", "2251020"}, {"start_tc_str", "12:30:20:10 "}, {"start_date", ""},
        {"gop_start_date", ""}, {"gop_start_tc_str", ""},
        {"stop_tc", "2251020"}, {"stop_tc_str", "12:30:20:10 "}, {"stop_date", ""}}},
      {"grab of a file with a requested timecode",
       [](auto& j, auto&, auto&) {
         j.job.type = QvnJobType::kGrabField;
         j.sourceKind = 16;
         j.grabField = 77;
         j.job.videoSystem = 4;
         j.job.grab.nFields = 3600;
       },
       {{"start_tc", "3600"}, {"start_tc_str", "00:01:00;02 "}, {"stop_tc", "3600"},
        {"stop_tc_str", "00:01:00;02 "}, {"start_date", ""}}},
      {"grab of a file without a requested timecode: the grabbed field",
       [](auto& j, auto&, auto&) {
         j.job.type = QvnJobType::kGrabField;
         j.sourceKind = 16;
         j.grabField = 100;
         j.job.videoSystem = 3;
       },
       {{"start_tc", "100"}, {"start_tc_str", "00:00:02:00 "}, {"stop_tc_str", "00:00:02:00 "}}},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReportJob job;
    FakeReportDestination d;
    std::vector<std::unique_ptr<XmlClipInfo>> keep;
    c.setup(job, d, keep);
    Record r;
    FillDestinationReport(job, d, States(), r);
    for (const auto& [k, v] : c.expected) {
      ASSERT_TRUE(r.values.count(k)) << k;
      EXPECT_EQ(v, r.values[k]) << k;
    }
  }
}

TEST(ReferencingDocument, CurrentPositionValues) {
  FakeReportJob job;
  FakeReportDestination d;
  XmlClipInfo clip(Pal());
  d.dest.clipInfo = &clip;
  d.position = 50;
  // Started and good: the start values.
  ReportPosition p = GetDestinationCurrent(job, d, 2);
  EXPECT_EQ("2250770", p.tcNumber);
  EXPECT_EQ("12:30:15:10 ", p.tcText);
  EXPECT_EQ("2014-10-05", p.date);
  // Processing: the position.
  p = GetDestinationCurrent(job, d, 3);
  EXPECT_EQ("12:30:16:10 ", p.tcText);
  // Started but in error: treated as finished, so the position.
  d.dest.status.SetCode(5605);
  p = GetDestinationCurrent(job, d, 2);
  EXPECT_EQ("2250820", p.tcNumber);
  // A grab: the grabbed timecode with the date of the position.
  job.job.type = QvnJobType::kGrabField;
  job.sourceKind = 16;
  job.grabField = 100;
  p = GetDestinationCurrent(job, d, 3);
  EXPECT_EQ("100", p.tcNumber);
  EXPECT_EQ("00:00:02:00 ", p.tcText);
  EXPECT_EQ("2014-10-05", p.date);
}

TEST(ReferencingDocument, JobEndTime) {
  FakeReportJob job;
  Record r;
  FillJobReport(job, r);
  EXPECT_EQ("", r.values["status_end_datetime"]);
  job.endTime = 1412512215;
  FillJobReport(job, r);
  EXPECT_EQ("1412512215", r.values["status_end_datetime"]);
}

}  // namespace
}  // namespace qvn::jobio
