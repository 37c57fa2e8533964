// EDL backup jobs: the medias of a timeline copied by child jobs, the
// timeline written for the editing system of the first destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "edl/edl_document.h"
#include "sim/interplay/InterplayPeer.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// The clip metadata of a PAL media of one second, as a client gives it.
const std::string kClipMetadata =
    "<vrkmeta:Vrk_Metadatas xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\" Revision=\"1\">"
    "<vrkmeta:General_Infos><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>0</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>50"
    "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_System>3</vrkmeta:Ovx_Video_System><vrkmeta:Ovx_Nb_Videos>1"
    "</vrkmeta:Ovx_Nb_Videos><vrkmeta:Ovx_Nb_Audio_Monos>4</vrkmeta:Ovx_Nb_Audio_Monos></vrkmeta:Tarro_File_Infos>"
    "</vrkmeta:General_Infos><vrkmeta:Clips_Infos><vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos><vrkmeta:Ovx_Short_IN>0"
    "</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>50</vrkmeta:Ovx_Short_OUT></vrkmeta:Tarro_Clip_Infos>"
    "</vrkmeta:Clip></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>";

// One element of a file media for DURATION frames at INSERTION.
std::string FileElement(const std::string& windowsPath, int insertion, int duration) {
  return "<vrkedl:element><vrkedl:media><vrkedl:mediaitem><vrkedl:file>" + windowsPath + "</vrkedl:file>" +
         kClipMetadata + "</vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>" + std::to_string(insertion) +
         "</vrkedl:insertion><vrkedl:duration>" + std::to_string(duration) + "</vrkedl:duration></vrkedl:element>";
}

// One element of a group of the file medias WINDOWSPATHS (cameras A, B, ...)
// for DURATION frames at INSERTION, the first camera selected.
std::string GroupElement(const std::vector<std::string>& windowsPaths, int insertion, int duration) {
  std::string items;
  char camera = 'A';
  for (const std::string& path : windowsPaths)
    items += "<vrkedl:mediaitem><vrkedl:file>" + path + "</vrkedl:file><vrkedl:cameraid>" + std::string(1, camera++) +
             "</vrkedl:cameraid>" + kClipMetadata + "</vrkedl:mediaitem>";
  return "<vrkedl:element><vrkedl:media>" + items + "</vrkedl:media><vrkedl:insertion>" + std::to_string(insertion) +
         "</vrkedl:insertion><vrkedl:duration>" + std::to_string(duration) +
         "</vrkedl:duration><vrkedl:selectedcamera>A</vrkedl:selectedcamera></vrkedl:element>";
}

// A PAL timeline named "cut" of ELEMENTS on one video track, backed up in MODE.
std::string EdlSource(const std::string& elements, const std::string& mode = "Long") {
  return "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" "
         "version=\"1\"><vrkedl:edit type=\"timeline\"><vrkedl:editinfo><vrkedl:name>cut</vrkedl:name>"
         "<vrkedl:videosystem>pal</vrkedl:videosystem></vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00"
         "</vrkedl:reftimecode><vrkedl:track type=\"video\">" +
         elements + "</vrkedl:track></vrkedl:edit></vrkedl:edl><BackupMode>" + mode + "</BackupMode></Source>";
}

// Every media transcoded to H.264 in MP4 by enc_h264.
Dest Mp4Dest() {
  return Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\"><Format "
              "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_h264.dll</DllName>"
              "<Extension>.mp4</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><VPreset>H264_MAIN</VPreset>"
              "<VRate>4000000</VRate><FType>MP4</FType><MoovFirst>1</MoovFirst></VrkEncoderCfg></VrkEncoder>"
              "</Profile></Format></Dest>"};
}

Dest VrkEdlDest() {
  return WithReferencing(Mp4Dest(), "VrkEDLReferencing", "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
}

// Every media transcoded by enc_dv to DVCPRO 50 in FILETYPE files of
// EXTENSION in FOLDER (a Windows path).
Dest Dvcpro50Dest(const std::string& folder, const std::string& fileType, const std::string& extension) {
  return Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"" + folder + "\"><Format "
              "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_dv.dll</DllName>"
              "<Extension>" + extension + "</Extension><FType>" + fileType + "</FType><VType>DVCPro50</VType>"
              "<ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><FType>" + fileType + "</FType>"
              "<VType>DVCPro50</VType></VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>"};
}

// Every media transcoded to DVCPRO 50 movies for Final Cut Pro 7.
Dest FinalCutDest() {
  return WithReferencing(
      Dvcpro50Dest("C:\\e2e\\out\\", "QT", ".mov"),
      "FinalCutProReferencing",
      "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/><PathMappingTable><PathMapping unc=\"C:\\e2e\\out\\\" "
      "unix=\"/Volumes/Media/\"/></PathMappingTable>");
}

// At most MAXRUNNING destinations of the children run at once, all of them
// transcodes.
std::string EdlBackup(int64_t id, const std::string& source, const Dest& dest, int maxRunning = 4) {
  const std::string extra = "<qs:maxRunningDestinations>" + std::to_string(maxRunning) +
                            "</qs:maxRunningDestinations><qs:maxTranscodingDestinations>" +
                            std::to_string(maxRunning) + "</qs:maxTranscodingDestinations>";
  return JobEnvelope("Transfer", "qvn:TransferJob", source + "<Dests>" + dest.xml + "</Dests>", id, extra);
}

// The most child jobs of job META that the log shows running at once.
int MostRunningChildren(const std::string& log, int64_t meta) {
  char own[16];
  std::snprintf(own, sizeof own, "[%08lld]", static_cast<long long>(meta));
  std::istringstream lines(log);
  int running = 0, most = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[quorvane.gui.jobslist] [") == std::string::npos || line.find(own) != std::string::npos) continue;
    if (line.find("] Job Created [") != std::string::npos) most = std::max(most, ++running);
    if (line.find("] Job TERMINATED [") != std::string::npos) --running;
  }
  return most;
}

class EdlBackupCase : public E2eCase {
 protected:
  // The files of FOLDER with extension EXT.
  std::vector<fs::path> Files(const std::string& folder, const std::string& ext) const {
    std::vector<fs::path> files;
    for (const fs::path& f : FilesIn(folder))
      if (f.extension() == ext) files.push_back(f);
    return files;
  }
  std::string Names(const std::string& folder) const {
    std::string names;
    for (const fs::path& f : FilesIn(folder)) names += f.filename().string() + " ";
    return names;
  }
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_H264, program.Root() / "plugins" / "enc_h264.so");
    fs::copy_file(QVN_ENC_DV, program.Root() / "plugins" / "enc_dv.so");
  }
  // Three D-10 files of 25 frames.
  std::string ThreeFiles() {
    std::string elements;
    for (int i = 0; i < 3; ++i) {
      const fs::path f = Fixture("clip" + std::to_string(i) + ".mxf", MakeD10, 25, "00:00:00:00");
      elements += FileElement(Windows(f), 25 * i, 25);
    }
    return elements;
  }
};

TEST_F(EdlBackupCase, FilesOfATimelineAreCopiedAndTheEdlNamesTheCopies) {
  const JobOutcome outcome = Run(EdlBackup(NextId(), EdlSource(ThreeFiles()), VrkEdlDest(), 2));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const auto media = Files("C:\\e2e\\out", ".mp4");
  ASSERT_EQ(media.size(), 3u) << Names("C:\\e2e\\out") << Report();
  for (const fs::path& m : media) EXPECT_EQ(Probe(m).frames, 25) << m;
  const auto edls = FilesIn("C:\\e2e\\edl");
  ASSERT_EQ(edls.size(), 1u) << Names("C:\\e2e\\edl") << Report();
  const std::string text = qvn::testsupport::ReadFile(edls[0]);
  EXPECT_NE(EDL::parse(edls[0].string(), false), nullptr) << text;
  for (const fs::path& m : media) EXPECT_NE(text.find(m.filename().string()), std::string::npos) << text;
  EXPECT_EQ(MostRunningChildren(program.LogText(), outcome.programJobId), 2) << Report();
}

}  // namespace

namespace {

TEST_F(EdlBackupCase, RefusedBeforeAnyChild) {
  const std::string elements = ThreeFiles();
  const struct {
    const char* what;
    Dest dest;
    const char* message;
  } cases[] = {
      {"no editing system", Mp4Dest(), "MUST enable EDL generation"},
      {"a format Final Cut Pro cannot edit",
       WithReferencing(Mp4Dest(), "FinalCutProReferencing", "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>"),
       "codec and wrapper is compatible"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const JobOutcome outcome = Run(EdlBackup(NextId(), EdlSource(elements), c.dest));
    EXPECT_EQ(outcome.statusCode, 41) << outcome.line << Report();
    EXPECT_NE(Report().find(c.message), std::string::npos) << Report();
    EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Names("C:\\e2e\\out");
    EXPECT_TRUE(FilesIn("C:\\e2e\\edl").empty()) << Names("C:\\e2e\\edl");
  }
}

}  // namespace

namespace {

// A child that fails takes back what the others produced: no media, no EDL
// (for each editing system); the same backup with the file back completes.
// The last file goes away while the first child runs, so that its child
// cannot read it.
TEST_F(EdlBackupCase, AFailingChildTakesBackTheFinishedChildren) {
  const fs::path longFile = Fixture("long.mxf", MakeD10, 250, "00:00:00:00");
  const std::string elements = FileElement(Windows(longFile), 0, 250) + ThreeFiles();
  const fs::path last = program.Mapped("C:\\e2e\\in") / "clip2.mxf";
  const fs::path away = program.Scratch().File("clip2.mxf");
  const struct {
    const char* what;
    Dest dest;
    const char* extension;
  } cases[] = {{"Vrk EDL", VrkEdlDest(), ".mp4"}, {"Final Cut Pro", FinalCutDest(), ".mov"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(program.Mapped("C:\\e2e\\out"));
    fs::remove_all(program.Mapped("C:\\e2e\\edl"));
    const int64_t id = NextId();
    const SoapReply posted = program.PostJob(EdlBackup(id, EdlSource(elements), c.dest, 1));
    ASSERT_FALSE(posted.IsFault()) << posted.body;
    // The first child is the job made next.
    const std::optional<int64_t> meta = ProgramJobId(program, id);
    ASSERT_TRUE(meta) << Report();
    char child[48];
    std::snprintf(child, sizeof child, "[%08lld] Job Created", static_cast<long long>(*meta + 1));
    ASSERT_TRUE(WaitForText(program.MainLog(), child)) << Report();
    fs::rename(last, away);
    const auto failed = WaitForJob(program, id);
    ASSERT_TRUE(failed) << Report();
    EXPECT_EQ(failed->statusCode, 6711) << failed->line << Report();
    EXPECT_NE(Report().find("One of the child jobs finished with an error."), std::string::npos);
    EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Names("C:\\e2e\\out");
    EXPECT_TRUE(FilesIn("C:\\e2e\\edl").empty()) << Names("C:\\e2e\\edl");

    fs::rename(away, last);
    const JobOutcome again = Run(EdlBackup(NextId(), EdlSource(elements), c.dest, 1));
    EXPECT_TRUE(again.Done()) << again.line << Report();
    EXPECT_EQ(Files("C:\\e2e\\out", c.extension).size(), 4u) << Names("C:\\e2e\\out");
    EXPECT_EQ(FilesIn("C:\\e2e\\edl").size(), 1u) << Names("C:\\e2e\\edl");
  }
}

// A cancel while the first child runs: 10, no media, side file or EDL left.
TEST_F(EdlBackupCase, CancelWhileAChildRunsLeavesNothing) {
  const fs::path longFile = Fixture("long.mxf", MakeD10, 750, "00:00:00:00");
  std::string elements = FileElement(Windows(longFile), 0, 750) + ThreeFiles();
  const int64_t id = NextId();
  const SoapReply posted = program.PostJob(EdlBackup(id, EdlSource(elements), VrkEdlDest(), 1));
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  // The child: an MP4 encode of the file, shown as the transcode it is.
  ASSERT_TRUE(WaitForText(program.MainLog(), "Job Created [ Transcode")) << Report();
  const auto cancel = Run(JobEnvelope("Cancel", "qvn:CancelJob\" jobId=\"" + std::to_string(id), "", NextId()));
  EXPECT_TRUE(cancel.Done()) << Report();
  const auto backup = WaitForJob(program, id);
  ASSERT_TRUE(backup) << JobReport(program, id);
  EXPECT_EQ(backup->statusCode, 10) << backup->line << JobReport(program, id);
  // Neither the media nor the side file of the cancelled child.
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Names("C:\\e2e\\out");
  EXPECT_TRUE(FilesIn("C:\\e2e\\edl").empty()) << Names("C:\\e2e\\edl");
}

}  // namespace

namespace {

// Every media transcoded to DVCPRO 50 movies for Final Cut Pro 7: the
// sequence lands at the EDL target path, names each movie where the editor
// finds it (the mapped folder) and shows the destination's owner, tape and
// keywords as its comments.
TEST_F(EdlBackupCase, FinalCutProGetsTheSequenceOfTheTranscodedMovies) {
  Dest dest = FinalCutDest();
  dest.xml.insert(dest.xml.find('>') + 1,
                  "<Metadata><Owner>ed</Owner><FreeMetadata><TapeID>T7</TapeID><Keywords><Keyword Type=\"Sport\">goal"
                  "</Keyword></Keywords></FreeMetadata></Metadata>");
  const JobOutcome outcome = Run(EdlBackup(NextId(), EdlSource(ThreeFiles()), dest, 2));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const auto movies = Files("C:\\e2e\\out", ".mov");
  ASSERT_EQ(movies.size(), 3u) << Names("C:\\e2e\\out");
  const auto sequences = FilesIn("C:\\e2e\\edl");
  ASSERT_EQ(sequences.size(), 1u) << Names("C:\\e2e\\edl") << Report();
  const fs::path xml = sequences[0];
  EXPECT_EQ(XmlLint({"--noout", "--relaxng", XMEML_SCHEMA}, xml), xml.string() + " validates");
  const std::string text = qvn::testsupport::ReadFile(xml);
  for (const fs::path& m : movies)
    EXPECT_EQ(XmlLint({"--xpath", "count(//file/pathurl[.='file:/Volumes/Media/" + m.filename().string() + "'])"}, xml),
              "1")
        << text;
  EXPECT_EQ(XmlLint({"--xpath", "count(//file/pathurl)"}, xml), "3") << text;
  EXPECT_EQ(XmlLint({"--xpath", "count(//sequence)"}, xml), "1");
  const struct {
    const char* comment;
    const char* value;
  } comments[] = {{"mastercomment1", "goal"}, {"mastercomment4", "T7"}, {"clipcommentb", "ed"}};
  for (const auto& c : comments)
    EXPECT_EQ(XmlLint({"--xpath", std::string("string(/xmeml/sequence/comments/") + c.comment + ")"}, xml), c.value)
        << text;
}

}  // namespace

namespace {

// An Avid target checking in to interplay_sim: every media transcoded to DVCPRO 50
// OP-Atom; each group gets its AAF ("cut_Group_Clip_<n>.aaf") before the
// edit's ("cut.aaf"), each written to the EDL target and checked in as
// written.
TEST_F(EdlBackupCase, AvidGetsAGroupAafPerGroupThenTheEditsAafAllCheckedIn) {
  qvn::testpeers::InterplayPeer peer;
  std::vector<std::string> cameras;
  for (const char* name : {"a1.mxf", "a2.mxf", "b1.mxf", "b2.mxf", "single.mxf"})
    cameras.push_back(Windows(Fixture(name, MakeD10, 25, "00:00:00:00")));
  const std::string elements = GroupElement({cameras[0], cameras[1]}, 0, 25) +
                               GroupElement({cameras[2], cameras[3]}, 25, 25) + FileElement(cameras[4], 50, 25);
  const Dest dest = WithReferencing(Dvcpro50Dest("C:\\e2e\\atom\\", "OPAtom", ".mxf"), "AvidWebServicesReferencing",
                                    "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/><CheckIn userName=\"qvn\" password=\"qvn\" "
                                    "host=\"" + peer.Url() + "\" uri=\"interplay://WG1/Projects/e2e\"/>");
  const JobOutcome outcome = Run(EdlBackup(NextId(), EdlSource(elements), dest, 2));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();

  const auto videos = Files("C:\\e2e\\atom", ".mxf");
  std::vector<fs::path> videoFiles;
  for (const fs::path& f : videos)
    if (f.filename().string().find("_V01.mxf") != std::string::npos) videoFiles.push_back(f);
  ASSERT_EQ(videoFiles.size(), 5u) << Names("C:\\e2e\\atom") << Report();

  const fs::path edl = program.Mapped("C:\\e2e\\edl");
  const std::vector<fs::path> timeline = {edl / "cut_Group_Clip_1.aaf", edl / "cut_Group_Clip_2.aaf", edl / "cut.aaf"};
  std::vector<std::string> sent;
  for (const auto& r : peer.Requests())
    if (r.operation == "CheckInAAF") sent.push_back(r.attachment);
  ASSERT_GE(sent.size(), timeline.size()) << Names("C:\\e2e\\edl") << Report();
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    SCOPED_TRACE(timeline[i].filename().string());
    ASSERT_TRUE(fs::exists(timeline[i])) << Names("C:\\e2e\\edl") << Report();
    const auto ole = qvn::testsupport::RunCommand(
        {"/usr/bin/python3", "-c", "import olefile,sys; sys.exit(0 if olefile.isOleFile(sys.argv[1]) else 1)",
         timeline[i].string()});
    EXPECT_TRUE(ole.Ok()) << ole.err;
    EXPECT_TRUE(sent[sent.size() - timeline.size() + i] == qvn::testsupport::ReadFile(timeline[i]))
        << "check-in " << i << " is not the file written";
  }
  // The edit names the file package of every produced video file.
  const auto dump = qvn::testsupport::RunCommand({QVN_AAFDUMP, timeline[2].string()});
  ASSERT_TRUE(dump.Ok()) << dump.err;
  for (const fs::path& v : videoFiles) {
    std::string umid = qvn::testsupport::Ffprobe(v.string()).Value("TAG:file_package_umid").substr(2);
    std::transform(umid.begin(), umid.end(), umid.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(dump.out.find("urn:smpte:umid:" + umid), std::string::npos) << v;
  }
}

// The program runs with a runtime folder of its own, where the packets
// handed to the movie writer are made.
class AdobeBackupCase : public EdlBackupCase {
 public:
  static void SetUpTestSuite() {
    char templ[] = "/tmp/qvn-e2e-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    s_runtime = templ;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    s_oldRuntime = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", templ, 1);
  }
  static void TearDownTestSuite() {
    if (s_oldRuntime) ::setenv("XDG_RUNTIME_DIR", s_oldRuntime->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(s_runtime, ec);
  }

 protected:
  static fs::path s_runtime;
  static std::optional<std::string> s_oldRuntime;
};
fs::path AdobeBackupCase::s_runtime;
std::optional<std::string> AdobeBackupCase::s_oldRuntime;

// An Adobe target with QuickTime movies: each movie holds its own packet,
// and no packet file stays in the runtime folder.
TEST_F(AdobeBackupCase, AdobeMoviesHoldTheirPacketsAndNoPacketFileStays) {
  const Dest dest = WithReferencing(Dvcpro50Dest("C:\\e2e\\out\\", "QTRef", ".mov"), "AdobeReferencing",
                                    "<XMP/><EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
  const JobOutcome outcome = Run(EdlBackup(NextId(), EdlSource(ThreeFiles()), dest, 2));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const auto movies = Files("C:\\e2e\\out", ".mov");
  ASSERT_EQ(movies.size(), 3u) << Names("C:\\e2e\\out") << Report();
  // Each packet describes its own clip of one second (its own UmID).
  std::vector<std::string> umids;
  for (const fs::path& m : movies) {
    SCOPED_TRACE(m.filename().string());
    EXPECT_EQ(ToolOn("exempi", {"-g", "VRK:Video_System"}, m), "sys_25 (PAL)") << ToolOn("exempi", {"-x"}, m);
    EXPECT_EQ(ToolOn("exempi", {"-g", "VRK:Clip_Duration"}, m), "00:00:01:00");
    EXPECT_EQ(ToolOn("exempi", {"-g", "xmpDM:Tracks[1]/xmpDM:frameRate"}, m), "f25");
    const std::string umid = ToolOn("exempi", {"-g", "VRK:UmID"}, m);
    EXPECT_FALSE(umid.empty());
    EXPECT_EQ(std::count(umids.begin(), umids.end(), umid), 0) << umid;
    umids.push_back(umid);
  }
  EXPECT_EQ(FilesIn("C:\\e2e\\edl").size(), 1u) << Names("C:\\e2e\\edl");
  std::string left;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(s_runtime, ec))
    if (e.path().extension() == ".rdf") left += e.path().filename().string() + " ";
  EXPECT_EQ(left, "") << "left in " << s_runtime;
}

}  // namespace

namespace {

// A smart backup of a timeline whose media already lies where the timeline
// names it (a bare file name: the program's working folder) copies nothing
// when the destination's wrapper asks for no other (MP4 is none the editing
// system identifies): no child job, and the timeline is still written,
// naming the media in place. The same media named elsewhere is copied.
TEST_F(EdlBackupCase, SmartBackupWithNothingToCopyStillWritesTheTimeline) {
  MakeD10(program.Root().parent_path() / "clip0.mxf", 25, "00:00:00:00");
  // The whole second of the clip (50 fields).
  const std::string elements = FileElement("clip0.mxf", 0, 50);
  const JobOutcome smart = Run(EdlBackup(NextId(), EdlSource(elements, "Smart"), VrkEdlDest(), 2));
  ASSERT_TRUE(smart.Done()) << smart.line << Report();
  EXPECT_NE(program.LogText().find("No child jobs to initiate"), std::string::npos) << Report();
  EXPECT_EQ(MostRunningChildren(program.LogText(), smart.programJobId), 0) << Report();
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Names("C:\\e2e\\out");
  const auto edls = FilesIn("C:\\e2e\\edl");
  ASSERT_EQ(edls.size(), 1u) << Names("C:\\e2e\\edl") << Report();
  const std::string text = qvn::testsupport::ReadFile(edls[0]);
  EXPECT_NE(EDL::parse(edls[0].string(), false), nullptr) << text;
  EXPECT_NE(text.find(">clip0.mxf<"), std::string::npos) << text;

  fs::remove_all(program.Mapped("C:\\e2e\\edl"));
  const fs::path elsewhere = Fixture("clip0.mxf", MakeD10, 25, "00:00:00:00");
  const JobOutcome copied =
      Run(EdlBackup(NextId(), EdlSource(FileElement(Windows(elsewhere), 0, 50), "Smart"), VrkEdlDest(), 2));
  ASSERT_TRUE(copied.Done()) << copied.line << Report();
  const auto media = Files("C:\\e2e\\out", ".mp4");
  ASSERT_EQ(media.size(), 1u) << Names("C:\\e2e\\out") << Report();
  EXPECT_EQ(Probe(media[0]).frames, 25);
  EXPECT_EQ(FilesIn("C:\\e2e\\edl").size(), 1u) << Names("C:\\e2e\\edl");
}

}  // namespace
