// amthost's sessions: the rename rules of the file-name override (POSIX
// folders), the in-process session's clip guard and error texts against the
// toolkit stand-in, and the handler's argument hand-over.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thrift/Thrift.h>
#include <vector>

#include "isolation/AmtInProcess.h"
#include "isolation/AmtServiceHandler.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::ScopedEnv;
using qvn::testsupport::TempDir;

const char* kMedia = "<AmtMediaAttributes><format><compressionType>XDCAM-HD 50mbps 1080i 25</compressionType></format>"
                     "<tapeName>TAPE1</tapeName><framesPerSecond>25</framesPerSecond></AmtMediaAttributes>";

TEST(AmtRenameRules, ToolkitNamesBecomeTheTargetsNames) {
  const struct {
    const char* vrk;
    const char* folder;
    const char* local;
    const char* tape;
    const char* opened;
    const char* renamed;
  } cases[] = {
      {"CLIP_V01_X.mxf", "/Share", "", "TAPE1", "/Share/TAPE1V02ABCD.mxf", "/Share/CLIP_V02_X.mxf"},
      {"CLIP_V01_X.mxf", "/Share", "", "TAPE1", "/Share/TAPE1V02AB_12.mxf", "/Share/CLIP_V02_X.mxf"},
      {"CLIP_V01_X.mxf", "/Share/", "", "TAPE1", "/Share/TAPE1V02ABCD.mxf", "/Share/CLIP_V02_X.mxf"},
      {"CLIP.mxf", "/Share", "", "TAPE1", "/Share/TAPE1A03ABCD.mxf", "/Share/CLIP_A03.mxf"},
      {"", "/Share", "", "TAPE1", "/Share/TAPE1V02ABCD.mxf", "/Share/_V02.mxf"},
      {"C_V01.mxf", "/Share", "", "TWELVECHARSX", "/Share/TWELVECHARV01ABCD.mxf", "/Share/C_V01.mxf"},
      {"C_V01.mxf", "/Share", "/tmp/x/ClipNm.mxf", "", "/Share/ClipNmA01ABCD.mxf", "/Share/C_A01.mxf"},
      {"C_V01.mxf", "/Share", "", "", "/Share/NINECHARSA01ABCD.mxf", "/Share/C_A01.mxf"},
      {"CLIP_V01.mxf", "/Share", "", "TAPE1", "/Share/TAPE1V02ABCD.MXF", "/Share/TAPE1V02ABCD.MXF"},
      {"CLIP_V01.mxf", "/Share", "", "TAPE1", "/Other/TAPE1V02ABCD.mxf", "/Other/TAPE1V02ABCD.mxf"},
      // Pattern characters of the folder match only themselves, braces too.
      {"CLIP_V01.mxf", "/S.{2}(x)+", "", "TAPE1", "/S.{2}(x)+/TAPE1V01ABCD.mxf", "/S.{2}(x)+/CLIP_V01.mxf"},
      {"CLIP_V01.mxf", "/S.{2}(x)+", "", "TAPE1", "/Sab(x)/TAPE1V01ABCD.mxf", "/Sab(x)/TAPE1V01ABCD.mxf"},
      // A "$" of the target's name is copied, not taken as a group.
      {"A$1_V01.mxf", "/Share", "", "TAPE1", "/Share/TAPE1V01ABCD.mxf", "/Share/A$1_V01.mxf"},
  };
  for (const auto& c : cases) {
    const std::vector<RenameRule> rules{BuildRenameRule(c.vrk, c.folder, c.local, c.tape)};
    EXPECT_EQ(c.renamed, ApplyRenameRules(rules, c.opened)) << c.vrk << " " << c.folder << " " << c.opened;
  }
  EXPECT_EQ("TAPE1", ExtractTapeName(kMedia));
  EXPECT_EQ("", ExtractTapeName("<tapeName></tapeName>"));
  EXPECT_EQ("\\/a\\{1\\}\\$", EscapeRegexSpecials("/a{1}$"));
}

TEST(AmtRenameRules, TheOldestMatchingRuleWins) {
  const std::vector<RenameRule> rules{BuildRenameRule("FIRST_V01.mxf", "/Share", "", "TAPE1"),
                                      BuildRenameRule("SECOND_V01.mxf", "/Share", "", "TAPE1")};
  EXPECT_EQ("/Share/FIRST_V02.mxf", ApplyRenameRules(rules, "/Share/TAPE1V02ABCD.mxf"));
}

struct ScriptSandbox {
  TempDir dir;
  ScopedEnv root{"QUORVANE_ROOT", dir.Path().string()};
  explicit ScriptSandbox(const std::string& script = "") {
    std::ofstream(dir.File("amt-standin.conf")) << script;
    amt::ReloadScript();
  }
};

std::string Mob(char fill) {
  std::string s(64, fill);
  return s.substr(0, 26) + "-" + s.substr(26, 6) + "-" + s.substr(32, 16) + "-" + s.substr(48, 12) + "-" + s.substr(60);
}

TEST(AmtInProcessSession, TheClipGuardAndTheToolkitsErrors) {
  ScriptSandbox box;
  const std::string folder = box.dir.MakeDir("share").string();
  const auto before = amt::GetCounters();
  {
    CAMTInProcess s;
    const std::string m = Mob('a'), src = Mob('b');
    s.CreateAmtInterplayClip("/tmp/CLIP", kMedia, nullptr, m.c_str(), src.c_str(), nullptr, nullptr, nullptr, nullptr,
                             folder.c_str(), nullptr);
    s.CreateAmtInterplayClip("/tmp/CLIP", kMedia, nullptr, m.c_str(), src.c_str(), nullptr, nullptr, nullptr, nullptr,
                             folder.c_str(), nullptr);
    EXPECT_EQ(before.closes + 1, amt::GetCounters().closes) << "the first clip is closed before the second";
    s.CloseAmtFile();
    EXPECT_EQ(before.closes + 2, amt::GetCounters().closes);
    // A failing creation leaves no clip: the next close hands the toolkit no record.
    try {
      s.CreateAmtInterplayClip("/tmp/CLIP", kMedia, nullptr, "bad", src.c_str(), nullptr, nullptr, nullptr, nullptr,
                               folder.c_str(), nullptr);
      ADD_FAILURE() << "a bad MobID is refused";
    } catch (const CAMTException& e) {
      EXPECT_STREQ("The Avid Roruv Adedkit returned with error -8 (Invalid MobID)", e.what());
    }
    EXPECT_THROW(s.CloseAmtFile(), CAMTException);
    EXPECT_EQ(before.nullCloses + 1, amt::GetCounters().nullCloses);
    const char* a = nullptr;
    const char* b = nullptr;
    s.CreateMobIDs(&a, &b);
    EXPECT_EQ(64u + 4u, std::string(a).size()) << "without an open clip";
    EXPECT_NE(std::string(a), std::string(b));
    s.SetVrkFilePath("/ignored");
  }
  EXPECT_EQ(1, amt::GetCounters().loads) << "the plug-ins load once per process";
}

TEST(AmtInProcessSession, AScriptedResultCodeGivesTheToolkitsText) {
  ScriptSandbox box("CreateMobIDs 1 result -5\n");
  CAMTInProcess s;
  const char* a = nullptr;
  const char* b = nullptr;
  try {
    s.CreateMobIDs(&a, &b);
    ADD_FAILURE();
  } catch (const CAMTException& e) {
    EXPECT_STREQ("The Avid Roruv Adedkit returned with error -5 (Invalid argument)", e.what());
  }
  s.CreateMobIDs(&a, &b);
}

TEST(AmtFilenameOverride, RefusesWithoutInnerSessionAndRenamesTheReportedFiles) {
  ScriptSandbox box;
  const std::string folder = box.dir.MakeDir("share").string();
  CAMTInProcesWithFilenameOverride o;
  o.SetVrkFilePath("/anything");  // allowed without an inner session
  EXPECT_THROW(o.GetAmtVersion(), std::runtime_error);
  EXPECT_THROW(o.SetInnerSession(nullptr), std::runtime_error);
  o.SetInnerSession(std::make_shared<CAMTInProcess>());
  o.SetVrkFilePath((folder + "/NEWS_V01.mxf").c_str());
  const std::string m = Mob('1'), src = Mob('2');
  o.CreateAmtInterplayClip("/tmp/x/NEWS", kMedia, nullptr, m.c_str(), src.c_str(), nullptr, nullptr, nullptr, nullptr,
                           folder.c_str(), nullptr);
  o.CreateAmtTrack(0, 0);
  o.CreateAmtTrack(1, 1);
  const char* spec = nullptr;
  o.GetAmtFileSpecification(1, 1, &spec);
  EXPECT_EQ(folder + "/NEWS_A01.mxf", spec);
  o.GetAmtFileSpecification(0, 0, &spec);
  EXPECT_EQ(folder + "/NEWS_V01.mxf", spec) << "a second call replaces the first text";
  const std::uint8_t pcm[4] = {1, 2, 3, 4};
  o.WriteAmtTrackSample(1, pcm, 4);  // the files are opened through the hook
  o.CloseAmtFile();
  EXPECT_TRUE(std::filesystem::exists(folder + "/NEWS_A01.mxf"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/NEWS_V01.mxf"));
}

// Records what the handler hands the session.
struct Recorder : IAMT {
  std::vector<std::string> texts;
  std::vector<bool> nulls;
  const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(1);
  std::uint32_t count = 99;
  std::string aaf = std::string("AA\0BB", 5);
  const char* version = nullptr;
  const char* GetAmtVersion() override { return version; }
  void SetVrkFilePath(const char*) override {}
  void CreateAmtInterplayClip(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                              const char* a6, const char* a7, const char* a8, const char* a9, const char* a10,
                              const char* a11) override {
    for (const char* a : {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11}) {
      nulls.push_back(a == nullptr);
      texts.push_back(a ? a : "");
    }
  }
  void CreateAmtTrack(std::int32_t, std::int32_t) override { throw std::runtime_error("no track"); }
  void CloseAmtTrack(std::int32_t) override {}
  void WriteAmtTrackSample(std::int32_t, const std::uint8_t* d, std::uint32_t c) override {
    data = d;
    count = c;
  }
  void GetAmtFileSpecification(std::int32_t, std::int32_t, const char** out) override { *out = "f"; }
  void GetMobIDs(const char** m, const char** s) override {
    *m = "M";
    *s = "S";
  }
  void CreateMobIDs(const char** m, const char** s) override { GetMobIDs(m, s); }
  void GetUpdatedAaf(std::uint32_t* size, const std::uint8_t** buf, bool) override {
    *size = static_cast<std::uint32_t>(aaf.size());
    *buf = reinterpret_cast<const std::uint8_t*>(aaf.data());
  }
  void CloseAmtFile() override {}
};

TEST(AmtServiceHandlerTest, ArgumentsResultsAndFailures) {
  auto rec = std::make_shared<Recorder>();
  int kicks = 0;
  AMTIsolationServiceHandler h(rec, [&] { ++kicks; });
  h.CreateAmtInterplayClip("local", std::string("me\0dia", 6), "", "m", "s", "", "", "", "", "/share", "");
  EXPECT_EQ((std::vector<bool>{false, false, true, false, false, true, true, true, true, false, true}), rec->nulls);
  EXPECT_EQ("me", rec->texts[1]) << "cut at the zero byte";
  h.WriteAmtTrackSample(1, "");
  EXPECT_EQ(nullptr, rec->data);
  EXPECT_EQ(0u, rec->count);
  std::string out;
  h.GetUpdatedAaf(out, true);
  EXPECT_EQ(rec->aaf, out) << "zero bytes stay in";
  h.GetAmtVersion(out);
  EXPECT_EQ("", out) << "no version text is an empty answer";
  MobIDs ids;
  h.GetMobIDs(ids);
  EXPECT_EQ("M", ids.masterMobID);
  try {
    h.CreateAmtTrack(0, 0);
    ADD_FAILURE();
  } catch (const apache::thrift::TException& e) {
    EXPECT_STREQ("no track", e.what());
  }
  EXPECT_EQ(6, kicks) << "every call counts as activity, failed ones too";
}

}  // namespace
