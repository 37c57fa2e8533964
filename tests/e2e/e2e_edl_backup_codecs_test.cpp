// EDL backups to each target essence: the saved timeline and the Avid edit
// describe every copy as it was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// The clip metadata of a PAL media of FIELDS fields, as a client gives it.
std::string ClipMetadata(int fields) {
  const std::string out = std::to_string(fields);
  return "<vrkmeta:Vrk_Metadatas xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\" Revision=\"1\">"
         "<vrkmeta:General_Infos><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>0</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>" +
         out + "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_System>3</vrkmeta:Ovx_Video_System><vrkmeta:Ovx_Nb_Videos>1"
         "</vrkmeta:Ovx_Nb_Videos></vrkmeta:Tarro_File_Infos></vrkmeta:General_Infos><vrkmeta:Clips_Infos>"
         "<vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos><vrkmeta:Ovx_Short_IN>0</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>" +
         out + "</vrkmeta:Ovx_Short_OUT></vrkmeta:Tarro_Clip_Infos></vrkmeta:Clip></vrkmeta:Clips_Infos>"
         "</vrkmeta:Vrk_Metadatas>";
}

// A PAL timeline named "cut" of the whole file WINDOWSPATH (FIELDS fields)
// on one video track, every media backed up whole.
std::string EdlSource(const std::string& windowsPath, int fields) {
  return "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" "
         "version=\"1\"><vrkedl:edit type=\"timeline\"><vrkedl:editinfo><vrkedl:name>cut</vrkedl:name>"
         "<vrkedl:videosystem>pal</vrkedl:videosystem></vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00"
         "</vrkedl:reftimecode><vrkedl:track type=\"video\"><vrkedl:element><vrkedl:media><vrkedl:mediaitem>"
         "<vrkedl:file>" + windowsPath + "</vrkedl:file>" + ClipMetadata(fields) +
         "</vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>0</vrkedl:insertion><vrkedl:duration>" +
         std::to_string(fields) + "</vrkedl:duration></vrkedl:element></vrkedl:track></vrkedl:edit></vrkedl:edl>"
         "<BackupMode>Long</BackupMode></Source>";
}

// A destination in FOLDER (a Windows path) transcoding with encoder DLL to
// the wrapper FTYPE; TAGS name the essence.
Dest ProfileDest(const std::string& folder, const std::string& dll, const std::string& ftype, const std::string& ext,
                 const std::string& tags) {
  return Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"" + folder + "\"><Format "
              "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll + "</DllName>"
              "<Extension>" + ext + "</Extension><FType>" + ftype + "</FType>" + tags +
              "<ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><FType>" + ftype + "</FType>" + tags +
              "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>"};
}

std::string EdlBackup(int64_t id, const std::string& source, const Dest& dest) {
  return JobEnvelope("Transfer", "qvn:TransferJob", source + "<Dests>" + dest.xml + "</Dests>", id);
}

// A target essence: its encoder, the profile's essence tags and what the
// record of a copy names it.
struct Target {
  const char* what;
  const char* dll;
  const char* tags;
  const char* clipCode;   // "Ovx_Video_Codec"
  const char* codecName;  // "Ovx_Video_Codec_str"
};

const Target kDvcpro50{"DVCPRO 50", "enc_dv.dll", "<VType>DVCPro50</VType>", "22", "DVCPRO50"};
const Target kProResHq{"ProRes HQ", "enc_prores.dll", "<VType>PRORES_422HQ</VType>", "15", "Apple ProRes 422 (HQ)"};
const Target kH264{"H.264", "enc_h264.dll",
                   "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval>", "103",
                   "H.264/AVC"};
// The site's DNxHD encoder, here the raw test encoder under its name.
const Target kDnxhd{"DNxHD", "vrkdnxhdencoder.dll", "<TargetRes>HD1080i</TargetRes><VRate>120</VRate>", "8",
                    "Avid DNxHD 8 b Low"};

class EdlBackupCodecsCase : public E2eCase {
 protected:
  void SetUp() override {
    const fs::path plugins = program.Root() / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(QVN_ENC_DV, plugins / "enc_dv.so");
    fs::copy_file(QVN_ENC_PRORES, plugins / "enc_prores.so");
    fs::copy_file(QVN_ENC_H264, plugins / "enc_h264.so");
    fs::copy_file(QVN_ENC_RAWTEST, plugins / "vrkdnxhdencoder.so");
  }
  std::string Names(const std::string& folder) const {
    std::string names;
    for (const fs::path& f : FilesIn(folder)) names += f.filename().string() + " ";
    return names;
  }
  // The files of FOLDER whose names end with TAIL.
  std::vector<fs::path> Ending(const std::string& folder, const std::string& tail) const {
    std::vector<fs::path> files;
    for (const fs::path& f : FilesIn(folder)) {
      const std::string name = f.filename().string();
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
        files.push_back(f);
    }
    return files;
  }
  // A PAL edit of the one-second D-10 file "sd.mxf", backed up to DEST.
  JobOutcome BackUp(const Dest& dest) {
    const fs::path source = program.Mapped("C:\\e2e\\in") / "sd.mxf";
    if (!fs::exists(source)) Fixture("sd.mxf", MakeD10, 25, "00:00:00:00");
    return Run(EdlBackup(NextId(), EdlSource(Windows(source), 50), dest));
  }
};

// The first element NAME of an XML file, whatever its namespace.
std::string XmlValue(const fs::path& file, const std::string& name) {
  return XmlLint({"--xpath", "string((//*[local-name()='" + name + "'])[1])"}, file);
}

// The first video stream's size, scan, rate and frame count as ffprobe
// reads them ("1920,1080,tb,25/1,25": width, height, field order, frame rate,
// frames decoded).
std::string PictureShape(const fs::path& file) {
  const auto r = qvn::testsupport::RunCommand(
      {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=width,height,field_order,r_frame_rate,nb_read_frames", "-of", "csv=p=0", file.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

// The values of the AAF comments NAME in the order the dump lists them
// (the clips' before the edit's composition).
std::vector<std::string> AafComments(const std::string& dump, const std::string& name) {
  std::vector<std::string> values;
  const std::string key = "Name: \"" + name + "\"";
  for (std::size_t at = dump.find(key); at != std::string::npos; at = dump.find(key, at + key.size())) {
    const std::size_t open = dump.find("String \"", at);
    const std::size_t close = open == std::string::npos ? open : dump.find('"', open + 8);
    if (close == std::string::npos) break;
    values.push_back(dump.substr(open + 8, close - open - 8));
  }
  return values;
}

// The saved timeline of a Vrk EDL target names each copy's codec and file
// format as the copy is: as ffprobe reads it and as the writer's side file
// says (the stand-in DNxHD encoder writes raw pictures and no record).
TEST_F(EdlBackupCodecsCase, TheSavedEdlNamesEachCopyAsWritten) {
  const struct {
    Target target;
    const char* ftype;
    const char* extension;
    const char* ffprobeCodec;  // "": the stand-in's raw pictures
    const char* fileFormat;    // "File_Format_HiRes"; "": not checked (no wrapper type names MP4)
  } cases[] = {{kDvcpro50, "QT", ".mov", "dvvideo", "3"},
               {kProResHq, "QT", ".mov", "prores", "3"},
               {kH264, "MP4", ".mp4", "h264", ""},
               {kDnxhd, "QT", ".mov", "", "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.what);
    fs::remove_all(program.Mapped("C:\\e2e\\out"));
    fs::remove_all(program.Mapped("C:\\e2e\\edl"));
    const Dest dest =
        WithReferencing(ProfileDest("C:\\e2e\\out\\", c.target.dll, c.ftype, c.extension, c.target.tags),
                        "VrkEDLReferencing", "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
    const JobOutcome outcome = BackUp(dest);
    ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
    const auto copies = Ending("C:\\e2e\\out", c.extension);
    const auto edls = FilesIn("C:\\e2e\\edl");
    ASSERT_EQ(copies.size(), 1u) << Names("C:\\e2e\\out");
    ASSERT_EQ(edls.size(), 1u) << Names("C:\\e2e\\edl");
    const std::string text = qvn::testsupport::ReadFile(edls[0]);
    EXPECT_EQ(XmlValue(edls[0], "Ovx_Video_Codec"), c.target.clipCode) << text;
    EXPECT_EQ(XmlValue(edls[0], "Ovx_Video_Codec_str"), c.target.codecName) << text;
    if (*c.fileFormat != '\0') {
      EXPECT_EQ(XmlValue(edls[0], "File_Format_HiRes"), c.fileFormat) << text;
    }
    if (*c.ffprobeCodec == '\0') continue;
    EXPECT_EQ(Probe(copies[0]).videoCodec, c.ffprobeCodec);
    const auto sides = Ending("C:\\e2e\\out", ".vrk.xml");
    ASSERT_EQ(sides.size(), 1u) << Names("C:\\e2e\\out");
    for (const char* field : {"Ovx_Video_Codec", "Ovx_Video_Codec_str", "File_Format_HiRes"}) {
      if (std::string(field) == "File_Format_HiRes" && *c.fileFormat == '\0') continue;
      EXPECT_EQ(XmlValue(edls[0], field), XmlValue(sides[0], field)) << field;
    }
  }
}

// An Avid target: the comments of the edit's composition name the codec,
// size and rate the copies were written in, a DNxHD profile is referenced,
// and ProRes, which the editing system does not take, is refused before
// any copy.
TEST_F(EdlBackupCodecsCase, TheAvidEditNamesEachCopyAsWritten) {
  const auto avid = [](const Target& t, const std::string& more) {
    return WithReferencing(ProfileDest("C:\\e2e\\atom\\", t.dll, "MXFOPAtomAvid", ".mxf", t.tags + more),
                           "AvidWebServicesReferencing", "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
  };
  const struct {
    Target target;
    const char* more;      // the essence's other tags
    const char* standard;  // "Vrk_Video_Std" of the edit; null: not checked
  } cases[] = {{kDvcpro50, "", "SD_625"},
               // Its size is the profile's resolution (18) whatever the render.
               {kH264, "<APreset>MPA</APreset><Stereo>0</Stereo>", nullptr},
               {kDnxhd, "", "HD_1080"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.what);
    fs::remove_all(program.Mapped("C:\\e2e\\atom"));
    fs::remove_all(program.Mapped("C:\\e2e\\edl"));
    const JobOutcome outcome = BackUp(avid(c.target, c.more));
    ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
    const fs::path edit = program.Mapped("C:\\e2e\\edl") / "cut.aaf";
    ASSERT_TRUE(fs::exists(edit)) << Names("C:\\e2e\\edl");
    const auto dump = qvn::testsupport::RunCommand({QVN_AAFDUMP, edit.string()});
    ASSERT_TRUE(dump.Ok()) << dump.err;
    // The composition's comments come last.
    const auto codecs = AafComments(dump.out, "Vrk_Video_Codec");
    const auto standards = AafComments(dump.out, "Vrk_Video_Std");
    const auto systems = AafComments(dump.out, "Vrk_Video_System");
    const auto interlaced = AafComments(dump.out, "Vrk_Video_Interlaced");
    ASSERT_FALSE(codecs.empty() || standards.empty() || systems.empty() || interlaced.empty()) << dump.out;
    EXPECT_EQ(codecs.back(), c.target.codecName);
    if (c.standard != nullptr) {
      EXPECT_EQ(standards.back(), c.standard);
    }
    EXPECT_EQ(systems.back(), "sys_25 (PAL)");
    EXPECT_EQ(interlaced.back(), "1");
  }
  fs::remove_all(program.Mapped("C:\\e2e\\atom"));
  fs::remove_all(program.Mapped("C:\\e2e\\edl"));
  const JobOutcome prores = BackUp(avid(kProResHq, ""));
  EXPECT_EQ(prores.statusCode, 41) << prores.line << Report();
  EXPECT_NE(Report().find("codec and wrapper is compatible"), std::string::npos) << Report();
  EXPECT_TRUE(FilesIn("C:\\e2e\\atom").empty()) << Names("C:\\e2e\\atom");
}

// A copy of an EDL backup is the picture a plain transcode of the same file
// with the same profile writes: the D-10 file's 608 lines (576 and the VBI)
// give ProRes HQ 1080 lines interlaced at 25 frames a second.
TEST_F(EdlBackupCodecsCase, AProResBackupWritesWhatAPlainTranscodeWrites) {
  const Dest backup = WithReferencing(ProfileDest("C:\\e2e\\out\\", kProResHq.dll, "QT", ".mov", kProResHq.tags),
                                      "VrkEDLReferencing", "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
  const JobOutcome edl = BackUp(backup);
  ASSERT_TRUE(edl.Done()) << edl.line << Report();
  const fs::path source = program.Mapped("C:\\e2e\\in") / "sd.mxf";
  const JobOutcome plain = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)),
      {ProfileDest("C:\\e2e\\plain\\", kProResHq.dll, "QT", ".mov", kProResHq.tags)}));
  ASSERT_TRUE(plain.Done()) << plain.line << Report();
  const auto copies = Ending("C:\\e2e\\out", ".mov");
  const auto transcodes = Ending("C:\\e2e\\plain", ".mov");
  ASSERT_EQ(copies.size(), 1u) << Names("C:\\e2e\\out");
  ASSERT_EQ(transcodes.size(), 1u) << Names("C:\\e2e\\plain");
  const std::string written = PictureShape(transcodes[0]);
  EXPECT_EQ(written.substr(0, 10), "1920,1080,") << written;
  EXPECT_NE(written.find(",25/1,25"), std::string::npos) << written;
  EXPECT_EQ(written.find("progressive"), std::string::npos) << written;
  EXPECT_EQ(PictureShape(copies[0]), written);
}

// An Avid target that names the edit's file gets it, an AAF file: a path
// that ends in the file's name, a folder and a name with or without its
// ".aaf"; a folder without its last separator stays a folder.
TEST_F(EdlBackupCodecsCase, TheEditAafIsTheFileItsTargetNames) {
  const struct {
    const char* target;  // the attributes of EDLTargetPath
    const char* edit;    // the edit's file in C:\e2e\edl
  } cases[] = {{"path=\"C:\\e2e\\edl\\mine.aaf\"", "mine.aaf"},
               {"path=\"C:\\e2e\\edl\\MINE.AAF\"", "MINE.AAF"},
               {"path=\"C:\\e2e\\edl\\\" filename=\"mine\"", "mine.aaf"},
               {"path=\"C:\\e2e\\edl\\\" filename=\"mine.aaf\"", "mine.aaf"},
               {"path=\"C:\\e2e\\edl\"", "cut.aaf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    fs::remove_all(program.Mapped("C:\\e2e\\atom"));
    fs::remove_all(program.Mapped("C:\\e2e\\edl"));
    const Dest dest =
        WithReferencing(ProfileDest("C:\\e2e\\atom\\", kDvcpro50.dll, "MXFOPAtomAvid", ".mxf", kDvcpro50.tags),
                        "AvidWebServicesReferencing", std::string("<EDLTargetPath ") + c.target + "/>");
    const JobOutcome outcome = BackUp(dest);
    ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
    const fs::path edit = program.Mapped("C:\\e2e\\edl") / c.edit;
    ASSERT_TRUE(fs::is_regular_file(edit)) << Names("C:\\e2e\\edl");
    const auto dump = qvn::testsupport::RunCommand({QVN_AAFDUMP, edit.string()});
    ASSERT_TRUE(dump.Ok()) << dump.err;
    EXPECT_FALSE(AafComments(dump.out, "Vrk_Video_Codec").empty()) << dump.out;
  }
}

}  // namespace
