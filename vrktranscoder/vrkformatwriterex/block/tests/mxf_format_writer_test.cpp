/*
 * Checks how the block writer for IMX clips starts, ends and refuses a file, and which clip
 * metadata it stores. The order of calls is Open, Initialize, WriteFrame and CloseWriter: Open
 * accepts a path, while the file is created and bad parameters are rejected in Initialize. Results
 * are read back with the native reader, once the writer has finished the file in question. The
 * tests share no state, as each makes its own temporary directory and writers.
 */
#include <gtest/gtest.h>

#include "mxfmeta/native/VrkMXFReader.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <filesystem>

using namespace blockfile;

namespace {

TEST(VrkMxfFormatWriter, ClipIdsNamesAndCameraComeFromTheSettings) {
  Sandbox box;
  struct Case {
    const char* path;
    const char* clipName;
    const char* camera;
    const char* expectName;
    char expectCamera;
  };
  // An empty clip name is replaced by the file name without its last extension, so My.Clip.mxf
  // keeps its inner dot. Camera C is stored as given, whereas G comes back as A.
  const Case cases[] = {
      {"My.Clip.mxf", "", "C", "My.Clip", 'C'},
      {"other.mxf", "Given name", "G", "Given name", 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    VrkWriterSettings s;
    s.clipName = c.clipName;
    s.camera = c.camera;
    s.umId = "UMID0001";
    s.clipNumber = 42;
    s.keywords[1] = "goal";
    const std::string path = box.File(c.path);
    {
      BaseIMXVrkWriter<CVrkMxfFormatWriter> w(nullptr, &s, false);
      ASSERT_EQ(w.Open(path), 0);
      ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
      // The temporary frame list lives until the end of this whole expression, so the reference
      // into it holds during the write.
      ASSERT_EQ(w.WriteFrame(ServerFrame(ImxFrames(1, 4)[0], 0)), 0);
      w.CloseWriter();
    }
    VrkMXFReader r;
    ASSERT_EQ(r.Open(path.c_str()), 0u);
    VrkMXFInfo back;
    ASSERT_EQ(r.GetInfo(back), 0u);
    const VrkMXFClipInfo* clip = back.GetClipInfo();
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->m_szUmId, "UMID0001");
    // The stored length counts the eight characters of UMID0001 without a terminator.
    EXPECT_EQ(clip->m_nVarIdLength, 8);
    EXPECT_STREQ(clip->m_szClipName, c.expectName);
    EXPECT_EQ(clip->m_cCamera, c.expectCamera);
    EXPECT_EQ(clip->m_wClipNumber, 42);
    EXPECT_STREQ(clip->m_szKeywords[1], "goal");
    EXPECT_GE(back.m_nIn, 1000);
    EXPECT_EQ(back.m_nCompressionType, 4);
    EXPECT_EQ(back.m_nVideoBitrate, 50);
  }
}

// Without an installation serial number no clip id can be made: the writer
// refuses to start, rather than write a file the block reader refuses. Given
// ids need no generator.
TEST(VrkMxfFormatWriter, NoClipIdRefusesTheStart) {
  qvn::testsupport::ScopedRoot root("qvn-noserial-");
  qvn::testsupport::TempDir dir;
  {
    BaseIMXVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, false);
    ASSERT_EQ(w.Open(dir.File("none.mxf")), 0);
    // Open has already succeeded here, so the missing id shows up only at this step. CloseWriter
    // is still called after the refusal.
    EXPECT_NE(w.Initialize(ImxInit(4)), 0);
    w.CloseWriter();
  }
  VrkWriterSettings s;
  // Both ids are set here, unlike in the first test, which gives only the umId.
  s.umId = "UMID0002";
  s.materialId = "MATERIAL02";
  const std::string path = dir.File("given.mxf");
  {
    BaseIMXVrkWriter<CVrkMxfFormatWriter> w(nullptr, &s, false);
    ASSERT_EQ(w.Open(path), 0);
    ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
    ASSERT_EQ(w.WriteFrame(ServerFrame(ImxFrames(1, 4)[0], 0)), 0);
    w.CloseWriter();
  }
  VrkMXFReader r;
  ASSERT_EQ(r.Open(path.c_str()), 0u);
  VrkMXFInfo back;
  ASSERT_EQ(r.GetInfo(back), 0u);
  ASSERT_NE(back.GetClipInfo(), nullptr);
  EXPECT_STREQ(back.GetClipInfo()->m_szUmId, "UMID0002");
}

TEST(VrkMxfFormatWriter, OpenAgainFinishesTheFirstFileAndCloseWithoutFileDoesNothing) {
  Sandbox box;
  BaseIMXVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, false);
  w.CloseWriter();  // nothing open yet
  EXPECT_FALSE(std::filesystem::exists(box.File("a.mxf")));
  ASSERT_EQ(w.Open(box.File("a.mxf")), 0);
  EXPECT_FALSE(std::filesystem::exists(box.File("a.mxf"))) << "the file is made by Initialize";
  ASSERT_EQ(w.Initialize(ImxInit(0)), 0);
  const auto frames = ImxFrames(3, 0);
  for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(w.WriteFrame(ServerFrame(frames[i], 2 * i)), 0);
  // No CloseWriter comes before this call: opening the second path has to complete the first file
  // by itself. The reader then opens a.mxf while the writer is still alive, so a footer found
  // there cannot come from the destructor.
  ASSERT_EQ(w.Open(box.File("b.mxf")), 0);
  VrkMXFReader r;
  ASSERT_EQ(r.Open(box.File("a.mxf").c_str()), 0u);
  EXPECT_TRUE(r.IsFooterFound());
  VrkMXFInfo back;
  ASSERT_EQ(r.GetInfo(back), 0u);
  // The in and out points count fields, so their difference is 3 * 2 = 6.
  EXPECT_EQ(back.m_nOut - back.m_nIn, 6) << "three frames of two fields";
}

TEST(VrkMxfFormatWriter, TenVideoChannelsAreTheLimit) {
  Sandbox box;
  // The last accepted value and the first refused one are tried: Initialize returns 0 for 10
  // channels and -1 for 11, while Open succeeds for both.
  for (int channels : {10, 11}) {
    BaseIMXVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    ASSERT_EQ(w.Open(box.File("v" + std::to_string(channels) + ".mxf")), 0);
    WriterInit init = ImxInit(0);
    init.videoChannels = channels;
    const int r = w.Initialize(init);
    EXPECT_EQ(r, channels == 11 ? -1 : 0);
    w.CloseWriter();
  }
}

TEST(VrkMxfFormatWriter, AFileThatCannotBeCreatedFailsInitialize) {
  Sandbox box;
  BaseIMXVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, false);
  // Open does not touch the disk, so even a path in a directory that does not exist is accepted,
  // and the failure comes from Initialize.
  ASSERT_EQ(w.Open(box.File("missing/dir/clip.mxf")), 0);
  EXPECT_EQ(w.Initialize(ImxInit(0)), -1);
  EXPECT_FALSE(w.IsOpenForBlocks());
}

}  // namespace
