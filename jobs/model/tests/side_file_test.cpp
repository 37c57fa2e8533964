// A destination's clip metadata side file: enabling, a folder that cannot
// be made, a write that fails and is retried, and the end-of-job write.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "mediavocab/clipinfo/SideFile.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "jobs/model/QvnJob.h"
#include "jobs/model/tests/ModelFixture.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

void NoWait(int) {}

class SideFile : public ::testing::Test {
 protected:
  SideFile() { qvn::clipinfo::SetSideFileWait(&NoWait); }
  ~SideFile() override { qvn::clipinfo::SetSideFileWait(nullptr); }

  // A handler of a destination writing <media> with its side file at META.
  static void Prepare(DestMetadataHandler& h, const std::string& media, const std::string& meta) {
    VrkMXFInfoEx info;
    info.SetMaterialId("MAT00001");
    VrkMXFClipInfo clip;
    clip.SetUmId("UMID0001");
    clip.SetClipName("Goal");
    info.AddClipInfo(clip);
    h.SetClipInfo(info);
    h.SetMetadataPath(qvn::testsupport::RequestPaths::Confined(meta));
    h.UpdateClipInfoText(17, media);
  }

  qvn::testsupport::ScopedRoot m_root;
  qvn::testsupport::TempDir m_dir;
};

// Only a request's confined path names a side file's folder: a bare name,
// a rename and a copy keep the folder it had.
TEST(SideFilePath, NamesAndRenamesKeepTheirFolder) {
  const struct {
    const char* name;
    std::string path;  // empty: none set
    std::string rename;
    std::string want;  // empty: refused, the path unchanged
  } cases[] = {
      {"POSIX file", "/m/a.vrk.xml", "b.vrk.xml", "/m/b.vrk.xml"},
      {"Windows file", "C:\\m\\a.vrk.xml", "b.vrk.xml", "C:\\m\\b.vrk.xml"},
      {"folder", "/m/", "b.vrk.xml", "/m/b.vrk.xml"},
      {"no path", "", "b.vrk.xml", ""},
      {"name with a folder", "/m/a.vrk.xml", "../b.vrk.xml", ""},
      {"name with a Windows folder", "/m/a.vrk.xml", "..\\b.vrk.xml", ""},
      {"parent step", "/m/a.vrk.xml", "..", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DestMetadataHandler h;
    if (!c.path.empty()) h.SetMetadataPath(qvn::testsupport::RequestPaths::Confined(c.path));
    if (c.want.empty() && !c.path.empty()) {
      EXPECT_THROW(h.RenameMetadataFile(c.rename), std::invalid_argument);
      EXPECT_EQ(h.GetMetadataPath(), c.path);
      EXPECT_THROW(h.SetMetadataFileName(c.rename), std::invalid_argument);
      EXPECT_EQ(h.GetMetadataPath(), c.path);
      continue;
    }
    h.RenameMetadataFile(c.rename);
    EXPECT_EQ(h.GetMetadataPath(), c.want);
    DestMetadataHandler copy;
    copy.CopyMetadataPathFrom(h);
    EXPECT_EQ(copy.GetMetadataPath(), c.want);
  }
  DestMetadataHandler bare;
  bare.SetMetadataFileName("side.vrk.xml");
  EXPECT_EQ(bare.GetMetadataPath(), "side.vrk.xml");
}

TEST_F(SideFile, DisabledHandlerWritesNothing) {
  DestMetadataHandler h;
  Prepare(h, m_dir.FileString("clip.mxf"), m_dir.FileString("meta/clip.vrk.xml"));
  XStatus status(0);
  h.GenerateOrFail(status);
  EXPECT_EQ(status.GetCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("meta")));
  EXPECT_TRUE(h.FinaliseMetadata());
}

TEST_F(SideFile, UnreachableFolderGives3981) {
  LoadShippedStatusTable();
  m_dir.WriteFile("plainfile", "x");
  QUORVANE_JOB job;
  QUORVANE_DESTINATION& d = job.AddDestinationPath(m_dir.FileString("out"));
  Prepare(d.metadataHandler, m_dir.FileString("clip.mxf"), m_dir.FileString("plainfile/sub/clip.vrk.xml"));
  d.metadataHandler.SetEnabled(true);
  d.metadataHandler.GenerateOrFail(d.xStatus);
  EXPECT_EQ(d.xStatus.GetCode(), 3981);
  EXPECT_EQ(job.xStatus.GetCode(), 3981);  // its only destination
}

TEST_F(SideFile, FailedWriteIsRetriedOnceWritable) {
  const std::string meta = m_dir.FileString("meta/clip.vrk.xml");
  std::filesystem::create_directories(meta);  // a folder where the file goes: the write fails
  DestMetadataHandler h;
  Prepare(h, m_dir.FileString("clip.mxf"), meta);
  h.SetEnabled(true);
  XStatus status(0);
  LogCapture log("quorvane.core");
  h.GenerateOrFail(status);
  EXPECT_EQ(status.GetCode(), 0);
  EXPECT_TRUE(h.IsGenerationRequested());
  EXPECT_NE(log.Text().find("[vrk.xml not created, retry later]"), std::string::npos);

  std::filesystem::remove(meta);
  EXPECT_TRUE(h.GenerateIfRequested());
  ASSERT_TRUE(std::filesystem::is_regular_file(meta));
  EXPECT_NE(qvn::testsupport::ReadFile(meta).find("Vrk_Metadatas"), std::string::npos);
  EXPECT_FALSE(h.IsGenerationRequested());
  EXPECT_EQ(h.GetMetadataPath(), meta);

  // Nothing new until an item changes.
  std::filesystem::remove(meta);
  EXPECT_TRUE(h.GenerateIfRequested());
  EXPECT_FALSE(std::filesystem::exists(meta));
  h.UpdateClipInfo(8, 1);  // growing: written anew
  EXPECT_TRUE(h.IsGenerationRequested());
  EXPECT_FALSE(h.IsFinaliseOnly());
  EXPECT_TRUE(h.GenerateIfRequested());
  EXPECT_TRUE(std::filesystem::exists(meta));
  h.UpdateClipInfo(8, 0);  // stopped growing: finalised from now on
  EXPECT_TRUE(h.IsFinaliseOnly());
  EXPECT_TRUE(h.GenerateIfRequested());
  EXPECT_FALSE(h.IsGenerationRequested());
}

TEST_F(SideFile, EndOfJobWriteThatStillFailsIsReported) {
  const std::string meta = m_dir.FileString("meta/clip.vrk.xml");
  std::filesystem::create_directories(meta);
  DestMetadataHandler h;
  Prepare(h, m_dir.FileString("clip.mxf"), meta);
  h.SetEnabled(true);
  XStatus status(0);
  h.GenerateOrFail(status, true);
  EXPECT_EQ(status.GetCode(), 3981);

  // A copy is a handler of its own.
  DestMetadataHandler copy(h);
  EXPECT_TRUE(copy.IsEnabled());
  EXPECT_EQ(copy.GetMetadataPath(), meta);
  VrkMXFInfoEx out;
  ASSERT_TRUE(copy.CopyDestMetadata(out));
  EXPECT_EQ(std::string(out.GetClipInfo()->m_szUmId, 8), "UMID0001");
  DestMetadataHandler none;
  EXPECT_FALSE(none.CopyDestMetadata(out));
  EXPECT_FALSE(none.GetDestMetadata().has_value());
}

}  // namespace

namespace {

TEST_F(SideFile, WriterValuesThroughTheDestinationReport) {
  QUORVANE_JOB job;
  QUORVANE_DESTINATION& d = job.AddDestinationPath(m_dir.FileString("out"));
  d.metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined(m_dir.FileString("clip.vrk.xml")));
  // The writer names its file: the handler now has clip information.
  d.report.SetValue(17, m_dir.FileString("clip.mxf"));
  EXPECT_TRUE(d.metadataHandler.HasClipInfo());
  d.metadataHandler.SetEnabled(true);
  ASSERT_TRUE(d.metadataHandler.GenerateIfRequested());
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("clip.vrk.xml")));
  EXPECT_FALSE(d.metadataHandler.IsGenerationRequested());
  d.report.SetValue(VrkCommon::kValueWritingEnded, int64_t{1});
  EXPECT_FALSE(d.metadataHandler.IsFinaliseOnly());
  d.report.SetValue(VrkCommon::kValueWritingEnded, int64_t{0});
  EXPECT_TRUE(d.metadataHandler.IsFinaliseOnly());
  EXPECT_TRUE(d.metadataHandler.IsGenerationRequested());
  d.metadataHandler.GenerateOrFail(d.xStatus, true);
  EXPECT_EQ(d.xStatus.GetCode(), 0);
  EXPECT_FALSE(d.metadataHandler.IsGenerationRequested());
}

TEST_F(SideFile, WindowsPathsAreWrittenUnderTheDataRoot) {
  // The side file of "D:\Clips\..." lands in <root>/D/Clips, folder made,
  // and is finalised there; nothing appears under the working folder.
  const std::string meta = "D:\\Clips\\Goal\\clip.vrk.xml";
  DestMetadataHandler h;
  Prepare(h, "D:\\Clips\\Goal\\clip.mxf", meta);
  h.SetEnabled(true);
  XStatus status(0);
  h.GenerateOrFail(status, true);
  EXPECT_EQ(status.GetCode(), 0);
  const std::filesystem::path placed = m_root.Root() / "D" / "Clips" / "Goal" / "clip.vrk.xml";
  ASSERT_TRUE(std::filesystem::is_regular_file(placed));
  EXPECT_NE(qvn::testsupport::ReadFile(placed.string()).find("Revision=\"0\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(meta));
  h.UpdateClipInfo(8, 0);
  EXPECT_TRUE(h.FinaliseMetadata());
  EXPECT_NE(qvn::testsupport::ReadFile(placed.string()).find("Revision=\"1\""), std::string::npos);
}

}  // namespace
