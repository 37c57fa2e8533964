#include <gtest/gtest.h>

#include "jobs/edl/tests/EdlRun.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::jobedl::testing::Edl;
using qvn::jobedl::testing::FileElement;
using qvn::jobedl::testing::RefElement;
using qvn::jobedl::testing::Track;

// A D-10 file of the given picture size and rate.
// 525-line files use the 30 Mbit/s rate, whose frames the muxer can index.
std::string D10(qvn::testsupport::TempDir& dir, const std::string& name, const std::string& size, const std::string& rate) {
  const std::string path = dir.FileString(name);
  const bool pal = rate == "25";
  const std::string bitrate = pal ? "50M" : "30M";
  const std::string buffer = pal ? "2000000" : "1001000";
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=" + rate +
                           " -t 0.2 " + qvn::testsupport::Mpeg2CbrVideo() +
                           "-pix_fmt yuv422p -g 1 -b:v " + bitrate + " -minrate " + bitrate +
                           " -maxrate " + bitrate + " -bufsize " + buffer + " -rc_init_occupancy " + buffer +
                           " -intra_vlc 1 -non_linear_quant 1 "
                           "-q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -f mxf_d10 '" + path + "'");
  return path;
}

// Answers with a fixed description and keeps the paths it was asked.
struct FakeTool : qvn::jobedl::IMediaTool {
  bool answer = true;
  qvn::jobedl::MediaToolInfo info;
  std::vector<std::string> asked;
  bool GetInfos(const std::string& path, qvn::jobedl::MediaToolInfo& out) override {
    asked.push_back(path);
    out = info;
    return answer;
  }
};

// The handler's own media source: files read through their format handler,
// a data reader or the media tool.
struct FileRun : qvn::jobedl::testing::EdlRun {
  using EdlRun::EdlRun;
  int ParseWithFiles(const std::string& text, std::shared_ptr<FakeTool> tool = nullptr) {
    parser = COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), nullptr, &job.xStatus);
    if (!parser) return -2;
    files = std::make_unique<qvn::jobedl::FileAndServerMediaInfo>(nullptr, std::move(tool));
    handler = std::make_unique<COvxGbMetaProcEDLHandler>(&job, nullptr, files.get());
    handler->idGenerator = &ids;
    return parser->Parse(handler.get(), 0);
  }
  std::unique_ptr<qvn::jobedl::FileAndServerMediaInfo> files;
};

TEST(EdlMediaFiles, FfmpegFilesAreDescribedByTheirFormatHandler) {
  qvn::testsupport::TempDir dir;
  const std::string pal = D10(dir, "pal.mxf", "720x608", "25");
  // For an Avid target the OP-Atom and toolkit handlers are tried first;
  // an OP1a file then still reaches its own handler.
  for (const NleKind nle : {NleKind::kVrkEdl, NleKind::kAvid}) {
  SCOPED_TRACE(nle);
  FileRun run(nle);
  const std::string items = FileElement("p", pal, "PAL1", 0, 4) + RefElement("p", 4, 4);
  ASSERT_EQ(0, run.ParseWithFiles(Edl("pal", "playlist", Track("video", items)))) << run.job.xStatus.GetMessage();
  ASSERT_EQ(1, run.handler->GetSourceMediaCount());
  const auto& media = run.handler->sourceMedias.begin()->second;
  EXPECT_EQ(3, media.videoSystem);
  EXPECT_TRUE(media.HasVideo());
  EXPECT_EQ(1u, run.handler->clipCache.size());
  }
}

TEST(EdlMediaFiles, FilesWithoutFormatHandlerFallBackToDataReaderThenMediaTool) {
  qvn::testsupport::TempDir dir;
  const std::string wav = dir.FileString("voice.wav");
  qvn::testsupport::Ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=48000 -ac 2 -t 0.5 -c:a pcm_s24le '" + wav + "'");
  const std::string noise = dir.WriteFile("noise.bin", std::string(4000, 'z')).string();

  {  // A wave file: the data reader tells its channels and start; it plays at the EDL's rate.
    auto tool = std::make_shared<FakeTool>();
    FileRun run;
    ASSERT_EQ(0, run.ParseWithFiles(Edl("pal", "playlist", Track("audio", FileElement("w", wav, "W1", 0, 4))), tool))
        << run.job.xStatus.GetMessage();
    ASSERT_EQ(1, run.handler->GetSourceMediaCount());
    const auto& media = run.handler->sourceMedias.begin()->second;
    EXPECT_FALSE(media.HasVideo());
    EXPECT_EQ(2, media.clipInfo.m_nAudioChannels);
    EXPECT_EQ(3, media.videoSystem);
    EXPECT_EQ(0, media.clipInfo.m_nFileFirstField);
    EXPECT_TRUE(tool->asked.empty());
  }
  {  // Nothing reads it: the media tool describes it.
    auto tool = std::make_shared<FakeTool>();
    tool->info.audioChannels = 4;
    tool->info.duration = 200;
    tool->info.firstTimecode = 90000;
    FileRun run;
    ASSERT_EQ(0, run.ParseWithFiles(Edl("pal", "playlist", Track("audio", FileElement("n", noise, "N1", 0, 4))), tool))
        << run.job.xStatus.GetMessage();
    EXPECT_EQ(std::vector<std::string>{noise}, tool->asked);
    const auto& media = run.handler->sourceMedias.begin()->second;
    EXPECT_EQ(4, media.clipInfo.m_nAudioChannels);
    EXPECT_EQ(90000, media.clipInfo.m_nFileFirstField);
    EXPECT_EQ(90200, media.clipInfo.m_nFileEndField);
  }
  {  // The tool's video data type becomes the record's codec (DVCPRO 50, not DNxHD's number).
    auto tool = std::make_shared<FakeTool>();
    tool->info.videoFormat = qvn::media::VideoDataType::kDvcPro50;
    qvn::jobedl::FileAndServerMediaInfo files(nullptr, tool);
    VrkMXFInfoEx info;
    qvn::media::OvxVideoCodec codec = qvn::media::OvxVideoCodec::kNotSet;
    ASSERT_EQ(qvn::jobedl::IEDLMediaInfoSource::kOk, files.FetchMediaFile(noise, {}, info, codec));
    EXPECT_EQ(qvn::media::OvxVideoCodec::kDvcPro50, codec);
    EXPECT_EQ(qvn::media::OvxVideoCodec::kDvcPro50, info.m_nVideoCodec);
    EXPECT_EQ(1, info.m_byNumberOfVideos);
  }
  {  // The tool fails too: the file is refused.
    auto tool = std::make_shared<FakeTool>();
    tool->answer = false;
    FileRun run;
    EXPECT_EQ(-1, run.ParseWithFiles(Edl("pal", "playlist", Track("audio", FileElement("n", noise, "N1", 0, 4))), tool));
    EXPECT_EQ(1u, tool->asked.size());
    EXPECT_EQ(6725, static_cast<int>(run.job.xStatus.GetCode()));
    EXPECT_NE(std::string::npos,
              run.job.xStatus.GetMessage().find("Failed to access the source file using format handler and TimeCodeExtractor."))
        << run.job.xStatus.GetMessage();
  }
}

TEST(EdlMediaFiles, FilesTheHandlersCannotReadOrSystemsThatDifferAreRefused) {
  qvn::testsupport::TempDir dir;
  const std::string ntsc = D10(dir, "ntsc.mxf", "720x512", "30000/1001");
  const std::string text = dir.WriteFile("text.mxf", "not a media file").string();
  struct Case {
    std::string path;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {text, 6725, "Failed to access the source file using format handler and TimeCodeExtractor."},
      {ntsc, 6714, "doesn't match the EDL system [PAL]."},
  };
  for (const Case& c : cases) {
    FileRun run;
    EXPECT_EQ(-1, run.ParseWithFiles(Edl("pal", "playlist", Track("video", FileElement("f", c.path, "F1", 0, 4)))));
    EXPECT_EQ(c.code, static_cast<int>(run.job.xStatus.GetCode())) << run.job.xStatus.GetMessage();
    EXPECT_NE(std::string::npos, run.job.xStatus.GetMessage().find(c.message)) << run.job.xStatus.GetMessage();
  }
}

}  // namespace
