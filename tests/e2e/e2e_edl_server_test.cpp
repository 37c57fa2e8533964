// Server clips of the Ovx server simulator in the jobs' timelines and
// destinations: EDL backups of its clips, and a render into one of its clips
// when the server drops the control connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "edl/edl_document.h"
#include "platform/registry/registry.h"
#include "tests/e2e/E2eCase.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

// A clip of SERVER at LOCATION written by enc_dv as DVCPRO 50.
Dest Dvcpro50Clip(const ServerRef& server, const std::string& location) {
  return ThroughProfile(Dest::Clip(server, location),
                        "<Profile><VrkEncoder><DllName>enc_dv.dll</DllName><ChannelsOut>0 1</ChannelsOut><VType>DVCPro50"
                        "</VType><VrkEncoderCfg><VType>DVCPro50</VType></VrkEncoderCfg></VrkEncoder></Profile>");
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

class ServerRenderCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_DV, program.Root() / "plugins" / "enc_dv.so");
  }
};

// The server drops the render's connections (data reset, control closed
// unanswered) once 20 MB of the clip arrived: the job fails, the half clip is
// deleted over a connection of its own, and the same job run again (the
// server no longer drops) completes.
TEST_F(ServerRenderCase, DroppedControlConnectionMidRenderDeletesTheClipAndARunAgainCompletes) {
  constexpr int kFrames = 250;
  OvxServer server(program.Scratch().Path(), {"--abort-close-once", "20000000"});
  const fs::path source = Fixture("long.dv", MakeDv, kFrames);
  const auto job = [&] {
    return TransferEnvelope(NextId(), Source::File(Windows(source)), {Dvcpro50Clip(server.Ref(), "111A")});
  };
  const JobOutcome failed = Run(job());
  // The clip writer's failure, reported by its transcoding destination.
  EXPECT_EQ(failed.status, "Failed") << failed.line << Report();
  EXPECT_EQ(failed.statusCode, 6230) << failed.line << Report();
  // ... in the middle of the render.
  const std::string log = program.LogText();
  EXPECT_NE(log.find(" Render ended: "), std::string::npos) << Report();
  EXPECT_EQ(log.find(" Render ended: " + std::to_string(kFrames) + " frames"), std::string::npos) << Report();
  const std::vector<std::string> first = server.Commands();
  // The clip written by the render's login, deleted by a later one.
  size_t logins = 0, storedAt = 0;
  std::vector<size_t> deletedAt;
  for (const std::string& c : first) {
    if (c.rfind("USER ", 0) == 0) ++logins;
    if (c.rfind("STOR ", 0) == 0 && c.find("000111A") != std::string::npos) storedAt = logins;
    if (c.rfind("DELE ", 0) == 0 && c.find("000111A") != std::string::npos) deletedAt.push_back(logins);
  }
  ASSERT_GT(storedAt, 0u) << Lines(first);
  ASSERT_FALSE(deletedAt.empty()) << Lines(first);
  for (size_t at : deletedAt) EXPECT_GT(at, storedAt) << Lines(first);
  for (const char* part : {"/Seq/000111A.XML", "/Seq/000111A.CLP"}) {
    const auto r = testsupport::RunCommand({"curl", "-s", "--disable-epsv", "--max-time", "10",
                                            "ftp://ovx:ovx@127.0.0.1:" + std::to_string(server.Port()) + part});
    EXPECT_NE(r.status, 0) << part << " is left on the server";
  }
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty());

  const JobOutcome again = Run(job());
  ASSERT_TRUE(again.Done()) << again.line << Report();
  const ServerClip clip = ReadServerClip(server, "/Seq/000111A");
  EXPECT_EQ(clip.fields, 2 * kFrames) << clip.table;
  EXPECT_GE(clip.essence.size(), std::size_t{kFrames} * 288000u);
}

// The clip metadata of a PAL media of FIELDS fields from field IN, as a
// client gives it; a server clip's names its UMID.
std::string ClipMetadata(long long in, long long fields, const std::string& umid = "") {
  const std::string i = std::to_string(in), o = std::to_string(in + fields);
  return "<vrkmeta:Vrk_Metadatas xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\" Revision=\"1\">"
         "<vrkmeta:General_Infos><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>" + i + "</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>" +
         o + "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_System>3</vrkmeta:Ovx_Video_System><vrkmeta:Ovx_Nb_Videos>1"
         "</vrkmeta:Ovx_Nb_Videos><vrkmeta:Ovx_Nb_Audio_Monos>4</vrkmeta:Ovx_Nb_Audio_Monos></vrkmeta:Tarro_File_Infos>"
         "</vrkmeta:General_Infos><vrkmeta:Clips_Infos><vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos>" +
         (umid.empty() ? "" : "<vrkmeta:Ovx_UmID>" + Escaped(umid) + "</vrkmeta:Ovx_UmID>") + "<vrkmeta:Ovx_Short_IN>" + i + "</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>" + o + "</vrkmeta:Ovx_Short_OUT></vrkmeta:Tarro_Clip_Infos>"
         "</vrkmeta:Clip></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>";
}

// An element of the timeline for DURATION at INSERTION: ITEM is the media's
// "file" or "clip" element.
std::string Element(const std::string& item, const std::string& metadata, int insertion, int duration) {
  return "<vrkedl:element><vrkedl:media><vrkedl:mediaitem>" + item + metadata +
         "</vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>" + std::to_string(insertion) +
         "</vrkedl:insertion><vrkedl:duration>" + std::to_string(duration) + "</vrkedl:duration></vrkedl:element>";
}

// A PAL timeline named "cut" of ELEMENTS on one video track, backed up whole.
std::string EdlSource(const std::string& elements) {
  return "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" "
         "version=\"1\"><vrkedl:edit type=\"timeline\"><vrkedl:editinfo><vrkedl:name>cut</vrkedl:name>"
         "<vrkedl:videosystem>pal</vrkedl:videosystem></vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00"
         "</vrkedl:reftimecode><vrkedl:track type=\"video\">" +
         elements + "</vrkedl:track></vrkedl:edit></vrkedl:edl><BackupMode>Long</BackupMode></Source>";
}

// Every media transcoded to H.264 in MP4, the timeline written for the Vrk
// EDL target.
Dest Mp4WithVrkEdl() {
  return WithReferencing(
      Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\"><Format "
           "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_h264.dll</DllName>"
           "<Extension>.mp4</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><VPreset>H264_MAIN</VPreset>"
           "<VRate>4000000</VRate><FType>MP4</FType><MoovFirst>1</MoovFirst></VrkEncoderCfg></VrkEncoder>"
           "</Profile></Format></Dest>"},
      "VrkEDLReferencing", "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
}

class ServerEdlBackupCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_H264, program.Root() / "plugins" / "enc_h264.so");
    // The EDL names its servers by address alone: their FTP port is the
    // machine's setting.
    platform::Registry reg;
    auto key = reg.CreateKey(platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(key && key->SetDword("Ovx Ftp Port", server.Port()));
  }
  // Copies a D-10 file of FRAMES frames to the server at LOCATION ("111A"):
  // the clip's Louth id, as the server filed it.
  std::string ClipOnServer(const std::string& location, int frames) {
    const fs::path file = Fixture("clip" + location + ".mxf", MakeD10, frames);
    const JobOutcome copied =
        Run(TransferEnvelope(NextId(), Source::File(Windows(file)), {Dest::Clip(server.Ref(), location)}));
    EXPECT_TRUE(copied.Done()) << copied.line << Report();
    const std::string stored = "STOR 000" + location + "_";
    for (const std::string& c : server.Commands())
      if (c.rfind(stored, 0) == 0 && c.size() >= stored.size() + 8) return c.substr(stored.size(), 8);
    ADD_FAILURE() << "no clip stored at " << location << "\n" << Lines(server.Commands());
    return "";
  }

  OvxServer server{program.Scratch().Path()};
};

// Two clips of the server and one file: each media transcoded by a child of
// its own, the timeline written into the target folder naming the copies.
TEST_F(ServerEdlBackupCase, TwoServerClipsAndAFileAreCopiedAndTheEdlNamesTheCopies) {
  constexpr int kFrames = 25;
  constexpr long long kIn = 1800000;  // 10:00:00:00 in fields
  std::string elements;
  int at = 0;
  for (const char* location : {"111A", "112A"}) {
    const std::string louth = ClipOnServer(location, kFrames);
    ASSERT_FALSE(louth.empty());
    const std::string address = "vrkftp://ovx:ovx@127.0.0.1,127.0.0.1;sn=0;numid=0;umid=" + louth + "/clips/" + location;
    elements += Element("<vrkedl:clip>" + Escaped(address) + "</vrkedl:clip>", ClipMetadata(kIn, 2 * kFrames, louth), at, kFrames);
    at += kFrames;
  }
  const fs::path file = Fixture("file.mxf", MakeD10, kFrames);
  elements += Element("<vrkedl:file>" + Windows(file) + "</vrkedl:file>", ClipMetadata(kIn, 2 * kFrames), at, kFrames);

  const JobOutcome outcome = Run(JobEnvelope("Transfer", "qvn:TransferJob",
                                             EdlSource(elements) + "<Dests>" + Mp4WithVrkEdl().xml + "</Dests>", NextId(),
                                             "<qs:maxRunningDestinations>3</qs:maxRunningDestinations>"
                                             "<qs:maxTranscodingDestinations>3</qs:maxTranscodingDestinations>"));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  std::vector<fs::path> media;
  for (const fs::path& f : FilesIn("C:\\e2e\\out"))
    if (f.extension() == ".mp4") media.push_back(f);
  ASSERT_EQ(media.size(), 3u) << Report();
  for (const fs::path& m : media) EXPECT_EQ(Probe(m).frames, kFrames) << m;
  const auto edls = FilesIn("C:\\e2e\\edl");
  ASSERT_EQ(edls.size(), 1u) << Report();
  const std::string text = testsupport::ReadFile(edls[0]);
  EXPECT_NE(EDL::parse(edls[0].string(), false), nullptr) << text;
  for (const fs::path& m : media) EXPECT_NE(text.find(m.filename().string()), std::string::npos) << text;
  EXPECT_EQ(text.find("vrkftp://"), std::string::npos) << "a server clip is left in the EDL\n" << text;
  // The clips were read from the server the EDL names.
  EXPECT_NE(Lines(server.Commands()).find("RETR "), std::string::npos) << Lines(server.Commands());
}

}  // namespace
}  // namespace qvn::e2e
