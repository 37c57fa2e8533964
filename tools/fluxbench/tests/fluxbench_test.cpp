// The tool program and its library over ffmpeg-made media, read back through
// the program's own clients.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/plugin/Plugin.h"
#include "testsupport/SdiFile.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "transcoder/mediatool/VrkFluxbench.h"

namespace {

namespace fs = std::filesystem;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::RunCommand;
using qvn::testsupport::TempDir;

class ToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    VrkFluxbenchIPCClient::SetToolFolder(fs::path(QVN_FLUXBENCH_PROGRAM).parent_path());
    qvn::platform::plugin::SetPluginFolder(fs::path(QVN_FLUXBENCH_LIB).parent_path());
  }
  // The program's answer: its result, the record it filled.
  static int ByProgram(const std::string& media, VrkFluxbenchInfo& info) {
    VrkFluxbenchIPCClient client(60000);
    client.Open(media.c_str());
    return client.GetInfo(&info);
  }
  static int ByLibrary(const std::string& media, VrkFluxbenchInfo& info) {
    VrkFluxbenchDll client;
    const int r = client.Open(media.c_str());
    return r != 0 ? r : client.GetInfo(&info);
  }
  std::string Make(const std::string& name, const std::string& args) {
    const std::string path = dir.FileString(name);
    Ffmpeg(args + " \"" + path + "\"");
    return path;
  }

  TempDir dir{"qvn-fluxbench-"};
};

struct Expected {
  const char* name;
  std::string ffmpeg;
  int32_t type;
  const char* videoCodec;
  int32_t fileTypeId;
  int32_t tcIn;      // fields
  int32_t duration;  // fields
  int32_t audioCount;
  int32_t width;
  int32_t height;
};

constexpr const char* kPicture = "-f lavfi -i testsrc=size=320x240 -frames:v 1";

const Expected kMedia[] = {
    // Their timecodes: 10:00:00:00 and 01:00:00:00 in PAL fields.
    {"clip.dv",
     "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 1 -target pal-dv -timecode 10:00:00:00", 1,
     "vsrc_dv", 16, 1800000, 50, 2, 720, 576},
    {"clip.mov",
     "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 1 -c:v mjpeg -c:a pcm_s16le "
     "-timecode 01:00:00:00",
     80, "vsrc_mjpeg", 26, 180000, 50, 1, 720, 576},
    {"tone.wav", "-f lavfi -i sine=r=48000 -t 2 -ac 2 -c:a pcm_s16le", 60, "none", 1, 0, 100, 2, 0, 0},
    // XDCAM HD: long-GOP MPEG-2 4:2:2 1080i in MXF.
    {"xdcamhd.mxf",
     "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 25 " + qvn::testsupport::Mpeg2CbrVideo() +
     "-pix_fmt yuv422p -b:v 50M "
     "-minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 -flags +ilme+ildct -top 1 -timecode 10:00:00:00 -f mxf",
     57, "vsrc_xdcamhd", 29, 1800000, 50, 0, 1920, 1080},
    {"still.png", kPicture, 170, "vsrc_bitmap", 71, 0, 2, 0, 320, 240},
    {"key.png", "-f lavfi -i testsrc=size=320x240 -frames:v 1 -pix_fmt rgba", 171, "vsrc_bitmap", 71, 0, 2, 0, 320,
     240},
};

TEST_F(ToolTest, ProgramAndLibraryDescribeTheSameMedia) {
  for (const Expected& e : kMedia) {
    SCOPED_TRACE(e.name);
    const std::string media = Make(e.name, e.ffmpeg);
    VrkFluxbenchInfo program;
    VrkFluxbenchInfo library;
    ASSERT_EQ(ByProgram(media, program), 0);
    ASSERT_EQ(ByLibrary(media, library), 0);
    for (const VrkFluxbenchInfo* info : {&program, &library}) {
      EXPECT_EQ(info->type, e.type);
      EXPECT_EQ(info->videoCodecName, e.videoCodec);
      EXPECT_EQ(info->fileTypeId, e.fileTypeId);
      EXPECT_EQ(info->fileFormat, e.fileTypeId);
      EXPECT_EQ(info->tcIn, e.tcIn);
      EXPECT_EQ(info->tcDuration, e.duration);
      EXPECT_EQ(info->systemCode, 3);
      EXPECT_DOUBLE_EQ(info->frameRate, 25.0);
      EXPECT_EQ(info->audioCount, e.audioCount);
      EXPECT_EQ(info->width, e.width);
      EXPECT_EQ(info->height, e.height);
      for (int32_t i = 0; i < e.audioCount; ++i) {
        EXPECT_EQ(info->audio[static_cast<size_t>(i)].sampleRate, 48000);
        EXPECT_EQ(info->audio[static_cast<size_t>(i)].codecCode, 1000);
        EXPECT_EQ(info->audio[static_cast<size_t>(i)].codecName, "asrc_dv.dll");
      }
    }
    EXPECT_EQ(program.dataTypeId, library.dataTypeId);
    EXPECT_EQ(program.videoCodecCode, library.videoCodecCode);
    EXPECT_EQ(program.aspectRatio, library.aspectRatio);
    EXPECT_EQ(program.videoResolution, library.videoResolution);
    EXPECT_EQ(program.scanMode, library.scanMode);
  }
}

TEST_F(ToolTest, AnImageOfASequenceCoversItAndTheImagesAfterIt) {
  Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 5 \"" + dir.FileString("seq_%04d.png") + "\"");
  // Same digits, other stem or extension: not of the sequence.
  Ffmpeg(std::string(kPicture) + " \"" + dir.FileString("seq_00a9.png") + "\"");
  Ffmpeg(std::string(kPicture) + " \"" + dir.FileString("seq_0009.bmp") + "\"");
  fs::create_directory(dir.File("seq_0008.png"));
  for (auto [name, fields] : {std::pair{"seq_0001.png", 10}, std::pair{"seq_0004.png", 4}}) {
    SCOPED_TRACE(name);
    VrkFluxbenchInfo program;
    VrkFluxbenchInfo library;
    ASSERT_EQ(ByProgram(dir.FileString(name), program), 0);
    ASSERT_EQ(ByLibrary(dir.FileString(name), library), 0);
    EXPECT_EQ(program.tcDuration, fields);
    EXPECT_EQ(library.tcDuration, fields);
    EXPECT_EQ(program.type, 170);
  }
  // The library names the images.
  const auto shared = std::make_shared<VrkFluxbenchDllLoader>();
  VrkFluxbenchDll client(shared);
  ASSERT_EQ(client.Open(dir.FileString("seq_0003.png").c_str()), 0);
  auto& loader = *shared;
  ASSERT_NE(loader.GetAssociatedMediaFiles, nullptr);
  ASSERT_NE(loader.DestroyArray, nullptr);
  // The handle is the client's; a second instance names the same files.
  void* handle = loader.GetInstance();
  ASSERT_EQ(loader.Open(handle, dir.FileString("seq_0003.png").c_str()), 0);
  char** files = nullptr;
  int32_t count = 0;
  ASSERT_EQ(reinterpret_cast<int (*)(void*, char***, int32_t*)>(loader.GetAssociatedMediaFiles)(handle, &files, &count),
            0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::string(files[0]), dir.FileString("seq_0003.png"));
  EXPECT_EQ(std::string(files[2]), dir.FileString("seq_0005.png"));
  reinterpret_cast<void (*)(char**, int32_t)>(loader.DestroyArray)(files, count);
  loader.DeleteInstance(handle);
}

// No reader times a raw SDI file: its source plug-in, found beside the program
// or the library, does.
TEST_F(ToolTest, AFileOnlyItsPlugInTimesIsTimedByThePlugIn) {
  const fs::path sdi = dir.File("take.sdi");
  qvn::testsupport::WriteSdiFile(sdi, 3);
  VrkFluxbenchInfo program;
  VrkFluxbenchInfo library;
  ASSERT_EQ(ByProgram(sdi.string(), program), 0);
  ASSERT_EQ(ByLibrary(sdi.string(), library), 0);
  for (const VrkFluxbenchInfo* info : {&program, &library}) {
    EXPECT_EQ(info->videoCodecName, "vsrc_sdi");
    EXPECT_EQ(info->tcDuration, 6);
    EXPECT_EQ(info->systemCode, 3);
  }
}

TEST_F(ToolTest, MissingOrForeignFilesFailWithoutOutput) {
  const std::string junk = dir.FileString("junk.mxf");
  std::ofstream(junk) << std::string(4096, '\x5a');
  for (auto [media, code] : {std::pair{dir.FileString("missing.dv"), 3}, std::pair{junk, 5},
                             std::pair{dir.Path().string(), 3}}) {
    SCOPED_TRACE(media);
    VrkFluxbenchInfo info;
    info.type = -7;
    EXPECT_EQ(ByProgram(media, info), code);
    EXPECT_EQ(ByLibrary(media, info), code);
    EXPECT_EQ(info.type, -7);
  }
  // An instance that opened nothing describes nothing.
  VrkFluxbenchDll client;
  VrkFluxbenchInfo info;
  EXPECT_NE(client.GetInfo(&info), 0);
  EXPECT_NE(client.GetTCOut(0), 0);
}

TEST_F(ToolTest, ProgramArgumentsAndOutput) {
  const std::string media = Make("still.png", kPicture);
  const std::string output = dir.FileString("out.xml");
  // Values in double quotes, as a command line of the other system has them.
  auto r = RunCommand({QVN_FLUXBENCH_PROGRAM, "/PATH=\"" + media + "\"", "/OUTPUTPATH=\"" + output + "\""});
  EXPECT_EQ(r.status, 0) << r.err;
  VrkFluxbenchInfo info;
  EXPECT_EQ(VrkFluxbenchIPCClient::ReadResultingInformations(output, info), 0);
  EXPECT_EQ(info.width, 320);
  for (const auto& e : fs::directory_iterator(dir.Path()))  // no temporary left beside the output
    EXPECT_EQ(e.path().filename().string().rfind("out.xml.", 0), std::string::npos) << e.path();
  EXPECT_EQ(RunCommand({QVN_FLUXBENCH_PROGRAM, "/PATH=" + media}).status, 1);
  EXPECT_EQ(RunCommand({QVN_FLUXBENCH_PROGRAM, "/PATH=" + media, "/OUTPUTPATH=" + output, "/X=1"}).status, 1);
  EXPECT_EQ(RunCommand({QVN_FLUXBENCH_PROGRAM, "/PATH=" + media, "/OUTPUTPATH=" + dir.FileString("no/out.xml")}).status,
            2);
  // What the tool says names an address without its password.
  r = RunCommand({QVN_FLUXBENCH_PROGRAM, "/PATH=ftp://u:hunter2@127.0.0.1/clip.mxf", "/OUTPUTPATH=" + output});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("ftp://u:*****@127.0.0.1/clip.mxf: no such file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
}

TEST_F(ToolTest, TimecodeOutFollowsAGrowingFile) {
  const std::string first = Make("part1.dv", kMedia[0].ffmpeg);
  const std::string media = dir.FileString("growing.dv");
  fs::copy_file(first, media);
  VrkFluxbenchDll client;
  ASSERT_EQ(client.Open(media.c_str()), 0);
  VrkFluxbenchInfo info;
  ASSERT_EQ(client.GetInfo(&info), 0);
  EXPECT_EQ(info.tcDuration, 50);
  // One more second written behind it.
  {
    std::ifstream in(first, std::ios::binary);
    std::ofstream out(media, std::ios::binary | std::ios::app);
    out << in.rdbuf();
  }
  // Until asked again the instance keeps its first answer.
  ASSERT_EQ(client.GetInfo(&info), 0);
  EXPECT_EQ(info.tcDuration, 50);
  ASSERT_EQ(client.GetTCOut(0), 0);
  ASSERT_EQ(client.GetInfo(&info), 0);
  EXPECT_EQ(info.tcDuration, 100);
  // A file gone keeps the last description.
  fs::remove(media);
  EXPECT_EQ(client.GetTCOut(0), 3);
  ASSERT_EQ(client.GetInfo(&info), 0);
  EXPECT_EQ(info.tcDuration, 100);
}

}  // namespace
