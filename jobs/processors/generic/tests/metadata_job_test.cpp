// Metadata jobs on ffmpeg-made media files: a new side file with new ids,
// finalised by the second run; a side file that does not parse is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "jobs/handler/JobHandler.h"
#include "jobs/metadata/QvnMetadataHandler.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "jobs/processors/generic/GenericProcessor.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::TempDir;

// The media-tool client's answer for the files no format handler reads:
// one second of PAL with two channels, and the files it was asked about.
class FakeMediaTool : public QvnGeneric::IMediaTool {
 public:
  QvnGeneric::MediaToolInfo GetInfos(const std::string& path, XStatusHolder& status) override {
    asked.push_back(path);
    QvnGeneric::MediaToolInfo info;
    if (!std::filesystem::exists(path)) {
      status.SetCode(static_cast<XStatusCode>(4522));
      return info;
    }
    info.firstTimecode = 1800000;
    info.duration = 50;
    info.videoSystem = 3;
    info.audioChannels = 2;
    return info;
  }
  std::vector<std::string> asked;
};

struct MetadataRun {
  explicit MetadataRun(const TempDir& media) : handler(nullptr) {
    options.mediaRoots = {media.Path()};
    options.versionString = [] { return std::string("Quorvane test"); };
    options.mediaTool = tool;
  }
  // Runs a metadata job of MEDIA into FOLDER; its code and the side file's path.
  std::pair<int, std::string> Run(const std::string& media, const std::string& folder, const std::string& name = {}) {
    QUORVANE_JOB job;
    job.jobType = QvnJobType::kMetadata;
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(media));
    QUORVANE_DESTINATION& d = job.AddDestinationPath(folder);
    d.szFileNameFormat = name;
    job.metaDataHandler.SetOptions({ids, {}, {}, {}});
    COvxGbProc processor(&handler, options);
    processor.SetJob(&job);
    processor.DoProcessJob(&job);
    EXPECT_EQ(job.percentCompleted, 100);
    return {job.xStatus.GetCode(), job.Dests.front().szMediaPath.GetPath()};
  }
  COvxGbJobHandler handler;
  CQvnMetadataHandler::IdSource ids = [n = 0](std::string& id) mutable {
    id = "NEWID" + std::to_string(100 + ++n);
    return 0u;
  };
  std::shared_ptr<FakeMediaTool> tool = std::make_shared<FakeMediaTool>();
  GenericProcessorOptions options;
};

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return {};
  const size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? std::string() : text.substr(a + open.size(), b - a - open.size());
}

TEST(MetadataJob, NewSideFileWithNewIdsThenFinalised) {
  qvn::testsupport::ScopedRoot root;
  TempDir media;
  // IMX 50 in D-10 MXF, and DV in QuickTime.
  qvn::testsupport::Ffmpeg(
      "-f lavfi -i testsrc=size=720x608:rate=25 -t 0.4 " + qvn::testsupport::Mpeg2CbrVideo() +
      "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M "
      "-maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 "
      "-qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -f mxf_d10 " + media.FileString("clip01.mxf"));
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v dvvideo -pix_fmt yuv420p " +
                           media.FileString("clip02.mov"));
  MetadataRun run(media);
  for (const char* name : {"clip01.mxf", "clip02.mov"}) {
    SCOPED_TRACE(name);
    const std::string stem = std::string(name).substr(0, 6);
    const size_t asked = run.tool->asked.size();
    auto [code, path] = run.Run(media.FileString(name), media.Path().string());
    EXPECT_EQ(code, 0);
    // The MXF file is read by its format handler, the QuickTime file described by the media tool.
    EXPECT_EQ(run.tool->asked.size(), asked + (stem == "clip02" ? 1u : 0u));
    EXPECT_EQ(path, media.Path().string() + "/" + stem + ".vrk.xml");
    const std::string side = qvn::testsupport::ReadFile(media.File(stem + ".vrk.xml"));
    ASSERT_NE(side.find("Vrk_Metadatas"), std::string::npos) << side;
    const std::string umid = Between(side, "<Ovx_UmID>", "</Ovx_UmID>");
    EXPECT_EQ(umid.rfind("NEWID", 0), 0u) << side;
    EXPECT_EQ(Between(side, "<Ovx_VarID>", "</Ovx_VarID>"), umid);
    EXPECT_FALSE(Between(side, "<AssetGUID>", "</AssetGUID>").empty()) << side;
    const std::string revision = Between(side, "<Revision>", "</Revision>");

    // The second run finalises the side file it finds.
    auto [again, samePath] = run.Run(media.FileString(name), media.Path().string());
    EXPECT_EQ(again, 0);
    EXPECT_EQ(samePath, path);
    const std::string finalised = qvn::testsupport::ReadFile(media.File(stem + ".vrk.xml"));
    EXPECT_EQ(Between(finalised, "<Ovx_UmID>", "</Ovx_UmID>"), umid) << "the ids stay";
    EXPECT_NE(finalised, side);
    if (!revision.empty()) {
      EXPECT_NE(Between(finalised, "<Revision>", "</Revision>"), revision);
    }
  }
}

TEST(MetadataJob, RefusalsLeaveFilesAlone) {
  qvn::testsupport::ScopedRoot root;
  TempDir media, outside;
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v mpeg2video -pix_fmt yuv422p " +
                           media.FileString("clip03.mov"));
  media.WriteFile("clip03.vrk.xml", "not xml <");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v mpeg2video -pix_fmt yuv422p " +
                           outside.FileString("clip04.mov"));
  MetadataRun run(media);
  EXPECT_EQ(run.Run(media.FileString("clip03.mov"), media.Path().string()).first, 3980);
  EXPECT_EQ(qvn::testsupport::ReadFile(media.File("clip03.vrk.xml")), "not xml <");
  EXPECT_EQ(run.Run(outside.FileString("clip04.mov"), outside.Path().string()).first, 3981);
  EXPECT_FALSE(std::filesystem::exists(outside.File("clip04.vrk.xml")));
  // A name given without an extension is used as it is.
  auto [code, path] = run.Run(media.FileString("clip03.mov"), media.Path().string() + "/", "named");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(path, media.Path().string() + "/named");
  EXPECT_TRUE(std::filesystem::exists(media.File("named")));
}

// A request names its media by Windows paths: a file of a drive folder of
// the data root is inside the media folders, as its side file is.
TEST(MetadataJob, WindowsPathsOfTheDriveFolders) {
  qvn::testsupport::ScopedRoot root;
  TempDir unused;
  const std::filesystem::path folder = root.Root() / "C" / "e2e" / "in";
  std::filesystem::create_directories(folder);
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v mpeg2video -pix_fmt yuv422p -f mxf " +
                           (folder / "clip05.mxf").string());
  MetadataRun run(unused);
  auto [code, path] = run.Run("C:\\e2e\\in\\clip05.mxf", "C:\\e2e\\in\\");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(path, "C:\\e2e\\in\\clip05.vrk.xml");
  EXPECT_NE(qvn::testsupport::ReadFile(folder / "clip05.vrk.xml").find("Vrk_Metadatas"), std::string::npos);
}

}  // namespace
