/*
 * Runs QvnFluxbench against a scripted program in place of the real tool. The fixture copies that
 * program into a fresh folder as "fluxbench" and points VrkFluxbenchIPCClient there. The first
 * line of each media file then tells it what to do, so a test chooses the tool's answer by what it
 * writes into the file.
 */
#include "transcoder/mediatool/QvnFluxbench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "jobs/model/StatusHolders.h"
#include "testsupport/testsupport.h"
#include "transcoder/mediatool/VrkFluxbench.h"

namespace {

using qvn::testsupport::TempDir;
using qvn::testsupport::WriteFile;

class MediaToolWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(QVN_FLUXBENCH_STUB, program.File("fluxbench"));
    VrkFluxbenchIPCClient::SetToolFolder(program.Path());
  }
  // SetToolFolder is static, so the folder set for one test would stay in force for the next if it
  // were not cleared here.
  void TearDown() override { VrkFluxbenchIPCClient::SetToolFolder({}); }

  TempDir program{"qvn-fbw-prog-"};
  TempDir data{"qvn-fbw-data-"};
};

TEST_F(MediaToolWrapperTest, KeepsTheToolsDescription) {
  const std::string media = data.FileString("clip.dv");
  // The first line "xml" makes the program copy the rest of this text to its output path.
  WriteFile(media,
            "xml\n<infos><type>60</type><videocodec>vsrc_dv</videocodec><nbaudio>2</nbaudio>"
            "<audiocodec>asrc_x</audiocodec><AudioCodecType>7</AudioCodecType><tcin_incl>90000</tcin_incl>"
            "<tcduration>50</tcduration><system>3</system><fileTypeId>16</fileTypeId><dataTypeId>4</dataTypeId>"
            "<aspectratio>3</aspectratio><videoresolution>2</videoresolution><scanmode>1</scanmode></infos>");
  QvnFluxbench tool;
  CJobStatus status;
  ASSERT_TRUE(tool.GetInfos(media, status));
  EXPECT_TRUE(status.IsOk());
  EXPECT_EQ(tool.type, 60);
  EXPECT_EQ(tool.videoCodec, "vsrc_dv");
  EXPECT_EQ(tool.tcIn, 90000u);
  EXPECT_EQ(tool.duration, 50u);
  // The XML holds no end timecode: it is derived as 90000 + 50.
  EXPECT_EQ(tool.tcOut, 90050u);
  EXPECT_EQ(tool.videoSystem, VrkTbx::VS_PAL);
  EXPECT_EQ(tool.audioTrackCount, 2);
  // One codec element serves both tracks, so index 1 is expected to carry it too.
  EXPECT_EQ(tool.audioCodecs[1], "asrc_x");
  EXPECT_EQ(tool.audioCodecTypes[1], 7);
  EXPECT_EQ(tool.fileTypeId, qvn::media::MediaFile::kRawDv);
  EXPECT_EQ(tool.dataTypeId, qvn::media::VideoDataType::kDvcPro25);
  EXPECT_EQ(tool.aspectRatio, 3);
  EXPECT_EQ(tool.videoResolution, 2);
  EXPECT_EQ(tool.scanMode, 1);
}

TEST_F(MediaToolWrapperTest, FailuresSetTheirStatusAndKeepTheFields) {
  QvnFluxbench tool;
  {
    CJobStatus status;
    EXPECT_FALSE(tool.GetInfos(data.FileString("missing.dv"), status));
    EXPECT_EQ(status.GetCode(), 4522);
  }
  const std::string media = data.FileString("bad.bin");
  // The program exits with 5 and writes no output; the 5 must come back in the log as 0x00000005.
  WriteFile(media, "exit 5\n");
  LogCapture log("quorvane");
  CJobStatus status;
  EXPECT_FALSE(tool.GetInfos(media, status));
  EXPECT_EQ(status.GetCode(), 8510);
  EXPECT_NE(log.Text().find("FAILED to get Fluxbench return code [0x00000005] !!"), std::string::npos) << log.Text();
  // These are the values of an object no call has filled yet, so neither failure may have touched
  // a field.
  EXPECT_EQ(tool.type, -1);
  EXPECT_EQ(tool.videoCodec, "Undefined");
  EXPECT_EQ(tool.audioCodecTypes[0], 1000);
}

TEST_F(MediaToolWrapperTest, PathsExistByStatOrByPattern) {
  const std::string file = data.FileString("a1.mxf");
  WriteFile(file, "x");
  EXPECT_TRUE(QvnFluxbench::PathExists(file));
  EXPECT_TRUE(QvnFluxbench::PathExists(data.FileString("a?.mxf")));
  EXPECT_TRUE(QvnFluxbench::PathExists(data.FileString("*.mxf")));
  EXPECT_FALSE(QvnFluxbench::PathExists(data.FileString("b*.mxf")));
  // Without a wildcard the exact name has to exist; a1.mxf does not answer for a2.mxf.
  EXPECT_FALSE(QvnFluxbench::PathExists(data.FileString("a2.mxf")));
  EXPECT_FALSE(QvnFluxbench::PathExists(""));
  // A folder is there as well.
  EXPECT_TRUE(QvnFluxbench::PathExists(data.Path().string()));
}

}  // namespace
