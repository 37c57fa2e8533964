// UNC paths of this machine's shares, Ovx clip destinations and the target
// paths of a job's destinations built through the job file services.
#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/handler/ProcessorPaths.h"
#include "jobs/model/QvnJob.h"
#include "testsupport/testsupport.h"
#include "testsupport/RequestPaths.h"

namespace {

using ProcessorPaths::LocalMachine;

// Each row asks for one conversion and checks both the return value and the output string. The
// refused rows cover malformed paths, hosts that are not this machine, shares the table does not
// list and paths that climb out of their share.
TEST(ProcessorPaths, UncPathsOfThisMachine) {
  // The scoped root comes first because the share table is written into it, and the conversion
  // takes its shares from there.
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir media;
  // The second share maps to a subfolder e that is not created, yet its row still converts. The
  // third line belongs to another host, so being listed in the table is not enough for a path to
  // be converted.
  qvn::testsupport::WriteFile(root.Root() / "unc-shares.conf",
                              "\\\\studio\\Media = " + media.Path().string() + "\n" +
                                  "\\\\10.0.0.7\\e$ = " + media.Path().string() + "/e\n" +
                                  "\\\\other\\Media = /elsewhere\n");
  const LocalMachine me{"studio", {"127.0.0.1", "10.0.0.7"}};
  struct Case {
    std::string path;
    bool converted;
    std::string expect;  // empty: unchanged
  } cases[] = {
      {"\\server\\share\\a", false, ""},                              // one backslash
      {"\\\\server", false, ""},                                      // no share
      {"\\\\other\\Media\\a.mxf", false, ""},                         // another machine
      {"\\\\10.0.0.99\\Media\\a.mxf", false, ""},                     // an address not ours
      {"\\\\STUDIO\\media\\clips\\a.mxf", true, media.Path().string() + "/clips/a.mxf"},
      {"\\\\10.0.0.7\\MEDIA\\a.mxf", true, media.Path().string() + "/a.mxf"},
      {"\\\\studio\\Media", true, media.Path().string()},
      {"\\\\10.0.0.7\\e$\\x\\y.mov", true, media.Path().string() + "/e/x/y.mov"},  // named in the table
      {"\\\\studio\\d$\\y.mov", false, ""},                           // administrative share not in it
      {"\\\\studio\\Media\\..\\..\\etc\\passwd", false, ""},          // escapes the share
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ProcessorPaths::Convert_UNC_to_local(out, 101, c.path, me), c.converted) << c.path;
    // A refused path is still handed back, unchanged, in the output string. Since out starts empty
    // in each round, this also shows that the function writes it when it returns false.
    EXPECT_EQ(out, c.expect.empty() ? c.path : c.expect) << c.path;
  }
  std::vector<std::string> mine;
  // Loopback is the one address a test can expect on whatever host runs it.
  ProcessorPaths::GetLocalIPAddresses(mine);
  EXPECT_NE(std::find(mine.begin(), mine.end(), "127.0.0.1"), mine.end());
}

// Stands in for the machine's id generator with a fixed answer. The id is a public field so that a
// test can empty it and play a generator that has none to give.
class FixedIds : public QvnJobHelpers::IClipIdGenerator {
 public:
  std::string GenerateId() override { return id; }
  std::string id = "GEN00001";
};

// A long name carries its own ids by position: 7 characters, an underscore, 8 characters including
// the closing underscore, then the clip name. The first row has 45 characters with its extension
// and is split that way. The 44-character row is not split, so its fields stay empty and the
// generator supplies the id.
TEST(ProcessorPaths, OvxClipDestinations) {
  FixedIds ids;
  QvnJobHelpers::HelperTiming noWait;
  // Replaces the pause with nothing, so waits inside the helpers cost no test time.
  noWait.sleep = [](std::chrono::milliseconds) {};
  struct Case {
    std::string name;
    std::string qzlId, umid, clipName;
  } cases[] = {{"0000123_UMID001_Goal of the match ABCDEFX.CLP", "0000123", "UMID001_", "Goal of the match ABCDEF"},
               {"0000123_UMID001_Goal of the match ABCDEF.CLP", "", "", ""},  // 44 characters
               {"000123A.CLP", "", "", ""}};
  for (const Case& c : cases) {
    QUORVANE_DESTINATION d;
    d.bDestIsClip = true;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("ftp://10.0.0.5/clips/" + c.name));
    VrkMXFInfoEx info;
    VrkMXFClipInfo clip;
    // The metadata needs a clip entry before parsing, because the checks below read the parsed
    // values back through the GetClipInfo pointer.
    info.AddClipInfo(clip);
    d.metadataHandler.SetClipInfo(info);
    ProcessorPaths::ParseOvxDestinationPath(d, nullptr, ids, noWait);
    EXPECT_EQ(d.qzlId, c.qzlId) << c.name;
    const VrkMXFClipInfo* got = d.metadataHandler.UnlockedClipInfo()->GetClipInfo();
    if (!c.umid.empty()) {
      EXPECT_EQ(std::string(got->m_szUmId), c.umid) << c.name;
    }
    // Compares just as many characters as the row expects, so the clip name may be longer than the
    // text given here.
    EXPECT_EQ(std::string(got->m_szClipName).substr(0, c.clipName.size()), c.clipName) << c.name;
    const std::string target = d.szMediaPath.GetPath();
    EXPECT_EQ(target.rfind("ftp://10.0.0.5/clips/", 0), 0u) << target;
    EXPECT_EQ(target.substr(target.size() - 4), ".CLP") << target;
    if (!c.clipName.empty()) {
      EXPECT_NE(target.find(c.clipName), std::string::npos) << target;
    }
    // The target name holds the id taken from the old name or, where that name could not be split,
    // the generator's GEN00001.
    EXPECT_NE(target.find(c.umid.empty() ? "GEN00001" : c.umid), std::string::npos) << target;
    EXPECT_EQ(d.xStatus.GetCode(), 0) << d.xStatus.GetMessage();
  }
  // No id at all: no name, the destination fails.
  ids.id.clear();
  // This name is too short to carry an id and the generator now returns an empty one, so neither
  // source is left.
  QUORVANE_DESTINATION d;
  d.bDestIsClip = true;
  d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("ftp://10.0.0.5/clips/000123A.CLP"));
  ProcessorPaths::ParseOvxDestinationPath(d, nullptr, ids, noWait);
  EXPECT_EQ(d.xStatus.GetCode(), 4135);
}

// The machine's generator on a data root without the installation values:
// the destination's text names the value to set.
TEST(ProcessorPaths, AClipNameWithoutTheSerialNumberNamesTheValue) {
  qvn::testsupport::ScopedRoot root;
  QvnJobHelpers::HelperTiming noWait;
  noWait.sleep = [](std::chrono::milliseconds) {};
  QUORVANE_DESTINATION d;
  d.bDestIsClip = true;
  d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("ftp://10.0.0.5/clips/000123A.CLP"));
  // The short name forces the generator to be asked, which is what brings the missing value to
  // light.
  ProcessorPaths::ParseOvxDestinationPath(d, nullptr, QvnJobHelpers::MachineClipIdGenerator(), noWait);
  EXPECT_EQ(d.xStatus.GetCode(), 4135);
  // The code is the same 4135 as for an empty id, so the cause can be told from the message alone.
  EXPECT_NE(d.xStatus.GetMessage().find(
                "HKLM \"SOFTWARE\\Vrk Systems\\Common\" \"Global Serial Number\" is missing"),
            std::string::npos)
      << d.xStatus.GetMessage();
}

// Two destinations want the same name in one folder where clip.mxf already exists, so a clash must
// be avoided both with the disk and within the job.
TEST(ProcessorPaths, DestinationPathsThroughTheFileServices) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir out;
  out.WriteFile("clip.mxf", "taken");
  QUORVANE_JOB job;
  job.jobId = 4711;
  job.jobType = QvnJobType::kCopy;
  job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined("/media/source.mov"));
  for (int i = 0; i < 2; ++i) {
    QUORVANE_DESTINATION d;
    // The trailing slash marks a folder. The file name comes from the format and the extension set
    // below.
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(out.Path().string() + "/"));
    d.szFileNameFormat = "clip";
    d.fileSettings.szExtension = "mxf";
    job.AddDestination(d);
  }
  std::vector<std::string> used;
  // The list of used names starts empty, so the clash between the two destinations is found within
  // this single call.
  ProcessorPaths::PrepareDestinationPaths(job, used, {});
  const std::string a = job.Dests.front().szMediaPath.GetPath();
  const std::string b = job.Dests.back().szMediaPath.GetPath();
  EXPECT_EQ(job.Dests.front().xStatus.GetCode(), 0) << job.Dests.front().xStatus.GetMessage();
  EXPECT_FALSE(a.empty());
  EXPECT_NE(a, b);  // the second avoids the first's name
  EXPECT_NE(a, out.FileString("clip.mxf"));  // and the file already there
  EXPECT_EQ(a.rfind(out.Path().string(), 0), 0u) << a;
}

}  // namespace

namespace {

TEST(ProcessorPaths, AutoGrabPaths) {
  QUORVANE_JOB job;
  job.jobId = 77;
  job.autograb = JobAutograb{25, qvn::testsupport::RequestPaths::Confined("/grabs"), "grab"};
  QUORVANE_DESTINATION withGrab;
  withGrab.bCompulsory = false;
  // The first value is left empty, which makes this destination's grab path invalid while the
  // job's own grab remains usable.
  withGrab.SetAutograb({{}, "g", 10});
  job.AddDestination(withGrab);
  QUORVANE_DESTINATION without;
  without.bCompulsory = false;
  job.AddDestination(without);
  ProcessorPaths::PrepareAutoGrabPaths(job, 0);
  // The folder gains its closing slash here.
  EXPECT_EQ(job.autograb->folder, "/grabs/");
  EXPECT_FALSE(job.autograb->fileName.empty());
  const QUORVANE_DESTINATION& d = job.Dests.front();
  EXPECT_EQ(d.xStatus.GetCode(), 4135);
  EXPECT_EQ(d.xStatus.GetMessage().find("Invalid path for auto grab"), 0u) << d.xStatus.GetMessage();
  // The failure stays with the destination that caused it. The other keeps code 0 and does not
  // inherit the job's grab settings.
  EXPECT_EQ(job.Dests.back().xStatus.GetCode(), 0);
  EXPECT_FALSE(job.Dests.back().GetAutograb().has_value());
}

}  // namespace
