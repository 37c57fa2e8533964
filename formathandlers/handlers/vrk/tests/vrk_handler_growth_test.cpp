/*
 * Drives a CFormatVrkHandler over files made by VrkMXFWriter and checks that the field pictures
 * come back complete and in order. Each picture carries its own number, so a lost, doubled or
 * swapped one shows up as a mismatch with its position. In the growing-file tests the handler's
 * sleep hook is where control passes back to the test: it can add blocks, close the writer or just
 * count the pauses. The forked test uses a real second process and real time instead. The last
 * test covers seeking in a finished file.
 */
#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "mxfmeta/native/tests/NativeTestSupport.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using qvn::media::MediaFile;

using namespace nativetest;

namespace {

// Picture n of the writer carries n in its first bytes.
uint32_t PictureNumber(const uint8_t* p) {
  uint32_t n = 0;
  std::memcpy(&n, p, sizeof n);
  return n;
}

// The path initializer calls dir.File, so dir has to stay declared before path. Destruction runs
// in reverse, so the writer goes before the directory.
struct Growing {
  TempDir dir;
  std::string path = dir.File("growing.mxf");
  VrkMXFInfo info;
  VrkMXFWriter w;
  // Number of the next picture, and so also the count of pictures given to the writer so far.
  uint32_t next = 0;

  explicit Growing(uint32_t blocks) {
    FillInfo(info);
    // ASSERT_ macros return from the function and do not fit a constructor, so a failure here is
    // recorded and the set-up goes on.
    EXPECT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 1), 0u);
    EXPECT_EQ(w.SetInfo(info), 0u);
    EXPECT_EQ(w.SetFirstField(kFirstField), 0u);
    AddBlocks(blocks);
  }
  void AddBlocks(uint32_t blocks) {
    // Counts blocks, not pictures: with 3 blocks written, AddBlocks(2) adds pictures until the
    // writer reports 5.
    const uint32_t target = w.GetBlocksWritten() + blocks;
    while (w.GetBlocksWritten() < target) ASSERT_EQ(AddPicture(w, next++), 0u);
  }
  // Reads every field picture the handler hands out, in order.
  static std::vector<uint32_t> ReadAll(CFormatVrkHandler& h, int* last) {
    // Any non-zero code ends the loop and goes out through last, so the caller has to check that
    // it is the expected one.
    std::vector<uint32_t> got;
    for (;;) {
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      uint8_t* data = nullptr;
      *last = h.GetNextVideoData(&count, &vi, &data, nullptr, true);
      if (*last != 0) return got;
      // The number is copied out at once, so nothing here depends on how long the handler keeps
      // the data pointer valid.
      got.push_back(PictureNumber(data));
      BlockAudioInfo* ai = nullptr;
      EXPECT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
    }
  }
};

TEST(VrkHandlerGrowth, FollowsAGrowingFileToItsFooter) {
  // Starts with 3 blocks. Reader and writer share one thread: the file grows only inside the sleep
  // hook.
  Growing g(3);
  CFormatVrkHandler h(MediaFile::kVrkImx, 0);
  h.SetWriterProbe([](const std::string&) { return true; });
  int waits = 0;
  h.SetSleep([&](uint32_t) {
    // Each pause of the reader the writer goes on; the fourth finishes.
    if (++waits < 4) {
      // Pauses 1 to 3 add two blocks each, so the file has at least 3 + 6 = 9 blocks when pause 4
      // closes it.
      g.AddBlocks(2);
    } else if (waits == 4) {
      EXPECT_EQ(g.w.Close(), 0u);
    }
  });
  ASSERT_EQ(h.OpenSrc(g.path.c_str()), 0);
  EXPECT_TRUE(h.IsGrowing());
  EXPECT_FALSE(h.IsSrcClosed());
  // All three blocks count as usable: 3 * 0x200000 = 6291456 bytes behind the header area.
  EXPECT_EQ(h.GetUsableEnd(), CFormatVrkHandler::kHeaderArea + 3ull * 0x200000) << "no margin at first";
  VrkMXFInfoEx fi;
  int fields = 0;
  ASSERT_EQ(h.InitVrkData(&fi, &fields, nullptr, true, nullptr), 0);
  EXPECT_EQ(fi.m_ulMediaLimitOut, VrkMXFInfoEx::kNoField) << "open end while growing";

  int last = 0;
  const auto got = Growing::ReadAll(h, &last);
  // The same code also ends a dead or a silent recording, so IsSrcClosed is what shows that the
  // end of a finished file was seen.
  EXPECT_EQ(last, CFormatVrkHandler::kNoBlockYet);
  EXPECT_TRUE(h.IsSrcClosed());
  EXPECT_GE(waits, 4);
  // g.next is read only now because the hook raised it during the reading. The size is checked
  // before the numbers, as a short result would otherwise pass the loop.
  ASSERT_EQ(got.size(), g.next);
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i);
}

TEST(VrkHandlerGrowth, FollowsAFileAForkedWriterStillGrows) {
  TempDir dir;
  const std::string path = dir.File("forked.mxf");
  // ready tells the parent that there is something to open; done brings back how many pictures the
  // child wrote.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // The child reports through its exit code, 1 to 4 for the step that failed, because a test
  // assertion in another process would not reach this one.
  auto child = qvn::testsupport::ForkChild([&] {
    VrkMXFInfo info;
    FillInfo(info);
    VrkMXFWriter w;
    if (w.Open(path.c_str(), VrkMXFWriter::kCreate, 1) != 0 || w.SetInfo(info) != 0 || w.SetFirstField(kFirstField) != 0)
      return 1;
    uint32_t n = 0;
    bool told = false;
    while (w.GetBlocksWritten() < 8) {
      if (AddPicture(w, n++) != 0) return 2;
      // One byte is sent when the second block is written, so the parent opens a file that has
      // data but is still far from its 8 blocks.
      if (!told && w.GetBlocksWritten() == 2) {
        told = write(ready[1], "r", 1) == 1;
      }
      // Slows the writer after the signal, so that the reader catches up with it and has to wait
      // for new blocks.
      if (told && n % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    if (w.Close() != 0) return 3;
    return write(done[1], &n, sizeof n) == sizeof n ? 0 : 4;
  });
  // The parent keeps only the read ends: a child that dies early ends the reads.
  close(ready[1]);
  close(done[1]);
  char c = 0;
  // Blocks until the child has two blocks in the file; if the child ends before that, read returns
  // 0 and the test stops here.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  CFormatVrkHandler h(MediaFile::kVrkImx, 0);  // the platform's write probe sees the child
  h.SetSleep([](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  EXPECT_TRUE(h.IsGrowing());
  VrkMXFInfoEx fi;
  ASSERT_EQ(h.InitVrkData(&fi, nullptr, nullptr, true, nullptr), 0);
  int last = 0;
  const auto got = Growing::ReadAll(h, &last);
  // Waiting before reading the count cannot stall: its four bytes fit in the pipe, so the child
  // can write them and exit.
  EXPECT_EQ(child.Wait(), 0);
  uint32_t written = 0;
  ASSERT_EQ(read(done[0], &written, sizeof written), static_cast<ssize_t>(sizeof written));
  EXPECT_EQ(last, CFormatVrkHandler::kNoBlockYet);
  EXPECT_TRUE(h.IsSrcClosed());
  ASSERT_EQ(got.size(), written);
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i);
  close(ready[0]);
  close(done[0]);
}

TEST(VrkHandlerGrowth, WithoutFooterAndWriterReadingEndsAtTheLastWholeBlock) {
  Growing g(3);
  // A copy of the file as it was, plus half a block: the writer is gone.
  const std::string copy = g.dir.File("dead.mxf");
  // Copied before the writer is closed, so the copy has no footer.
  std::filesystem::copy_file(g.path, copy);
  // Includes pictures the writer has taken but not yet put in a whole block, so it is only an
  // upper limit for what the copy holds.
  const uint32_t whole = g.next;
  {
    // The inner scope closes the stream, so all 0x100000 extra bytes, half of a 0x200000 block,
    // are in the file before the handler opens it.
    std::ofstream out(copy, std::ios::binary | std::ios::app);
    const std::vector<char> half(0x100000, 7);
    out.write(half.data(), static_cast<std::streamsize>(half.size()));
  }
  CFormatVrkHandler h(MediaFile::kVrkImx, 0);
  h.SetWriterProbe([](const std::string&) { return false; });
  int waits = 0;
  h.SetSleep([&](uint32_t) { ++waits; });
  ASSERT_EQ(h.OpenSrc(copy.c_str()), 0);
  EXPECT_FALSE(h.IsGrowing());
  VrkMXFInfoEx fi;
  ASSERT_EQ(h.InitVrkData(&fi, nullptr, nullptr, true, nullptr), 0);
  int last = 0;
  const auto got = Growing::ReadAll(h, &last);
  EXPECT_EQ(last, CFormatVrkHandler::kNoBlockYet);
  EXPECT_FALSE(h.IsSrcClosed());
  EXPECT_EQ(waits, 0) << "a dead recording is not waited for";
  // The pictures of the three whole blocks; the block being filled is not in the file.
  ASSERT_FALSE(got.empty());
  EXPECT_LE(got.size(), whole);
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i);
  EXPECT_EQ(g.w.Close(), 0u);
}

TEST(VrkHandlerGrowth, ASilentWriterIsGivenUpAfterItsWaits) {
  // The probe keeps reporting a writer while the hook adds nothing, so only the handler's own
  // limit on pauses can end the reading.
  Growing g(2);
  CFormatVrkHandler h(MediaFile::kVrkImx, 0);
  h.SetWriterProbe([](const std::string&) { return true; });
  int waits = 0;
  h.SetSleep([&](uint32_t ms) {
    EXPECT_EQ(ms, CFormatVrkHandler::kGrowthPauseMs);
    ++waits;
  });
  ASSERT_EQ(h.OpenSrc(g.path.c_str()), 0);
  int last = 0;
  Growing::ReadAll(h, &last);
  EXPECT_EQ(last, CFormatVrkHandler::kNoBlockYet);
  EXPECT_EQ(waits, CFormatVrkHandler::kGrowthTries);
}

TEST(VrkHandlerSeek, ClosedFileSeeksByIndexAndPastTheEndLandsOnTheLastFrame) {
  TempDir dir;
  const std::string path = dir.File("closed.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  const uint32_t n = 200;
  ASSERT_EQ(WriteFile(path, 1, n, info), 0u);
  CFormatVrkHandler h(MediaFile::kVrkImx, 0);
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  EXPECT_TRUE(h.IsSrcClosed());
  VrkMXFInfoEx fi;
  ASSERT_EQ(h.InitVrkData(&fi, nullptr, nullptr, true, nullptr), 0);
  // Goes forward, back, forward again and then past the end on one open handler, so each seek has
  // to work from wherever the last one left it.
  for (int64_t want : {int64_t{150}, int64_t{3}, int64_t{99}, int64_t{5000}}) {
    SCOPED_TRACE(want);
    int64_t reached = -1;
    ASSERT_EQ(h.GoToSrcFieldOffset(want, &reached), 0);
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* data = nullptr;
    ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    // Fields come in pairs, so past the end the first field of the last frame is expected: for 200
    // pictures that is 198, not 199.
    const uint32_t expect = want >= n ? n - 2 : static_cast<uint32_t>(want);
    EXPECT_EQ(PictureNumber(data), expect);
  }
}

}  // namespace
