// A folder of a drive swapped for a link to a folder outside every root
// after the request was answered and before the job opened its file: the
// job fails, and nothing outside is written or read. The job is held by the
// server: a backup's clip data waits until the test moves the server's clock;
// a Move's companions by a side file whose name is taken in the target.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// Moves FOLDER aside and puts a link to TARGET in its place.
void SwapForLink(fs::path folder, const fs::path& target) {
  if (folder.filename().empty()) folder = folder.parent_path();
  fs::rename(folder, fs::path(folder.native() + ".before"));
  fs::create_directory_symlink(target, folder);
}

class LinkSwapCase : public E2eCase {
 protected:
  // Moves the server's clock: what it holds goes on.
  void Release(const OvxServer& server) const {
    const auto r = qvn::testsupport::RunCommand({"curl", "-s", "--disable-epsv", "--max-time", "10", "-Q",
                                                 "SITE SIMCLOCK 50",
                                                 "ftp://ovx:ovx@127.0.0.1:" + std::to_string(server.Port()) + "/"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  const fs::path outside_ = program.Scratch().Path() / "outside";
};

// A backup's target folder (with one and with two destinations) swapped
// while the backup waits for the clip's data.
TEST_F(LinkSwapCase, ATargetFolderSwappedForALinkOutFailsTheDestination) {
  const fs::path clip = Fixture("src.mxf", MakeD10, 10);
  const struct {
    const char* name;
    int destinations;
  } cases[] = {{"one destination", 1}, {"two destinations", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(c.destinations);
    const fs::path held = program.Scratch().Path() / ("held" + tag);
    OvxServer server{held, {"--hold-data", "65536"}};
    ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(clip)), {Dest::Clip(server.Ref(), "111A")})).Done())
        << Report();
    // A file of the name the job gives its target: neither written nor
    // removed through the link.
    const fs::path outside = outside_ / tag;
    fs::create_directories(outside);
    std::ofstream(outside / "clip.mxf") << "kept";
    const std::string before = EntriesBelow(outside);
    const std::string folder = "C:\\e2e\\swap" + tag + "\\out\\";
    fs::create_directories(program.Mapped(folder));
    std::vector<Dest> dests{Dest::File(folder, "MXF_OP1a_XDCAM", "clip")};
    if (c.destinations == 2) dests.push_back(Dest::File("C:\\e2e\\kept" + tag + "\\", "MXF_OP1a_XDCAM", "clip"));

    const int64_t id = NextId();
    const SoapReply posted = program.PostJob(TransferEnvelope(id, Source::Clip(server.Ref(), "111A"), dests));
    ASSERT_EQ(posted.httpStatus, 200) << posted.body;
    ASSERT_FALSE(posted.IsFault()) << posted.body;
    ASSERT_TRUE(WaitForCommand(server, "RETR", ".CLP")) << JobReport(program, id);
    SwapForLink(program.Mapped(folder), outside);
    Release(server);
    const auto outcome = WaitForJob(program, id);
    ASSERT_TRUE(outcome) << JobReport(program, id);
    EXPECT_FALSE(outcome->Done()) << JobReport(program, id);
    EXPECT_EQ(EntriesBelow(outside), before);
  }
  // The log says why the destinations failed, not the system's EXDEV text.
  const std::string log = program.LogText();
  EXPECT_NE(log.find("leads outside the drive folders and shares"), std::string::npos) << log;
  EXPECT_EQ(log.find("Invalid cross-device link"), std::string::npos) << log;
}

// An edit of a server clip and a file, its children run one at a time: the
// file's folder is swapped while the clip's copy waits for its data, after
// the file's path was checked. The file outside is never read.
TEST_F(LinkSwapCase, AnEditFileSwappedForALinkOutFailsTheJob) {
  OvxServer server{program.Scratch().Path() / "held", {"--hold-data", "65536"}};
  fs::create_directories(program.Root() / "plugins");
  fs::copy_file(QVN_ENC_PRORES, program.Root() / "plugins" / "enc_prores.so", fs::copy_options::skip_existing);
  {
    // The edit names its server by address alone: the FTP port is the machine's setting.
    qvn::platform::Registry reg;
    auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(key && key->SetDword("Ovx Ftp Port", server.Port()));
  }
  constexpr int kFrames = 10;
  const fs::path clip = Fixture("src.mxf", MakeD10, kFrames);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(clip)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  std::string louth;
  for (const std::string& c : server.Commands())
    if (c.rfind("STOR 000111A_", 0) == 0) louth = c.substr(13, 8);
  ASSERT_EQ(louth.size(), 8u);

  const fs::path folder = program.Mapped("C:\\e2e\\src\\in");
  fs::create_directories(folder);
  fs::copy_file(clip, folder / "clip.mxf");
  fs::create_directories(outside_);
  // As long as the file named, and told apart by its timecode.
  MakeD10(outside_ / "clip.mxf", kFrames, "01:00:00:00");
  const std::string before = EntriesBelow(outside_);

  // Both media at 10:00:00:00 for kFrames frames, one after the other.
  const std::string fields = std::to_string(2 * kFrames);
  const auto element = [&](const std::string& item, const std::string& umid, int at) {
    return "<vrkedl:element><vrkedl:media><vrkedl:mediaitem>" + item +
           "<vrkmeta:Vrk_Metadatas xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\" Revision=\"1\">"
           "<vrkmeta:General_Infos><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>1800000</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>" +
           std::to_string(1800000 + 2 * kFrames) +
           "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_System>3</vrkmeta:Ovx_Video_System><vrkmeta:Ovx_Nb_Videos>1"
           "</vrkmeta:Ovx_Nb_Videos><vrkmeta:Ovx_Nb_Audio_Monos>4</vrkmeta:Ovx_Nb_Audio_Monos></vrkmeta:Tarro_File_Infos>"
           "</vrkmeta:General_Infos><vrkmeta:Clips_Infos><vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos>" +
           (umid.empty() ? "" : "<vrkmeta:Ovx_UmID>" + umid + "</vrkmeta:Ovx_UmID>") +
           "<vrkmeta:Ovx_Short_IN>1800000</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>" +
           std::to_string(1800000 + 2 * kFrames) +
           "</vrkmeta:Ovx_Short_OUT></vrkmeta:Tarro_Clip_Infos></vrkmeta:Clip></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>"
           "</vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>" +
           std::to_string(at) + "</vrkedl:insertion><vrkedl:duration>" + std::to_string(kFrames) +
           "</vrkedl:duration></vrkedl:element>";
  };
  const std::string address = "vrkftp://ovx:ovx@127.0.0.1,127.0.0.1;sn=0;numid=0;umid=" + louth + "/clips/111A";
  const std::string edit =
      "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" "
      "version=\"1\"><vrkedl:edit type=\"timeline\"><vrkedl:editinfo><vrkedl:name>cut</vrkedl:name>"
      "<vrkedl:videosystem>pal</vrkedl:videosystem></vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00"
      "</vrkedl:reftimecode><vrkedl:track type=\"video\">" +
      element("<vrkedl:clip>" + Escaped(address) + "</vrkedl:clip>", louth, 0) +
      element("<vrkedl:file>C:\\e2e\\src\\in\\clip.mxf</vrkedl:file>", "", kFrames) +
      "</vrkedl:track></vrkedl:edit></vrkedl:edl><BackupMode>Long</BackupMode></Source>";
  const int64_t id = NextId();
  const SoapReply posted = program.PostJob(
      JobEnvelope("Transfer", "qvn:TransferJob",
                  edit + "<Dests>" +
                      WithReferencing(Dest::Encoded("C:\\e2e\\out\\", "cut", "enc_prores.dll", ".mov",
                                                    "<FType>QT</FType><VType>PRORES_422HQ</VType>"),
                                      "VrkEDLReferencing", "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>")
                          .xml +
                      "</Dests>",
                  id,
                  "<qs:maxRunningDestinations>1</qs:maxRunningDestinations>"
                  "<qs:maxTranscodingDestinations>1</qs:maxTranscodingDestinations>"));
  ASSERT_EQ(posted.httpStatus, 200) << posted.body;
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  ASSERT_TRUE(WaitForCommand(server, "RETR", ".CLP")) << JobReport(program, id);
  SwapForLink(folder, outside_);
  Release(server);
  const auto outcome = WaitForJob(program, id);
  ASSERT_TRUE(outcome) << JobReport(program, id);
  EXPECT_FALSE(outcome->Done()) << JobReport(program, id);
  for (const fs::path& f : FilesIn("C:\\e2e\\out")) {
    if (f.extension() != ".mov") continue;
    EXPECT_NE(Probe(f).timecode, "01:00:00:00") << "read through the link: " << f << Report();
  }
  EXPECT_EQ(EntriesBelow(outside_), before);
}

// A backup to two destinations whose second folder is swapped for a link
// out while the backup waits for the clip's data: that destination cannot
// be opened (4010), the job fails, and the file of the other destination,
// in either order and whatever its wrapper, is removed as a failed
// destination's file is; one that asked to keep what was written keeps it.
TEST_F(LinkSwapCase, ADestinationThatCannotBeOpenedLeavesNoFileOfTheOther) {
  const fs::path clip = Fixture("src.mxf", MakeD10, 10);
  const struct {
    const char* wrapper;
    bool first;
    bool keep;
  } cases[] = {{"QuickTime_Movie", true, false}, {"QuickTime_Movie", false, false}, {"MXF_OP1A_SMPTE", true, false},
               {"MXF_OP1A_SMPTE", false, false}, {"WAV", true, false},            {"WAV", false, false},
               {"QuickTime_Movie", true, true}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string tag = std::to_string(++n);
    SCOPED_TRACE(std::string(c.wrapper) + (c.first ? ", first" : ", second") + (c.keep ? ", kept" : ""));
    OvxServer server{program.Scratch().Path() / ("held" + tag), {"--hold-data", "65536"}};
    ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(clip)), {Dest::Clip(server.Ref(), "111A")})).Done())
        << Report();
    const fs::path outside = outside_ / tag;
    fs::create_directories(outside);
    const std::string swapped = "C:\\e2e\\other" + tag + "\\out\\";
    const std::string kept = "C:\\e2e\\kept" + tag + "\\";
    fs::create_directories(program.Mapped(swapped));
    Dest other = Dest::File(kept, c.wrapper, "other");
    if (c.keep) other.xml.insert(other.xml.find(" path="), " keepPartial=\"True\"");
    const Dest refused = Dest::File(swapped, "MXF_OP1a_XDCAM", "clip");
    const int64_t id = NextId();
    const SoapReply posted = program.PostJob(TransferEnvelope(
        id, Source::Clip(server.Ref(), "111A"), c.first ? std::vector<Dest>{other, refused} : std::vector<Dest>{refused, other}));
    ASSERT_FALSE(posted.IsFault()) << posted.body;
    ASSERT_TRUE(WaitForCommand(server, "RETR", ".CLP")) << JobReport(program, id);
    SwapForLink(program.Mapped(swapped), outside);
    Release(server);
    const auto outcome = WaitForJob(program, id);
    ASSERT_TRUE(outcome) << JobReport(program, id);
    EXPECT_EQ(outcome->status, "Failed") << JobReport(program, id);
    EXPECT_TRUE(fs::is_empty(outside)) << JobReport(program, id);
    const auto left = FilesIn(kept);
    if (c.keep) {
      ASSERT_EQ(left.size(), 1u) << JobReport(program, id);
      EXPECT_EQ(left[0].filename(), "other.mov");
    } else {
      EXPECT_TRUE(left.empty()) << left.front() << " " << fs::file_size(left.front()) << "\n" << JobReport(program, id);
    }
  }
}

// A Move whose media went and whose companions wait: the side file's name is
// taken in the target folder, so its five tries hold the job for 2.5 s; the
// media's folder is swapped for a link out meanwhile. The companions outside
// are neither moved nor read, and the job's log says why.
TEST_F(LinkSwapCase, TheClipFolderSwappedAfterTheMediaMovedKeepsTheCompanionsOutside) {
  const fs::path in = program.Mapped("C:\\e2e\\mv\\in");
  const fs::path out = program.Mapped("C:\\e2e\\mv\\out");
  fs::create_directories(in);
  fs::create_directories(out);
  MakeD10(in / "clip.mxf", 10, "10:00:00:00");
  for (const char* n : {"clip.vrk.xml", "clip.xml", "clip.aaf", "clip.fcpxml"}) std::ofstream(in / n) << "inside";
  std::ofstream(out / "clip.vrk.xml") << "taken";
  fs::create_directories(outside_);
  for (const char* n : {"clip.xml", "clip.aaf", "clip.fcpxml", "clip.mxf.xmp"})
    std::ofstream(outside_ / n) << "outside";
  const std::string before = EntriesBelow(outside_);

  const int64_t id = NextId();
  const SoapReply posted =
      program.PostJob(MoveFileEnvelope(id, "C:\\e2e\\mv\\in\\clip.mxf", "C:\\e2e\\mv\\out\\", "clip.mxf"));
  ASSERT_EQ(posted.httpStatus, 200) << posted.body;
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(out / "clip.mxf") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(out / "clip.mxf")) << JobReport(program, id);
  SwapForLink(in, outside_);
  const auto outcome = WaitForJob(program, id);
  ASSERT_TRUE(outcome) << JobReport(program, id);
  EXPECT_TRUE(outcome->Done()) << JobReport(program, id);
  EXPECT_EQ(EntriesBelow(outside_), before);
  for (const char* n : {"clip.xml", "clip.aaf", "clip.fcpxml", "clip.mxf.xmp"})
    EXPECT_FALSE(fs::exists(out / n)) << n << " moved in from outside";
  EXPECT_EQ(qvn::testsupport::ReadFile(out / "clip.vrk.xml"), "taken");
  const std::string log = program.LogText();
  EXPECT_NE(log.find(" Not moved: the file [" + (in / "clip.xml").string() +
                     "]: it leads outside the drive folders and shares"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Invalid cross-device link"), std::string::npos) << log;
}

}  // namespace
