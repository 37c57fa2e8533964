// Transcode jobs on the real encoders: an ffmpeg-made DV file rendered into
// several destinations at once, and inline-EDL renders whose destination
// carries the Vrk EDL editing system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/notifycenter/NotifyCenterPeer.h"
#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 25;

// A destination in C:\e2e\out named NAME through the encoder DLL; its side
// file beside it. CFG goes to the profile and to the encoder.
std::string Profile(const std::string& name, const std::string& dll, const std::string& ext, const std::string& cfg,
                    const std::string& attributes = "") {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name + "\"" + attributes +
         "><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll +
         "</DllName><Extension>" + ext + "</Extension>" + cfg + "<ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" +
         cfg + "</VrkEncoderCfg></VrkEncoder></Profile></Format><MetadataOutputFile/></Dest>";
}

const std::string kH264 = "<VPreset>H264_MAIN</VPreset><VRate>4000000</VRate><FType>MP4</FType><MoovFirst>1</MoovFirst>";

// The transfer of SOURCE to DESTS, with room for all of them to transcode.
std::string Transcode(int64_t id, const std::string& source, const std::vector<std::string>& dests) {
  std::string all;
  for (const auto& d : dests) all += d;
  const std::string n = std::to_string(dests.size());
  return JobEnvelope("Transfer", "qvn:TransferJob", source + "<Dests>" + all + "</Dests>", id,
                     "<qs:maxRunningDestinations>" + n + "</qs:maxRunningDestinations><qs:maxTranscodingDestinations>" +
                         n + "</qs:maxTranscodingDestinations>");
}

std::string FileSource(const std::string& windowsPath) {
  return "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" location=\"" +
         windowsPath + "\"/></Source>";
}

double Seconds(const fs::path& file) {
  return std::stod(ProbeCsv(file, "v:0", "stream=duration"));
}

class TranscodeJobCase : public E2eCase {
 protected:
  TranscodeJobCase() = default;
  explicit TranscodeJobCase(ProgramOptions options) : E2eCase(std::move(options)) {}
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    for (const char* plugin : {QVN_ENC_H264, QVN_ENC_HDV, QVN_ENC_VC1}) {
      fs::path from(plugin);
      fs::copy_file(from, program.Root() / "plugins" / from.filename().replace_extension(".so"));
    }
  }
};

// H.264 in MP4 and XDCAM HD in MXF from one render; the VC-1 destination
// (no such encoder here) fails alone and leaves no file.
TEST_F(TranscodeJobCase, DvFileToH264AndXdcamHdWhileVc1FailsAlone) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const auto outcome = Run(Transcode(
      NextId(), FileSource(Windows(source)),
      {Profile("h264", "enc_h264.dll", ".mp4", kH264),
       Profile("hd", "enc_hdv.dll", ".mxf", "<FType>XDCamHD</FType><VRate>50000000</VRate>"),
       Profile("vc1", "enc_vc1.dll", ".wmv", "<VPreset>VC1_MAIN</VPreset>", " failureMode=\"ContinueOnError\"")}));
  EXPECT_EQ(outcome.statusCode, 1) << outcome.line << Report();
  EXPECT_EQ(outcome.jobType, "Transcode") << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out");
  ASSERT_TRUE(fs::exists(out / "h264.mp4")) << Report();
  ASSERT_TRUE(fs::exists(out / "hd.mxf")) << Report();
  EXPECT_EQ(ProbeCsv(out / "h264.mp4", "v:0", "stream=codec_name,nb_read_frames"), "h264," + std::to_string(kFrames));
  EXPECT_EQ(ProbeCsv(out / "hd.mxf", "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "mpeg2video,1920,1080," + std::to_string(kFrames));
  EXPECT_NEAR(Seconds(out / "h264.mp4"), kFrames / 25.0, 0.05);
  EXPECT_TRUE(fs::exists(out / "h264.vrk.xml")) << Report();
  EXPECT_TRUE(fs::exists(out / "hd.vrk.xml")) << Report();
  EXPECT_FALSE(fs::exists(out / "vc1.wmv"));
  EXPECT_NE(program.LogText().find(" Render ended: 25 frames, 100 %"), std::string::npos) << Report();
}

// The program reporting every second to a notification center of its own.
class ReportedTranscodeCase : public TranscodeJobCase {
 protected:
  static ProgramOptions Options() {
    ProgramOptions o;
    o.dragAndDrop = false;
    o.configure = false;
    return o;
  }
  ReportedTranscodeCase() : TranscodeJobCase(Options()) {}
  void SetUp() override {
    TranscodeJobCase::SetUp();
    ASSERT_TRUE(program.Configure(center.Url(), 1)) << program.LogText();
  }
  using Entries = std::map<std::string, std::string>;
  // The entries of the posts about job ID, in order, once its end is posted.
  std::vector<Entries> PostsOf(int64_t id) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<Entries> posts;
    do {
      posts.clear();
      for (const auto& p : center.Posts())
        if (p.key == std::to_string(id)) posts.emplace_back(p.entries.begin(), p.entries.end());
      if (!posts.empty() && posts.back()["state"] == "Finished") return posts;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    ADD_FAILURE() << "no Finished post of job " << id;
    return posts;
  }

  testpeers::NotifyCenterPeer center;
};

// The status events the program logged for its job PROGRAMID, in order.
std::vector<int> EventsOf(const std::string& log, int64_t programId) {
  char tag[48];
  std::snprintf(tag, sizeof tag, "[quorvane.jobs.events] [%08lld] Job event ", static_cast<long long>(programId));
  std::vector<int> events;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (const size_t at = line.find(tag); at != std::string::npos) events.push_back(std::stoi(line.substr(at + std::strlen(tag))));
  return events;
}

// The events of a DV file rendered to H.264: the start (99), the render's
// start (100), its progress (101) and the end of processing (102), each
// reported to the center too: started, progress up to 100, finished.
TEST_F(ReportedTranscodeCase, ARenderReportsItsEventsAndProgressInTurn) {
  constexpr int kLong = 250;  // frames: ten seconds of media
  const fs::path source = Fixture("long.dv", MakeDv, kLong);
  const int64_t id = NextId();
  const SoapReply posted =
      program.PostJob(Transcode(id, FileSource(Windows(source)), {Profile("events", "enc_h264.dll", ".mp4", kH264)}));
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  const auto outcome = WaitForJob(program, id);
  ASSERT_TRUE(outcome) << Report();
  ASSERT_TRUE(outcome->Done()) << outcome->line << Report();
  EXPECT_EQ(EventsOf(program.LogText(), outcome->programJobId), (std::vector<int>{104, 99, 100, 101, 102}))
      << Report();
  const fs::path movie = program.Mapped("C:\\e2e\\out") / "events.mp4";
  ASSERT_TRUE(fs::exists(movie)) << Report();
  EXPECT_EQ(ProbeCsv(movie, "v:0", "stream=codec_name,nb_read_frames"), "h264," + std::to_string(kLong));
  EXPECT_NEAR(Seconds(movie), kLong / 25.0, 0.05);
  EXPECT_TRUE(fs::exists(program.Mapped("C:\\e2e\\out") / "events.vrk.xml")) << Report();
  EXPECT_NE(program.LogText().find(" Render ended: 250 frames, 100 %"), std::string::npos) << Report();
  // Started, the progress of the render (at most one post a second, so a
  // render quicker than that has none), the end at 100.
  const auto posts = PostsOf(id);
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts.front().at("state"), "Started");
  int last = -1;
  for (size_t i = 1; i + 1 < posts.size(); ++i) {
    Entries p = posts[i];
    EXPECT_EQ(p["state"], "Processing") << i;
    const int percent = std::stoi(p["status_percentcompleted"]);
    EXPECT_GE(percent, last) << i;
    last = percent;
  }
  Entries finished = posts.back();
  EXPECT_EQ(finished["xstatus_statuscode"], "0");
  EXPECT_EQ(finished["status_percentcompleted"], "100");
  EXPECT_EQ(finished["targets_target0_status_percentcompleted"], "100");
}

// A destination whose encoder cannot be loaded fails with 6225 before the
// render; the other destination renders whole.
TEST_F(ReportedTranscodeCase, ADestinationWhoseProfileCannotLoadFailsAloneWith6225) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const int64_t id = NextId();
  const auto outcome = Run(Transcode(
      id, FileSource(Windows(source)),
      {Profile("broken", "enc_nosuchencoder.dll", ".mp4", kH264, " failureMode=\"ContinueOnError\""),
       Profile("good", "enc_h264.dll", ".mp4", kH264)}));
  EXPECT_EQ(outcome.statusCode, 1) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out");
  ASSERT_TRUE(fs::exists(out / "good.mp4")) << Report();
  EXPECT_EQ(ProbeCsv(out / "good.mp4", "v:0", "stream=codec_name,nb_read_frames"), "h264," + std::to_string(kFrames));
  EXPECT_FALSE(fs::exists(out / "broken.mp4"));
  EXPECT_NE(program.LogText().find("Profile Load DLL error [ enc_nosuchencoder.dll ] !!"), std::string::npos) << Report();
  Entries finished = PostsOf(id).back();
  EXPECT_EQ(finished["targets_number"], "2");
  EXPECT_EQ(finished["targets_target0_xstatus_statuscode"], "6225");
  EXPECT_EQ(finished["targets_target1_xstatus_statuscode"], "0");
  EXPECT_EQ(finished["targets_target1_status_percentcompleted"], "100");
}

// A still with an alpha channel as fill and key: the key pass, then the
// fill, each a movie of its own of the sequence's 50 frames.
TEST_F(TranscodeJobCase, FillAndKeyOfAStillRendersTwoMovies) {
  const fs::path still = program.Mapped("C:\\e2e\\in") / "still.png";
  fs::create_directories(still.parent_path());
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576 -frames:v 1 -pix_fmt rgba '" + still.string() + "'");
  const auto outcome = Run(Transcode(NextId(),
                                     "<Source xsi:type=\"entities:SourceGraphicalSequence\" location=\"" + Windows(still) +
                                         "\" fillAndKeyEncoding=\"true\"><Duration>50</Duration></Source>",
                                     {Profile("still", "enc_h264.dll", ".mp4", kH264)}));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out");
  for (const char* name : {"still.key.mp4", "still.mp4"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(out / name)) << Report();
    EXPECT_EQ(ProbeCsv(out / name, "v:0", "stream=codec_name,width,height,nb_read_frames"), "h264,720,576,50");
  }
  EXPECT_NE(program.LogText().find(" Render ended: 50 frames, 100 %"), std::string::npos) << Report();
}

// A PAL timeline of one second of black, then FRAMES frames of the DV file
// FILE, rendered flat (its times count fields).
std::string EdlSource(const std::string& file, int frames) {
  const std::string fields = std::to_string(2 * frames);
  const std::string metadata =
      "<vrkmeta:Vrk_Metadatas Revision=\"1\"><vrkmeta:General_Infos><vrkmeta:File_Format_HiRes>1"
      "</vrkmeta:File_Format_HiRes><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>0</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>" +
      fields + "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_Codec>20</vrkmeta:Ovx_Video_Codec><vrkmeta:Ovx_Video_System>3"
      "</vrkmeta:Ovx_Video_System></vrkmeta:Tarro_File_Infos></vrkmeta:General_Infos><vrkmeta:Clips_Infos>"
      "<vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos><vrkmeta:Ovx_Limit_IN>0</vrkmeta:Ovx_Limit_IN><vrkmeta:Ovx_Short_IN>0"
      "</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>" + fields + "</vrkmeta:Ovx_Short_OUT></vrkmeta:Tarro_Clip_Infos>"
      "</vrkmeta:Clip></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>";
  return "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" "
         "version=\"1\"><vrkedl:edit type=\"timeline\"><vrkedl:editinfo><vrkedl:name>render</vrkedl:name>"
         "<vrkedl:videosystem>pal</vrkedl:videosystem></vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00"
         "</vrkedl:reftimecode><vrkedl:track type=\"video\"><vrkedl:element><vrkedl:media><vrkedl:virtualmediaitem "
         "type=\"blackclip\"/></vrkedl:media><vrkedl:insertion>0</vrkedl:insertion><vrkedl:duration>50"
         "</vrkedl:duration></vrkedl:element><vrkedl:element><vrkedl:media><vrkedl:mediaitem><vrkedl:file>" +
         file + "</vrkedl:file>" + metadata + "</vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>50"
         "</vrkedl:insertion><vrkedl:duration>" + fields + "</vrkedl:duration></vrkedl:element>"
         "</vrkedl:track></vrkedl:edit></vrkedl:edl><BackupMode>Flatten</BackupMode></Source>";
}

// The H.264 destination NAME whose editing system is the Vrk EDL target.
std::string H264WithVrkEdl(const std::string& name) {
  return WithReferencing(Dest{Profile(name, "enc_h264.dll", ".mp4", kH264)}, "VrkEDLReferencing",
                         "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>")
      .xml;
}

// The rendered movie, and the EDL copied into the target folder under the
// destination's name.
TEST_F(TranscodeJobCase, InlineEdlRenderCopiesTheEdlUnderTheDestinationsName) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kFrames, "00:00:00:00");
  const auto outcome = Run(Transcode(NextId(), EdlSource(Windows(dv), kFrames), {H264WithVrkEdl("render")}));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path movie = program.Mapped("C:\\e2e\\out") / "render.mp4";
  ASSERT_TRUE(fs::exists(movie)) << Report();
  EXPECT_EQ(ProbeCsv(movie, "v:0", "stream=codec_name,nb_read_frames"), "h264," + std::to_string(25 + kFrames));
  const auto edls = FilesIn("C:\\e2e\\edl");
  ASSERT_EQ(edls.size(), 1u) << Report();
  EXPECT_EQ(edls[0].stem(), "render");
  EXPECT_NE(testsupport::ReadFile(edls[0]).find(Windows(dv)), std::string::npos);
}

// A cancel in the render leaves neither the partial movie nor the EDL copy;
// the same job again completes.
TEST_F(TranscodeJobCase, CancelledInlineEdlRenderLeavesNothingAndRunsAgain) {
  constexpr int kLong = 1500;
  const fs::path dv = Fixture("long.dv", MakeDv, kLong, "00:00:00:00");
  const int64_t id = NextId();
  const SoapReply posted = program.PostJob(Transcode(id, EdlSource(Windows(dv), kLong), {H264WithVrkEdl("render")}));
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  ASSERT_TRUE(WaitForText(program.MainLog(), "Master file: ")) << Report();
  const auto cancel = Run(JobEnvelope("Cancel", "qvn:CancelJob\" jobId=\"" + std::to_string(id), "", NextId()));
  EXPECT_TRUE(cancel.Done()) << Report();
  const auto cancelled = WaitForJob(program, id);
  ASSERT_TRUE(cancelled) << JobReport(program, id);
  EXPECT_EQ(cancelled->statusCode, 10) << cancelled->line << JobReport(program, id);
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty());
  EXPECT_TRUE(FilesIn("C:\\e2e\\edl").empty());

  const auto again = Run(Transcode(NextId(), EdlSource(Windows(dv), kFrames), {H264WithVrkEdl("render")}));
  ASSERT_TRUE(again.Done()) << again.line << Report();
  std::string names;
  for (const auto& f : FilesIn("C:\\e2e\\out")) names += f.filename().string() + " ";
  EXPECT_TRUE(fs::exists(program.Mapped("C:\\e2e\\out") / "render.mp4")) << names;
  EXPECT_EQ(FilesIn("C:\\e2e\\edl").size(), 1u);
}

}  // namespace
}  // namespace qvn::e2e
