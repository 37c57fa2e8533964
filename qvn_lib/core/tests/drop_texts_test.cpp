#include "qvn_lib/core/DropTexts.h"

#include <gtest/gtest.h>

namespace {

using namespace qvn::drop;

struct ParseCase {
  const char* text;
  uint32_t keys;
  bool accepted;
  const char* source;
  QvnJobType jobType;
  bool toServer;
};

const std::string kIngest =
    "<ingestdrag>\r\n  <VrkFileType>  ovxftp</VrkFileType>\r\n  <VrkOvxServer>10.1.2.3</VrkOvxServer>\n"
    "  <directory>/Seq/</directory><lookupname>000123A.CLP</lookupname></ingestdrag>";

TEST(ParseDroppedTextTest, TableOfDroppedTexts) {
  const ParseCase cases[] = {
      {"ftp://10.0.0.5/Seq/123A", 0, true, "ftp://10.0.0.5/Seq/000123A.CLP", QvnJobType::kBackup, false},
      {"ftp://10.0.0.5/Train/0B", 0, true, "ftp://10.0.0.5/Train/000000B.TRN", QvnJobType::kBackup, false},
      {"ftp://srv/Clip/7/42c", kControl, true, "ftp://srv/Clip/7/000042c.CLP", QvnJobType::kTranscode, false},
      {"ftp://srv/VarId/5F", kAlt, true, "ftp://srv/VarId/000005F.CLP", QvnJobType::kBackup, true},
      {"ftp://srv/Id/Louth/ABC123", 0, true, "ftp://srv/Id/Louth/ABC123", QvnJobType::kBackup, false},
      {"ftp://srv/Id/Qzl/My%20Clip", 0, true, "ftp://srv/Id/Qzl/My Clip", QvnJobType::kBackup, false},
      {"ftp://srv/Other/ABC123", 0, true, "ftp://srv/Other/", QvnJobType::kBackup, false},
      {"ftp:\\\\srv\\Seq\\9E", 0, false, "", QvnJobType::kNone, false},  // no "ftp://": not an address, not a path
      {"ftp://user:pw@srv:2121/Seq/9E", 0, true, "ftp://user:pw@srv:2121/Seq/000009E.CLP", QvnJobType::kBackup, false},
      {"ftp://srv/Seq\\9E", 0, true, "ftp://srv/Seq/000009E.CLP", QvnJobType::kBackup, false},
      {"ftp://srv/Seq/ABC", 0, false, "", QvnJobType::kNone, false},         // no clip number
      {"ftp://srv/Seq/12", 0, false, "", QvnJobType::kNone, false},          // no camera letter
      {"ftp://my%20host/Seq/1A", 0, false, "", QvnJobType::kNone, false},    // blank in the host
      {"ftp://srv:99999/Seq/1A", 0, false, "", QvnJobType::kNone, false},    // port out of range
      {"ftp:///Seq/1A", 0, false, "", QvnJobType::kNone, false},             // no host
      {"ftp://srv", 0, false, "", QvnJobType::kNone, false},
      {"C:\\clips\\a.mov", 0, true, "C:\\clips\\a.mov", QvnJobType::kCopy, true},
      {"C:\\clips\\a.mov", kAlt, true, "C:\\clips\\a.mov", QvnJobType::kRewrap, false},
      {"C:\\clips\\a.mov", kAlt | kControl, true, "C:\\clips\\a.mov", QvnJobType::kTranscode, false},
      {"C:\\clips\\a.mov", kControl, true, "C:\\clips\\a.mov", QvnJobType::kTranscode, true},
      {"C:\\clips\\x.CLP", kAlt | kControl, true, "C:\\clips\\x.CLP", QvnJobType::kBackup, false},
      {"C:\\clips\\x.clp", 0, true, "C:\\clips\\x.clp", QvnJobType::kCopy, true},
      {"\\\\nas\\media\\b.mxf", kAlt, true, "\\\\nas\\media\\b.mxf", QvnJobType::kRewrap, false},
      {"/srv/media/c.mxf", kControl, true, "/srv/media/c.mxf", QvnJobType::kTranscode, true},
      {"clip", 0, false, "", QvnJobType::kNone, false},
      {"relative\\name.mov", 0, false, "", QvnJobType::kNone, false},
      {"", 0, false, "", QvnJobType::kNone, false},
      {"C:\\clips\\a.mov\n", 0, false, "", QvnJobType::kNone, false},
      {"/srv/a\x01.mov", 0, false, "", QvnJobType::kNone, false},
      {"ftp://srv/Seq/1A\r\n", 0, false, "", QvnJobType::kNone, false},
  };
  for (const auto& c : cases) {
    const auto got = ParseDroppedText(c.text, c.keys);
    ASSERT_EQ(got.has_value(), c.accepted) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->source, c.source) << c.text;
    EXPECT_EQ(got->jobType, c.jobType) << c.text;
    EXPECT_EQ(got->toServer, c.toServer) << c.text;
  }
}

TEST(ParseDroppedTextTest, IngestDescriptionIsABackupToFileWhateverTheKeys) {
  const auto got = ParseDroppedText(kIngest, kAlt | kControl);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source, "ftp://10.1.2.3/Seq/000123A.CLP");
  EXPECT_EQ(got->jobType, QvnJobType::kBackup);
  EXPECT_FALSE(got->toServer);

  for (const std::string& bad : {
           std::string("<ingestdrag><VrkOvxServer>h</VrkOvxServer></ingestdrag>"),
           std::string("<ingestdrag><VrkFileType>File</VrkFileType></ingestdrag>"),
           std::string("<ingestdrag><VrkFileType>OvxFTP</VrkFileType><VrkOvxServer>a b</VrkOvxServer>"),
           kIngest + "\x07",
       })
    EXPECT_FALSE(ParseDroppedText(bad, 0)) << bad;
}

TEST(GetTagValueTest, FirstOpeningToTheNextClosing) {
  EXPECT_EQ(GetTagValue("<a>1</a><a>2</a>", "a"), "1");
  EXPECT_EQ(GetTagValue("</a><a>x</a>", "a"), "x");
  EXPECT_EQ(GetTagValue("<ab>no</ab><a></a>", "a"), "");
  EXPECT_EQ(GetTagValue("<b>no</b>", "a"), "");
  EXPECT_EQ(GetTagValue("<a>open only", "a"), "");
}

TEST(FtpAuthorityTest, HostsAndPorts) {
  for (const char* good : {"srv", "10.0.0.1", "u:p@srv:21", "[::1]", "[fe80::1]:2121", "a-b.c_d"})
    EXPECT_TRUE(IsValidFtpAuthority(good)) << good;
  for (const char* bad : {"", "srv:", "srv:0", "srv:65536", "srv:2x", "[::1", "[]", "[::1]x", "-srv", "a b", "u@"})
    EXPECT_FALSE(IsValidFtpAuthority(bad)) << bad;
}

TEST(ServerDestinationTest, CodesAndTheirDisplayForm) {
  struct {
    const char* typed;
    const char* code;
    const char* shown;
  } const cases[] = {
      {"12b", "000012B", "012B"},     {"5", "000010?", "010?"},      {"1234A", "000010A", "010A"},
      {"", "010A", "A"},              {"105c", "000110C", "110C"},  {"99?", "000099?", "099?"},
      {"12G", "000012?", "012?"},     {"[12x]A", "[12]A", "[12]A"}, {"12[AxB]", "000012[AB]", "012[AB]"},
      {"12[x]", "000012?", "012?"},   {"A", "000010A", "010A"},     {"99999999999999999999D", "000010D", "010D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatServerDestination(c.typed), c.code) << c.typed;
    EXPECT_EQ(ServerDestinationDisplay(c.code), c.shown) << c.typed;
  }
}

TEST(ServerDestinationTest, AdvanceAfterAJob) {
  struct {
    const char* before;
    const char* after;
    bool changed;
  } const cases[] = {
      {"010A", "000011A", true},   {"000099A", "000110A", true}, {"001000A", "000010A", true},
      {"000999B", "000010B", true}, {"010?", "010?", false},     {"[12]A", "[12]A", false},
      {"A010", "A010", false}, {"5000009C", "000010C", true},     {"12", "12", false}, {"12\tA", "12\tA", false},        {"", "", false},
  };
  for (const auto& c : cases) {
    std::string dest = c.before;
    EXPECT_EQ(AdvanceRestoreDest(dest), c.changed) << c.before;
    EXPECT_EQ(dest, c.after) << c.before;
  }
}

TEST(RestoreSrvTest, CredentialsRoundTripWhateverTheyHold) {
  for (const char* password : {"p:w", "a@b", "x/y", "50%", "%41", "a b\\c", "pé"}) {
    const RestoreServer in{"us:er@", password, "10.0.0.9"};
    const std::string url = BuildRestoreSrv(in);
    EXPECT_EQ(url.rfind("ftp://", 0), 0u);
    EXPECT_EQ(url.substr(url.size() - 5), "/Seq/");
    const auto out = DecodeRestoreSrv(url);
    ASSERT_TRUE(out) << url;
    EXPECT_EQ(out->user, in.user) << url;
    EXPECT_EQ(out->password, in.password) << url;
    EXPECT_EQ(out->host, in.host) << url;
  }
}

TEST(RestoreSrvTest, BuildRulesAndEarlierValues) {
  EXPECT_EQ(BuildRestoreSrv({"", "secret", "srv"}), "ftp://srv/Seq/");
  EXPECT_EQ(BuildRestoreSrv({"vrk", "", "srv"}), "ftp://vrk@srv/Seq/");
  EXPECT_EQ(BuildRestoreSrv({"vrk", "pw", ""}), "");

  // Values written before the credentials were encoded read as they did.
  const auto old = DecodeRestoreSrv("ftp://vrk:Kp4%@10.0.0.9/Seq/");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->user, "vrk");
  EXPECT_EQ(old->password, "Kp4%");
  EXPECT_EQ(old->host, "10.0.0.9");
  const auto noCredentials = DecodeRestoreSrv("ftp://srv\\Seq\\");
  ASSERT_TRUE(noCredentials);
  EXPECT_EQ(noCredentials->user, "");
  EXPECT_EQ(noCredentials->host, "srv");
  EXPECT_FALSE(DecodeRestoreSrv("http://srv/"));
  EXPECT_FALSE(DecodeRestoreSrv(""));

  EXPECT_EQ(RestoreDestForDisplay("ftp://srv/Seq/", "000012B"), "012B");
  EXPECT_EQ(RestoreDestForDisplay("ftp://srv/Seq/", "[12]A"), "[12]A");
  EXPECT_EQ(RestoreDestForDisplay("", "000012B"), "010?");
}

TEST(UriListTest, FileUrlsBecomeLocalPaths) {
  EXPECT_EQ(UriListItems("# comment\r\nfile:///srv/a%20b.mov\r\nftp://srv/Seq/1A\r\n\r\n"
                                       "file://localhost/x.mxf\nfile://other/y.mxf\n"),
            (std::vector<std::string>{"/srv/a b.mov", "ftp://srv/Seq/1A", "/x.mxf"}));
  EXPECT_TRUE(UriListItems("").empty());
}

}  // namespace
