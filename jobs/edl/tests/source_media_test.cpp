#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "jobs/edl/tests/EdlRun.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "mediavocab/codec/VideoStandard.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/base/VrkDataReader.h"

namespace {

using qvn::jobedl::testing::Edl;
using qvn::jobedl::testing::EdlRun;
using qvn::jobedl::testing::FakeMediaInfo;
using qvn::jobedl::testing::FileElement;
using qvn::jobedl::testing::Track;

struct SystemCase {
  const char* edlSystem;
  int32_t mediaSystem;
  const char* message;
};

TEST(EdlSourceMedias, VideoSystemsTheEdlCannotTakeAreRefused) {
  const std::vector<SystemCase> cases = {
      {"pal", 4, "Source system [4] doesn't match the EDL system [PAL]."},
      {"ntsc", 3, "Source system [3] doesn't match the EDL system [NTSC]."},
      {"ntsc", 5, "Non-drop NTSC sources are not supported yet [/media/a.mxf]."},
      {"pal", 8, "Non-drop NTSC sources are not supported yet [/media/a.mxf]."},
  };
  for (const SystemCase& c : cases) {
    EdlRun run;
    run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(c.mediaSystem, 1, 2, 0, 5000);
    const int r = run.Parse(Edl(c.edlSystem, "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50))));
    EXPECT_EQ(-1, r) << c.message;
    EXPECT_EQ(6714, static_cast<int>(run.job.xStatus.GetCode())) << c.message;
    EXPECT_NE(std::string::npos, run.job.xStatus.GetMessage().find(c.message)) << run.job.xStatus.GetMessage();
    EXPECT_EQ(std::string::npos, run.nle.Joined().find("AddElementToTrack")) << c.message;
  }
}

TEST(EdlSourceMedias, MatchingNtscMediaIsTaken) {
  EdlRun run;
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(4, 1, 2, 0, 5000);
  EXPECT_EQ(0, run.Parse(Edl("ntsc", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50)))));
  EXPECT_EQ(4, run.handler->edlVideoSystem);
}

TEST(EdlSourceMedias, FinalCutXIsRefusedBeforeAnyMediaIsRead) {
  EdlRun run(NleKind::kFinalCutX);
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  LogCapture log("quorvane.jobs.edlbackup");
  EXPECT_EQ(-1, run.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50)))));
  EXPECT_TRUE(run.media.fetches.empty());
  EXPECT_NE(std::string::npos, log.Text().find("Invalid job, edl aren't supported for fcpx."));
}

TEST(EdlSourceMedias, FileMediaWithoutTranscodingProfileGives6725) {
  EdlRun run;
  run.nle.selectiveProfile.clear();
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  EXPECT_EQ(-1, run.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50)))));
  EXPECT_EQ(6725, static_cast<int>(run.job.xStatus.GetCode()));
  EXPECT_NE(std::string::npos,
            run.job.xStatus.GetMessage().find("A transcoding profile must be provided when using source files"));
}

TEST(EdlSourceMedias, ThreeDAndDualLinkFilesAreRefused) {
  const struct {
    int32_t videoType;
    bool taken;
  } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.videoType);
    EdlRun run;
    VrkMXFInfoEx info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    info.m_nVideoType = c.videoType;
    run.media.entries["/media/a.mxf"].info = info;
    const int r = run.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 0, 50))));
    EXPECT_EQ(c.taken ? 0 : -1, r) << run.job.xStatus.GetMessage();
    if (!c.taken) {
      EXPECT_EQ(6725, static_cast<int>(run.job.xStatus.GetCode()));
      EXPECT_NE(std::string::npos,
                run.job.xStatus.GetMessage().find("Invalid file (3D and 1080p sources are not supported !)."));
    }
  }
}

TEST(EdlSourceMedias, UndescribableFileGives6725) {
  EdlRun run;
  EXPECT_EQ(-1, run.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/none.mxf", "A", 0, 50)))));
  EXPECT_EQ(6725, static_cast<int>(run.job.xStatus.GetCode()));
  EXPECT_EQ(1, run.media.fetches["/media/none.mxf"]);
}

std::string ServerElement(const std::string& address) {
  return "<element><media id=\"s\"><mediaitem><clip>" + address + "</clip>" +
         qvn::jobedl::testing::Metadata("SRV1", 1, 2) + "</mediaitem></media><in>0</in><duration>50</duration></element>";
}

TEST(EdlSourceMedias, ServerPasswordsNeverReachLogsOrStatus) {
  struct LoginCase {
    const char* address;
    const char* secret;
    const char* shownLogin;
  };
  const std::vector<LoginCase> cases = {
      {"vrkftp://ingest:s3cret@127.0.0.2,127.0.0.3;sn=1234;numid=77;umid=ABCD1234/clips/A001", "s3cret", "ingest:*****@"},
      // The EDL gives no password: the configured login stands in.
      {"vrkftp://:@127.0.0.2,127.0.0.3;sn=1234;numid=77;umid=ABCD1234/clips/A001", "configured-pw", "vrk:*****@"},
  };
  for (const LoginCase& c : cases) {
    EdlRun run;
    LogCapture log("quorvane.jobs.edlbackup");
    // The clip cannot be reached: every message quotes its address.
    const int r = run.Parse(Edl("pal", "playlist", Track("video", ServerElement(c.address))));
    EXPECT_EQ(-1, r);
    EXPECT_EQ(6724, static_cast<int>(run.job.xStatus.GetCode())) << run.job.xStatus.GetMessage();
    ASSERT_EQ(1u, run.media.fetches.size());
    const std::string fetched = run.media.fetches.begin()->first;
    EXPECT_NE(std::string::npos, fetched.find(c.secret)) << "the FTP client needs the password: " << fetched;
    const std::string status = run.job.xStatus.GetMessage();
    EXPECT_NE(std::string::npos, status.find(c.shownLogin)) << status;
    EXPECT_EQ(std::string::npos, status.find(c.secret)) << status;
    EXPECT_EQ(std::string::npos, log.Text().find(c.secret)) << log.Text();
    EXPECT_EQ(std::string::npos, run.nle.Joined().find(c.secret));
  }
}

// The EDL names servers by address alone: both addresses of a clip take the
// servers' FTP port of the settings, 21 without one.
TEST(EdlSourceMedias, ServerClipAddressesTakeTheConfiguredFtpPort) {
  const qvn::testsupport::ScopedRoot root;
  for (const uint32_t port : {0u, 2100u}) {
    SCOPED_TRACE(port);
    if (port != 0) {
      qvn::platform::Registry reg;
      auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
      ASSERT_TRUE(key && key->SetDword("Ovx Ftp Port", port));
    }
    EdlRun run;
    run.Parse(Edl("pal", "playlist",
                  Track("video", ServerElement("vrkftp://u:p@127.0.0.2,127.0.0.3;sn=1;numid=2;umid=ABCD1234/clips/A001"))));
    ASSERT_EQ(1u, run.media.fetches.size());
    const std::string fetched = run.media.fetches.begin()->first;
    const std::string shown = ":" + std::to_string(port == 0 ? 21 : port);
    EXPECT_NE(std::string::npos, fetched.find("127.0.0.2" + shown + "|")) << fetched;
    EXPECT_NE(std::string::npos, fetched.find("127.0.0.3" + shown + "/Id/Louth/")) << fetched;
  }
}

TEST(EdlSourceMedias, ServerClipPathsAndTrains) {
  EdlRun run;
  run.media.entries.clear();
  // A clip path of two characters ("/a") is not a clip.
  EXPECT_EQ(-1, run.Parse(Edl("pal", "playlist", Track("video", ServerElement("vrkftp://u:p@127.0.0.2,127.0.0.3;sn=1;numid=2;umid=ABCD1234/a")))));
  EXPECT_EQ(6719, static_cast<int>(run.job.xStatus.GetCode()));
  EXPECT_NE(std::string::npos, run.job.xStatus.GetMessage().find("Invalid EDL"));

  EdlRun train;
  auto text = Edl("pal", "playlist", Track("video", ServerElement("vrkftp://u:p@127.0.0.2,127.0.0.3;sn=1;numid=2;umid=ABCD1234/clips/LIVETRN")));
  auto parser = COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), nullptr, &train.job.xStatus);
  ASSERT_TRUE(parser);
  auto* vrk = dynamic_cast<COvxGbMetaProcEDLParser_VRKEDL*>(parser.get());
  COvxGbMetaProcEDLHandler handler(&train.job, nullptr, &train.media);
  qvn::jobedl::CEDLElement clip;
  auto* element = static_cast<vrkedl::Element*>(vrk->Document()->edits[0]->tracks[0]->items[0].get());
  ASSERT_EQ(0, vrk->VRKEDLElementToCEDLElement(element, &handler, clip));
  ASSERT_EQ(1u, clip.sourceMedias.size());
  EXPECT_TRUE(clip.sourceMedias[0].isOvxClip);
  EXPECT_TRUE(clip.sourceMedias[0].isTrain);
  EXPECT_NE(std::string::npos, clip.sourceMedias[0].path.find("127.0.0.2:21"));
  EXPECT_NE(std::string::npos, clip.sourceMedias[0].path.find(".TRN"));
}

TEST(EdlSourceMedias, OneMediaUsedTwiceIsFetchedOnceAndCoversBothUses) {
  for (const int32_t mode : {2, 3}) {
    EdlRun run(NleKind::kVrkEdl, mode);
    run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    const std::string track = FileElement("a", "/media/a.mxf", "A", 100, 50) + qvn::jobedl::testing::RefElement("a", 400, 30);
    ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", track)))) << run.job.xStatus.GetMessage();
    EXPECT_EQ(1, run.media.fetches["/media/a.mxf"]);
    ASSERT_EQ(1, run.handler->GetSourceMediaCount());
    const auto& m = run.handler->sourceMedias.begin()->second;
    EXPECT_EQ(100, m.usedIn);
    EXPECT_EQ(330, m.UsedLength());
    EXPECT_NE(std::string::npos, run.nle.Joined().find("SetClipInOut 0 100 430"));
  }
}

}  // namespace

// A file only a data reader describes: its picture's resolution code becomes
// the record's video standard by name, not by number (the reader's 5 is 2160
// lines, the record's 5 a proxy), for either proxy's line system.
TEST(EdlSourceMedias, AReadersPictureSizeIsTheRecordsVideoStandard) {
  using qvn::media::ResolutionCode;
  using qvn::media::VideoStandard;
  const struct {
    const char* name;
    ResolutionCode resolution;
    uint32_t width, height;
    VideoStandard standard;
  } cases[] = {
      {"2160 lines", ResolutionCode::kUhd2160, 3840, 2160, VideoStandard::kUhd2160},
      {"625-line proxy", ResolutionCode::kLow625, 352, 288, VideoStandard::kProxy},
      {"525-line proxy", ResolutionCode::kLow525, 352, 240, VideoStandard::kProxy},
      {"1080 lines", ResolutionCode::kHd1080, 1920, 1080, VideoStandard::kHd1080},
      {"576 lines", ResolutionCode::kSd576, 720, 576, VideoStandard::kSd625},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VrkDataReader::VideoInfo video;
    video.resolution = c.resolution;
    video.width = c.width;
    video.height = c.height;
    VrkMXFInfoEx info;
    qvn::jobedl::DescribeVideo(video, info);
    EXPECT_EQ(qvn::media::VideoStandardOf(info.m_nVideoStandard), c.standard);
    EXPECT_EQ(info.m_nStoredHeight, static_cast<int32_t>(c.height));
    // And back: the record's standard is that picture's resolution (a proxy
    // taken as the 625-line one).
    EXPECT_EQ(qvn::media::ResolutionCodeFor(c.standard),
              c.resolution == ResolutionCode::kLow525 ? ResolutionCode::kLow625 : c.resolution);
  }
}

// A file only the media tool describes: its resolution code becomes the
// record's standard the same way.
TEST(EdlSourceMedias, TheMediaToolsPictureSizeIsTheRecordsVideoStandard) {
  struct Tool : qvn::jobedl::IMediaTool {
    int32_t resolution = 0;
    bool GetInfos(const std::string&, qvn::jobedl::MediaToolInfo& info) override {
      info.videoFormat = qvn::media::VideoDataType::kH264;
      info.standard = resolution;
      return true;
    }
  };
  const qvn::testsupport::TempDir dir;
  const std::filesystem::path file = dir.Path() / "picture.bin";
  std::ofstream(file) << "no format handler nor data reader opens this";
  using qvn::media::ResolutionCode;
  using qvn::media::VideoStandard;
  const struct {
    ResolutionCode resolution;
    VideoStandard standard;
  } cases[] = {{ResolutionCode::kUhd2160, VideoStandard::kUhd2160},
               {ResolutionCode::kLow625, VideoStandard::kProxy},
               {ResolutionCode::kHd720, VideoStandard::kHd720}};
  for (const auto& c : cases) {
    SCOPED_TRACE(qvn::media::Code(c.resolution));
    auto tool = std::make_shared<Tool>();
    tool->resolution = qvn::media::Code(c.resolution);
    qvn::jobedl::FileAndServerMediaInfo media(nullptr, tool);
    VrkMXFInfoEx info;
    qvn::media::OvxVideoCodec codec = qvn::media::OvxVideoCodec::kNotSet;
    ASSERT_EQ(media.FetchFile(file.string(), info, codec), 0);
    EXPECT_EQ(qvn::media::VideoStandardOf(info.m_nVideoStandard), c.standard);
  }
}
