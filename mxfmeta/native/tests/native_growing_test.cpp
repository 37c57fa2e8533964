/*
 * Runs a VrkMXFWriter in a forked child and a VrkMXFReader in the parent on the same file, and
 * checks that the reader's out point rises with the blocks and settles once the footer is there.
 * The two processes move in lock step over a socket pair: the child reports a new block and blocks
 * until it is answered, so the parent looks at a file that stands still. A second test stays in
 * one process and fixes how often WaitForFooter waits before it gives up.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "mxfmeta/native/VrkMXFWriter.h"
#include "mxfmeta/native/tests/NativeTestSupport.h"

using namespace nativetest;

namespace {

constexpr char kBlockWritten = 'B';
constexpr char kClosed = 'E';

// MSG_NOSIGNAL turns a send to a closed peer into an error return; without it SIGPIPE would kill
// the process.
bool SendByte(int fd, char c) { return ::send(fd, &c, 1, MSG_NOSIGNAL) == 1; }
// The next byte, or 0 when the other side has gone.
char RecvByte(int fd) {
  char c = 0;
  // End of stream and an error both become 0, which stays unambiguous because neither side sends a
  // zero byte.
  return ::recv(fd, &c, 1, 0) == 1 ? c : 0;
}

// The writing process: after each block from the second on it reports and
// waits until the reader has looked; after Close it reports once more.
int WriteInSteps(const std::string& path, int nFormat, uint32_t nPictures, int fd) {
  // Failures come back as numbers from 1 to 5, one per step, since gtest failures recorded in a
  // forked child do not reach the parent's results.
  VrkMXFInfo info;
  FillInfo(info);
  VrkMXFWriter w;
  if (w.Open(path.c_str(), VrkMXFWriter::kCreate, nFormat) != 0 || w.SetInfo(info) != 0 ||
      w.SetFirstField(kFirstField) != 0)
    return 1;
  uint32_t dwReported = 0;
  for (uint32_t n = 0; n < nPictures; ++n) {
    if (AddPicture(w, n) != 0) return 2;
    // Several pictures can share a block, so a count is reported just once, when it changes.
    if (w.GetBlocksWritten() >= 2 && w.GetBlocksWritten() != dwReported) {
      dwReported = w.GetBlocksWritten();
      if (!SendByte(fd, kBlockWritten) || RecvByte(fd) == 0) return 3;
    }
  }
  if (w.Close() != 0) return 4;
  return SendByte(fd, kClosed) ? 0 : 5;
}

struct GrowCase {
  int nFormat;
  uint32_t nPictures;
};

class NativeGrowingFile : public ::testing::TestWithParam<GrowCase> {};

TEST_P(NativeGrowingFile, ReaderFollowsTheOutPointUntilTheFooterAppears) {
  const GrowCase& gc = GetParam();
  TempDir dir;
  const std::string path = dir.File("growing.mxf");
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto writer = qvn::testsupport::ForkChild([&] {
    ::close(fds[0]);
    return WriteInSteps(path, gc.nFormat, gc.nPictures, fds[1]);
  });
  ::close(fds[1]);
  // With its own copy of fds[1] closed, the parent gets 0 from RecvByte if the writer dies,
  // instead of blocking for good.
  const int fd = fds[0];

  ASSERT_EQ(RecvByte(fd), kBlockWritten);
  VrkMXFReader r;
  ASSERT_EQ(r.Open(path.c_str()), 0u);
  EXPECT_FALSE(r.IsFooterFound());
  EXPECT_EQ(r.GetFldIn(), kFirstField);

  std::vector<uint32_t> outPoints{r.GetFldOut()};
  std::vector<char> events;
  // The child sits waiting for an answer, so 'A' has to go out before the receive or both sides
  // would block.
  r.SetWait([&](uint32_t) {
    outPoints.push_back(r.GetFldOut());
    SendByte(fd, 'A');
    events.push_back(RecvByte(fd));
  });
  EXPECT_EQ(r.WaitForFooter(1000, 500), 0u);
  EXPECT_EQ(writer.Wait(), 0);
  ::close(fd);

  ASSERT_TRUE(r.IsFooterFound());
  bool bIn = false, bOut = false;
  EXPECT_EQ(r.GetFldIn(&bIn), kFirstField);
  EXPECT_EQ(r.GetFldOut(&bOut), kFirstField + gc.nPictures);
  EXPECT_TRUE(bIn && bOut);
  // Once the child has exited, further receives give 0, so kClosed turns up once however many
  // looks follow.
  EXPECT_EQ(std::count(events.begin(), events.end(), kClosed), 1);

  // The out point grew block by block and never went back.
  int nRises = 0;
  for (size_t i = 1; i < outPoints.size(); ++i) {
    EXPECT_GE(outPoints[i], outPoints[i - 1]) << i;
    if (outPoints[i] > outPoints[i - 1]) ++nRises;
  }
  EXPECT_GE(nRises, 2);
  EXPECT_LT(outPoints.front(), kFirstField + gc.nPictures);
  // The last block, written by Close, is seen before the footer.
  EXPECT_EQ(outPoints.back(), kFirstField + gc.nPictures);

  VrkMXFInfo back;
  ASSERT_EQ(r.GetInfo(back), 0u);
  EXPECT_EQ(back.m_nFileFirstField, static_cast<int32_t>(kFirstField));
  EXPECT_EQ(back.m_nFileEndField, static_cast<int32_t>(kFirstField + gc.nPictures));
  const int32_t nBlocks = r.GetClipInfo()->GetIndexedBlockCount();
  ASSERT_GT(nBlocks, 3);
  EXPECT_EQ(r.ReadBlock(static_cast<uint32_t>(nBlocks - 1)), 0u);
}

// Format 5 has 8 MiB blocks against 2 MiB for format 1, so it takes more pictures to get past
// three blocks.
INSTANTIATE_TEST_SUITE_P(Formats, NativeGrowingFile, ::testing::Values(GrowCase{1, 80}, GrowCase{5, 230}),
                         [](const auto& p) { return "Format" + std::to_string(p.param.nFormat); });

TEST(NativeGrowingFile, WaitForFooterGivesUpAfterItsLooks) {
  TempDir dir;
  const std::string full = dir.File("full.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  VrkMXFWriter w;
  ASSERT_EQ(w.Open(full.c_str(), VrkMXFWriter::kCreate, 1), 0u);
  ASSERT_EQ(w.SetInfo(info), 0u);
  ASSERT_EQ(w.SetFirstField(kFirstField), 0u);
  for (uint32_t n = 0; w.GetBlocksWritten() < 3; ++n) ASSERT_EQ(AddPicture(w, n), 0u);

  VrkMXFReader r;
  // A reader that was not opened fails with a code of its own, not with the timeout.
  EXPECT_EQ(r.WaitForFooter(3, 1), VRKMXFERR_UNSUCCESSFUL);
  ASSERT_EQ(r.Open(full.c_str()), 0u);
  int nWaits = 0;
  r.SetWait([&](uint32_t ms) {
    EXPECT_EQ(ms, 7u);
    ++nWaits;
  });
  EXPECT_EQ(r.WaitForFooter(4, 7), VRKMXFERR_TIMEOUT);
  // Four looks have three waits between them; nothing is waited for after the last look.
  EXPECT_EQ(nWaits, 3);
  EXPECT_FALSE(r.IsFooterFound());
  EXPECT_EQ(w.Close(), 0u);
  EXPECT_EQ(r.WaitForFooter(3, 7), 0u);
  EXPECT_TRUE(r.IsFooterFound());
}

}  // namespace
